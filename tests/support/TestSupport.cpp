#include "TestProcessor.h"

/*
 * Records each device and inode pair; the insert's flag reports novelty.
 */
#include "VisitedFolders.h"

bool VisitedFolders::enter (dev_t device, ino_t inode)
{
    return entered.insert ({ device, inode }).second;
}

#pragma once

#include <juce_core/juce_core.h>

// What a strict XML 1.0 parser (libxml2's xmllint, which scripts/install-deps.sh installs) says of
// a file, as programs that are not JUCE read it: empty when the file is well-formed, else its
// complaint (also when xmllint could not be run, or did not end within a minute).
juce::String strictXmlComplaint (const juce::File& file);

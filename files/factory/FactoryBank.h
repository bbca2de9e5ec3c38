#pragma once

#include <juce_core/juce_core.h>

// The factory bank compiled into every deliverable: an XML document whose root "programs" holds
// one program element per factory preset, each carrying its preset file path relative to the
// presets folder in the attribute "path" (always its last attribute).
class FactoryBank
{
public:
    // The bank's full text. Only called when the presets folder needs unpacking.
    static juce::String getXml();
};

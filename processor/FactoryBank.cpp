#include "FactoryBank.h"

juce::String FactoryBank::getXml()
{
    // Until the full bank is generated, the bank holds only the default program at the top
    // level. A program element without parameter attributes loads every parameter at its
    // default, and with the current format version no migration touches it.
    juce::XmlElement programs ("programs");
    auto* program = programs.createNewChildElement ("VESK-Sola");
    program->setAttribute ("version", 6);
    program->setAttribute ("legacymode", 0);
    program->setAttribute ("presetName", "default");
    program->setAttribute ("tuningFileName", juce::String());
    program->createNewChildElement ("midimap");
    program->setAttribute ("path", "default.veskkel");
    return programs.toString();
}

#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Collects every preset file under a presets folder into one factory-bank document: the root
// "programs" holds each file's root element, unchanged but for "presetName" (the file name
// without extension) and "path" (the file's path below the folder, "/" between the parts, always
// the element's last attribute). The unpack of the bank writes each program back to its "path".
//
// Depends on juce_core only, so that the build-time bank generator can link it without the rest
// of the program. Message thread (or any thread that owns the folder); reads the whole tree and
// writes synchronously.

// The preset files under the folder (recursively, extension ".veskkel" in any case, symbolic
// links followed but not in cycles), in natural order of their "/" relative paths, so that the
// same tree always gives the same bank whatever order the file system lists it in.
juce::Array<juce::File> findFactoryPresetFiles (const juce::File& presetsFolder);

// The "/" path of the file below the folder, e.g. "Bass/Sub/Deep.veskkel"; empty when the file
// is not inside the folder.
juce::String getFactoryPresetPath (const juce::File& presetsFolder, const juce::File& presetFile);

// The bank document of the folder. Files that cannot be read or hold no XML element are left out;
// any root element is accepted. An empty or missing folder gives a "programs" without children.
std::unique_ptr<juce::XmlElement> collectFactoryPresets (const juce::File& presetsFolder);

// Writes the bank document of the folder to outputFile as UTF-8 text without byte-order mark,
// with the XML declaration and CR LF line ends. Writes nothing else: no folder is created, and
// the file is replaced only once the complete text is written. False when the file could not be
// written.
bool exportFactoryPresets (const juce::File& presetsFolder, const juce::File& outputFile);

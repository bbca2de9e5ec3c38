#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Writes the factory bank's programs into an empty presets folder, as a first start does: each
// program to the file its "path" names, never over a file that exists (the user's, whatever it
// holds), each whole or not at all.
//
// A first start may be cut short (the host killed while scanning, a full disk). The programs at
// the top of the folder (the default preset) are written last, and only once every other program
// of the bank is in place: until then no preset lies at the top, and the next start writes what
// is still missing. The files are written to the disk together (a first start on a hard disk
// waits for a few flushes, not two per program), every program's bytes before any name is
// given to one, and the names below the top before the top-level ones. Only our own files are
// waited for, never what other programs left to be written on the same disk.
//
// Message thread (the processor's constructor); one unpack at a time in a process.
class FactoryPresetUnpack
{
public:
    // Supplies the bank's text; called only when the presets folder needs unpacking.
    using BankSource = std::function<juce::String()>;

    // Writes every program of the bank whose file is missing, unless a preset file already lies
    // directly in the folder (then the bank is not even read). Returns the number written.
    static int unpack (const juce::File& presetsFolder, const BankSource& factoryBank);

    // The file a bank program with this "path" is written to: the path's parts ("/" or "\"
    // between them) below the folder. File() when the path is empty, absolute, or has an empty,
    // "." or ".." part, so that no bank can write outside the presets folder.
    static juce::File resolveBankPath (const juce::File& presetsFolder, const juce::String& relativePath);

    // Where a program without "path" goes, directly in the presets folder.
    inline static const juce::String unnamedProgramPath { "Not Saved" };
};

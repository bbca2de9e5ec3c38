#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Writes the factory bank's programs into a presets folder on a first start: each program to the
// file its "path" names, each whole or not at all, never over a file of the user's.
//
// A first start may be cut short (the host killed while scanning, a full disk, a power cut). A
// program at the top of the folder (the default preset) that reads as a program marks a finished
// unpack: it is written last, only once every other program of the bank is in place and on the
// disk, so that it never lasts without them. Until then no whole preset lies at the top, and the
// next start completes the bank: it writes the programs that are missing, or that hold what a
// write of that program cut off leaves (nothing, a first part, zeros where blocks were never
// written), and keeps every other file as it is, a program the user edited above all.
//
// Each program is flushed (fsync) before it takes its name, and each folder after the names in it:
// the form that lasts on every file system, whatever order it keeps. The programs are all sent to
// the disk first and flushed together, so that a first start on a hard disk waits for a few
// rounds of flushes, not one per program. Only our own files are waited for, never what other
// programs left to be written on the same disk.
//
// Message thread (the processor's constructor); one unpack at a time in a process.
class FactoryPresetUnpack
{
public:
    // Supplies the bank's text; called only when the presets folder needs unpacking.
    using BankSource = std::function<juce::String()>;

    // Writes every program of the bank whose file is missing or cut, unless a preset that reads as
    // a program already lies directly in the folder (then the bank is not even read). Returns the
    // number written.
    static int unpack (const juce::File& presetsFolder, const BankSource& factoryBank);

    // The file a bank program with this "path" is written to: the path's parts ("/" or "\"
    // between them) below the folder. File() when the path is empty, absolute, or has an empty,
    // "." or ".." part, so that no bank can write outside the presets folder.
    static juce::File resolveBankPath (const juce::File& presetsFolder, const juce::String& relativePath);

    // Where a program without "path" goes, directly in the presets folder.
    inline static const juce::String unnamedProgramPath { "Not Saved" };
};

#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Writes the factory bank's programs into a presets folder on a first start: each program to the
// file its "path" names, each whole or not at all, never over a file of the user's.
//
// A first start may be cut short (the host killed while scanning, a full disk, a power cut). The
// bank's top-level programs (the default preset) mark a finished unpack: they are written last,
// only once every other program of the bank is in place and on the disk with every folder that
// holds its names, so that they never last without them. Until then no top-level preset lies
// there, and the next start completes the bank: it writes the programs that are missing, or that
// hold what a write of that program cut off leaves (nothing, a first part, zeros where blocks were
// never written), and keeps every other file as it is, a program the user edited above all. A
// name found missing is only ever taken while it is free, and a cut file replaced only while it is
// still the one found, so that a save of the user's made meanwhile is kept.
//
// A start looks at the top of the folder only: any preset file there but the bank's top-level
// programs stops the unpack by its existence, unread, and so does a top-level program of the bank
// that holds anything but what a cut-off write leaves, the user's own file there too. The default
// preset is looked at first and without the bank, so that a start over a finished bank reads its
// default preset's bytes and nothing else; the bank's text is taken only when the default preset
// is missing or may be cut, and parsed only when no other preset at the top stops the unpack.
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
    // Supplies the bank's text; called only when the default preset is missing or may be cut.
    using BankSource = std::function<juce::String()>;

    // Writes every program of the bank whose file is missing or cut, unless a preset file directly
    // in the folder stops it (see above). Returns the number written.
    static int unpack (const juce::File& presetsFolder, const BankSource& factoryBank);

    // The file a bank program with this "path" is written to: the path's parts ("/" or "\"
    // between them) below the folder. File() when the path is empty, absolute, or has an empty,
    // "." or ".." part, so that no bank can write outside the presets folder.
    static juce::File resolveBankPath (const juce::File& presetsFolder, const juce::String& relativePath);

    // Where a program without "path" goes, directly in the presets folder.
    inline static const juce::String unnamedProgramPath { "Not Saved" };

    // A file at the default preset's path larger than this is the user's, not read: the largest
    // program of ours stays below 110 KB (PresetFormat).
    static constexpr juce::int64 maxProgramBytes = 128 * 1024;
};

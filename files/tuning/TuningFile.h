#pragma once

#include <juce_core/juce_core.h>

#include <array>

// Microtuning tables: one pitch in semitones per MIDI note (the identity, entry n = n, is equal
// temperament). Reads ".tun" files (the "[Exact Tuning]" or "[Tuning]" section, lines
// "note N = CENTS") and writes and reads the "tuningtable" child of a program element.
//
// Everything here is a pure function on plain tables: the caller copies a finished table into the
// engine's snapshot, so nothing here ever touches what the audio thread reads.
class TuningFile
{
public:
    static constexpr int numNotes = 128;
    using Table = std::array<float, numNotes>;

    struct Result
    {
        Table table;
        // A known section was found. The table is the identity with the file's valid lines
        // applied either way, so a caller may use it regardless.
        bool ok = false;
    };

    // Files larger than this are not tuning files; they are not read at all.
    static constexpr juce::int64 maxFileSize = 4 * 1024 * 1024;

    static Table identity() noexcept;

    // Parses the text of a ".tun" file. Lines whose note number is missing or outside 0..127,
    // whose pitch is missing, not a number, not finite or negative are ignored one by one.
    static Result parse (const juce::String& text);

    // Reads and parses a file; a missing, unreadable or oversized file, or one that is not a
    // regular file (a FIFO, a device), gives the identity and ok = false without waiting.
    static Result load (const juce::File& file);

    // Appends "tuningtable" with 128 children "entry", each with the attribute "tuning".
    static void writeXml (juce::XmlElement& parent, const Table& table);

    // Reads the first child "tuningtable" (tag in any case) of the parent: child i sets entry i,
    // to its "tuning" attribute or, when that is missing or not a finite number, to i; at most
    // 128 children are read, later entries keep their values. Returns false, and leaves the table
    // unchanged, when there is no such child.
    static bool readXml (const juce::XmlElement& parent, Table& table);

    inline static const juce::String tableTag { "tuningtable" };
    inline static const juce::String entryTag { "entry" };
    inline static const juce::String tuningAttribute { "tuning" };
};

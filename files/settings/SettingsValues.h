#pragma once

#include "FileReader.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

// The values of a settings file, each with the time of its change, and the file's format (JUCE's
// XML properties file, which every earlier version and every other deliverable writes and reads;
// the time is an attribute beside the value, which other readers ignore).
//
// Times are microseconds since 1970 by the system clock; 0 is none, older than any change. One
// read from a file is outside input: a time that is no number, before 1970 or after the year 9999
// counts as none, so that no arithmetic on a time overflows. One later than the present (left by a
// clock that was ahead, or set back since) counts as none when changes are weighed (weigh), so that
// it never outranks a change the user makes now.
class SettingsValues
{
public:
    // What the settings file was when last read or written.
    enum class FileKind
    {
        absent,      // missing or empty: written freely
        ours,        // a settings document: replaced by each write
        foreign,     // read, but not our document: moved aside before the first write
        unread,      // not read for a reason that may pass: read again by the writer, never
                     // written before; the values of the last read stay meanwhile
        untouchable  // may not be read or replaced: never written until it changes
    };

    // A value and the time of its change.
    struct Entry
    {
        juce::String key, text;
        std::int64_t changed = 0;
    };

    // Entries in the file's order, each key once, found in any case through index (its
    // lower-case form to its place).
    std::vector<Entry> entries;
    std::unordered_map<juce::String, size_t> index;

    const Entry* find (const juce::String& key) const;
    // A key met again in any case keeps its first spelling and takes the later value.
    void set (const Entry& entry);
    void remove (const juce::String& key);
    bool empty() const noexcept { return entries.empty(); }

    // What a read found, with its values put into `into` (never unread: the reader says that).
    static FileKind parse (FileReader::Contents& contents, SettingsValues& into);
    juce::XmlElement makeDocument() const;

    // A colour value: decimal (as written), or hexadecimal with "0x" for hand-edited files.
    static std::optional<juce::int64> parseColour (const juce::String& text);

    // Microseconds since 1970 by the system clock.
    static std::int64_t timeNow();

    // What a change's time counts for, weighed at `now`: itself, or none when later than the
    // present (a millisecond allowed for the changes of one microsecond, each one later).
    static std::int64_t weigh (std::int64_t changed, std::int64_t now) noexcept;

    // Whether one change outranks another now.
    static bool isLater (std::int64_t changed, std::int64_t than);

    // The last microsecond of the year 9999: no time read from a file is later.
    static constexpr std::int64_t latestTime = 253402300799999999;
    static constexpr std::int64_t futureSlackMicroseconds = 1000;

    // The attribute beside a value that holds the time of its change.
    inline static const juce::String changedAttribute { "changed" };
};

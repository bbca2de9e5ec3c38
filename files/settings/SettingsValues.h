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
// Which change of a key is kept, in the merge of the file's values with this instance's changes
// and in the intake of the changes closed sessions left alike (merge), and the time of a change
// made now (changeTime):
// - Times are microseconds since 1970 by the system clock, weighed at the present (weigh). None (0)
//   is older than any change; so is a time read that is no number, before 1970 or past the year
//   9999 (parse), and one more than horizon ahead of the present (a clock far off, a tool's largest
//   number). One up to horizon ahead (a clock that was ahead: a dual-boot machine's local time
//   taken for UTC, or this clock set back since) counts as itself.
// - Of two stored changes (in the settings file or a file of left changes) the later is kept; at
//   equal times the one laid on top: the pending change over the file's, the left one over what is
//   held.
// - A change made in this process and not stored yet (fresh) outranks a stored one from the
//   future: it takes that time and one more, so that it still outranks it once stored. Its time is
//   never more than horizon and a microsecond ahead, and no arithmetic on a time overflows; the
//   clock overtakes a time carried on so within a day, after which the latest real change wins
//   again.
//
// A value is written as JUCE writes it (in val, or as a child element when it is one) when XML 1.0
// can carry each of its characters. One holding a character it cannot (a byte of a path that is
// not UTF-8, kept as Utf8Bytes keeps it; a control character; a lone surrogate) is written as its
// bytes (Utf8Bytes::toBytes) in val, each byte of such a character and each '%' as '%' and two
// hexadecimal digits, with escaped="percent" beside it; read back, those bytes give the text as
// Utf8Bytes::fromName does. Files written before, with such characters as references, still read.
// A key XML cannot carry is no program's: it is not written.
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
        // Made in this process and not stored in any file yet.
        bool fresh = false;
    };

    // Entries in the file's order, each key once, found in any case through index (its
    // lower-case form to its place).
    std::vector<Entry> entries;
    std::unordered_map<juce::String, size_t> index;

    const Entry* find (const juce::String& key) const;
    // A key met again in any case keeps its first spelling and takes the later value.
    void set (const Entry& entry);
    // Sets the change when it outranks the held one of its key at `now` (see above), a fresh one
    // with the time it takes; the entry in place, or nullptr when the held one stays.
    const Entry* merge (const Entry& change, std::int64_t now);
    void remove (const juce::String& key);
    bool empty() const noexcept { return entries.empty(); }

    // What a read found, with its values put into `into` (never unread: the reader says that).
    static FileKind parse (FileReader::Contents& contents, SettingsValues& into);
    juce::XmlElement makeDocument() const;

    // A colour value: decimal (as written), or hexadecimal with "0x" for hand-edited files.
    static std::optional<juce::int64> parseColour (const juce::String& text);

    // Microseconds since 1970 by the system clock.
    static std::int64_t timeNow();

    // The time of a change made at `now`: later than every change made before in this process,
    // whatever the clock says, and never past horizon ahead; so its merge places it over the key's
    // held change, whatever that one's time.
    static std::int64_t changeTime (std::int64_t now);

    // What a change's time counts for at `now`: itself, or none when more than horizon ahead or
    // past latestTime.
    static std::int64_t weigh (std::int64_t changed, std::int64_t now) noexcept;

    // The last microsecond of the year 9999: no time read from a file is later.
    static constexpr std::int64_t latestTime = 253402300799999999;
    // How far ahead of the present a time still counts: a day.
    static constexpr std::int64_t horizon = std::int64_t { 24 } * 3600 * 1000 * 1000;

    // The attribute beside a value that holds the time of its change.
    inline static const juce::String changedAttribute { "changed" };
};

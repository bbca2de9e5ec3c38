#include "SettingsValues.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace
{
constexpr std::int64_t second = 1000 * 1000, minute = 60 * second, hour = 60 * minute, day = 24 * hour;
// The present of the table below: a day in 2027.
constexpr std::int64_t now = 1800000000 * second;
constexpr auto largest = std::numeric_limits<std::int64_t>::max();

// A key's value held with one time, merged with a change of another.
struct MergeCase
{
    const char* name;
    std::int64_t held;     // -1: no value held
    std::int64_t incoming;
    bool fresh;            // made in this process, not stored yet
    bool incomingKept;
    std::int64_t keptTime; // the time in place afterwards
};

// The one rule of the newest change of a key, for the file's values under pending changes and
// under left ones alike: stored against stored by their times, a time up to a day ahead counting
// as itself, one further ahead or past the year 9999 as none; a tie goes to the one laid on top;
// a change made here outranks a stored one from the future and takes a time after it, never one
// that a far-off clock stamped.
TEST (SettingsValuesMerge, NewestPerKeyTable)
{
    const MergeCase cases[] = {
        { "stored newer over older", now - day, now - minute, false, true, now - minute },
        { "stored older under newer", now - minute, now - day, false, false, now - minute },
        { "an hour ahead over a day old", now - day, now + hour, false, true, now + hour },
        { "a day old under an hour ahead", now + hour, now - day, false, false, now + hour },
        { "a day ahead still counts", now - day, now + day, false, true, now + day },
        { "past a day ahead counts as none", now - day, now + day + 1, false, false, now - day },
        { "under one past a day ahead", now + day + 1, now - day, false, true, now - day },
        { "the largest time counts as none", now - day, largest, false, false, now - day },
        { "under the largest time", largest, now - day, false, true, now - day },
        { "the year 9999 counts as none", now - day, SettingsValues::latestTime, false, false, now - day },
        { "past the year 9999 counts as none", now - day, SettingsValues::latestTime + 1, false, false, now - day },
        { "equal times: the one on top", now - minute, now - minute, false, true, now - minute },
        { "equal futures: the one on top", now + hour, now + hour, false, true, now + hour },
        { "no time and none tie", 0, 0, false, true, 0 },
        { "nothing held", -1, now - day, false, true, now - day },
        { "made here over an older one", now - day, now, true, true, now },
        { "made here over one an hour ahead, after it", now + hour, now, true, true, now + hour + 1 },
        { "made here over one a day ahead, after it", now + day, now, true, true, now + day + 1 },
        { "made here over the largest time, not after it", largest, now, true, true, now },
        { "made here over the year 9999, not after it", SettingsValues::latestTime, now, true, true, now },
        { "made here under a later real change", now - second, now - minute, true, false, now - second },
        { "made here and a real change at one time: the one on top", now - second, now - second, true, true, now - second },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SettingsValues values;
        if (c.held != -1)
            values.set ({ "Scale", "held", c.held });

        const auto* kept = values.merge ({ "scale", "incoming", c.incoming, c.fresh }, now);
        EXPECT_EQ (kept != nullptr, c.incomingKept);
        ASSERT_EQ (values.entries.size(), 1u);
        EXPECT_EQ (values.entries[0].key, c.held != -1 ? "Scale" : "scale");
        EXPECT_EQ (values.entries[0].text, c.incomingKept ? "incoming" : "held");
        EXPECT_EQ (values.entries[0].changed, c.keptTime);
        if (kept != nullptr)
            EXPECT_EQ (kept, &values.entries[0]);
    }
}

// A change made here over one a clock an hour ahead stamped keeps outranking it once stored (in the
// settings file or in a file of changes left), and a real change made after that clock's time
// outranks both; no time is carried on from a stamp more than a day ahead.
TEST (SettingsValuesMerge, AChangeMadeHereOutranksAFutureOneOnceStoredToo)
{
    SettingsValues file;
    file.set ({ "scale", "ahead", now + hour });
    SettingsValues made = file;
    const auto* placed = made.merge ({ "scale", "made", SettingsValues::changeTime (now), true }, now);
    ASSERT_NE (placed, nullptr);
    const auto stored = SettingsValues::Entry { placed->key, placed->text, placed->changed };

    for (const auto later : { now + minute, now + hour, now + 2 * hour })
    {
        SettingsValues again = file;
        EXPECT_NE (again.merge (stored, later), nullptr) << (later - now) / minute << " minutes later";
        EXPECT_EQ (again.entries[0].text, "made");
    }

    SettingsValues real = made;
    EXPECT_NE (real.merge ({ "scale", "real", now + 2 * hour }, now + 2 * hour), nullptr);

    for (const auto far : { now + day + 1, SettingsValues::latestTime, largest })
    {
        SettingsValues odd;
        odd.set ({ "scale", "odd", far });
        EXPECT_LE (odd.merge ({ "scale", "made", SettingsValues::changeTime (now), true }, now)->changed, now + day);
    }
}

// A change made at any time, by any clock, is later than the ones made before in this process and
// is never a time that counts as none; times at the ends of what a time can hold weigh without an
// overflow (UBSan).
TEST (SettingsValuesMerge, ChangeTimesAndOddTimesNeverOverflow)
{
    const auto first = SettingsValues::changeTime (now);
    const auto second = SettingsValues::changeTime (now);
    EXPECT_GT (second, first);
    EXPECT_EQ (SettingsValues::weigh (second, now), second);

    // The clock set back an hour, then a day and more.
    const auto setBack = SettingsValues::changeTime (now - hour);
    EXPECT_GT (setBack, second);
    EXPECT_EQ (SettingsValues::weigh (setBack, now - hour), setBack);
    EXPECT_GE (SettingsValues::changeTime (now - 2 * day), now - 2 * day);

    const auto lowest = std::numeric_limits<std::int64_t>::min();
    for (const auto at : { lowest, std::int64_t { -1 }, std::int64_t { 0 }, now, SettingsValues::latestTime, largest })
        for (const auto time : { lowest, std::int64_t { -1 }, std::int64_t { 0 }, now, SettingsValues::latestTime, largest })
        {
            const auto weighed = SettingsValues::weigh (time, at);
            EXPECT_TRUE (weighed == time || weighed == 0);
            EXPECT_LE (weighed, SettingsValues::latestTime);

            SettingsValues values;
            values.set ({ "k", "held", time });
            values.merge ({ "k", "made", time, true }, at);
        }
}

} // namespace

#include <gtest/gtest.h>

#include "HeapCounter.h"
#include "NoteTables.h"
#include "TsvTable.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace
{
bool sameFloat (float a, float b)
{
    return (std::isnan (a) && std::isnan (b)) || std::memcmp (&a, &b, sizeof (float)) == 0;
}

struct NoteCase
{
    int line;
    std::string table;
    float bpm;
    float input;
    std::string text;
    float value;
};

std::vector<NoteCase> loadCases()
{
    std::vector<NoteCase> cases;
    for (const auto& row : TsvTable::load ("note_tables.tsv").rows)
    {
        const auto& f = row.fields;
        if (f.size() != 5)
        {
            ADD_FAILURE() << "note_tables.tsv line " << row.line << ": expected 5 fields";
            continue;
        }
        cases.push_back ({ row.line, f[0], f[1] == "-" ? 0.0f : parseFloatField (f[1]), parseFloatField (f[2]),
                           f[3] == "-" ? std::string() : f[3], parseFloatField (f[4]) });
    }
    return cases;
}
} // namespace

// Every entry of both tables, by text and by the allocation-free form, at 120 and 60 BPM, and
// the values that fall outside the tables.
TEST (NoteTables, EveryEntryThroughBothForms)
{
    const auto cases = loadCases();
    ASSERT_GT (cases.size(), 100u);

    int delayRows = 0, lfoRows = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("note_tables.tsv line " + std::to_string (c.line));
        float value = c.input;

        if (c.table == "delay")
        {
            ++delayRows;
            EXPECT_EQ (delaySyncText (value).toStdString(), c.text);
            EXPECT_PRED2 (sameFloat, value, c.value);
            EXPECT_PRED2 (sameFloat, delaySyncLength (c.input), c.value);
        }
        else if (c.table == "lfo")
        {
            ++lfoRows;
            EXPECT_EQ (lfoSyncText (value, c.bpm).toStdString(), c.text);
            EXPECT_PRED2 (sameFloat, value, c.value);
            EXPECT_PRED2 (sameFloat, lfoSyncRate (c.input, c.bpm), c.value);
        }
        else
        {
            ADD_FAILURE() << "unknown table " << c.table;
        }
    }
    EXPECT_GE (delayRows, 18);
    EXPECT_GE (lfoRows, 64);
}

// Over a dense sweep the text form writes back exactly what the allocation-free form returns,
// and leaves the value alone exactly when it names nothing.
TEST (NoteTables, TextAndAudioFormsAgreeEverywhere)
{
    for (int k = -2000; k <= 12000; ++k)
    {
        const float x = (float) k / 10000.0f;
        for (float bpm : { 60.0f, 120.0f, 173.5f })
        {
            float lfo = x;
            const auto lfoText = lfoSyncText (lfo, bpm);
            ASSERT_PRED2 (sameFloat, lfo, lfoSyncRate (x, bpm)) << "x " << x << " bpm " << bpm;
            ASSERT_EQ (lfoText.isEmpty(), sameFloat (lfo, x)) << "x " << x;
        }

        float delay = x;
        const auto delayText = delaySyncText (delay);
        ASSERT_PRED2 (sameFloat, delay, delaySyncLength (x)) << "x " << x;
        ASSERT_EQ (delayText.isEmpty(), sameFloat (delay, x)) << "x " << x;
    }
}

// Inside 0..1 every value names a note, the LFO rates rise with the value and scale with the
// tempo, and the last delay entry belongs to 1.0 alone.
TEST (NoteTables, ShapeOverTheNormalisedRange)
{
    float previousRate = 0.0f;
    for (int k = 0; k <= 10000; ++k)
    {
        const float x = (float) k / 10000.0f;
        float copy = x;
        ASSERT_FALSE (lfoSyncText (copy, 120.0f).isEmpty()) << x;
        copy = x;
        ASSERT_FALSE (delaySyncText (copy).isEmpty()) << x;

        const float rate = lfoSyncRate (x, 120.0f);
        ASSERT_GE (rate, previousRate) << x;
        previousRate = rate;
        ASSERT_EQ (lfoSyncRate (x, 60.0f), rate * 0.5f) << x;
    }

    EXPECT_EQ (delaySyncLength (1.0f), 159.99998f);
    EXPECT_EQ (delaySyncLength (std::nextafter (1.0f, 0.0f)), 360.0f);
}

TEST (NoteTables, AudioThreadFormsDoNotAllocate)
{
    float sink = 0.0f;
    {
        ScopedHeapCount heap;
        for (int k = -100; k <= 1100; ++k)
        {
            const float x = (float) k / 1000.0f;
            sink += delaySyncLength (x) + lfoSyncRate (x, 133.0f);
        }
        EXPECT_EQ (heap.allocations(), 0);
    }
    EXPECT_TRUE (std::isfinite (sink));

    // The counter itself works: the text form builds a string.
    float v = 0.5f;
    ScopedHeapCount heap;
    auto text = lfoSyncText (v, 120.0f);
    EXPECT_GT (heap.allocations(), 0);
}

#include "NoteTables.h"

#include <cmath>

namespace
{
struct DelayEntry
{
    const char* text;
    float length;
};

// Each group of three: a note, its triplet, and the dotted form of the next longer note. Dotted
// labels are three quarters of the undotted note of the same name; the triplet lengths are the
// single-precision values just below two thirds of the note.
constexpr DelayEntry delayTable[] = {
    { "1/8", 7.5f },   { "1/8T", 4.9999995f }, { "1/4.", 11.25f },
    { "1/4", 15.0f },  { "1/4T", 9.999999f },  { "1/2.", 22.5f },
    { "1/2", 30.0f },  { "1/2T", 19.999998f }, { "1/1.", 45.0f },
    { "1/1", 60.0f },  { "1/1T", 39.999996f }, { "2/1.", 90.0f },
    { "2/1", 120.0f }, { "2/1T", 79.99999f },  { "4/1.", 180.0f },
    { "4/1", 240.0f }, { "8/1.", 360.0f },     { "4/1T", 159.99998f },
};
constexpr int delayEntries = (int) (sizeof (delayTable) / sizeof (delayTable[0]));
static_assert (delayEntries == 18, "the delay table has 18 entries");

// -1 when the value selects no entry. Only 1.0 exactly reaches the last entry.
int delayIndex (float value) noexcept
{
    const double i = std::floor ((double) value * 17.0);
    // The comparison also turns NaN away before it could reach an int conversion.
    if (! (i >= 0.0 && i < (double) delayEntries))
        return -1;
    return (int) i;
}

constexpr const char* lfoTexts[] = {
    "16/1", "15/1", "14/1", "13/1", "12/1", "11/1", "10/1", "9/1",
    "8/1",  "7/1",  "6/1",  "5/1",  "4/1",  "3/1",  "2/1",  "1/1.",
    "2/1T", "1/1",  "1/2.", "1/1T", "1/2",  "1/4.", "1/2T", "1/4",
    "1/8.", "1/4T", "1/8",  "1/16.", "1/8T", "1/16", "1/32.", "1/16T",
};
constexpr int lfoEntries = (int) (sizeof (lfoTexts) / sizeof (lfoTexts[0]));
static_assert (lfoEntries == 32, "the LFO table has 32 entries");

// -1 when the value selects no entry. The sum is formed in double and rounded to float
// before it is cut toward zero, so values a little below 0 still select the first entry.
int lfoIndex (float value) noexcept
{
    const float f = (float) ((double) value * 31.0 + 0.5);
    // Cutting toward zero maps (-1, 32) onto 0..31; the test also turns NaN away.
    if (! (f > -1.0f && f < (float) lfoEntries))
        return -1;
    return (int) f;
}

// Rate of entry i in Hz, b being the rate of sixteenth notes. Computed in double in the order
// written and rounded once at the end. Dotted entries use the decimal 1.3333333333, not 4/3.
float lfoRate (int i, float bpm) noexcept
{
    const double b = (double) (float) ((double) bpm * 4.0 / 60.0);
    constexpr double dotted = 1.3333333333;
    constexpr double triplet = 1.5;
    double rate = 0.0;

    switch (i)
    {
        case 0:  rate = b * 0.0625 * 0.0625; break;
        case 8:  rate = b * 0.0625 * 0.125; break;
        case 12: rate = b * 0.0625 * 0.25; break;
        case 14: rate = b * 0.03125; break;
        case 15: rate = b * 0.03125 * dotted; break;
        case 16: rate = b * 0.03125 * triplet; break;
        case 17: rate = b * 0.0625; break;
        case 18: rate = b * 0.0625 * dotted; break;
        case 19: rate = b * 0.0625 * triplet; break;
        case 20: rate = b * 0.125; break;
        case 21: rate = b * 0.125 * dotted; break;
        case 22: rate = b * 0.125 * triplet; break;
        case 23: rate = b * 0.25; break;
        case 24: rate = b * 0.25 * dotted; break;
        case 25: rate = b * 0.25 * triplet; break;
        case 26: rate = b * 0.5; break;
        case 27: rate = b * 0.5 * dotted; break;
        case 28: rate = b * 0.5 * triplet; break;
        case 29: rate = b; break;
        case 30: rate = b * dotted; break;
        case 31: rate = b * triplet; break;
        default: // 1..13 apart from 8 and 12: 15/1 down to 3/1 whole notes
            rate = b * 0.0625 / (double) (16 - i);
            break;
    }

    return (float) rate;
}
} // namespace

juce::String delaySyncText (float& value)
{
    const int i = delayIndex (value);
    if (i < 0)
        return {};
    value = delayTable[i].length;
    return delayTable[i].text;
}

float delaySyncLength (float normalised) noexcept
{
    const int i = delayIndex (normalised);
    return i < 0 ? normalised : delayTable[i].length;
}

juce::String lfoSyncText (float& value, float bpm)
{
    const int i = lfoIndex (value);
    if (i < 0)
        return {};
    value = lfoRate (i, bpm);
    return lfoTexts[i];
}

float lfoSyncRate (float normalised, float bpm) noexcept
{
    const int i = lfoIndex (normalised);
    return i < 0 ? normalised : lfoRate (i, bpm);
}

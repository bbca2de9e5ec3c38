/*
 * Decides which parameters a state load must leave alone under the lock flags, and carries old
 * envelope-time values onto the current curve: the old curve turns a value into a time, then a
 * search of the current curve's grid turns that time back into a value.
 */
#include "PresetRules.h"
#include "ParamIds.h"

#include <cmath>

namespace PresetFormat
{
bool isInLockedGroup (const juce::String& id, bool fxLocked, bool arpSeqLocked, bool freeEnvelopeLocked)
{
    using namespace ParamIds;
    static const juce::String* const fxGroup[] = {
        &delaySync, &delayOn, &delayTime, &delayDryWet, &delayLowCut, &delayHighCut, &delayFeedback,
        &delayTwiceLeft, &delayTwiceRight, &reverbDelay, &reverbOn, &reverbSize, &reverbLow, &reverbHigh,
        &reverbDryWet, &chorusDryWet, &chorusOne, &chorusTwo, &highPass, &eqOn, &eqAmount, &eqFreq, &eqQ
    };
    static const juce::String* const arpSeqGroup[] = {
        &arpOn, &seqOn, &arpSeqTempo, &arpSeqTempoSync, &arpSeqSyncMode, &arpSeqShuffle, &arpMode, &arpRange, &seqSteps
    };
    static const juce::String* const freeEnvelopeGroup[] = {
        &freeEnvelopeSmooth, &freeEnvelopeTime, &freeEnvelopeOneShot, &freeEnvelopeStepMode,
        &freeEnvelopeFixTempo, &freeEnvelopeUnipolar, &freeEnvelopeTrigger
    };

    // Compares by string value through each pointer, so an ID matches whichever group lists it.
    auto contains = [&id] (const auto& group)
    {
        for (const auto* member : group)
            if (*member == id)
                return true;
        return false;
    };

    return (fxLocked && contains (fxGroup))
        || (arpSeqLocked && contains (arpSeqGroup))
        || (freeEnvelopeLocked && contains (freeEnvelopeGroup));
}

float envelopeTimeToValue (float t)
{
    // The rate falls as k rises, so the first k with t at or above it is the smallest fitting
    // value; any t of 0.302 or more returns 0 at k = 0.
    for (int k = 0; k < 6000; ++k)
    {
        const float x = (float) k / 6000.0f;
        const double d = 1.0 - (double) x;
        const double f = 0.3 * std::pow (d, 42.0) + 0.002 * std::pow (d, 4.0);
        if ((double) t >= f)
            return x;
    }
    // Reached when t is below even the last, smallest rate, as with t = 0.
    return 1.0f;
}

float remapEnvelopeTimeValue (float oldValue)
{
    // Example: oldValue 0 gives a = 1, so t is about 0.7, and the search returns 0.
    const double a = 1.0 - 0.75 * (double) oldValue;
    double t;
    if (a <= 0.0)
        t = 0.0;
    else if (a >= 0.9999998807907104)
        t = 0.699999988079071;
    else
        t = 10.0 * std::exp (-std::log (1000.9999999999999) / a);

    return juce::jlimit (0.0f, 1.0f, envelopeTimeToValue ((float) t));
}
} // namespace PresetFormat

/*
 * Builds and runs the reverb network. lengthsFor turns a rate into line lengths through nextPrime,
 * working from a nine-entry table in ms. The constructor allocates every line at the maximum
 * rate's lengths, and setSampleRate re-tunes and empties the lines for the current rate. Each
 * process call clamps the four controls, filters a mono sum, and runs it through the combs and
 * then the allpasses of each side.
 */
#include "ReverbCore.h"

#include <cmath>
#include <cstdlib>
#include "FastMath.h"

namespace
{
constexpr float combModulationDepth = 0.014f;
constexpr float maxFeedback = 0.98f;
constexpr float modulatorNoiseDepth = 0.000001f;
constexpr float modulatorSmoothingAt44k = 5000.0f;

float clamp01 (float x, float top) noexcept
{
    // Written so that NaN ends at 0.
    return x > 0.0f ? (x < top ? x : top) : 0.0f;
}

int samplesFor (int n, float ms) noexcept
{
    return (int) ((float) n * ms / 1000.0f);
}
} // namespace

float ReverbCore::delayTableMs (int i) noexcept
{
    // Entries rise by a factor of 2^(1/9) per step up to 82 ms at i = 8; i = 0 gives about 44.3 ms
    // and i = 4 about 60.3 ms.
    return 82.0f / std::pow (2.0f, (float) (8 - i) / 9.0f);
}

ReverbCore::Lengths ReverbCore::lengthsFor (float rate) noexcept
{
    Lengths lengths;
    const int n = (int) rate;
    lengths.preDelay = nextPrime (n);

    for (int k = 0; k < numCombs; ++k)
    {
        // Slightly different lengths per side decorrelate the channels; the longer one swaps
        // side from comb to comb.
        const float d = delayTableMs (k);
        const bool even = (k % 2) == 0;
        // At 44100 Hz, comb 0 reads entry 0 (about 44.28 ms). Left gets 44.64 ms, about 1968
        // samples, and right about 1952 samples, each before nextPrime.
        lengths.combs[0][(std::size_t) k] = nextPrime (samplesFor (n, even ? d * 1.008f : d));
        lengths.combs[1][(std::size_t) k] = nextPrime (samplesFor (n, even ? d : d * 1.008f));
    }

    for (int k = 0; k < numAllpasses; ++k)
    {
        // Allpasses use table entries 4 to 7, scaled to 10.5% on the left and 10% on the right.
        const float d = delayTableMs (k + 4);
        lengths.allpasses[0][(std::size_t) k] = nextPrime ((int) ((float) n * d * 0.105f / 1000.0f));
        lengths.allpasses[1][(std::size_t) k] = nextPrime ((int) ((float) n * d * 0.1f / 1000.0f));
    }
    return lengths;
}

ReverbCore::ReverbCore (float maxRate, float initialSampleRate)
    : maxSampleRate (maxRate > initialSampleRate ? maxRate : initialSampleRate)
{
    // Lengths never shrink as the rate grows, so the lengths at the maximum rate are the
    // capacities every lower rate fits into.
    const Lengths capacity = lengthsFor (maxSampleRate);
    preDelayLine.allocate (capacity.preDelay);
    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        for (std::size_t k = 0; k < (std::size_t) numCombs; ++k)
        {
            combs[ch][k].allocate (capacity.combs[ch][k]);
            // Each comb sways on its own sequence.
            auto seed = (uint32_t) std::rand();
            // A zero seed would keep the multiplicative generator at zero for good, so it is
            // replaced by a distinct nonzero value per comb.
            modulators[ch][k].setSeed (seed != 0 ? seed : 1u + (uint32_t) (ch * numCombs + k));
            modulators[ch][k].setDepth (modulatorNoiseDepth);
        }
        for (std::size_t k = 0; k < (std::size_t) numAllpasses; ++k)
            allpasses[ch][k].allocate (capacity.allpasses[ch][k]);
    }

    setSampleRate (initialSampleRate);
}

void ReverbCore::setSampleRate (float newSampleRate) noexcept
{
    if (! (newSampleRate > 0.0f))
        return;

    sampleRate = newSampleRate;
    // Lengths stop at the maximum rate's lengths, which are what the buffers were allocated for.
    const Lengths lengths = lengthsFor (newSampleRate < maxSampleRate ? newSampleRate : maxSampleRate);

    preDelayLine.setLength (lengths.preDelay);
    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        for (std::size_t k = 0; k < (std::size_t) numCombs; ++k)
        {
            combs[ch][k].setLength (lengths.combs[ch][k]);
            // Unlike the lengths, the smoothing scales with the unclamped rate: 5000 samples at
            // 44100 Hz, 10000 at 88200 Hz.
            modulators[ch][k].setSmoothing (newSampleRate * modulatorSmoothingAt44k / 44100.0f);
            modulators[ch][k].reset();
        }
        for (std::size_t k = 0; k < (std::size_t) numAllpasses; ++k)
            allpasses[ch][k].setLength (lengths.allpasses[ch][k]);
    }

    lowPass.setSampleRate (newSampleRate);
    lowPass.reset();
    highPass.setSampleRate (newSampleRate);
    highPass.reset();
    sizeSmoother.setSampleRate (newSampleRate);
}

void ReverbCore::clear() noexcept
{
    for (auto& side : combs)
        for (auto& comb : side)
            comb.clear();
    for (auto& side : allpasses)
        for (auto& allpass : side)
            allpass.clear();
}

void ReverbCore::recoverNonFinite() noexcept
{
    // Every sample that reaches the combs has passed the input filters, and the combs' feedback
    // is the smoothed size: whatever is not a number inside the network shows in one of them.
    if (std::isfinite (sizeSmoother.state) && lowPass.hasFiniteState() && highPass.hasFiniteState())
        return;

    // clearAll leaves the modulators alone, so their walks carry on where they were.
    sizeSmoother.recover();
    clearAll();
}

void ReverbCore::clearAll() noexcept
{
    lowPass.reset();
    highPass.reset();
    preDelayLine.clear();
    clear();
}

void ReverbCore::process (float& left, float& right) noexcept
{
    const float pre = clamp01 (preDelay, 1.0f);
    const float size = clamp01 (roomSize, 1.0f);
    const float low = clamp01 (lowCut, 0.99f);
    const float high = clamp01 (highCut, 0.99f);

    // Both channels sum to one mono input at a quarter of their total.
    const float x = (left + right) * 0.25f;
    const float delayed = preDelayLine.delay (x, pre);
    const float e = highPass.process (lowPass.process (delayed, low, false), high, true);

    // Feedback follows the smoothed size rather than the raw control.
    const float g = maxFeedback * sizeSmoother.step (size);

    float sumL = 0.0f;
    float sumR = 0.0f;
    for (std::size_t k = 0; k < (std::size_t) numCombs; ++k)
    {
        const float sign = (k % 2) == 0 ? 1.0f : -1.0f;
        // The read fraction is the same g plus 0.014 times the modulator output, so a larger room
        // reads further into each line; comb clamps the fraction to 0..1.
        const float qL = modulators[0][k].tick() * combModulationDepth + g;
        sumL += sign * combs[0][k].comb (e, g, qL);
        const float qR = modulators[1][k].tick() * combModulationDepth + g;
        sumR += sign * combs[1][k].comb (e, g, qR);
    }

    // The four allpasses of each side run in series on that side's comb sum.
    for (auto& allpass : allpasses[0])
        sumL = allpass.process (sumL);
    for (auto& allpass : allpasses[1])
        sumR = allpass.process (sumR);

    left = sumL;
    right = sumR;
}

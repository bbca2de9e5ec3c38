#pragma once

#include <array>
#include <cstddef>
#include "ReverbAllpass.h"
#include "ReverbDelayLine.h"
#include "ReverbFilter.h"
#include "ReverbModulator.h"
#include "Smoother.h"

/** The reverb network: a mono sum of the input passes a pre-delay, a low-pass and a high-pass,
    feeds four modulated combs per channel whose signed sum runs through four allpasses per
    channel. Room size sets both how far into its line each comb reads and its feedback.

    Every buffer is allocated in the constructor for the highest sample rate the network
    supports; `setSampleRate` only re-tunes lengths within that memory, so it is safe to call on
    the audio thread. Rates above the maximum keep the maximum's line lengths. */
class ReverbCore
{
public:
    static constexpr int numCombs = 4;
    static constexpr int numAllpasses = 4;

    /** Allocates for `maxSampleRate` and tunes the network for `initialSampleRate`. */
    explicit ReverbCore (float maxSampleRate = 192000.0f, float initialSampleRate = 22100.0f);

    /** Re-tunes and empties the whole network for a new rate. Rates of 0 or below (and NaN)
        leave everything as it is. No allocation. */
    void setSampleRate (float newSampleRate) noexcept;

    float getSampleRate() const noexcept { return sampleRate; }
    float getMaxSampleRate() const noexcept { return maxSampleRate; }

    /** Zeroes every comb and allpass (not the pre-delay, the filters or the modulators). */
    void clear() noexcept;

    /** Zeroes the pre-delay, the filters' states, every comb and allpass; the modulators and the
        size smoother keep theirs. */
    void clearAll() noexcept;

    /** A network that a value that was not a number reached carries it on for good: then the
        pre-delay, the filters, the combs and the allpasses are emptied and the size smoother
        starts again from zero. Once per block. */
    void recoverNonFinite() noexcept;

    /** Replaces both samples with the fully wet output. */
    void process (float& left, float& right) noexcept;

    /** Controls, 0..1, written by the owner before each sample. */
    float preDelay = 0.0f;
    float lowCut = 0.0f;
    float highCut = 0.0f;
    float roomSize = 0.0f;

    // Line lengths in samples at the current rate; channel 0 is left, 1 right.
    int getPreDelayLength() const noexcept { return preDelayLine.getLength(); }
    int getCombLength (int channel, int index) const noexcept { return combs[(std::size_t) channel][(std::size_t) index].getLength(); }
    int getAllpassLength (int channel, int index) const noexcept { return allpasses[(std::size_t) channel][(std::size_t) index].getLength(); }

    /** Delay of entry i (0..8) of the table the line lengths derive from, in ms. */
    static float delayTableMs (int i) noexcept;

    /** Line lengths the network uses at a rate (> 0). */
    struct Lengths
    {
        int preDelay = 0;
        std::array<std::array<int, numCombs>, 2> combs {};
        std::array<std::array<int, numAllpasses>, 2> allpasses {};
    };
    static Lengths lengthsFor (float rate) noexcept;

private:
    float maxSampleRate;
    float sampleRate = 0.0f;

    ReverbDelayLine preDelayLine;
    std::array<std::array<ReverbDelayLine, numCombs>, 2> combs;
    std::array<std::array<ReverbModulator, numCombs>, 2> modulators;
    std::array<std::array<ReverbAllpass, numAllpasses>, 2> allpasses;
    ReverbFilter lowPass;
    ReverbFilter highPass;
    Smoother sizeSmoother { 2000.0f };
};

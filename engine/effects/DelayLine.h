#pragma once

#include "DelayHighPassFilter.h"
#include "DelayLowPassFilter.h"
#include "Smoother.h"

#include <memory>

/** One channel of the feedback delay: a four-second circular buffer read at a smoothed
    fraction of its length, whose feedback runs through a low-pass, a high-pass and a soft
    clipper before it is written back.

    The buffer is allocated once, in the constructor, for the highest sample rate the line
    supports; `setSampleRate` only chooses how much of it is used, so it is safe on the audio
    thread. Everything here belongs to the audio thread once audio runs. */
class DelayLine
{
public:
    /** Highest rate at which the line holds the full four seconds. Above it the line uses the
        whole buffer, which then holds less than four seconds. */
    static constexpr float maxSampleRate = 192000.0f;

    /** Allocates for max (rate, maxSampleRate) and prepares the line for rate (which must be
        above 0). */
    explicit DelayLine (float sampleRate);

    /** Starts the line over for a new rate above 0: buffer, smoother and filter states go to
        zero, the filter coefficients keep their knob values but must be set again by the owner
        (their rate factor changed). No allocation. */
    void setSampleRate (float sampleRate) noexcept;

    /** Empties the buffer; smoother and filter states keep their values. */
    void clear() noexcept;

    /** Empties the buffer and the feedback filters' states; the time smoother and the filter
        coefficients keep theirs. */
    void clearAll() noexcept;

    /** A line whose feedback filters stopped being finite carries that on for good: it is
        emptied and its filters start again from zero, and a time smoother without a finite
        state starts again from zero. Once per block. */
    void recoverNonFinite() noexcept;

    /** Delay time as a fraction of the buffer, 0.01..1. */
    void setTargetTime (float fraction) noexcept { targetTime = fraction; }
    void setFeedback (float gain) noexcept { feedback = gain; }
    void setLowPass (float c) noexcept { lowPass.setCutoff (c); }
    void setHighPass (float amount) noexcept { highPass.setAmount (amount); }

    /** Number of samples of the buffer in use: floor (rate x 4 + 1), at most the capacity. */
    int getSize() const noexcept { return size; }
    float getSampleRate() const noexcept { return sampleRate; }

    /** One sample: returns the delayed sample and writes the input plus feedback back. */
    float process (float input) noexcept
    {
        const float s = timeSmoother.step (targetTime);
        int k = (int) ((float) (size - 1) * s);
        if (k < 0)
            k = 0;
        else if (k > size - 1)
            k = size - 1;

        int readPosition = writePosition - k;
        if (readPosition < 0)
            readPosition += size;
        const float delayed = buffer[readPosition];

        const float v = delayed * feedback + input;
        const float h = highPass.process (lowPass.process (v));

        // Soft clip of 2h: tends to +-1 for large values, about h for small ones, so that the
        // loop stays bounded at any feedback.
        const float u = 2.0f * h;
        const float l = u < 0.0f ? -u : u;
        const float w = u * (l * l + 3.0f * l + 6.0f) / (l * l * l + 3.0f * l * l + 6.0f * l + 12.0f);

        buffer[writePosition] = w;
        if (++writePosition >= size)
            writePosition = 0;

        return delayed;
    }

private:
    std::unique_ptr<float[]> buffer;
    int capacity = 0;
    int size = 1;
    int writePosition = 0;
    Smoother timeSmoother { 2000.0f };
    DelayLowPassFilter lowPass;
    DelayHighPassFilter highPass;
    float targetTime = 1.0f;
    float feedback = 0.5f;
    float sampleRate = 44100.0f;
};

#pragma once

#include <cmath>
#include <memory>

/** One channel of a chorus: a short circular buffer read at a delay that a triangle LFO sweeps
    between 0.1 and 0.7 of the base delay, with first-order allpass interpolation and a gentle
    output low-pass.

    The buffer is allocated once, in the constructor, for the highest sample rate the line
    supports; `setSampleRate` only chooses how much of it is used, so it is safe on the audio
    thread. Everything here belongs to the audio thread once audio runs. */
class ChorusLine
{
public:
    /** Highest rate at which the buffer holds twice the base delay. Above it the whole buffer
        is used, which still covers the longest swept delay up to well beyond this rate. */
    static constexpr float maxSampleRate = 192000.0f;

    /** sampleRate above 0; startHigh starts the triangle at +1, else at -1; rate of the
        triangle in Hz; base delay in milliseconds. */
    ChorusLine (float sampleRate, bool startHigh, float rateHz, float delayMs);

    /** Starts the line over for a new rate above 0: empty buffer, triangle back at its start.
        No allocation. */
    void setSampleRate (float sampleRate) noexcept;

    /** A line whose interpolation or output filter stopped being finite starts over as for its
        rate (empty buffer, triangle at its start). Once per block. */
    void recoverNonFinite() noexcept
    {
        if (! std::isfinite (yPrev + outPrev))
            setSampleRate (sampleRate);
    }

    /** Samples of the buffer in use: 2 x floor (rate x base delay), within the capacity. */
    int getSize() const noexcept { return size; }
    float getSampleRate() const noexcept { return sampleRate; }

    float process (float input) noexcept
    {
        if (t >= 1.0f)
            direction = -1.0f;
        else if (t <= -1.0f)
            direction = 1.0f;
        t += direction * increment;

        // Held inside the buffer whatever the rate made of the sweep.
        float d = (t * 0.3f + 0.4f) * delaySamples;
        if (! (d >= 0.0f))
            d = 0.0f;
        else if (d > maxDelay)
            d = maxDelay;

        const int i = (int) d;
        const float f = d - (float) i;

        int ia = writePosition - i;
        if (ia < 0)
            ia += size;
        int ib = ia - 1;
        if (ib < 0)
            ib += size;
        const float a = buffer[ia];
        const float b = buffer[ib];

        const float eta = 1.0f - f;
        const float y = eta * a + b - eta * yPrev;
        yPrev = y;

        // The tiny offset keeps the state away from denormal numbers.
        const float out = 0.24872541f * y + 0.7512746f * outPrev + 2.3283064e-10f;
        outPrev = out;

        buffer[writePosition] = input;
        if (++writePosition >= size)
            writePosition = 0;

        return out;
    }

private:
    std::unique_ptr<float[]> buffer;
    int capacity = 0;
    int size = 2;
    int writePosition = 0;
    float sampleRate = 44100.0f;
    float delayMs = 7.0f;
    float rate = 0.5f;
    float start = 1.0f;
    float t = 1.0f;
    float direction = 1.0f;
    float increment = 0.0f;
    float delaySamples = 0.0f;   // base delay in samples
    float maxDelay = 0.0f;       // longest delay the buffer can serve with interpolation
    float yPrev = 0.0f;
    float outPrev = 0.0f;
};

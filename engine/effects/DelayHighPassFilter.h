#pragma once

/** One-pole DC-style high-pass in the delay's feedback path. Audio thread only. */
struct DelayHighPassFilter
{
    float rateFactor = 1.0f;   // min (1, 44100 / sample rate)
    float r = 1.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;

    void setSampleRate (float sampleRate) noexcept
    {
        rateFactor = sampleRate > 44100.0f ? 44100.0f / sampleRate : 1.0f;
        x1 = 0.0f;
        y1 = 0.0f;
    }

    /** amount in 0..1 (the squared knob value); higher values cut more bass. */
    void setAmount (float amount) noexcept { r = 0.999f - amount * rateFactor; }

    float process (float x) noexcept
    {
        const float h = r * y1 + (x - x1);
        x1 = x;
        y1 = h;
        return h;
    }
};

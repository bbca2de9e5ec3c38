#pragma once

/** Low-pass in the delay's feedback path: a one-pole low-pass followed by a gentle second
    one-pole, whose positive half loses a thousandth per pass so that a loop at full feedback
    still dies away. Audio thread only. */
struct DelayLowPassFilter
{
    float rateFactor = 1.0f;   // min (1, 44100 / sample rate)
    float g = 0.0f;            // twice the one-pole coefficient
    float y1 = 0.0f;
    float z1 = 0.0f;

    void setSampleRate (float sampleRate) noexcept
    {
        rateFactor = sampleRate > 44100.0f ? 44100.0f / sampleRate : 1.0f;
        y1 = 0.0f;
        z1 = 0.0f;
    }

    /** c in 0..1 (the squared knob value); higher values let more treble through. */
    void setCutoff (float c) noexcept
    {
        const float a = c * rateFactor * 0.38f;
        const float p = 1.873f * a * a * a + 0.4955f * a * a - 0.649f * a + 0.9988f;
        const float e = -(p * 3.1415927f * a);
        // exp (e) by its fifth-order series: close enough over the range a can take, and the
        // same number on every platform.
        const float e2 = e * e;
        const float series = 1.0f + e + e2 / 2.0f + e2 * e / 6.0f + e2 * e2 / 24.0f + e2 * e2 * e / 120.0f;
        g = 2.0f * (1.0f - series);
    }

    float process (float v) noexcept
    {
        const float y = y1 + g * 0.5f * (v - y1);
        y1 = y;
        const float z = 0.125f * z1 + 0.875f * y;
        z1 = z;
        return z > 0.0f ? z * 0.999f : z;
    }
};

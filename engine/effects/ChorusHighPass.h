#pragma once

/** One-pole high-pass after each chorus line: keeps the slowly wandering offset of the line's
    output out of the mix. Audio thread only. */
struct ChorusHighPass
{
    float scale = 1.0f;
    float r = 0.999f - 0.01f * 1.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;

    float process (float x) noexcept
    {
        const float h = r * y1 + (x - x1);
        x1 = x;
        y1 = h;
        return h;
    }
};

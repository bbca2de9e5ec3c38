#pragma once

#include <cmath>

/** Two cascaded one-pole stages used as the reverb's input low-pass or, subtracted from the
    input, as its high-pass. The cutoff is a 0..1 control scaled down at rates above 44.1 kHz
    so that the same setting keeps the same corner frequency. */
class ReverbFilter
{
public:
    ReverbFilter() = default;

    /** min(1, 44100 / rate); a rate of 0 or below counts as 44100. */
    void setSampleRate (float rate) noexcept;

    /** Zeroes the states and forces the coefficients to be recomputed. */
    void reset() noexcept;

    bool hasFiniteState() const noexcept { return std::isfinite (x1 + y1 + y2); }

    float process (float value, float cutoff, bool highPass) noexcept
    {
        if (cutoff != cachedCutoff)
            computeCoefficients (cutoff);

        const float y1New = (value + x1) * p - k * y1;
        x1 = value;
        y2 = (y1New + y1) * p - k * y2;
        y1 = y1New;
        return highPass ? value - y2 : y2;
    }

private:
    void computeCoefficients (float cutoff) noexcept;

    float cachedCutoff = -1.0f;
    float rateFactor = 1.0f;
    float k = 0.0f;
    float p = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;
};

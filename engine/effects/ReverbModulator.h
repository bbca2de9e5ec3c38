#pragma once

#include <cstdint>

/** Slow random walk that sways a comb's read position: it glides between 0 and 1, each leg
    lasting between 22188 and 44955 samples (drawn anew at every turn), is smoothed by a
    one-pole filter and carries a trace of noise.

    The generator is the Park-Miller multiplier 16807 taken modulo 2^32; it is computed in
    unsigned arithmetic, which wraps by definition, and only the low 31 bits are used. */
class ReverbModulator
{
public:
    static constexpr uint32_t multiplier = 16807u;

    ReverbModulator() = default;

    void setSeed (uint32_t newSeed) noexcept { seed = newSeed; }
    uint32_t getSeed() const noexcept { return seed; }

    /** Smoothing time in samples; the coefficient is 1 / (samples + 1). */
    void setSmoothing (float samples) noexcept;

    void setDepth (float newDepth) noexcept { depth = newDepth; }

    /** Restarts the walk at 0 (the seed keeps running). */
    void reset() noexcept;

    float getPosition() const noexcept { return position; }

    float tick() noexcept
    {
        if (position >= 1.0f)
            step = -1.0f / legLength();
        if (position <= 0.0f)
            step = 1.0f / legLength();

        const float noise = nextUnit();
        position += step;
        smooth = (smoothingSamples * smooth + position) * coefficient;
        return noise * depth + smooth;
    }

private:
    /** Advances the generator; its low 31 bits scaled to 0..1. */
    float nextUnit() noexcept
    {
        seed *= multiplier;
        return (float) (seed & 0x7fffffffu) * 4.656612873e-10f;
    }

    float legLength() noexcept { return (float) (22188 + (int) (nextUnit() * 22768.0f)); }

    uint32_t seed = 1u;
    float position = 0.0f;
    float step = 0.0f;
    float smooth = 0.0f;
    float smoothingSamples = 0.0f;
    float coefficient = 1.0f;
    float depth = 0.0f;
};

#pragma once

#include <cmath>

/** One-pole parameter smoother. Its time constant is given in samples at 44100 Hz and scales
    with the sample rate, so a smoothed parameter sounds the same at every host rate. */
struct Smoother
{
    float base = 0.0f;
    float scaled = 0.0f;
    float coefficient = 1.0f;
    float sampleRate = 44100.0f;
    float state = 0.0f;

    Smoother() = default;
    explicit Smoother (float baseSamples, float rate = 44100.0f) noexcept
        : base (baseSamples), sampleRate (rate)
    {
        recompute();
    }

    void setSampleRate (float rate) noexcept
    {
        sampleRate = rate;
        state = 0.0f;
        recompute();
    }

    void setBase (float newBase) noexcept
    {
        base = newBase;
        recompute();
    }

    /** A state that is no longer a number or is infinite starts again from zero, as after a
        change of rate, so that the next finite target is heard again. Once per block, not per
        step. */
    void recover() noexcept
    {
        if (! std::isfinite (state))
            state = 0.0f;
    }

    float step (float target) noexcept
    {
        state = (scaled * state + target) * coefficient;
        return state;
    }

private:
    void recompute() noexcept
    {
        scaled = base * sampleRate / 44100.0f;
        coefficient = 1.0f / (scaled + 1.0f);
    }
};

#pragma once

#include <cstdint>
#include <cmath>
#include "FastMath.h"
#include "Portamento.h"

/** Low-frequency oscillator with six waveforms, a delayed fade-in and an output slew.

    Waveforms: 0 triangle, 1 sine, 2 square, 3 saw, 4 sample and hold, 5 noise; any other
    number gives 0. The output is -1..1, or 0..2 when unipolar. The voice also uses one `Lfo`
    only as the phase accumulator of its FM sine (`waveformValue` with waveform 1). */
struct Lfo
{
    Portamento slew;             // output slew: `slew.current` is the slewed output
    float sampleRate = 44100.0f;
    float inverseSampleRate = 1.0f / 44100.0f;
    float phase = 0.0f;          // 0..1
    float heldValue = 0.0f;      // current sample-and-hold value
    int delayCounter = 0;        // samples spent in the delay
    float fade = 0.0f;           // fade-in gain 0..1
    bool firstOutput = true;     // true until the first slewed output
    uint32_t seed = 1;           // own noise generator

    Lfo() noexcept;

    void setSampleRate (float rate) noexcept;

    /** Restarts the LFO at a note: phase from the LFO's phase parameter, the delay and fade-in
        from the beginning, and a new sample-and-hold value. */
    void retrigger (float startPhase) noexcept;

    /** Steps the generator (x 16807, modulo 2^32) and returns its value in -1..1. */
    float nextRandom() noexcept
    {
        seed *= 16807u;
        return (float) (int32_t) seed * 4.656613e-10f;
    }

    /** One output sample. rate is in Hz (its sign is ignored), delay and slewAmount 0..1.

        With `needed` false nothing reads the output: the LFO steps exactly as it would (phase,
        delay, sample-and-hold and noise state), but without a slew, whose state follows the
        output, it does not form the output and returns 0. */
    float tick (int waveform, float rate, float delay, bool unipolar, float slewAmount, bool needed = true) noexcept;

    /** Advances the phase by increment (cycles) and returns the raw waveform at the new phase,
        read before the phase wraps. */
    float waveformValue (int waveform, float increment) noexcept { return step<true> (waveform, increment); }

private:
    /** `waveformValue`; without `formValue` only the state steps (0 comes back for the
        waveforms whose value is not state). */
    template <bool formValue>
    float step (int waveform, float increment) noexcept;
};

inline float Lfo::tick (int waveform, float rate, float delay, bool unipolar, float slewAmount, bool needed) noexcept
{
    rate = std::fabs (rate);
    // A rate that is not a number or infinite would leave the phase without a value for good.
    if (! (rate < 3.0e38f))
        rate = 0.0f;

    // Delay: silence for up to two seconds, then a linear fade-in that is faster for short delays.
    if (delay == 0.0f || fade >= 1.0f)
    {
        fade = 1.0f;
    }
    else if (delayCounter < (int) (delay * sampleRate * 2.0f))
    {
        fade = 0.0f;
        ++delayCounter;
    }
    else
    {
        fade += (1.01f - delay) * inverseSampleRate * 20.0f;
        if (fade > 1.0f)
            fade = 1.0f;
    }

    // Above half a cycle per sample an LFO only aliases; the limit also keeps the phase in
    // range whatever rate a tempo or the modulation produces.
    const float increment = fastmath::minOf (rate * inverseSampleRate, 0.5f);
    if (! needed && slewAmount <= 0.0f)
    {
        step<false> (waveform, increment);
        return 0.0f;
    }
    const float raw = step<true> (waveform, increment);
    const float result = raw * fade + (unipolar ? 1.0f : 0.0f);

    if (slewAmount <= 0.0f)
        return result;

    if (firstOutput)
    {
        slew.current = result;
        firstOutput = false;
        return result;
    }

    switch (waveform)
    {
        case 0: case 1: case 5:
            return result;           // already continuous, or meant to be raw noise
        case 2: case 3:
            slew.distanceFactor = 1.0f;
            break;
        default:
            break;                   // sample and hold keeps the factor of its last jump
    }

    const float s = 1.0f - slewAmount;
    slew.speed = (1.0f / slew.sampleRate) * ((s * s * 100.0f + 4.0f) * rate) * slew.distanceFactor;
    return slew.moveToward (result);
}

template <bool formValue>
inline float Lfo::step (int waveform, float increment) noexcept
{
    phase += increment;

    float value = 0.0f;
    switch (waveform)
    {
        case 0:
            if constexpr (formValue)
                value = (std::fabs (2.0f * phase - 1.0f) - 0.5f) * 2.0f;
            break;
        case 1:
            if constexpr (formValue)
                value = fastersinfull (6.2831855f * phase);
            break;
        case 2:
            if constexpr (formValue)
                value = phase < 0.5f ? 1.0f : -1.0f;
            break;
        case 3:
            if constexpr (formValue)
                value = 2.0f * phase - 1.0f;
            break;
        case 4:
            if (phase >= 1.0f)
            {
                heldValue = nextRandom();
                slew.distanceFactor = std::fabs (slew.current - heldValue) * 0.25f;
            }
            value = heldValue;
            break;
        case 5:
            value = nextRandom();
            break;
        default:
            break;
    }

    // Wrap by whole cycles. For a phase in 1..2 this is the same single subtraction of 1; a
    // huge phase (a huge increment) can no longer spin here, and a phase without a value
    // starts over at 0.
    if (! (phase < 1.0f))
    {
        phase -= std::floor (phase);
        if (! (phase >= 0.0f && phase < 1.0f))
            phase = 0.0f;
    }
    return value;
}


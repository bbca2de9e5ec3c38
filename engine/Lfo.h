#pragma once

#include <cstdint>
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

    /** One output sample. rate is in Hz (its sign is ignored), delay and slewAmount 0..1. */
    float tick (int waveform, float rate, float delay, bool unipolar, float slewAmount) noexcept;

    /** Advances the phase by increment (cycles) and returns the raw waveform at the new phase,
        read before the phase wraps. */
    float waveformValue (int waveform, float increment) noexcept;
};

/*
 * Sets up the slew and a first sample-and-hold value at construction, keeps the rate and its
 * inverse in step, and restarts a note's cycle.
 */
#include "Lfo.h"

#include <cmath>
#include "FastMath.h"

Lfo::Lfo() noexcept
{
    slew.current = 0.0f;
    slew.distanceFactor = 1.0f;
    heldValue = nextRandom();
}

void Lfo::setSampleRate (float rate) noexcept
{
    sampleRate = rate;
    inverseSampleRate = 1.0f / rate;
    slew.setSampleRate (rate);
}

void Lfo::retrigger (float startPhase) noexcept
{
    phase = startPhase;
    delayCounter = 0;
    fade = 0.0f;
    heldValue = nextRandom();
}

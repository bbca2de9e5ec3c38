#include "ArpSeqClock.h"

#include <cmath>

namespace
{
/** At most one step per sample, whatever tempo a broken host reports. */
double limitIncrement (double increment) noexcept
{
    return (increment > 0.0 && increment <= 1.0) ? increment : (increment > 1.0 ? 1.0 : 0.0);
}
} // namespace

ArpSeqClock::ArpSeqClock() noexcept
{
    setFreeRate (0.5f);
}

float ArpSeqClock::validTempo (float tempo) noexcept
{
    return (std::isfinite (tempo) && tempo > 0.0f) ? tempo : 120.0f;
}

float ArpSeqClock::multiplierFor (float x) noexcept
{
    switch ((int) std::floor (3.0f * x + 0.5f))
    {
        case 1: return 1.0f;
        case 2: return 2.0f;
        case 3: return 3.0f;   // twelve steps per quarter note
        default: return 0.5f;
    }
}

void ArpSeqClock::setSampleRate (float rate) noexcept
{
    sampleRate = (std::isfinite (rate) && rate > 0.0f) ? rate : 44100.0f;
}

double ArpSeqClock::syncedIncrement (float tempo) const noexcept
{
    const double samplesPerBeat = 60.0 / (double) tempo * (double) sampleRate.load();
    return limitIncrement (stepsPerBeat * (double) multiplier.load() * (double) tempoSyncFactor.load() / samplesPerBeat);
}

void ArpSeqClock::setFreeRate (float x) noexcept
{
    if (! std::isfinite (x))
        x = 0.0f;
    increment = limitIncrement (((double) x * 24.0 + 1.0) / (double) sampleRate.load());
}

void ArpSeqClock::setSyncedRate (float x, float tempo) noexcept
{
    multiplier = multiplierFor (x);
    bpm = validTempo (tempo);
    increment = syncedIncrement (bpm);
}

void ArpSeqClock::syncToHost (const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    const auto hostBpm = position.getBpm();
    bpm = validTempo (hostBpm.hasValue() ? (float) *hostBpm : 0.0f);
    increment = syncedIncrement (bpm);

    const auto ppq = position.getPpqPosition();
    if (! position.getIsPlaying() || ! ppq.hasValue() || ! std::isfinite (*ppq))
        return;

    // The floor, not truncation, so that a count-in (negative position) lands on the grid too.
    const double p = (double) tempoSyncFactor.load() * (double) multiplier.load() * *ppq * stepsPerBeat;
    double newPhase = p - std::floor (p);
    if (! (newPhase < 1.0))   // just below a boundary the difference can round up to 1
        newPhase = 0.0;

    const double oldPhase = phase;
    if (oldPhase >= 0.95 && newPhase < 0.5)
    {
        // The host crossed a boundary the clock has not reached yet: its step fires now.
        resync = true;
        phase = newPhase;
    }
    else if (oldPhase < 0.05 && newPhase >= 0.95)
    {
        // The clock ran a hair ahead and has already played the boundary the host is about to
        // cross: wait for the host there rather than play the same step again.
        phase = newPhase - 1.0;
    }
    else
    {
        phase = newPhase;
    }
}

void ArpSeqClock::restartForFirstKey() noexcept
{
    if (! hostSyncActive)
    {
        phase = 1.0;
        skipNextWrap = false;
    }
    else if (phase > 0.5)
    {
        skipNextWrap = true;
    }
    wait = 0.0;
    pending = false;
    resync = false;
}

bool ArpSeqClock::tick (double shuffleDelay) noexcept
{
    const double inc = increment;

    if (resync)
    {
        resync = false;
        // The boundary the host just crossed is the one a first key asked to skip.
        if (skipNextWrap && hostSyncActive)
        {
            skipNextWrap = false;
            return false;
        }
        wait = 0.0;
        pending = true;
        return false;
    }

    phase += inc;
    if (phase >= 1.0)
    {
        phase -= std::floor (phase);
        if (skipNextWrap && hostSyncActive)
        {
            skipNextWrap = false;
            return false;
        }
        pending = true;
        wait = 0.0;
    }

    if (pending)
    {
        wait += inc;
        if (wait >= shuffleDelay)
        {
            pending = false;
            wait = 0.0;
            return true;
        }
    }
    return false;
}

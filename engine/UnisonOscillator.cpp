#include "UnisonOscillator.h"

#include <algorithm>
#include <cstdint>

/** Lane `lane` of the bank with the members the shared event code expects of an oscillator. */
struct UnisonOscillator::Lane
{
    float& phase;
    float& pulseValue;
    float& triangleDirection;
    bool& pulseHigh;
    float& pulseWidth;
    const float startPhase;
    const float increment;
    bool wrapped;            // nothing reads it in a bank
    const BlepTables& tables;
    float* const ringColumn; // the lane's first float in the ring
    const int ringIndex;
    const int ringMask;

    void addBlep (float t, float amplitude) noexcept
    {
        blep::addCorrection (tables, tables.stepTable.data(), t, amplitude, true, ringColumn, ringIndex, ringMask,
                             lanes);
    }

    void addBlamp (float t, float amplitude) noexcept
    {
        blep::addCorrection (tables, tables.rampTable.data(), t, amplitude, false, ringColumn, ringIndex, ringMask,
                             lanes);
    }
};

UnisonOscillator::UnisonOscillator (BlepTables& tablesToUse)
    : detuneWeights { -0.110023133f, 0.107452422f, -0.0628843904f, 0.0621653795f, -0.0195235591f, 0.0199122094f },
      tables (&tablesToUse)
{
    // Ring slots as a single oscillator keeps them: the smallest power of two above the kernel's
    // 2 x zeroCrossings samples, within BlepOscillator::ringSize.
    int slots = 1;
    while (slots < BlepOscillator::ringSize && slots <= 2 * tablesToUse.zeroCrossings)
        slots *= 2;
    ringMask = slots - 1;
    delayLength = tablesToUse.zeroCrossings;

    // One allocation for both, with room to start the ring on a 16-byte boundary.
    storage.assign ((size_t) (lanes * (slots + delayLength) + 4), 0.0f);
    const auto address = reinterpret_cast<std::uintptr_t> (storage.data());
    ring = storage.data() + ((16 - address % 16) % 16) / sizeof (float);
    delayLine = ring + lanes * slots;

    for (int i = 0; i < lanes; ++i)
        pulseWidth[i] = 0.5f;

    stereo = -1.0f;
    mix = -1.0f;
    setVoiceCount (maxVoices, 0.0f);
    // Spread and mix were still unset: start with only oscillator 0 audible.
    stereo = 0.0f;
    mix = 0.0f;
    updateGains();
}

void UnisonOscillator::changeVoiceCount (int count, float phaseAtStart) noexcept
{
    voiceCount = count;
    phaseOffset = phaseAtStart;
    activeBits = (1 << count) - 1;
    for (int i = 0; i < lanes; ++i)
    {
        const uint32_t bits = i < count ? 0xffffffffu : 0u;
        activeLanes[i] = fastmath::bitsToFloat (bits);
    }

    startPhase[0] = phaseAtStart < 1.0f ? phaseAtStart : 1.0f;
    detuneFactor[0] = 0.0f;
    for (int i = 1; i < count; ++i)
    {
        const float spread = (float) i / (float) count;
        startPhase[i] = spread < 1.0f ? spread : 1.0f;
        detuneFactor[i] = detuneWeights[(size_t) (i - 1)];
    }
    // The lanes share the ring's slot index and the delay position, so all restart together; the
    // silent ones are restarted again when they become active.
    reset();

    updateGains();
}

void UnisonOscillator::updateGains() noexcept
{
    const int n = voiceCount;
    const float s = stereo;
    const float m = mix;

    if (n < 2)
    {
        gainLeft[0] = gainRight[0] = 1.0f;
        return;
    }

    const float centre = (1.0f - m) * 0.75f + 0.25f;
    gainLeft[0] = gainRight[0] = centre;

    const float count = (float) n;
    const bool spread = (n % 2) == 1; // an even count has no stereo spread
    for (int i = 1; i < n; ++i)
    {
        if (spread)
        {
            const float toLeft = (1.0f - s) * m / count;
            const float toRight = (1.0f + s) * m / count;
            const bool odd = (i % 2) == 1;
            gainLeft[i] = odd ? toLeft : toRight;
            gainRight[i] = odd ? toRight : toLeft;
        }
        else
        {
            gainLeft[i] = gainRight[i] = m / count;
        }
    }
}

void UnisonOscillator::reset() noexcept
{
    std::fill (ring, ring + lanes * (ringMask + 1), 0.0f);
    std::fill (delayLine, delayLine + lanes * delayLength, 0.0f);
    ringIndex = 0;
    delayPosition = 0;

    for (int i = 0; i < lanes; ++i)
    {
        phase[i] = startPhase[i];
        pulseHigh[i] = phase[i] >= pulseWidth[i];
        pulseValue[i] = pulseHigh[i] ? -1.0f : 1.0f;
        triangleDirection[i] = phase[i] >= 0.5f ? -1.0f : 1.0f;
        updateWidthEdge (i);
    }
}

void UnisonOscillator::runEvents (int events, float width, float syncAt) noexcept
{
    for (; events != 0; events &= events - 1)
    {
        const int i = __builtin_ctz ((unsigned) events);
        Lane o { phase[i], pulseValue[i], triangleDirection[i], pulseHigh[i], pulseWidth[i], startPhase[i],
                 increment[i], false, *tables, ring + i, ringIndex, ringMask };
        const float inc = increment[i];
        switch (waveform)
        {
            case 1: blep::sawEvents (o, inc, syncAt); break;
            case 2:
                blep::pulseEvents (o, inc, width, syncAt);
                updateWidthEdge (i);
                break;
            default: blep::triangleEvents (o, inc, syncAt); break;
        }
    }
}

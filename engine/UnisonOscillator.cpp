#include "UnisonOscillator.h"

UnisonOscillator::UnisonOscillator (BlepTables& tablesToUse)
    : detuneWeights { -0.110023133f, 0.107452422f, -0.0628843904f, 0.0621653795f, -0.0195235591f, 0.0199122094f },
      tables (&tablesToUse)
{
    for (auto& o : oscillators)
        o = std::make_unique<BlepOscillator> (tablesToUse);

    stereo = -1.0f;
    mix = -1.0f;
    setVoiceCount (maxVoices, 0.0f);
    // Spread and mix were still unset: start with only oscillator 0 audible.
    stereo = 0.0f;
    mix = 0.0f;
    updateGains();
}

void UnisonOscillator::changeVoiceCount (int count, float phase) noexcept
{
    voiceCount = count;
    phaseOffset = phase;

    oscillators[0]->startPhase = phase < 1.0f ? phase : 1.0f;
    oscillators[0]->detuneFactor = 0.0f;
    for (int i = 1; i < count; ++i)
    {
        const float spread = (float) i / (float) count;
        oscillators[(size_t) i]->startPhase = spread < 1.0f ? spread : 1.0f;
        oscillators[(size_t) i]->detuneFactor = detuneWeights[(size_t) (i - 1)];
    }
    for (int i = 0; i < count; ++i)
        oscillators[(size_t) i]->reset();

    updateGains();
}

void UnisonOscillator::updateGains() noexcept
{
    const int n = voiceCount;
    const float s = stereo;
    const float m = mix;

    if (n < 2)
    {
        oscillators[0]->gainLeft = oscillators[0]->gainRight = 1.0f;
        return;
    }

    const float centre = (1.0f - m) * 0.75f + 0.25f;
    oscillators[0]->gainLeft = oscillators[0]->gainRight = centre;

    const float count = (float) n;
    const bool spread = (n % 2) == 1; // an even count has no stereo spread
    for (int i = 1; i < n; ++i)
    {
        auto& o = *oscillators[(size_t) i];
        if (spread)
        {
            const float toLeft = (1.0f - s) * m / count;
            const float toRight = (1.0f + s) * m / count;
            const bool odd = (i % 2) == 1;
            o.gainLeft = odd ? toLeft : toRight;
            o.gainRight = odd ? toRight : toLeft;
        }
        else
        {
            o.gainLeft = o.gainRight = m / count;
        }
    }
}

void UnisonOscillator::reset() noexcept
{
    for (auto& o : oscillators)
        o->reset();
}

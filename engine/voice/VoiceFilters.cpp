#include "Voice.h"

#include "MultiModeFilter.h"

// The filters' tunings and resonances of all sounding voices, then their inputs up-sampled
// (VoiceResampling.cpp). The tunings run four voices at a time where the CPU has AVX, else two;
// one voice left over runs alone. Every form gives the same numbers.

void Voice::prepareFilters (Voice* const* voices, int count) noexcept
{
    tuneFilters (voices, count);
    upsampleInputs (voices, count);
}

void Voice::tuneFilters (Voice* const* voices, int count) noexcept
{
    int i = 0;
    if (count >= 4 && MultiModeFilter::hasAvx())
    {
        MultiModeFilter::TuningInputs in[maxVoicesAtOnce];
        MultiModeFilter::Tunings t[maxVoicesAtOnce];
        const int quads = (count < maxVoicesAtOnce ? count : maxVoicesAtOnce) / 4;
        for (int j = 0; j < 4 * quads; ++j)
            in[j] = voices[j]->tuningInputs();
        MultiModeFilter::computeTuningsQuads (in, t, quads);
        for (; i < 4 * quads; ++i)
            voices[i]->setTunings (t[i]);
    }
    for (; i + 1 < count; i += 2)
    {
        MultiModeFilter::Tunings ta, tb;
        MultiModeFilter::computeTuningsPair (voices[i]->tuningInputs(), voices[i + 1]->tuningInputs(), ta, tb);
        voices[i]->setTunings (ta);
        voices[i + 1]->setTunings (tb);
    }
    if (i < count)
    {
        const Frame& f = voices[i]->frame;
        voices[i]->setTunings (MultiModeFilter::computeTunings (f.cutoff1, f.cutoff2, f.resonance1, f.resonance2, f.noise,
                                                                voices[i]->inverseSampleRate));
    }
}

MultiModeFilter::TuningInputs Voice::tuningInputs() const noexcept
{
    return { frame.cutoff1, frame.cutoff2, frame.resonance1, frame.resonance2, frame.noise, inverseSampleRate };
}

void Voice::setTunings (const MultiModeFilter::Tunings& t) noexcept
{
    tunings[0] = t.gA;
    tunings[1] = t.gB;
    tunings[2] = t.kA;
    tunings[3] = t.kB;
    filterSteps.gA = t.gA;
    filterSteps.gB = t.gB;
    filterSteps.kA = t.kA;
    filterSteps.kB = t.kB;
}

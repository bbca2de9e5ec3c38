// Cost of the voice manager per output sample with all twelve voices sounding, each oscillator a
// bank of seven unison voices, both filters in use: the worst case the audio thread meets.

#include "FreeEnvelope.h"
#include "ModMatrix.h"
#include "ModSource.h"
#include "ModTarget.h"
#include "ParamListener.h"
#include "ParamRegistry.h"
#include "TestProcessor.h"
#include "VoiceManager.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <xmmintrin.h>

namespace
{
// For the life of the object, ORs flush bits into the SSE control register, then restores the
// saved register on destruction, so denormal handling changes only inside one benchmark run.
struct FlushDenormals
{
    FlushDenormals() : saved (_mm_getcsr()) { _mm_setcsr (saved | 0x8040u); }
    ~FlushDenormals() { _mm_setcsr (saved); }
    unsigned int saved;
};

// Members initialize in declaration order and each takes a reference to the one above it, so
// reordering them would hand an object a member not yet constructed.
struct Engine
{
    TestProcessor processor;
    ParamRegistry registry { processor };
    ParamListener params { registry };
    FreeEnvelope freeEnvelope;
    std::unique_ptr<VoiceManager> manager = std::make_unique<VoiceManager> (params, freeEnvelope);

    // Takes the value in the parameter's plain units and converts it to the normalized range
    // before setting it through the host path.
    void set (const char* id, float plain)
    {
        auto* p = registry.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    Engine (bool withModulation)
    {
        params.setSampleRate (44100.0f);
        freeEnvelope.setSampleRate (44100.0f);
        manager->setSampleRate (44100.0f);
        set ("osc1NumberOfVoices", 1.0f);   // 7 unison voices
        set ("osc2NumberOfVoices", 1.0f);
        set ("osc2Waveform", 0.5f);         // pulse
        set ("noiseVolume", 0.3f);
        set ("filterRouting", 1.0f);        // parallel: both up-samplers
        set ("filter1Cutoff", 0.6f);
        set ("filter2Cutoff", 0.5f);
        set ("filter1Resonance", 0.5f);
        set ("ampRelease", 0.5f);
        if (withModulation)
        {
            auto& m = manager->getMatrix();
            // Four source-target connections, each set to intensity 0.6.
            const int pairs[][2] = { { ModSource::lfo1, ModTarget::filter1Cutoff },
                                     { ModSource::adsr1, ModTarget::osc1Tune },
                                     { ModSource::lfo2, ModTarget::osc2Pw },
                                     { ModSource::velocity, ModTarget::masterVolume } };
            for (const auto& p : pairs)
            {
                m.addConnection (p[0], p[1]);
                m.setConnectionIntensity (p[0], p[1], 0.6f);
            }
        }
        manager->setPolyphony (12);
        float l, r;
        manager->renderSample (l, r);
        // Twelve notes three semitones apart, 36, 39, … 69, filling the polyphony of twelve.
        for (int i = 0; i < 12; ++i)
            manager->noteOn (36 + 3 * i, 0.9f);
    }
};

// Each iteration updates the smoothers and renders one stereo sample, so an item is one output
// sample. DoNotOptimize keeps both outputs live.
void renderVoices (benchmark::State& state, bool withModulation)
{
    FlushDenormals flush;
    Engine engine (withModulation);
    for (auto _ : state)
    {
        engine.params.updateSmoothers();
        float left = 0.0f, right = 0.0f;
        engine.manager->renderSample (left, right);
        benchmark::DoNotOptimize (left);
        benchmark::DoNotOptimize (right);
    }
    state.SetItemsProcessed (state.iterations());
}

// Both benchmarks use the same engine; the modulated one only adds the four matrix connections.
void BM_TwelveVoicesSevenUnison (benchmark::State& state) { renderVoices (state, false); }
void BM_TwelveVoicesSevenUnisonModulated (benchmark::State& state) { renderVoices (state, true); }

BENCHMARK (BM_TwelveVoicesSevenUnison);
BENCHMARK (BM_TwelveVoicesSevenUnisonModulated);
} // namespace

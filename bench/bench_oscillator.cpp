// Per-sample cost of the band-limited oscillator and of a full unison bank: the voice runs up to
// fifteen oscillators per sample, twelve voices at once.

#include <benchmark/benchmark.h>

#include "BlepOscillator.h"
#include "BlepTables.h"
#include "UnisonOscillator.h"

namespace
{
BlepTables& sharedTables()
{
    static BlepTables tables;
    return tables;
}

void oscillatorWaveform (benchmark::State& state)
{
    BlepOscillator osc (sharedTables());
    const int wave = (int) state.range (0);
    const float inc = (float) state.range (1) / 44100.0f;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < 512; ++i)
            sum += osc.processWaveform (wave, inc, 0.4f);
        benchmark::DoNotOptimize (sum);
    }
    state.SetItemsProcessed (state.iterations() * 512);
}
BENCHMARK (oscillatorWaveform)
    ->ArgNames ({ "wave", "hz" })
    ->ArgsProduct ({ { 1, 2, 3, 4 }, { 110, 1760, 7040 } });

// Waveform and count from the first two arguments, half mix and half stereo spread.
void setUpBank (UnisonOscillator& bank, const benchmark::State& state)
{
    bank.waveform = (int) state.range (0);
    bank.mix = 0.5f;
    bank.stereo = 0.5f;
    bank.setVoiceCount ((int) state.range (1), 0.0f);
    bank.updateGains();
}

void unisonBank (benchmark::State& state)
{
    UnisonOscillator bank (sharedTables());
    setUpBank (bank, state);
    for (auto _ : state)
    {
        float left = 0.0f, right = 0.0f;
        for (int i = 0; i < 512; ++i)
            bank.process (440.0f / 44100.0f, left, right, 0.5f, 0.5f);
        benchmark::DoNotOptimize (left);
        benchmark::DoNotOptimize (right);
    }
    state.SetItemsProcessed (state.iterations() * 512);
}
BENCHMARK (unisonBank)->ArgNames ({ "wave", "voices" })->ArgsProduct ({ { 1, 2, 3, 4 }, { 1, 7 } });

// As the voice calls the bank: each sample starts from silence, and at a 110 Hz master the bank
// is hard-synced about every 400 samples when `sync` is set. The pitch glides over two octaves
// so that the events fall at changing times.
void unisonBankInVoice (benchmark::State& state)
{
    UnisonOscillator bank (sharedTables());
    BlepOscillator master (sharedTables());
    setUpBank (bank, state);
    const bool sync = state.range (2) != 0;
    float inc = 220.0f / 44100.0f;
    for (auto _ : state)
    {
        float sumLeft = 0.0f, sumRight = 0.0f;
        for (int i = 0; i < 512; ++i)
        {
            inc = inc < 880.0f / 44100.0f ? inc * 1.0001f : 220.0f / 44100.0f;
            if (sync)
                master.processSaw (110.0f / 44100.0f);
            float left = 0.0f, right = 0.0f;
            if (sync && master.wrapped)
                bank.processSync (inc, left, right, master.phase, master.increment, 0.4f, 0.5f);
            else
                bank.process (inc, left, right, 0.4f, 0.5f);
            sumLeft += left;
            sumRight += right;
        }
        benchmark::DoNotOptimize (sumLeft);
        benchmark::DoNotOptimize (sumRight);
    }
    state.SetItemsProcessed (state.iterations() * 512);
}
BENCHMARK (unisonBankInVoice)
    ->ArgNames ({ "wave", "voices", "sync" })
    ->ArgsProduct ({ { 1, 2, 3, 4 }, { 1, 4, 7 }, { 0, 1 } });
} // namespace

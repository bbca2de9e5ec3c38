/*
 * Tests the EQ engine and its biquad by running sines and noise through them one stereo sample at
 * a time. Gain is read as the RMS ratio in dB after a settling stretch. The tests check the boost
 * or cut at the centre, the bandwidth, the bit-exact dry signal after switching off, stability and
 * the frequency limit at low rates, that invalid rates are ignored, that a rate change recomputes
 * the biquad, and that parameter listeners run alongside processing. The fixture owns the JUCE
 * initialiser, a test processor and its parameter registry, and parameters are set through the
 * registry before each engine is made.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>
#include <xmmintrin.h>

#include "EqBiquad.h"
#include "EqEngine.h"
#include "ParamRegistry.h"
#include "Signal.h"
#include "TestProcessor.h"

namespace
{
constexpr double twoPi = 6.283185307179586;

// The phase comes from the sample index in double precision each time, so it does not drift over
// long runs; the amplitude of 0.25 leaves headroom for a 24 dB boost.
std::vector<float> sine (double hz, double rate, size_t n)
{
    std::vector<float> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = (float) (0.25 * std::sin (twoPi * hz * (double) i / rate));
    return x;
}

// This averages from start to the end, so start must be below x.size(), or the division is by
// zero.
double rms (const std::vector<float>& x, size_t start)
{
    double sum = 0.0;
    for (size_t i = start; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (x.size() - start));
}

/** The "eqFreq" value whose centre frequency is hz. */
float freqParamFor (double hz) { return (float) std::pow ((hz - 40.0) / 14960.0, 0.25); }

class EqTest : public ::testing::Test
{
protected:
    // Sets the SSE flush-to-zero and denormals-are-zero bits for this thread only, so decaying
    // filter states become exact zeros instead of denormals.
    EqTest() { _mm_setcsr (_mm_getcsr() | 0x8040); }

    void set (const juce::String& id, float value) { registry.getParameter (id)->setValueNotifyingHost (value); }

    // Each measurement takes a new engine, so no filter state or fade from an earlier run carries
    // over; the rate is handed over at once, as a processor would do.
    std::unique_ptr<EqEngine> makeEngine (float rate)
    {
        auto engine = std::make_unique<EqEngine> (registry);
        engine->setSampleRate (rate);
        return engine;
    }

    /** Gain in dB of the switched-on engine for a sine at hz, after the fade-in and settling. */
    static double gainDb (EqEngine& engine, double hz, double rate)
    {
        // At 44.1 kHz, settle is 4410 samples and the input is 4410 + 22050 samples, and only the
        // last 22050 are measured.
        const size_t settle = (size_t) (0.1 * rate); // the fade-in and about ten decay times at 40 Hz
        const auto in = sine (hz, rate, settle + (size_t) rate / 2);
        std::vector<float> outL (in.size()), outR (in.size());
        for (size_t i = 0; i < in.size(); ++i)
        {
            float l = in[i], r = in[i];
            engine.process (l, r);
            outL[i] = l;
            outR[i] = r;
        }
        // Both channels get the same input, so any difference between the outputs would mean the
        // channels are filtered differently.
        EXPECT_EQ (outL, outR);
        // A boost of 24 dB corresponds to an RMS ratio of about 15.85.
        return 20.0 * std::log10 (rms (outL, settle) / rms (in, settle));
    }

    juce::ScopedJuceInitialiser_GUI juce;
    TestProcessor processor;
    ParamRegistry registry { processor };
};
} // namespace

TEST_F (EqTest, GainAtTheCentreFrequency)
{
    set (ParamIds::eqOn, 1.0f);
    set (ParamIds::eqQ, 0.5f);
    // eqAmount maps linearly in dB from -24 at 0 to +24 at 1, so 0.5 is flat.
    const struct
    {
        float amount;
        double db;
    } gains[] = { { 0.0f, -24.0 }, { 0.25f, -12.0 }, { 0.5f, 0.0 }, { 1.0f, 24.0 } };
    // The low end matters most at high rates, where w0 is tiny and the pole position hangs
    // on 1 - cos w0.
    const double centres[] = { 40.0, 100.0, 1000.0, 8000.0 };
    const float rates[] = { 44100.0f, 96000.0f, 192000.0f };

    for (float rate : rates)
        for (double hz : centres)
            for (const auto& g : gains)
            {
                set (ParamIds::eqFreq, freqParamFor (hz));
                set (ParamIds::eqAmount, g.amount);
                auto engine = makeEngine (rate);
                // Single-precision coefficients blur a peak far below 1/1000 of the rate a little.
                const double tolerance = hz / rate < 0.0005 ? 0.75 : 0.2;
                // The looser bound applies when hz / rate is below 0.0005: 40 Hz at 96 kHz
                // (0.00042) gets 0.75 dB, while 100 Hz at 192 kHz (0.00052) gets 0.2 dB.
                EXPECT_NEAR (gainDb (*engine, hz, rate), g.db, tolerance)
                    << "rate " << rate << ", centre " << hz << " Hz, eqAmount " << g.amount;
            }
}

TEST_F (EqTest, BandwidthInOctaves)
{
    // The peak's edges, where the boost is half its dB value, lie bw/2 octaves either side of
    // the centre; one further octave out the filter has almost let go.
    set (ParamIds::eqOn, 1.0f);
    set (ParamIds::eqAmount, 1.0f);
    constexpr double rate = 44100.0, centre = 1000.0;
    set (ParamIds::eqFreq, freqParamFor (centre));

    // Larger eqQ values narrow the peak: 2 octaves at 0, 1.05 at 0.5, 0.1 at 1.
    const struct
    {
        float q;
        double octaves;
    } cases[] = { { 0.0f, 2.0 }, { 0.5f, 1.05 }, { 1.0f, 0.1 } };
    for (const auto& c : cases)
    {
        set (ParamIds::eqQ, c.q);
        for (double side : { -1.0, 1.0 })
        {
            // For eqQ 0 (2 octaves), the edges are 500 and 2000 Hz and the points beyond them are
            // 250 and 4000 Hz; at the edges, 12 dB is half the full 24 dB boost.
            const double edge = centre * std::pow (2.0, side * c.octaves / 2.0);
            const double beyond = centre * std::pow (2.0, side * (c.octaves / 2.0 + 1.0));
            auto engine = makeEngine ((float) rate);
            EXPECT_NEAR (gainDb (*engine, edge, rate), 12.0, 0.5) << "eqQ " << c.q << " at " << edge << " Hz";
            // The second frequency gets its own engine so that it settles from silence, as the
            // first did.
            auto fresh = makeEngine ((float) rate);
            EXPECT_LT (gainDb (*fresh, beyond, rate), 6.0) << "eqQ " << c.q << " at " << beyond << " Hz";
        }
    }
}

TEST_F (EqTest, SwitchingOffFadesToABitExactDrySignal)
{
    set (ParamIds::eqAmount, 1.0f);
    set (ParamIds::eqFreq, freqParamFor (2000.0));
    auto engine = makeEngine (44100.0f);
    const auto in = measure::noise (12000, 1.0f, 3);

    // The right channel gets the inverted input but only the left is checked; successive calls
    // continue on the same engine, so the fade state carries from one call to the next.
    auto runFrom = [&] (size_t start, size_t count, std::vector<float>& out)
    {
        out.assign (count, 0.0f);
        for (size_t i = 0; i < count; ++i)
        {
            float l = in[start + i], r = -in[start + i];
            engine->process (l, r);
            out[i] = l;
        }
    };

    std::vector<float> out;
    runFrom (0, 1000, out); // off from the start: untouched
    EXPECT_EQ (0, std::memcmp (out.data(), in.data(), out.size() * sizeof (float)));
    EXPECT_FALSE (engine->isActive());

    set (ParamIds::eqOn, 1.0f);
    runFrom (1000, 4000, out);
    // On the first sample after switching on, the mix has not yet moved away from dry.
    EXPECT_EQ (out[0], in[1000]); // the fade starts from dry
    EXPECT_NE (out[500], in[1500]);
    EXPECT_TRUE (engine->isActive());

    set (ParamIds::eqOn, 0.0f);
    runFrom (5000, 7000, out);
    // out[990] is 990 samples into the 1000-sample fade, so it still differs from the input.
    EXPECT_NE (out[990], in[5990]); // still fading
    EXPECT_FALSE (engine->isActive());
    // From shortly after the 1000-sample fade on, the dry signal passes bit for bit.
    EXPECT_EQ (0, std::memcmp (out.data() + 1002, in.data() + 6002, (out.size() - 1002) * sizeof (float)));
}

TEST_F (EqTest, StableAtLowHostRates)
{
    // The 15 kHz top of the frequency range lies above Nyquist at these rates; the centre is
    // held below 0.45 x the rate, where the filter stays a proper boost or cut.
    set (ParamIds::eqOn, 1.0f);
    // eqFreq 1 asks for the top of the range: freqParamFor (15000) is exactly 1.
    set (ParamIds::eqFreq, 1.0f);
    const float rates[] = { 22050.0f, 24000.0f, 29000.0f, 30000.0f, 32000.0f };
    const float qs[] = { 0.0f, 1.0f };
    const float amounts[] = { 0.0f, 1.0f };
    const auto in = measure::noise (20000, 1.0f, 8);

    for (float rate : rates)
        for (float q : qs)
            for (float amount : amounts)
            {
                set (ParamIds::eqQ, q);
                set (ParamIds::eqAmount, amount);
                auto engine = makeEngine (rate);
                double peak = 0.0;
                bool finite = true;
                for (float x : in)
                {
                    float l = x, r = x;
                    engine->process (l, r);
                    finite = finite && std::isfinite (l);
                    peak = std::max (peak, (double) std::fabs (l));
                }
                const auto what = ::testing::Message() << "rate " << rate << ", eqQ " << q << ", eqAmount " << amount;
                EXPECT_TRUE (finite) << what;
                EXPECT_LT (peak, 100.0) << what;
                // At 22050 Hz, the limit is 9922.5 Hz, well below the 15 kHz that was asked for.
                EXPECT_LE (engine->getBiquad().getEffectiveFrequency(), 0.45f * rate) << what;
                if (amount == 1.0f)
                {
                    auto fresh = makeEngine (rate);
                    // With the centre held at the limit, the full 24 dB boost is measured there.
                    EXPECT_NEAR (gainDb (*fresh, 0.45 * rate, rate), 24.0, 0.5) << what;
                }
            }
}

TEST_F (EqTest, InvalidRateKeepsTheSettings)
{
    set (ParamIds::eqOn, 1.0f);
    set (ParamIds::eqAmount, 0.9f);
    set (ParamIds::eqFreq, freqParamFor (3000.0));
    const auto in = measure::noise (4000, 1.0f, 2);
    for (float bad : { 0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        // Both engines run in lockstep with the same settings; from sample 2000 one of them gets
        // the invalid rate, and the assertion stops at the first sample where they differ.
        auto engine = makeEngine (48000.0f);
        auto twin = makeEngine (48000.0f);
        for (size_t i = 0; i < in.size(); ++i)
        {
            if (i == 2000)
                engine->setSampleRate (bad);
            float l = in[i], r = in[i], tl = in[i], tr = in[i];
            engine->process (l, r);
            twin->process (tl, tr);
            ASSERT_EQ (l, tl) << "rate " << bad << ", sample " << i;
        }
        // The biquad still reports the last valid rate.
        EXPECT_EQ (engine->getBiquad().getSampleRate(), 48000.0f);
    }
}

TEST (EqBiquadTest, RateChangeRecomputesEvenWithUnchangedParameters)
{
    // A -24 dB cut at 10 kHz, computed at 48 kHz, then the rate doubles: with the same
    // arguments the cut must still sit at 10 kHz.
    EqBiquad biquad (24, 48000.0f);
    biquad.setParameters (10000.0f, 1.0f, 0.0f);
    // The same arguments are passed again after the rate change, so a biquad that skipped
    // recomputation because its parameters were unchanged would leave the cut at 20 kHz.
    biquad.setSampleRate (96000.0f);
    biquad.setParameters (10000.0f, 1.0f, 0.0f);

    const auto in = sine (10000.0, 96000.0, 20000);
    std::vector<float> out (in.size());
    for (size_t i = 0; i < in.size(); ++i)
    {
        float l = in[i], r = in[i];
        biquad.process (l, r);
        out[i] = l;
    }
    // The first 2000 samples are left out so the filter can settle; amount 0 is the -24 dB cut.
    EXPECT_NEAR (20.0 * std::log10 (rms (out, 2000) / rms (in, 2000)), -24.0, 0.3);
}

TEST_F (EqTest, ListenersOnOtherThreadsWhileAudioRuns)
{
    auto engine = makeEngine (44100.0f);
    std::atomic<bool> stop { false };
    // This thread writes random values to all four EQ parameters, including switching it on and
    // off, for as long as the audio loop runs.
    std::thread automation ([&]
    {
        std::mt19937 rng (1);
        std::uniform_real_distribution<float> dist (0.0f, 1.0f);
        const juce::String ids[] = { ParamIds::eqOn, ParamIds::eqAmount, ParamIds::eqFreq, ParamIds::eqQ };
        while (! stop.load())
            for (const auto& id : ids)
                registry.getParameter (id)->setValueNotifyingHost (dist (rng));
    });

    const auto in = measure::noise (256, 1.0f, 4);
    const float rates[] = { 44100.0f, 22050.0f, 96000.0f, 0.0f };
    bool finite = true;
    for (int block = 0; block < 400; ++block)
    {
        // Every fourth block hands over rate 0, which the engine ignores, so invalid rates are
        // interleaved with valid rate changes while the listeners fire.
        engine->setSampleRate (rates[block % 4]);
        for (float x : in)
        {
            float l = x, r = x;
            engine->process (l, r);
            finite = finite && std::isfinite (l) && std::isfinite (r);
        }
    }
    stop.store (true);
    automation.join();
    EXPECT_TRUE (finite);
}

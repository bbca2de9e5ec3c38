// The engine-side parameter snapshot: conversions into engine units, smoothing, sample-rate and
// tempo changes, and the fields it shares between the parameter threads and the audio thread.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "HeapCounter.h"
#include "NoteTables.h"
#include "ParamListener.h"
#include "ParamRegistry.h"
#include "TestProcessor.h"

// --- fixture -------------------------------------------------------------------------------------

namespace
{
// Gives each test its own processor, a registry built on it and a listener on that registry.
// Members are built in declaration order and destroyed in reverse, so the registry exists before
// the listener registers and outlives it. The listener sits in a unique_ptr so a test can destroy
// it early and then go on changing parameters.
struct Snapshot : ::testing::Test
{
    TestProcessor processor;
    ParamRegistry registry { processor };
    std::unique_ptr<ParamListener> listener = std::make_unique<ParamListener> (registry);

    /** Sets a parameter to a plain value (0 .. its range end) as the host or the editor would. */
    void set (const juce::String& id, float plain)
    {
        // ASSERT_NE in this void helper ends only set itself, not the calling test, so an unknown
        // id is reported and the test goes on with the parameter left unchanged.
        auto* parameter = registry.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        // The plain value is first mapped into the parameter's normalised 0..1 form, because
        // setValueNotifyingHost takes only normalised values; the listener then picks up the
        // change through its own registration.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }
};

using Reader = double (*) (const ParamListener&);
// A captureless lambda converts to the Reader function pointer. Loading the atomic and widening to
// double lets int, bool and float fields share one table and one comparison.
#define FIELD(name) [] (const ParamListener& p) -> double { return (double) p.name.load(); }

// Every field the snapshot shares, for tests that compare the whole snapshot.
#define SNAPSHOT_FIELDS(X) \
    X (volume) X (volumeSmoothed) X (transpose) X (fineTune) X (pan) X (portamentoMode) X (portamentoIntensity) \
    X (portamentoTimeMode) X (portamentoOn) X (velocityMode) X (velocityScale) X (voiceStealingMode) \
    X (filter1Cutoff) X (filter1CutoffSmoothed) X (filter1Resonance) X (filter1KeyFollow) X (filter1Envelope) \
    X (filter1Mode) X (filter2Cutoff) X (filter2CutoffSmoothed) X (filter2Resonance) X (filter2KeyFollow) \
    X (filter2Envelope) X (filter2Mode) X (filterLink) X (filterDrive) X (filterDriveInverse) X (filterLinkSmoothed) \
    X (filterRouting) X (filterBalance) X (osc1Volume) X (osc1VolumeSmoothed) X (osc1Detune) X (osc1Stereo) \
    X (osc1Pan) X (osc1Tune) X (osc1FineTune) X (osc1Phase) X (osc1IsTriggered) X (osc1Pw) X (osc1Mix) \
    X (osc1HardSync) X (osc1NumberOfVoices) X (osc1Inv) X (osc2Volume) X (osc2VolumeSmoothed) X (osc2Detune) \
    X (osc2Stereo) X (osc2Pan) X (osc2Tune) X (osc2FineTune) X (osc2Phase) X (osc2IsTriggered) X (osc2Pw) \
    X (osc2Mix) X (osc2HardSync) X (osc2NumberOfVoices) X (osc2Inv) X (subOscVolume) X (subOscVolumeSmoothed) \
    X (subOscTune) X (subOscFineTune) X (subOscPhase) X (subOscIsTriggered) X (subOscPan) X (subOscPw) \
    X (subOscInv) X (noiseVolume) X (noiseColor) X (ampAttack) X (ampDecay) X (ampSustain) X (ampRelease) \
    X (ampShapeAttack) X (ampShapeDecay) X (ampShapeRelease) X (adsr1Attack) X (adsr1Decay) X (adsr1Sustain) \
    X (adsr1Release) X (adsr1ShapeAttack) X (adsr1ShapeDecay) X (adsr1ShapeRelease) X (adsr2Attack) \
    X (adsr2Decay) X (adsr2Sustain) X (adsr2Release) X (adsr2ShapeAttack) X (adsr2ShapeDecay) \
    X (adsr2ShapeRelease) X (lfo1Rate) X (lfo1Phase) X (lfo1Trigger) X (lfo1Sync) X (lfo1Unipolar) X (lfo1Delay) \
    X (lfo1Skew) X (lfo2Rate) X (lfo2Phase) X (lfo2Trigger) X (lfo2Sync) X (lfo2Unipolar) X (lfo2Delay) \
    X (lfo2Skew) X (highPass) X (freeEnvelopeSmooth) X (freeEnvelopeTrigger) X (osc1Waveform) X (osc2Waveform) \
    X (subOscWaveform) X (lfo1Waveform) X (lfo2Waveform) X (pitchBend) X (modWheel) X (breath) \
    X (channelPressure) X (p1) X (p2) X (p3) X (p4) X (filter1Osc1) X (filter1Osc2) X (filter1Osc3) \
    X (filter1Noise) X (filter2Osc1) X (filter2Osc2) X (filter2Osc3) X (filter2Noise) X (osc1Fm) X (osc2Ring) \
    X (filterTrigger) X (noisePan) X (sampleRate) X (tempo)

// Flattens every field named in SNAPSHOT_FIELDS, then the 128 tuning entries, into doubles. The
// order is the same one fieldNames builds, so index i names the same field in both vectors.
std::vector<double> dump (const ParamListener& p)
{
    std::vector<double> values;
// Defined only for this one expansion and undefined straight after, so the short macro name does
// not leak into the rest of the file.
#define DUMP_FIELD(name) values.push_back ((double) p.name.load());
    SNAPSHOT_FIELDS (DUMP_FIELD)
#undef DUMP_FIELD
    for (int i = 0; i < 128; ++i)
        values.push_back (p.tuningTable[i].load());
    return values;
}

// Builds the label for each dump index by stringising the same X-macro list, followed by
// "tuningTable[0]" up to "tuningTable[127]".
std::vector<std::string> fieldNames()
{
    std::vector<std::string> names;
#define NAME_FIELD(name) names.push_back (#name);
    SNAPSHOT_FIELDS (NAME_FIELD)
#undef NAME_FIELD
    for (int i = 0; i < 128; ++i)
        names.push_back ("tuningTable[" + std::to_string (i) + "]");
    return names;
}

// Equality is exact, so any bit change in any field is reported by name. A field holding NaN would
// also be reported, because NaN never compares equal to itself.
void expectSameSnapshot (const std::vector<double>& before, const std::vector<double>& after, const char* what)
{
    const auto names = fieldNames();
    // Stops before the loop if the sizes differ, so the loop never indexes past the end of either
    // vector or of names.
    ASSERT_EQ (before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ (before[i], after[i]) << names[i] << " changed by " << what;
}

// Runs in parallel with envelopeRateFields: index i names the parameter whose converted value the
// reader at index i loads. Both arrays hold nine entries.
const char* const envelopeRateIds[] = { "ampAttack", "ampDecay", "ampRelease", "adsr1Attack", "adsr1Decay",
                                        "adsr1Release", "adsr2Attack", "adsr2Decay", "adsr2Release" };
// Readers for the nine sample-rate-dependent envelope rates, in the same order as envelopeRateIds.
const Reader envelopeRateFields[] = { FIELD (ampAttack), FIELD (ampDecay), FIELD (ampRelease),
                                      FIELD (adsr1Attack), FIELD (adsr1Decay), FIELD (adsr1Release),
                                      FIELD (adsr2Attack), FIELD (adsr2Decay), FIELD (adsr2Release) };
} // namespace

// --- conversions ---------------------------------------------------------------------------------

TEST_F (Snapshot, ConvertsEachParameterIntoEngineUnits)
{
    // Each case is a parameter id, the plain value to set, the field to read and the engine value
    // expected there.
    struct Case { const char* id; float plain; Reader field; double expected; };
    // Worked values: transpose spans -24..24, so 0.49 gives 0.49 x 48 - 24 = -0.48, which
    // truncates to 0, and 0.76 gives 12.48, which truncates to 12. Volumes expect the square (0.9
    // gives 0.81). Voice counts expect 1 + 6v (0.5 gives 4). filterDrive expects plain + 0.25,
    // with its inverse alongside (0 gives 0.25 and 4). lfo rate 0.5 gives 400 x 0.0625 = 25.
    const Case cases[] = {
        { "volume", 0.5f, FIELD (volume), 0.25 },
        { "pan", 0.3f, FIELD (pan), 0.3 },
        { "fineTune", 0.25f, FIELD (fineTune), -0.5 },
        { "transpose", 0.49f, FIELD (transpose), 0.0 },   // -0.48 cut toward zero
        { "transpose", 0.0f, FIELD (transpose), -24.0 },
        { "transpose", 1.0f, FIELD (transpose), 24.0 },
        { "transpose", 0.76f, FIELD (transpose), 12.0 },
        { "portamentoMode", 1.0f, FIELD (portamentoMode), 1.0 },
        { "portamentoMode", 1.0f, FIELD (portamentoOn), 1.0 },
        { "portamentoMode", 0.0f, FIELD (portamentoOn), 0.0 },
        { "portamentoMode", 2.0f, FIELD (portamentoMode), 2.0 },
        { "portamentoIntensity", 0.7f, FIELD (portamentoIntensity), 0.7 },
        { "portamentoTimeMode", 0.5f, FIELD (portamentoTimeMode), 0.0 },
        { "portamentoTimeMode", 0.51f, FIELD (portamentoTimeMode), 1.0 },
        { "velocityMode", 0.4f, FIELD (velocityMode), 0.4 },
        { "velocityScale", 3.0f, FIELD (velocityScale), 3.0 },
        { "velocityScale", 1.0f, FIELD (velocityScale), 1.0 },
        { "voiceStealingMode", 1.0f, FIELD (voiceStealingMode), 1.0 },
        { "filter1Cutoff", 1.0f, FIELD (filter1Cutoff), 1.04 },
        { "filter1Cutoff", 0.5f, FIELD (filter1Cutoff), 0.52 },
        { "filter2Cutoff", 0.25f, FIELD (filter2Cutoff), 0.26 },
        { "filter1Resonance", 0.6f, FIELD (filter1Resonance), 0.6 },
        { "filter2Resonance", 0.1f, FIELD (filter2Resonance), 0.1 },
        { "filter1KeyFollow", 0.75f, FIELD (filter1KeyFollow), 0.5 },
        { "filter2KeyFollow", 0.0f, FIELD (filter2KeyFollow), -1.0 },
        { "filter1Envelope", 0.25f, FIELD (filter1Envelope), -0.5 },
        { "filter2Envelope", 1.0f, FIELD (filter2Envelope), 1.0 },
        { "filter1Mode", 8.0f, FIELD (filter1Mode), 8.0 },
        { "filter2Mode", 5.0f, FIELD (filter2Mode), 5.0 },
        { "filter1Osc1", 1.0f, FIELD (filter1Osc1), 1.0 },
        { "filter1Noise", 0.5f, FIELD (filter1Noise), 0.0 },
        { "filter2Osc3", 0.9f, FIELD (filter2Osc3), 1.0 },
        { "filterLink", 0.0f, FIELD (filterLink), -1.0 },
        { "filterDrive", 0.0f, FIELD (filterDrive), 0.25 },
        { "filterDrive", 0.0f, FIELD (filterDriveInverse), 4.0 },
        { "filterDrive", 1.0f, FIELD (filterDrive), 1.25 },
        { "filterDrive", 1.0f, FIELD (filterDriveInverse), 0.8 },
        { "filterRouting", 1.0f, FIELD (filterRouting), 1.0 },
        { "filterTrigger", 0.7f, FIELD (filterTrigger), 1.0 },
        { "filterBalance", 0.3f, FIELD (filterBalance), 0.3 },
        { "osc1Waveform", 0.1f, FIELD (osc1Waveform), 0.0 },   // off
        { "osc1Waveform", 0.13f, FIELD (osc1Waveform), 1.0 },  // saw
        { "osc2Waveform", 1.0f, FIELD (osc2Waveform), 4.0 },
        { "subOscWaveform", 0.5f, FIELD (subOscWaveform), 2.0 },
        { "osc1Volume", 0.5f, FIELD (osc1Volume), 0.25 },
        { "osc2Volume", 0.9f, FIELD (osc2Volume), 0.81 },
        { "subOscVolume", 0.2f, FIELD (subOscVolume), 0.04 },
        { "noiseVolume", 0.5f, FIELD (noiseVolume), 0.25 },
        { "noiseColor", 0.35f, FIELD (noiseColor), 0.35 },
        { "noisePan", 0.65f, FIELD (noisePan), 0.65 },
        { "osc1Detune", 0.5f, FIELD (osc1Detune), 0.25 },
        { "osc2Detune", 1.0f, FIELD (osc2Detune), 1.0 },
        { "osc1Stereo", 0.4f, FIELD (osc1Stereo), 0.4 },
        { "osc2Mix", 0.6f, FIELD (osc2Mix), 0.6 },
        { "osc1Pan", 0.1f, FIELD (osc1Pan), 0.1 },
        { "subOscPan", 0.9f, FIELD (subOscPan), 0.9 },
        { "osc1NumberOfVoices", 0.0f, FIELD (osc1NumberOfVoices), 1.0 },
        { "osc1NumberOfVoices", 1.0f, FIELD (osc1NumberOfVoices), 7.0 },
        { "osc2NumberOfVoices", 0.5f, FIELD (osc2NumberOfVoices), 4.0 },
        { "osc1Tune", 0.0f, FIELD (osc1Tune), -24.0 },
        { "osc2Tune", 0.625f, FIELD (osc2Tune), 6.0 },
        { "subOscTune", 0.26f, FIELD (subOscTune), -11.0 },   // -11.52 cut toward zero
        { "osc1FineTune", 1.0f, FIELD (osc1FineTune), 1.0 },
        { "subOscFineTune", 0.0f, FIELD (subOscFineTune), -1.0 },
        { "osc1Phase", 0.3f, FIELD (osc1Phase), 0.3 },
        { "subOscPhase", 0.8f, FIELD (subOscPhase), 0.8 },
        { "osc1IsTriggered", 0.6f, FIELD (osc1IsTriggered), 1.0 },
        { "osc2IsTriggered", 0.5f, FIELD (osc2IsTriggered), 0.0 },
        { "subOscIsTriggered", 1.0f, FIELD (subOscIsTriggered), 1.0 },
        { "osc1Pw", 0.0f, FIELD (osc1Pw), 0.01 },
        { "osc2Pw", 1.0f, FIELD (osc2Pw), 1.0 },
        { "subOscPw", 0.5f, FIELD (subOscPw), 0.505 },
        { "osc1HardSync", 1.0f, FIELD (osc1HardSync), 1.0 },
        { "osc1Inv", 0.5f, FIELD (osc1Inv), 1.0 },
        { "osc2Inv", 1.0f, FIELD (osc2Inv), -1.0 },
        { "subOscInv", 0.8f, FIELD (subOscInv), -1.0 },
        { "osc1Fm", 0.2f, FIELD (osc1Fm), 0.2 },
        { "osc2Ring", 0.45f, FIELD (osc2Ring), 0.45 },
        { "ampAttack", 0.0f, FIELD (ampAttack), 0.302 },
        { "ampDecay", 0.5f, FIELD (ampDecay), 0.000125 },
        { "ampRelease", 1.0f, FIELD (ampRelease), 0.0 },
        { "adsr2Attack", 0.9f, FIELD (adsr2Attack), 0.3 * std::pow (0.1, 42.0) + 0.002 * 1e-4 },
        { "ampSustain", 0.5f, FIELD (ampSustain), 0.25 },
        { "adsr1Sustain", 1.0f, FIELD (adsr1Sustain), 1.0 },
        { "adsr2ShapeDecay", 0.3f, FIELD (adsr2ShapeDecay), 0.3 },
        { "ampShapeRelease", 0.8f, FIELD (ampShapeRelease), 0.8 },
        { "lfo1Waveform", 5.0f, FIELD (lfo1Waveform), 5.0 },
        { "lfo2Waveform", 2.0f, FIELD (lfo2Waveform), 2.0 },
        { "lfo1Rate", 0.5f, FIELD (lfo1Rate), 25.0 },   // 400 v^4 Hz
        { "lfo2Rate", 1.0f, FIELD (lfo2Rate), 400.0 },
        { "lfo1Phase", 0.25f, FIELD (lfo1Phase), 0.25 },
        { "lfo2Delay", 0.6f, FIELD (lfo2Delay), 0.6 },
        { "lfo1Skew", 0.1f, FIELD (lfo1Skew), 0.1 },
        { "lfo1Trigger", 1.0f, FIELD (lfo1Trigger), 1.0 },
        { "lfo2Unipolar", 0.51f, FIELD (lfo2Unipolar), 1.0 },
        { "highPass", 0.5f, FIELD (highPass), 0.25 },
        { "freeEnvelopeSmooth", 0.5f, FIELD (freeEnvelopeSmooth), 501.0 },
        { "freeEnvelopeSmooth", 0.0f, FIELD (freeEnvelopeSmooth), 1.0 },
        { "freeEnvelopeTrigger", 1.0f, FIELD (freeEnvelopeTrigger), 1.0 },
        { "p1", 0.3f, FIELD (p1), 0.3 },
        { "p2", 0.25f, FIELD (p2), -0.5 },
        { "p3", 1.0f, FIELD (p3), 1.0 },
        { "p4", 1.0f, FIELD (p4), 1.0 },
    };

    // Envelope rates depend on the sample rate, so it is fixed here. The fixture otherwise starts
    // at 22050, as TakesTheCurrentValuesWhenConstructed shows.
    listener->setSampleRate (44100.0f);
    for (const auto& c : cases)
    {
        // Cases share one listener and run in order, so each set leaves its parameter changed for
        // every later case. A case reads only its own field, so that carry-over does not matter
        // here.
        set (c.id, c.plain);
        // The tolerance is relative (1e-5) plus a tiny absolute floor, so cases that expect
        // exactly 0, such as ampRelease at 1.0, still get a nonzero window.
        EXPECT_NEAR (c.field (*listener), c.expected, 1e-5 * std::fabs (c.expected) + 1e-9) << c.id << " = " << c.plain;
    }
}

// Each flag is set to exactly 0.5 and then just above it, and at least one snapshot field must go
// from 0 to 1. The test does not check which field flips, only that the 0.5 boundary itself is
// off.
TEST_F (Snapshot, FlagsAreOnOnlyAboveHalf)
{
    const char* const flags[] = { "portamentoTimeMode", "voiceStealingMode", "filter1Osc1", "filter1Osc2",
                                  "filter1Osc3", "filter1Noise", "filter2Osc1", "filter2Osc2", "filter2Osc3",
                                  "filter2Noise", "filterRouting", "filterTrigger", "osc1HardSync", "osc2HardSync",
                                  "lfo1Trigger", "lfo1Sync", "lfo1Unipolar", "lfo2Trigger", "lfo2Sync",
                                  "lfo2Unipolar", "freeEnvelopeTrigger" };
    for (const char* id : flags)
    {
        // Flags switched on in earlier iterations stay on. They are already 1 in both dumps, so
        // they cannot be counted as flipping here.
        set (id, 0.5f);
        const auto atHalf = dump (*listener);
        set (id, 0.50001f);
        const auto above = dump (*listener);
        int changed = 0;
        for (size_t i = 0; i < atHalf.size(); ++i)
            changed += atHalf[i] == 0.0 && above[i] == 1.0;
        EXPECT_GE (changed, 1) << id;
    }
}

// Every parameter is set before the second listener exists, so its fields can only come from
// reading the registry during construction.
TEST_F (Snapshot, TakesTheCurrentValuesWhenConstructed)
{
    set ("volume", 0.5f);
    set ("osc1Waveform", 0.75f);
    set ("lfo2Sync", 1.0f);
    set ("lfo2Rate", 23.0f / 31.0f);
    set ("adsr1Decay", 0.5f);
    // A second listener on the same registry. It is destroyed at the end of the test, before the
    // fixture's own listener and registry.
    ParamListener fresh (registry);
    EXPECT_FLOAT_EQ (fresh.volume.load(), 0.25f);
    EXPECT_EQ (fresh.osc1Waveform.load(), 3);
    EXPECT_FLOAT_EQ (fresh.lfo2Rate.load(), 2.0f);   // "1/4" at the starting tempo 120
    EXPECT_EQ (fresh.sampleRate.load(), 22050.0f);
    // At the starting rate of 22050, half of 44100, the per-sample rate doubles: the 0.000125
    // expected at 44100 becomes 0.00025.
    EXPECT_FLOAT_EQ (fresh.adsr1Decay.load(), 0.000125f * 2.0f);   // at 22050 Hz
    EXPECT_EQ (fresh.noiseSeed, 1u);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ (fresh.tuningTable[i].load(), (float) i);
}

// Changes parameters whose ids have no conversion, and calls the listener directly with unknown
// ids. The whole snapshot, tuning table included, must come out identical.
TEST_F (Snapshot, IdsWithoutAConversionChangeNothing)
{
    listener->setSampleRate (48000.0f);
    const auto before = dump (*listener);
    set ("freeEnvelopeTime", 0.8f);
    set ("freeEnvelopeOneShot", 1.0f);
    set ("freeEnvelopeStepMode", 1.0f);
    set ("delayTime", 0.3f);   // a parameter of another engine
    // Called directly rather than through set, so the id does not need to exist in the registry.
    listener->parameterChanged ("noSuchParameter", 0.7f);
    listener->parameterChanged ("Volume", 0.7f);   // IDs are case-sensitive
    expectSameSnapshot (before, dump (*listener), "IDs without a conversion");
}

// Normal mode scales both cutoffs by 1.04 and legacy mode leaves them unscaled. Toggling the mode
// must convert the stored cutoffs straight away from the registry values: 1.0 to 1.04, and after
// switching back 0.25 to 0.26 and 0.5 to 0.52.
TEST_F (Snapshot, LegacyModeScalesTheCutoffsAndConvertsThemAgainAtOnce)
{
    set ("filter1Cutoff", 1.0f);
    set ("filter2Cutoff", 0.5f);
    EXPECT_FLOAT_EQ (listener->filter1Cutoff.load(), 1.04f);
    listener->setLegacyMode (true);
    // without any change of the cutoff parameters, as after a state load with the same values
    EXPECT_EQ (listener->filter1Cutoff.load(), 1.0f);
    EXPECT_EQ (listener->filter2Cutoff.load(), 0.5f);
    set ("filter1Cutoff", 0.25f);
    EXPECT_EQ (listener->filter1Cutoff.load(), 0.25f);
    listener->setLegacyMode (false);
    EXPECT_FLOAT_EQ (listener->filter1Cutoff.load(), 0.26f);
    EXPECT_FLOAT_EQ (listener->filter2Cutoff.load(), 0.52f);
    EXPECT_FALSE (listener->isLegacyMode());
}

// --- sample rate -------------------------------------------------------------------------------

TEST_F (Snapshot, EnvelopeRatesFollowTheSampleRate)
{
    // One knob value per envelope id, in envelopeRateIds order.
    const float knobs[] = { 0.0f, 0.1f, 0.3f, 0.5f, 0.7f, 0.2f, 0.9f, 0.05f, 1.0f };
    for (int i = 0; i < 9; ++i)
        set (envelopeRateIds[i], knobs[i]);

    listener->setSampleRate (44100.0f);
    double at44[9];
    for (int i = 0; i < 9; ++i)
    {
        at44[i] = envelopeRateFields[i] (*listener);
        // Exact equality means the field must match the public static envelopeRate bit for bit,
        // not just approximately.
        EXPECT_EQ (at44[i], ParamListener::envelopeRate (knobs[i], 44100.0f)) << envelopeRateIds[i];
    }
    // Knob 0 on ampAttack is the reference point that
    // SampleRateWithoutAPositiveFiniteValueCountsAs44100 also relies on.
    EXPECT_FLOAT_EQ ((float) at44[0], 0.302f);

    // Each new rate must recompute all nine rates without any parameter change.
    for (float rate : { 48000.0f, 96000.0f, 22050.0f, 192000.0f })
    {
        listener->setSampleRate (rate);
        EXPECT_EQ (listener->sampleRate.load(), rate);
        for (int i = 0; i < 9; ++i)
        {
            EXPECT_EQ (envelopeRateFields[i] (*listener), ParamListener::envelopeRate (knobs[i], rate)) << envelopeRateIds[i];
            // Rates scale inversely with the sample rate. For example, 22050 doubles the value at
            // 44100 and 192000 multiplies it by 44100 / 192000, about 0.23.
            EXPECT_NEAR (envelopeRateFields[i] (*listener), at44[i] * 44100.0 / rate, 1e-6 * at44[i]) << envelopeRateIds[i];
        }
    }
}

// Zero, negative, NaN and infinite rates all fall back to 44100. Setting 96000 first makes the
// fallback an actual change rather than a leftover value.
TEST_F (Snapshot, SampleRateWithoutAPositiveFiniteValueCountsAs44100)
{
    set ("ampAttack", 0.0f);
    for (float rate : { 0.0f, -1.0f, -96000.0f, NAN, INFINITY })
    {
        listener->setSampleRate (96000.0f);
        listener->setSampleRate (rate);
        EXPECT_EQ (listener->sampleRate.load(), 44100.0f) << rate;
        EXPECT_FLOAT_EQ (listener->ampAttack.load(), 0.302f) << rate;
        // The volume smoother keeps its own sampleRate copy, and it must get the same fallback.
        EXPECT_EQ (listener->volumeSmoother.sampleRate, 44100.0f);
    }
}

// After settling at 44100, a rate change must restart the smoothed values from 0 and zero all four
// controller fields.
TEST_F (Snapshot, SampleRateChangeRestartsSmoothingAndControllers)
{
    set ("volume", 1.0f);
    set ("filter1Cutoff", 1.0f);
    listener->setSampleRate (44100.0f);
    // With s = 300 the pole is 300/301. After 50000 steps its power is about e^-166, so the value
    // has fully reached its target.
    for (int i = 0; i < 50000; ++i)
        listener->updateSmoothers();
    EXPECT_NEAR (listener->volumeSmoothed.load(), 1.0f, 1e-4f);
    listener->pitchBend = -1.0f;
    listener->modWheel = 0.5f;
    listener->breath = 0.25f;
    listener->channelPressure = 1.0f;

    // Only one update runs after the change. With s = 300 x 48000 / 44100, about 326.5, the first
    // step gives 1/(s + 1), about 0.00305.
    listener->setSampleRate (48000.0f);
    listener->updateSmoothers();
    const float scaled = 300.0f * 48000.0f / 44100.0f;
    EXPECT_FLOAT_EQ (listener->volumeSmoothed.load(), 1.0f / (scaled + 1.0f));   // again from 0
    EXPECT_EQ (listener->pitchBend.load(), 0.0f);
    EXPECT_EQ (listener->modWheel.load(), 0.0f);
    EXPECT_EQ (listener->breath.load(), 0.0f);
    EXPECT_EQ (listener->channelPressure.load(), 0.0f);
}

// Checks each smoothed field against a closed-form one-pole response. The base is 2000 for the
// cutoffs and link, and 300 for the volumes.
TEST_F (Snapshot, SmoothedValuesFollowTheirTargetsWithTheirTimeConstants)
{
    struct Case { const char* id; float plain; Reader smoothed; double target; double base; };
    const Case cases[] = {
        { "filter1Cutoff", 1.0f, FIELD (filter1CutoffSmoothed), 1.04, 2000.0 },
        { "filter2Cutoff", 0.5f, FIELD (filter2CutoffSmoothed), 0.52, 2000.0 },
        { "filterLink", 1.0f, FIELD (filterLinkSmoothed), 1.0, 2000.0 },
        { "volume", 0.5f, FIELD (volumeSmoothed), 0.25, 300.0 },
        { "osc1Volume", 1.0f, FIELD (osc1VolumeSmoothed), 1.0, 300.0 },
        { "osc2Volume", 0.8f, FIELD (osc2VolumeSmoothed), 0.64, 300.0 },
        { "subOscVolume", 0.6f, FIELD (subOscVolumeSmoothed), 0.36, 300.0 },
    };
    // The second pass sets the same values again, which changes nothing. The formula still holds
    // because setSampleRate restarts the smoothing from 0.
    for (float rate : { 44100.0f, 96000.0f })
    {
        for (const auto& c : cases)
            set (c.id, c.plain);
        listener->setSampleRate (rate);
        // One trace per case, with one value recorded after each update.
        std::vector<std::vector<double>> traces (std::size (cases));
        for (int n = 0; n < 20000; ++n)
        {
            listener->updateSmoothers();
            for (size_t k = 0; k < std::size (cases); ++k)
                traces[k].push_back (cases[k].smoothed (*listener));
        }
        for (size_t k = 0; k < std::size (cases); ++k)
        {
            // one-pole from 0: y[n] = target (1 - p^(n+1)), p = s / (s + 1), s = base x rate / 44100
            const double s = cases[k].base * rate / 44100.0;
            const double p = s / (s + 1.0);
            // The checkpoints include sample (int) s, where the curve is about 1 - 1/e, or 63
            // percent, of the target. For cutoff at 96000, s is about 4353.7, so the check is at
            // sample 4353.
            for (int n : { 0, 100, 1000, (int) s, 19999 })
                EXPECT_NEAR (traces[k][(size_t) n], cases[k].target * (1.0 - std::pow (p, n + 1)), 5e-4 * std::fabs (cases[k].target))
                    << cases[k].id << " at " << rate << " sample " << n;
        }
    }
}

// --- tempo and LFO sync ------------------------------------------------------------------------

TEST_F (Snapshot, SyncedLfoRatesFollowTheTempo)
{
    // Each case gives lfo1Rate's normalised value and the tempo that follows it.
    struct Case { float normalised; float bpm; };
    const Case cases[] = { { 0.75f, 120.0f }, { 0.75f, 60.0f }, { 0.0f, 140.0f }, { 1.0f, 87.5f }, { 0.5f, 200.0f } };
    set ("lfo1Sync", 1.0f);
    // At 0.5 the free rate is 400 x 0.5^4 = 25 Hz, which must stay put whatever tempo arrives.
    set ("lfo2Rate", 0.5f);   // LFO 2 is not synced: its rate never follows the tempo
    for (const auto& c : cases)
    {
        set ("lfo1Rate", c.normalised);
        listener->tempoChanged (c.bpm);
        EXPECT_EQ (listener->tempo.load(), c.bpm);
        EXPECT_EQ (listener->lfo1Rate.load(), lfoSyncRate (c.normalised, c.bpm)) << c.normalised << " at " << c.bpm;
        EXPECT_EQ (listener->lfo2Rate.load(), 25.0f);
    }
    listener->tempoChanged (120.0f);
    set ("lfo1Rate", 0.75f);
    // With the tempo halved to 60, the same note entry halves to 1 Hz.
    EXPECT_FLOAT_EQ (listener->lfo1Rate.load(), 2.0f);   // "1/4" at 120 BPM
    listener->tempoChanged (60.0f);
    EXPECT_FLOAT_EQ (listener->lfo1Rate.load(), 1.0f);
}

// Switching sync on or off must reconvert the rate without any rate change. At 0.75 the free rate
// is 400 x 0.75^4 = 126.5625 Hz and the synced rate is 2 Hz.
TEST_F (Snapshot, SwitchingSyncConvertsTheRateAtOnce)
{
    listener->tempoChanged (120.0f);
    set ("lfo2Rate", 0.75f);
    EXPECT_FLOAT_EQ (listener->lfo2Rate.load(), 400.0f * 0.75f * 0.75f * 0.75f * 0.75f);
    set ("lfo2Sync", 1.0f);
    EXPECT_FLOAT_EQ (listener->lfo2Rate.load(), 2.0f);
    set ("lfo2Sync", 0.0f);
    EXPECT_FLOAT_EQ (listener->lfo2Rate.load(), 400.0f * 0.75f * 0.75f * 0.75f * 0.75f);
}

// A tempo equal to the current one must not recompute. A marker written into the field survives
// the repeat and is replaced only when a different tempo arrives.
TEST_F (Snapshot, RepeatedTempoDoesNothing)
{
    set ("lfo1Sync", 1.0f);
    listener->tempoChanged (100.0f);
    listener->lfo1Rate = -7.0f;   // a marker no conversion produces
    listener->tempoChanged (100.0f);
    EXPECT_EQ (listener->lfo1Rate.load(), -7.0f);
    listener->tempoChanged (101.0f);
    EXPECT_EQ (listener->lfo1Rate.load(), lfoSyncRate (listener->registry->getParameterValue ("lfo1Rate"), 101.0f));
}

// Invalid tempos fall back to 120, and both synced rates must stay finite. Setting 90 first makes
// each fallback an actual change.
TEST_F (Snapshot, TempoWithoutAPositiveFiniteValueCountsAs120)
{
    set ("lfo1Sync", 1.0f);
    set ("lfo2Sync", 1.0f);
    set ("lfo1Rate", 1.0f);   // the fastest entry scales with the tempo
    set ("lfo2Rate", 0.0f);
    for (float bpm : { 0.0f, -120.0f, NAN, INFINITY, -INFINITY })
    {
        listener->tempoChanged (90.0f);
        listener->tempoChanged (bpm);
        EXPECT_EQ (listener->tempo.load(), 120.0f) << bpm;
        EXPECT_TRUE (std::isfinite (listener->lfo1Rate.load()) && std::isfinite (listener->lfo2Rate.load())) << bpm;
        EXPECT_EQ (listener->lfo1Rate.load(), lfoSyncRate (1.0f, 120.0f)) << bpm;
        EXPECT_EQ (listener->lfo2Rate.load(), lfoSyncRate (0.0f, 120.0f)) << bpm;
    }
}

// --- audio-thread work is arithmetic only ------------------------------------------------------

TEST_F (Snapshot, AudioThreadCallsNeitherAllocateNorTouchTheParameterSet)
{
    // Syncing lfo1 and setting ampAttack makes the tempo and sample-rate calls recompute fields
    // inside the counted loop.
    set ("lfo1Sync", 1.0f);
    set ("ampAttack", 0.3f);
    // With the parameter set out of reach, any registration or parameter lookup would crash.
    auto state = std::move (registry.valueTreeState);
    {
        // Counts heap allocations for as long as this scope lives.
        ScopedHeapCount heap;
        for (int i = 0; i < 100; ++i)
        {
            // The last iteration, i = 99, leaves the rate at 96000 and the tempo at 199. The
            // checks after the loop expect exactly those values.
            listener->setSampleRate (i % 2 == 0 ? 48000.0f : 96000.0f);
            listener->tempoChanged (100.0f + (float) i);
            listener->updateSmoothers();
            listener->resetControllers();
            listener->setLegacyMode (i % 3 == 0);
            (void) listener->getTuning (i);
            (void) listener->nextNoise();
        }
        EXPECT_EQ (heap.allocations(), 0);
    }
    // Restored before the checks, because getParameterValue and the fixture's teardown both need
    // the parameter set.
    registry.valueTreeState = std::move (state);
    EXPECT_EQ (listener->ampAttack.load(), ParamListener::envelopeRate (0.3f, 96000.0f));
    EXPECT_EQ (listener->lfo1Rate.load(), lfoSyncRate (registry.getParameterValue ("lfo1Rate"), 199.0f));

    // The conversion in a listener does not allocate either (it may run on the audio thread
    // for MIDI-learned controllers).
    ScopedHeapCount heap;
    // A prebuilt id is passed so the loop builds no string of its own, and the count covers only
    // the listener's conversion.
    for (int i = 0; i < 100; ++i)
        listener->parameterChanged (ParamIds::adsr2Release, (float) i / 100.0f);
    EXPECT_EQ (heap.allocations(), 0);
}

// --- tuning table ------------------------------------------------------------------------------

TEST_F (Snapshot, TuningTableIsPublishedEntryByEntry)
{
    // A new listener starts with the identity table, where entry i holds i.
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ (listener->getTuning (i), (float) i);
    float table[128];
    for (int i = 0; i < 128; ++i)
        table[i] = (float) i + 0.5f;
    listener->setTuningTable (table);
    EXPECT_EQ (listener->getTuning (60), 60.5f);
    // Indexes are clamped, so -5 reads entry 0 (0.5) and 300 reads entry 127 (127.5).
    EXPECT_EQ (listener->getTuning (-5), 0.5f);     // clamped to the table
    EXPECT_EQ (listener->getTuning (300), 127.5f);
    listener->setTuning (61, 70.0f);
    // Index 128 is ignored, so copy[127] below still holds 127.5.
    listener->setTuning (128, 1.0f);                // outside: ignored
    float copy[128];
    listener->copyTuningTable (copy);
    EXPECT_EQ (copy[61], 70.0f);
    EXPECT_EQ (copy[127], 127.5f);
    // Resetting must restore the identity table entry by entry.
    listener->resetTuning();
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ (listener->tuningTable[i].load(), (float) i);
}

// --- threads -----------------------------------------------------------------------------------

TEST_F (Snapshot, AutomationWhileTheAudioThreadReadsStaysConsistent)
{
    // The fixed rate keeps the smoothers in a known state before the threads start.
    listener->setSampleRate (44100.0f);
    std::atomic<bool> done { false };
    std::atomic<long> audioSamples { 0 };
    float tableA[128], tableB[128];
    for (int i = 0; i < 128; ++i)
    {
        tableA[i] = (float) i;
        tableB[i] = (float) i + 0.25f;
    }

    // Stands in for the audio thread. It switches the sample rate every 64 passes and the tempo
    // every 50, and reads the whole snapshot while the main thread automates. Every entry it reads
    // must be a whole value from one of the two tables, and every field must stay finite.
    std::thread audio ([&] {
        long n = 0;
        bool bad = false;
        while (! done.load())
        {
            if (n % 64 == 0)
                listener->setSampleRate (n % 128 == 0 ? 48000.0f : 44100.0f);
            if (n % 50 == 0)
                listener->tempoChanged (n % 100 == 0 ? 90.0f : 140.0f);
            listener->updateSmoothers();
            listener->pitchBend = 0.5f;
            const float note = listener->getTuning ((int) (n % 128));
            // Entries are published one by one, so different indexes may come from different
            // tables. A single entry must never be anything but i or i + 0.25.
            bad |= ! (note == (float) (n % 128) || note == (float) (n % 128) + 0.25f);
            const auto values = dump (*listener);
            for (double v : values)
                bad |= ! std::isfinite (v);
            ++n;
        }
        // Stored once the loop ends, and read only after join.
        audioSamples = n;
        EXPECT_FALSE (bad);
    });

    // A fixed seed repeats the same automation sequence on every run.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    float lastRate = 0, lastAttack = 0, lastCutoff = 0;
    bool lastSync = false, lastLegacy = false;
    // On the last pass, i = 19999, sync is off (19999 % 3 = 1), legacy is off (19999 % 5 = 4) and
    // tableB is loaded.
    for (int i = 0; i < 20000; ++i)
    {
        set ("lfo1Rate", lastRate = unit (random));
        lastSync = (i % 3) == 0;
        set ("lfo1Sync", lastSync ? 1.0f : 0.0f);
        set ("ampAttack", lastAttack = unit (random));
        set ("filter1Cutoff", lastCutoff = unit (random));
        lastLegacy = (i % 5) == 0;
        listener->setLegacyMode (lastLegacy);
        set ("volume", unit (random));
        set ("osc1Waveform", unit (random));
        listener->setTuningTable (i % 2 == 0 ? tableA : tableB);
    }
    // The audio thread may have changed the sample rate or tempo last, so the checks below read
    // the listener's current sampleRate and tempo instead of fixed numbers.
    done = true;
    audio.join();
    EXPECT_GT (audioSamples.load(), 0);

    // Whatever the interleaving, the values derived from several inputs belong to the last ones.
    lastRate = registry.getParameterValue ("lfo1Rate");
    // Read back from the registry, so the checks use the value the parameter actually holds rather
    // than the raw drawn number.
    lastAttack = registry.getParameterValue ("ampAttack");
    lastCutoff = registry.getParameterValue ("filter1Cutoff");
    // lfoRate combines rate, sync and tempo. Whichever thread wrote last, the field must match the
    // final inputs together.
    EXPECT_EQ (listener->lfo1Rate.load(), ParamListener::lfoRate (lastRate, lastSync, listener->tempo.load()));
    EXPECT_EQ (listener->ampAttack.load(), ParamListener::envelopeRate (lastAttack, listener->sampleRate.load()));
    // The cutoff gets the 1.04 scale only outside legacy mode.
    EXPECT_EQ (listener->filter1Cutoff.load(), lastCutoff * (lastLegacy ? 1.0f : 1.04f));
}

// --- lifetime ----------------------------------------------------------------------------------

TEST_F (Snapshot, DestroyedSnapshotIsNoLongerCalled)
{
    // A second listener registers on the same registry, and reset destroys it at once. Its
    // destructor has to unregister it.
    auto second = std::make_unique<ParamListener> (registry);
    second.reset();
    // A listener left registered would be called here on freed memory (the sanitizer build
    // reports it); the remaining snapshot still follows.
    set ("volume", 0.5f);
    set ("lfo1Rate", 0.5f);
    EXPECT_FLOAT_EQ (listener->volume.load(), 0.25f);
    // With no listener left at all, later parameter changes must still go through without calling
    // into freed memory.
    listener.reset();
    set ("volume", 1.0f);
}

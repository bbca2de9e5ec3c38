// The modulation matrix: depths, amount sources, summing, per-voice rows, the editing
// operations, the "matrix" XML with its checks on outside input, and the hand-over of the
// connection list between editing threads and the audio thread.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "HeapCounter.h"
#include "ModMatrix.h"
#include "ParamListener.h"
#include "ParamRegistry.h"
#include "TestProcessor.h"

// --- fixture -------------------------------------------------------------------------------------

namespace
{
// Marker that a voice's row holds for a target no connection drives. The tests compare against it
// with exact equality, never with a tolerance.
constexpr float none = ModMatrix::noConnectionValue;

// Each test builds a fresh chain in which each member is constructed from the one declared before
// it. Members initialise in declaration order, so reordering these four lines would hand a member
// an unconstructed argument.
struct Matrix : ::testing::Test
{
    TestProcessor processor;
    ParamRegistry registry { processor };
    ParamListener params { registry };
    ModMatrix matrix { params };

    // applyForVoice takes no voice argument and reads currentVoice, so the index must be stored
    // first. One call renders one voice's row.
    void apply (int voice)
    {
        matrix.currentVoice = voice;
        matrix.applyForVoice();
    }

    /** Adds a connection and sets its intensity and amount source. */
    void connect (int source, int target, float intensity, int amountSource = ModSource::plusOne)
    {
        // The setters act only on a pair that already exists, so the pair is added first. With the
        // default amount source plusOne, whose value is 1, the depth is not scaled.
        matrix.addConnection (source, target);
        matrix.setConnectionIntensity (source, target, intensity);
        matrix.setConnectionAmountSource (source, target, amountSource);
    }

    /** Replaces the connections with those of a "matrix" element given as XML text. */
    void load (const std::string& matrixXml)
    {
        // readXml looks for the matrix element among the children of the element it is given, so
        // the text is wrapped in a root. If the text fails to parse, ASSERT_NE returns from this
        // helper before readXml runs.
        auto state = juce::parseXML ("<VESKKEL>" + juce::String (matrixXml) + "</VESKKEL>");
        ASSERT_NE (state, nullptr) << matrixXml;
        matrix.readXml (*state);
    }

    // Copies the juce::Array into a std::vector, so that whole lists can be compared with
    // operator== and printed through PrintTo in failure messages.
    std::vector<ModConnection> connections() const
    {
        juce::Array<ModConnection> list;
        matrix.getAllConnections (list);
        return { list.begin(), list.end() };
    }
};

// Builds an expected record. The intensity goes through setIntensity, so the derived amount is
// computed exactly as the matrix computes it, and equality can then compare both fields.
ModConnection record (int source, int target, int amountSource, float intensity)
{
    ModConnection c;
    c.source = source;
    c.target = target;
    c.amountSource = amountSource;
    c.setIntensity (intensity);
    return c;
}

// Lets failure messages show a connection's source, target, amount source, amount and intensity
// instead of raw bytes.
void PrintTo (const ModConnection& c, std::ostream* os)
{
    *os << "{" << c.source << ", " << c.target << ", " << c.amountSource << ", " << c.amount << ", "
        << c.intensity << "}";
}
} // namespace

// --- construction ---------------------------------------------------------------------------------

TEST_F (Matrix, StartsEmptyWithItsNamesRangesAndConstants)
{
    // Twenty-two sources and thirty-one targets. A few names are spot-checked at both ends and at
    // the two constant sources.
    ASSERT_EQ (matrix.sourceNames.size(), 22);
    ASSERT_EQ (matrix.targetNames.size(), 31);
    EXPECT_EQ (matrix.sourceNames[0], "ADSR AMP");
    EXPECT_EQ (matrix.sourceNames[13], "+1");
    EXPECT_EQ (matrix.sourceNames[19], "+2");
    EXPECT_EQ (matrix.sourceNames[21], "Keytrack");
    EXPECT_EQ (matrix.targetNames[0], "Osc1Volume");
    EXPECT_EQ (matrix.targetNames[21], "FilterLink");
    EXPECT_EQ (matrix.targetNames[29], "FM");
    EXPECT_EQ (matrix.targetNames[30], "RING");

    // Expected ranges: 24 for the four tuning-type targets (2, 7, 12, 25), 0.5 for the three pulse
    // widths (3, 8, 13), 100 for the two LFO rates (22, 23), and 1 for every other target.
    for (int t = 0; t < ModMatrix::numTargets; ++t)
    {
        float expected = 1.0f;
        if (t == 2 || t == 7 || t == 12 || t == 25)
            expected = 24.0f;
        else if (t == 3 || t == 8 || t == 13)
            expected = 0.5f;
        else if (t == 22 || t == 23)
            expected = 100.0f;
        EXPECT_EQ (matrix.targetRange[t], expected) << matrix.targetNames[t];
    }
    // Only the +2 source (index 19) has a scale of 2. The constants +1 (13) and +2 (19) start with
    // their values already in place, and every other source starts at zero.
    for (int s = 0; s < ModMatrix::numSources; ++s)
    {
        EXPECT_EQ (matrix.sourceScale[s], s == 19 ? 2.0f : 1.0f) << s;
        EXPECT_EQ (matrix.sourceValues[s], s == 13 ? 1.0f : (s == 19 ? 2.0f : 0.0f)) << s;
    }

    // A new matrix has no connections and no change flag. Applying any voice leaves every entry of
    // every row at the marker.
    EXPECT_EQ (matrix.getNumConnections(), 0);
    EXPECT_FALSE (matrix.changed.load());
    for (int v = 0; v < ModMatrix::numVoices; ++v)
    {
        apply (v);
        for (int t = 0; t < ModMatrix::numTargets; ++t)
            ASSERT_EQ (matrix.values[v][t], none);
    }
}

TEST_F (Matrix, EachTargetStartsFromItsOwnSnapshotValue)
{
    using Field = RelaxedAtomic<float> ParamListener::*;
    // One snapshot field per target, listed in target-index order, so fields[t] is the field
    // target t reads through to.
    const Field fields[ModMatrix::numTargets] = {
        &ParamListener::osc1VolumeSmoothed, &ParamListener::osc1Pan, &ParamListener::osc1Tune,
        &ParamListener::osc1Pw, &ParamListener::osc1Detune, &ParamListener::osc2VolumeSmoothed,
        &ParamListener::osc2Pan, &ParamListener::osc2Tune, &ParamListener::osc2Pw,
        &ParamListener::osc2Detune, &ParamListener::subOscVolumeSmoothed, &ParamListener::subOscPan,
        &ParamListener::subOscTune, &ParamListener::subOscPw, &ParamListener::noiseVolume,
        &ParamListener::filter1CutoffSmoothed, &ParamListener::filter1Resonance,
        &ParamListener::filter1Envelope, &ParamListener::filter2CutoffSmoothed,
        &ParamListener::filter2Resonance, &ParamListener::filter2Envelope,
        &ParamListener::filterLinkSmoothed, &ParamListener::lfo1Rate, &ParamListener::lfo2Rate,
        &ParamListener::volumeSmoothed, &ParamListener::transpose, &ParamListener::pan,
        &ParamListener::noiseColor, &ParamListener::noisePan, &ParamListener::osc1Fm,
        &ParamListener::osc2Ring
    };

    // The distinct values 1000 + t expose any target that reads another target's field.
    for (int t = 0; t < ModMatrix::numTargets; ++t)
        (params.*fields[t]) = 1000.0f + (float) t;

    // Unconnected, every target reads through to its snapshot value.
    for (int t = 0; t < ModMatrix::numTargets; ++t)
        EXPECT_EQ (matrix.getTargetValue (0, t), 1000.0f + (float) t) << matrix.targetNames[t];

    // Connected at depth 0 (intensity 0.5), the row holds exactly that value.
    for (int t = 0; t < ModMatrix::numTargets; ++t)
        matrix.addConnection (ModSource::lfo1, t);
    // addConnection leaves intensity at 0.5, whose amount is 0. The row therefore equals the base
    // exactly even though the source is non-zero, which isolates the base lookup.
    matrix.sourceValues[ModSource::lfo1] = 1.0f;
    apply (3);
    for (int t = 0; t < ModMatrix::numTargets; ++t)
    {
        // Only voice 3 was applied, so voice 2's row stays at the marker.
        EXPECT_EQ (matrix.values[3][t], 1000.0f + (float) t) << matrix.targetNames[t];
        EXPECT_EQ (matrix.values[2][t], none) << "another voice's row";
    }
}

// --- depth, amount sources, summing --------------------------------------------------------------

TEST_F (Matrix, DepthFollowsTheIntensityCurveAndTheTargetRange)
{
    struct Case
    {
        float intensity, amount;
    };
    // Pairs of intensity and expected amount. The amount is the signed square of 2·intensity − 1.
    // For example, 0.9 gives 0.8² = 0.64, 0.1 gives −0.64, and 0.55 gives 0.1² = 0.01.
    const Case cases[] = { { 1.0f, 1.0f },   { 0.0f, -1.0f },  { 0.75f, 0.25f },  { 0.25f, -0.25f },
                           { 0.5f, 0.0f },   { 0.9f, 0.64f },  { 0.1f, -0.64f },  { 0.55f, 0.01f } };
    // The four targets have ranges 1, 24, 0.5 and 100, so the depth scaling is checked at
    // different magnitudes.
    const int targets[] = { ModTarget::osc1Volume, ModTarget::osc1Tune, ModTarget::osc1Pw, ModTarget::lfo1Rate };

    params.osc1VolumeSmoothed = 0.3f;
    params.osc1Tune = -5.0f;
    params.osc1Pw = 0.4f;
    params.lfo1Rate = 2.0f;
    // The source value 0.5 is the 0.5 factor in the expected formula further down.
    matrix.sourceValues[ModSource::lfo2] = 0.5f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.intensity);
        EXPECT_NEAR (ModConnection::amountForIntensity (c.intensity), c.amount, 1e-6f);

        for (int t : targets)
        {
            // After the first case the pair already exists and this adds nothing. Each later case
            // only re-sets the intensity on the same four cables.
            matrix.addConnection (ModSource::lfo2, t);
            // The setter returns the record as it stands after the change, with the amount already
            // derived.
            const auto changed = matrix.setConnectionIntensity (ModSource::lfo2, t, c.intensity);
            EXPECT_EQ (changed.intensity, c.intensity);
            EXPECT_NEAR (changed.amount, c.amount, 1e-6f);
        }
        apply (0);
        for (int t : targets)
        {
            // Expected value is base + amount × range × source value. For example, intensity 0.75
            // on osc1Tune gives −5 + 0.25 × 24 × 0.5 = −2. The tolerance grows with the range so
            // that the range-100 target is not held to a tighter relative precision.
            const float base = matrix.targetBase[t]->load();
            EXPECT_NEAR (matrix.values[0][t], base + c.amount * matrix.targetRange[t] * 0.5f,
                         1e-5f * matrix.targetRange[t])
                << matrix.targetNames[t];
        }
    }

    // Intensity 0.5 holds the target exactly at its base value and still counts as connected.
    for (int t : targets)
        matrix.setConnectionIntensity (ModSource::lfo2, t, 0.5f);
    // At amount 0 the sum equals the base bit for bit. The cable is still listed, so
    // hasConnectionForTarget reports it.
    apply (0);
    EXPECT_EQ (matrix.values[0][ModTarget::osc1Tune], -5.0f);
    EXPECT_TRUE (matrix.hasConnectionForTarget (ModTarget::osc1Tune));
}

TEST_F (Matrix, AmountSourceScalesTheDepth)
{
    struct Case
    {
        const char* name;
        int amountSource;
        float amountSourceValue;   // written by the "voice" unless the source is a constant
        float factor;
    };
    // The factor is the amount source's value. The constants give 1 and 2, the mod wheel passes
    // its position through, LFO 2 at −1 inverts the depth, and a source used as its own amount
    // squares into 0.5 × 0.5.
    const Case cases[] = {
        { "+1", ModSource::plusOne, 0.0f, 1.0f },
        { "+2", ModSource::plusTwo, 0.0f, 2.0f },
        { "ModWheel at 0", ModSource::modWheel, 0.0f, 0.0f },
        { "ModWheel at 0.5", ModSource::modWheel, 0.5f, 0.5f },
        { "LFO 2 at -1", ModSource::lfo2, -1.0f, -1.0f },
        { "itself", ModSource::lfo1, 0.5f, 0.5f },
    };

    params.osc1Tune = 2.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Removes the previous case's cable so that connect creates a fresh one with the new
        // amount source. In the first iteration there is nothing to remove, and the call changes
        // nothing.
        matrix.removeConnection (ModSource::lfo1, ModTarget::osc1Tune);
        connect (ModSource::lfo1, ModTarget::osc1Tune, 1.0f, c.amountSource);
        matrix.sourceValues[ModSource::lfo1] = 0.5f;
        // The constants are skipped because the matrix seeds them itself. For the "itself" case
        // this rewrites lfo1 with the same 0.5.
        if (c.amountSource != ModSource::plusOne && c.amountSource != ModSource::plusTwo)
            matrix.sourceValues[c.amountSource] = c.amountSourceValue;

        apply (5);
        // For example, "ModWheel at 0.5" gives 2 + 24 × 0.5 × 0.5 = 8.
        EXPECT_FLOAT_EQ (matrix.values[5][ModTarget::osc1Tune], 2.0f + 24.0f * 0.5f * c.factor);
    }
}

TEST_F (Matrix, SeveralCablesOnOneTargetAddUp)
{
    params.filter1CutoffSmoothed = 0.4f;
    connect (ModSource::lfo1, ModTarget::filter1Cutoff, 0.75f);                            // +0.25
    connect (ModSource::lfo2, ModTarget::filter1Cutoff, 0.25f);                            // -0.25
    connect (ModSource::adsr1, ModTarget::filter1Cutoff, 1.0f, ModSource::velocity);       // +1
    connect (ModSource::lfo1, ModTarget::osc2Detune, 1.0f);                                // elsewhere
    matrix.sourceValues[ModSource::lfo1] = 0.8f;
    matrix.sourceValues[ModSource::lfo2] = -0.6f;
    matrix.sourceValues[ModSource::adsr1] = 0.5f;
    matrix.sourceValues[ModSource::velocity] = 0.2f;

    apply (0);
    // Worked: 0.4 + 0.2 + (−0.25 × −0.6 = 0.15) + (1 × 0.5 × 0.2 = 0.1) = 0.85. The filter cutoff
    // has range 1.
    EXPECT_FLOAT_EQ (matrix.values[0][ModTarget::filter1Cutoff], 0.4f + 0.25f * 0.8f + 0.25f * 0.6f + 0.5f * 0.2f);
    // The cable on another target neither adds to the cutoff nor is lost from its own row.
    EXPECT_FLOAT_EQ (matrix.values[0][ModTarget::osc2Detune], params.osc2Detune.load() + 0.8f);

    // Two identical cables (only a stored state can hold them): LFO 1 at 0.5 into "Osc1Tune" at
    // full depth, twice, lifts the tuning by two octaves.
    params.osc1Tune = 7.0f;
    // addConnection refuses a second cable with the same pair, so the duplicate can only come from
    // stored XML.
    load (R"(<matrix>
               <connection source="3" target="2" amountsource="13" modIntensity="1.0"/>
               <connection source="3" target="2" amountsource="13" modIntensity="1.0"/>
             </matrix>)");
    matrix.sourceValues[ModSource::lfo1] = 0.5f;
    apply (0);
    // Each cable adds 1 × 24 × 0.5 × 1 = 12, and the two together give exactly 24.
    EXPECT_EQ (matrix.values[0][ModTarget::osc1Tune], 7.0f + 24.0f);
    // A load replaces the whole list, so the earlier cutoff cables no longer write their target.
    EXPECT_EQ (matrix.values[0][ModTarget::filter1Cutoff], none) << "the load replaced the list";
}

TEST_F (Matrix, EachVoiceGetsItsOwnRowFromItsOwnSources)
{
    params.osc1Tune = 1.0f;
    params.volumeSmoothed = 0.5f;
    connect (ModSource::lfo1, ModTarget::osc1Tune, 1.0f);
    connect (ModSource::velocity, ModTarget::masterVolume, 0.75f);
    connect (ModSource::keytrack, ModTarget::masterVolume, 0.0f);

    // Per-voice source values differ from voice to voice, so any row written from another voice's
    // sources would fail.
    const auto lfo = [] (int v) { return 0.1f * (float) v - 0.5f; };
    const auto velocity = [] (int v) { return (float) v / 11.0f; };
    const auto keytrack = [] (int v) { return (float) (v * 3 - 60) * 0.0078125f * 5.3333335f; };

    // All sources are set before each voice is applied. The expectations after the loop prove that
    // later applies leave earlier rows alone.
    for (int v = 0; v < ModMatrix::numVoices; ++v)
    {
        matrix.sourceValues[ModSource::lfo1] = lfo (v);
        matrix.sourceValues[ModSource::velocity] = velocity (v);
        matrix.sourceValues[ModSource::keytrack] = keytrack (v);
        apply (v);
    }

    for (int v = 0; v < ModMatrix::numVoices; ++v)
    {
        SCOPED_TRACE (v);
        EXPECT_FLOAT_EQ (matrix.values[v][ModTarget::osc1Tune], 1.0f + 24.0f * lfo (v));
        // Velocity at intensity 0.75 has amount 0.25. Keytrack at intensity 0 has amount −1 on a
        // range-1 target, so it is subtracted in full.
        EXPECT_FLOAT_EQ (matrix.values[v][ModTarget::masterVolume], 0.5f + 0.25f * velocity (v) - keytrack (v));
        // Unconnected targets keep the marker in the row, while getTargetValue falls back to the
        // snapshot.
        EXPECT_EQ (matrix.values[v][ModTarget::osc2Tune], none);
        EXPECT_EQ (matrix.getTargetValue (v, ModTarget::osc2Tune), params.osc2Tune.load());
    }

    // A voice index the matrix has no row for writes nothing.
    float before[ModMatrix::numVoices][ModMatrix::numTargets];
    // Snapshots every row so that the out-of-range applies can be shown to write nothing at all.
    std::memcpy (before, matrix.values, sizeof (before));
    matrix.sourceValues[ModSource::lfo1] = 0.9f;
    for (int bad : { -1, 12, 1000 })
        apply (bad);
    EXPECT_EQ (std::memcmp (before, matrix.values, sizeof (before)), 0);
}

// --- editing operations ----------------------------------------------------------------------------

TEST_F (Matrix, AddKeepsOnePerPairAndIgnoresUnknownIndices)
{
    matrix.addConnection (ModSource::lfo1, ModTarget::osc1Tune);
    // testAndClearChanged reports the flag and resets it, so a second call right after returns
    // false.
    EXPECT_TRUE (matrix.testAndClearChanged());
    EXPECT_FALSE (matrix.testAndClearChanged());

    matrix.addConnection (ModSource::lfo1, ModTarget::osc1Tune);
    EXPECT_FALSE (matrix.changed.load()) << "an existing pair adds nothing";
    // Valid sources are 0–21 and valid targets are 0–30. Each pair here is one step outside, and
    // each is ignored without setting the flag.
    const std::pair<int, int> outOfRange[] = { { -1, 0 }, { 22, 0 }, { 0, -1 }, { 0, 31 } };
    for (auto [s, t] : outOfRange)
        matrix.addConnection (s, t);
    EXPECT_FALSE (matrix.changed.load());

    matrix.addConnection (ModSource::lfo2, ModTarget::osc1Tune);
    matrix.addConnection (ModSource::p1, ModTarget::ring);
    // New cables are appended in the order added, each with the +1 amount source (13) and the
    // neutral intensity 0.5.
    EXPECT_EQ (connections(), (std::vector<ModConnection> { record (3, 2, 13, 0.5f), record (4, 2, 13, 0.5f),
                                                            record (14, 30, 13, 0.5f) }));

    juce::Array<ModConnection> forTune;
    // The per-target list keeps the main list's order.
    matrix.getConnectionsForTarget (ModTarget::osc1Tune, forTune);
    ASSERT_EQ (forTune.size(), 2);
    EXPECT_EQ (forTune[0].source, ModSource::lfo1);
    EXPECT_EQ (forTune[1].source, ModSource::lfo2);
    EXPECT_FALSE (matrix.hasConnectionForTarget (ModTarget::osc2Tune));
}

TEST_F (Matrix, SettersChangeOnlyAnExistingPairWithValidValues)
{
    matrix.addConnection (ModSource::lfo1, ModTarget::osc1Tune);
    // Clears the flag that the add set, so that any flag seen later comes from the setters.
    matrix.testAndClearChanged();

    // Missing pair: default record, nothing changes.
    EXPECT_EQ (matrix.setConnectionIntensity (ModSource::lfo2, ModTarget::osc1Tune, 1.0f), ModConnection());
    EXPECT_EQ (matrix.setConnectionAmountSource (ModSource::lfo2, ModTarget::osc1Tune, 6), ModConnection());
    EXPECT_EQ (connections(), (std::vector<ModConnection> { record (3, 2, 13, 0.5f) }));

    // Each setter returns the updated record. Intensity 0 gives amount −1, and the +2 amount
    // source is index 19.
    EXPECT_EQ (matrix.setConnectionIntensity (3, 2, 0.0f), record (3, 2, 13, 0.0f));
    EXPECT_EQ (matrix.setConnectionAmountSource (3, 2, ModSource::plusTwo), record (3, 2, 19, 0.0f));
    EXPECT_FALSE (matrix.changed.load()) << "only adding and removing flag a change";

    // An amount source the matrix has no value for is refused; a non-number intensity is neutral.
    EXPECT_EQ (matrix.setConnectionAmountSource (3, 2, -1), record (3, 2, 19, 0.0f));
    EXPECT_EQ (matrix.setConnectionAmountSource (3, 2, 22), record (3, 2, 19, 0.0f));
    // NaN, infinity and a value whose squared depth leaves float range reset the intensity to 0.5,
    // so the cable has zero effect.
    EXPECT_EQ (matrix.setConnectionIntensity (3, 2, std::nanf ("")), record (3, 2, 19, 0.5f));
    EXPECT_EQ (matrix.setConnectionIntensity (3, 2, INFINITY), record (3, 2, 19, 0.5f));
    EXPECT_EQ (matrix.setConnectionIntensity (3, 2, 1e30f), record (3, 2, 19, 0.5f)) << "depth would overflow";
}

TEST_F (Matrix, RemovingClearsEveryVoicesRowAndKeepsTheOrder)
{
    // Three cables, all voices rendered, so every row holds values for three targets before the
    // removal.
    params.osc1Tune = 3.0f;
    connect (ModSource::lfo1, ModTarget::osc1Tune, 1.0f);
    connect (ModSource::lfo2, ModTarget::osc1Pan, 1.0f);
    connect (ModSource::adsr1, ModTarget::fm, 1.0f);
    matrix.sourceValues[ModSource::lfo1] = 0.5f;
    for (int v = 0; v < ModMatrix::numVoices; ++v)
        apply (v);
    matrix.testAndClearChanged();

    matrix.removeConnection (ModSource::lfo1, ModTarget::osc1Tune);
    EXPECT_TRUE (matrix.testAndClearChanged());
    // The remaining cables keep their relative order, and the change flag is set.
    EXPECT_EQ (connections(), (std::vector<ModConnection> { record (4, 1, 13, 1.0f), record (1, 29, 13, 1.0f) }));

    // The first voice to render after the removal clears the rows of all voices: none of them
    // keeps a modulated tuning that no cable drives any more.
    apply (0);
    for (int v = 0; v < ModMatrix::numVoices; ++v)
    {
        EXPECT_EQ (matrix.values[v][ModTarget::osc1Tune], none) << v;
        EXPECT_EQ (matrix.getTargetValue (v, ModTarget::osc1Tune), 3.0f) << v;
    }
    // Voice 0 rendered after the clear, so it recomputed its remaining target. Voice 1 did not.
    EXPECT_NE (matrix.values[0][ModTarget::osc1Pan], none);
    EXPECT_EQ (matrix.values[1][ModTarget::osc1Pan], none) << "voice 1 has not rendered since";

    // Removing a pair that does not exist still clears the rows, and flags no change.
    apply (1);
    matrix.removeConnection (ModSource::noise, ModTarget::ring);
    EXPECT_FALSE (matrix.testAndClearChanged());
    apply (0);
    EXPECT_EQ (matrix.values[1][ModTarget::osc1Pan], none);
    EXPECT_EQ (matrix.getNumConnections(), 2);
}

TEST_F (Matrix, AnOccurrenceNamesOneOfSeveralEqualPairs)
{
    // Only a stored state holds two cables with one pair; each of the three edits can name the
    // second one without touching the first, and an occurrence past the last changes nothing.
    const char* stored = R"(<matrix>
        <c source="3" target="2" modIntensity="0.1"/>
        <c source="4" target="2" modIntensity="0.2"/>
        <c source="3" target="2" modIntensity="0.3"/>
        <c source="3" target="2" modIntensity="0.4"/>
      </matrix>)";
    // The expected unchanged records. Their amounts come from the same curve: 0.1 → −0.64, 0.2 →
    // −0.36, 0.3 → −0.16, 0.4 → −0.04.
    const auto a = record (3, 2, 13, 0.1f), b = record (4, 2, 13, 0.2f), c = record (3, 2, 13, 0.3f),
               d = record (3, 2, 13, 0.4f);

    struct Case
    {
        const char* name;
        std::function<ModConnection (ModMatrix&)> edit;
        ModConnection returned;
        std::vector<ModConnection> expected;
        bool changed;
    };
    // The edge cases: index 3 is past the three (3, 2) cables, a negative index names nothing, and
    // (4, 2) has only one cable, so its index 1 is past the end. Each of these returns a default
    // record and leaves the list alone.
    const std::vector<Case> cases = {
        { "intensity, first", [] (ModMatrix& m) { return m.setConnectionIntensity (3, 2, 1.0f, 0); },
          record (3, 2, 13, 1.0f), { record (3, 2, 13, 1.0f), b, c, d }, false },
        { "intensity, second", [] (ModMatrix& m) { return m.setConnectionIntensity (3, 2, 1.0f, 1); },
          record (3, 2, 13, 1.0f), { a, b, record (3, 2, 13, 1.0f), d }, false },
        { "intensity, third", [] (ModMatrix& m) { return m.setConnectionIntensity (3, 2, 0.0f, 2); },
          record (3, 2, 13, 0.0f), { a, b, c, record (3, 2, 13, 0.0f) }, false },
        { "intensity, past the last", [] (ModMatrix& m) { return m.setConnectionIntensity (3, 2, 1.0f, 3); },
          ModConnection(), { a, b, c, d }, false },
        { "intensity, negative", [] (ModMatrix& m) { return m.setConnectionIntensity (3, 2, 1.0f, -1); },
          ModConnection(), { a, b, c, d }, false },
        { "intensity, single pair's second", [] (ModMatrix& m) { return m.setConnectionIntensity (4, 2, 1.0f, 1); },
          ModConnection(), { a, b, c, d }, false },
        { "amount source, second", [] (ModMatrix& m) { return m.setConnectionAmountSource (3, 2, 6, 1); },
          record (3, 2, 6, 0.3f), { a, b, record (3, 2, 6, 0.3f), d }, false },
        { "amount source, past the last", [] (ModMatrix& m) { return m.setConnectionAmountSource (3, 2, 6, 3); },
          ModConnection(), { a, b, c, d }, false },
        { "remove, second", [] (ModMatrix& m) { m.removeConnection (3, 2, 1); return ModConnection(); },
          ModConnection(), { a, b, d }, true },
        { "remove, third", [] (ModMatrix& m) { m.removeConnection (3, 2, 2); return ModConnection(); },
          ModConnection(), { a, b, c }, true },
        { "remove, past the last", [] (ModMatrix& m) { m.removeConnection (3, 2, 3); return ModConnection(); },
          ModConnection(), { a, b, c, d }, false },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        // Reloading before each case keeps the cases independent. The flag is cleared because
        // every load sets it.
        load (stored);
        matrix.testAndClearChanged();
        EXPECT_EQ (k.edit (matrix), k.returned);
        EXPECT_EQ (connections(), k.expected);
        // Setters never set the flag. A removal sets it only when a cable was actually removed.
        EXPECT_EQ (matrix.testAndClearChanged(), k.changed);

        // The audio side works with the edited list.
        params.osc1Tune = 0.0f;
        matrix.sourceValues[ModSource::lfo1] = 1.0f;
        matrix.sourceValues[ModSource::lfo2] = 0.0f;
        matrix.sourceValues[ModSource::modWheel] = 0.5f;
        apply (0);
        // Expected sum over the edited list. lfo2 is 0, so b adds nothing. For "intensity, first",
        // a now has amount 1, so the sum is 24 × (1 − 0.16 − 0.04) = 19.2.
        float expected = 0.0f;
        for (const auto& e : k.expected)
            expected += e.amount * 24.0f * matrix.sourceValues[e.source] * matrix.sourceValues[e.amountSource];
        EXPECT_FLOAT_EQ (matrix.values[0][ModTarget::osc1Tune], expected);
    }
}

TEST_F (Matrix, TheAudioSideNeitherAllocatesNorFrees)
{
    // Each edit hands a new list over; the audio side takes it up inside applyForVoice.
    const std::vector<std::function<void()>> edits = {
        [&] { matrix.addConnection (ModSource::lfo1, ModTarget::osc1Tune); },
        [&] { matrix.setConnectionIntensity (ModSource::lfo1, ModTarget::osc1Tune, 0.9f); },
        [&] { matrix.setConnectionAmountSource (ModSource::lfo1, ModTarget::osc1Tune, ModSource::modWheel); },
        [&] { matrix.addConnection (ModSource::lfo2, ModTarget::filter1Cutoff); },
        [&] { matrix.removeConnection (ModSource::lfo1, ModTarget::osc1Tune); },
        [&] { load (R"(<matrix><c source="1" target="15" modIntensity="0.7"/></matrix>)"); },
        [&] { load ("<other/>"); },
    };

    for (size_t i = 0; i < edits.size(); ++i)
    {
        edits[i]();
        edits[i]();   // twice: a list the audio side never took is replaced
        // Only the applies are counted. The edits themselves may allocate, but taking up a new
        // list and dropping the old one must not touch the heap inside applyForVoice.
        ScopedHeapCount heap;
        for (int sample = 0; sample < 4; ++sample)
            for (int v = 0; v < ModMatrix::numVoices; ++v)
                apply (v);
        const long allocated = heap.allocations(), freed = heap.frees();
        EXPECT_EQ (allocated, 0) << "edit " << i;
        EXPECT_EQ (freed, 0) << "edit " << i;
    }
}

// --- XML -----------------------------------------------------------------------------------------

TEST_F (Matrix, XmlRoundTripKeepsOrderAmountSourcesAndIntensities)
{
    // Varied amount sources and intensities, including 1/3 and a value with more digits than a
    // float holds, to test the text conversion. The order is checked as written.
    const std::vector<ModConnection> list = {
        record (3, 2, 13, 0.1f),        record (0, 15, 6, 1.0f / 3.0f),  record (21, 30, 13, 0.0f),
        record (19, 22, 19, 0.987654321f), record (14, 0, 12, 0.5f),     record (9, 29, 18, 1.0f),
        record (2, 2, 13, 0.7f),
    };
    for (const auto& c : list)
        connect (c.source, c.target, c.intensity, c.amountSource);

    juce::XmlElement state ("VESKKEL");
    // A child that is already present shows that writeXml appends its element after the existing
    // children rather than replacing them.
    state.createNewChildElement ("midimap");
    matrix.writeXml (state);

    // The matrix element is expected as the last child.
    auto* written = state.getChildElement (state.getNumChildElements() - 1);
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->getTagName(), "matrix");
    ASSERT_EQ (written->getNumChildElements(), (int) list.size());
    for (int i = 0; i < (int) list.size(); ++i)
    {
        auto* e = written->getChildElement (i);
        EXPECT_EQ (e->getTagName(), "connection");
        // Exactly four attributes, in this fixed order.
        ASSERT_EQ (e->getNumAttributes(), 4);
        EXPECT_EQ (e->getAttributeName (0), "source");
        EXPECT_EQ (e->getAttributeName (1), "target");
        EXPECT_EQ (e->getAttributeName (2), "amountsource");
        EXPECT_EQ (e->getAttributeName (3), "modIntensity");
        EXPECT_EQ (e->getIntAttribute ("source"), list[(size_t) i].source);
        EXPECT_EQ (e->getIntAttribute ("target"), list[(size_t) i].target);
        EXPECT_EQ (e->getIntAttribute ("amountsource"), list[(size_t) i].amountSource);
        // The text keeps the float's value: close as a double, exact once narrowed back.
        const double written = e->getDoubleAttribute ("modIntensity");
        EXPECT_NEAR (written, (double) list[(size_t) i].intensity, 1e-12);
        EXPECT_EQ ((float) written, list[(size_t) i].intensity);
    }

    // Through text, as a preset file, into another matrix.
    auto reparsed = juce::parseXML (state.toString());
    ASSERT_NE (reparsed, nullptr);
    ModMatrix other (params);
    other.readXml (*reparsed);
    juce::Array<ModConnection> read;
    other.getAllConnections (read);
    EXPECT_EQ (std::vector<ModConnection> (read.begin(), read.end()), list);
    EXPECT_TRUE (other.changed.load());

    // An empty list still writes its (empty) element last.
    juce::XmlElement emptyState ("VESKKEL");
    // Reading an element with no matrix child empties the list. Writing then adds an empty matrix
    // element as the only child.
    other.readXml (emptyState);
    other.writeXml (emptyState);
    ASSERT_EQ (emptyState.getNumChildElements(), 1);
    EXPECT_EQ (emptyState.getChildElement (0)->getTagName(), "matrix");
    EXPECT_EQ (emptyState.getChildElement (0)->getNumChildElements(), 0);
}

TEST_F (Matrix, ReadingTakesDefaultsAnyChildTagAndTheFirstMatrixElement)
{
    struct Case
    {
        const char* name;
        const char* xml;
        std::vector<ModConnection> expected;
    };
    // Defaults when attributes are missing: source and target 0, amount source 13, intensity 0.5.
    // The tag name matches without regard to case, any child tag counts as a cable, only the first
    // matrix element is read, text that is not a number reads as 0 (" 12" still reads as 12), and
    // duplicate pairs are kept.
    const std::vector<Case> cases = {
        { "no matrix element", "<midimap/>", {} },
        { "empty", "<matrix/>", {} },
        { "missing intensity and amount source", R"(<matrix><connection source="4" target="7"/></matrix>)",
          { record (4, 7, 13, 0.5f) } },
        { "missing everything", "<matrix><connection/></matrix>", { record (0, 0, 13, 0.5f) } },
        { "tag case and child tags", R"(<MATRIX><x source="1" target="2" amountsource="3" modIntensity="0.25"/>
                                          <connection source="5" target="6" modIntensity="1"/></MATRIX>)",
          { record (1, 2, 3, 0.25f), record (5, 6, 13, 1.0f) } },
        { "first matrix element only", R"(<matrix><c source="1" target="1"/></matrix>
                                         <matrix><c source="2" target="2"/></matrix>)",
          { record (1, 1, 13, 0.5f) } },
        { "text that is no number reads as 0", R"(<matrix><c source="abc" target=" 12" modIntensity="x"/></matrix>)",
          { record (0, 12, 13, 0.0f) } },
        { "duplicate pairs are kept", R"(<matrix><c source="3" target="2"/><c source="3" target="2"/></matrix>)",
          { record (3, 2, 13, 0.5f), record (3, 2, 13, 0.5f) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Adds a cable before every load, so that an expected empty list proves the load replaced
        // rather than merged.
        matrix.addConnection (ModSource::noise, ModTarget::ring);   // replaced by every load
        matrix.testAndClearChanged();
        load (c.xml);
        EXPECT_EQ (connections(), c.expected);
        // Every load sets the flag, even one that yields no cables.
        EXPECT_TRUE (matrix.testAndClearChanged());
    }
}

TEST_F (Matrix, BadEntriesFromOutsideAreDroppedOrNeutralised)
{
    struct Case
    {
        const char* attributes;
        bool kept;
        float intensity;   // when kept
    };
    // Indices outside range, including huge numbers that would wrap to valid ones, drop the entry.
    // An intensity whose depth is not finite is kept but reset to 0.5. A finite intensity outside
    // 0–1, such as 2 with amount 9, is kept as given.
    const Case cases[] = {
        { R"(source="-1" target="2")", false, 0 },
        { R"(source="22" target="2")", false, 0 },
        { R"(source="3" target="-1")", false, 0 },
        { R"(source="3" target="31")", false, 0 },
        { R"(source="3" target="2" amountsource="-1")", false, 0 },
        { R"(source="3" target="2" amountsource="22")", false, 0 },
        { R"(source="4294967299" target="2")", false, 0 },           // wraps to 3 as a 32-bit int
        { R"(source="3" target="4294967296")", false, 0 },           // wraps to 0
        { R"(source="3" target="2" amountsource="18446744073709551629")", false, 0 },   // wraps to 13
        { R"(source="-4294967293" target="2")", false, 0 },
        { R"(source="3" target="2" modIntensity="nan")", true, 0.5f },
        { R"(source="3" target="2" modIntensity="inf")", true, 0.5f },
        { R"(source="3" target="2" modIntensity="-inf")", true, 0.5f },
        { R"(source="3" target="2" modIntensity="1e300")", true, 0.5f },   // infinite as a float
        { R"(source="3" target="2" modIntensity="1e20")", true, 0.5f },    // infinite depth
        { R"(source="3" target="2" modIntensity="0.75")", true, 0.75f },
        { R"(source="21" target="30" amountsource="0" modIntensity="2")", true, 2.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        // The bad entry sits between two good ones, so the test sees that its neighbours survive
        // in order whether it is dropped or kept.
        load (std::string ("<matrix><connection source=\"1\" target=\"1\"/><connection ") + c.attributes
              + "/><connection source=\"2\" target=\"2\"/></matrix>");
        const auto list = connections();
        ASSERT_EQ (list.size(), c.kept ? 3u : 2u);
        EXPECT_EQ (list.front(), record (1, 1, 13, 0.5f));
        EXPECT_EQ (list.back(), record (2, 2, 13, 0.5f));
        if (c.kept)
        {
            EXPECT_EQ (list[1].intensity, c.intensity);
            EXPECT_EQ (list[1].amount, ModConnection::amountForIntensity (c.intensity));
        }

        // With every source at 1 (the constants included), each row entry must be finite,
        // including the depth-9 cable.
        for (auto& s : matrix.sourceValues)
            s = 1.0f;
        apply (0);
        for (float v : matrix.values[0])
            EXPECT_TRUE (std::isfinite (v));
    }
}

TEST_F (Matrix, ReadingStopsAtOneConnectionPerPair)
{
    juce::String xml ("<matrix>");
    // 700 entries cycle through all 682 pairs, source fastest. From i = 682 onwards the pairs
    // repeat, starting again with source 0 and target 0.
    for (int i = 0; i < 700; ++i)
        xml << "<connection source=\"" << (i % 22) << "\" target=\"" << ((i / 22) % 31) << "\" modIntensity=\"0.75\"/>";
    xml << "</matrix>";
    load (xml.toStdString());

    const auto list = connections();
    // The list stops at one cable per pair, so the 18 entries past 682 are not read.
    ASSERT_EQ (list.size(), (size_t) ModMatrix::maxConnections);
    EXPECT_EQ (ModMatrix::maxConnections, 22 * 31);
    // Entry i has source i % 22 and target i / 22. For example, entry 23 has source 1 and target
    // 1.
    for (int i = 0; i < ModMatrix::maxConnections; ++i)
        ASSERT_EQ (list[(size_t) i], record (i % 22, i / 22, 13, 0.75f)) << i;

    // The full matrix applies as any other: every target gets the sum of its 22 sources.
    for (int s = 0; s < ModMatrix::numSources; ++s)
        matrix.sourceValues[s] = 1.0f;
    apply (11);
    for (int t = 0; t < ModMatrix::numTargets; ++t)
        EXPECT_FLOAT_EQ (matrix.values[11][t], matrix.targetBase[t]->load() + 22 * 0.25f * matrix.targetRange[t]);
}

// --- threads -------------------------------------------------------------------------------------

// The editor adds, changes and removes cables and the host saves and loads the state while the
// audio thread applies the matrix for twelve voices. The audio side must always see a complete
// list (every value finite or the no-connection marker) and end on the newest one.
TEST_F (Matrix, EditsAndStateCallsRaceSafelyWithTheAudioThread)
{
    // The editor loop clears `editing`. The audio loop reports its progress in `samples` and sets
    // `sawBadValue` on the first entry that is neither the marker nor finite and under 1e5.
    std::atomic<bool> editing { true };
    std::atomic<long> samples { 0 };
    std::atomic<bool> sawBadValue { false };

    std::thread audio ([&] {
        float phase = 0.0f;
        // One "sample" renders all twelve voices, each with a sawtooth phase in [−1, 1] on every
        // non-constant source. The constants are left at their seeded values.
        auto renderOneSample = [&] {
            for (int v = 0; v < ModMatrix::numVoices; ++v)
            {
                phase += 0.01f;
                if (phase > 1.0f)
                    phase -= 2.0f;
                for (int s = 0; s < ModMatrix::numSources; ++s)
                    if (s != ModSource::plusOne && s != ModSource::plusTwo)
                        matrix.sourceValues[s] = phase;
                apply (v);
                for (float x : matrix.values[v])
                    if (x != none && ! (std::abs (x) < 1.0e5f))
                        sawBadValue = true;
            }
            samples.fetch_add (1, std::memory_order_relaxed);
        };
        // The audio loop keeps rendering after the edits end, until at least 20000 samples have
        // run, so the final list is taken up before the join.
        while (editing.load() || samples.load() < 20000)
            renderOneSample();
    });

    // The fixed seed makes the edit sequence the same on every run.
    std::mt19937 random (1234);
    // A stored state with three cables that the editor reloads at random, replacing the whole list
    // mid-render.
    auto state = juce::parseXML (R"(<VESKKEL><matrix>
        <connection source="3" target="2" amountsource="13" modIntensity="0.8"/>
        <connection source="0" target="24" amountsource="10" modIntensity="1"/>
        <connection source="4" target="15" amountsource="6" modIntensity="0.2"/>
        </matrix></VESKKEL>)");
    ASSERT_NE (state, nullptr);

    for (int i = 0; i < 3000; ++i)
    {
        // Random pairs across the full index ranges, so edits hit existing and missing pairs
        // alike. Intensities are multiples of 0.001 in [0, 1].
        const int s = (int) (random() % 22), t = (int) (random() % 31);
        switch (random() % 6)
        {
            case 0: matrix.addConnection (s, t); break;
            case 1: matrix.setConnectionIntensity (s, t, (float) (random() % 1001) / 1000.0f); break;
            case 2: matrix.setConnectionAmountSource (s, t, (int) (random() % 22)); break;
            case 3: matrix.removeConnection (s, t); break;
            case 4:
            {
                juce::XmlElement saved ("VESKKEL");
                matrix.writeXml (saved);
                break;
            }
            default: matrix.readXml (*state); break;
        }
        // Clears the flag after each edit.
        matrix.testAndClearChanged();
        if (i % 64 == 0)
            std::this_thread::yield();
    }
    // A known final cable lets the last check compare against a list that is certain to contain an
    // osc1Tune connection.
    matrix.addConnection (ModSource::lfo1, ModTarget::osc1Tune);
    matrix.setConnectionIntensity (ModSource::lfo1, ModTarget::osc1Tune, 1.0f);
    editing = false;
    audio.join();

    EXPECT_FALSE (sawBadValue.load());
    EXPECT_GE (samples.load(), 20000);

    // After the last edit the audio side works with the newest list.
    for (int s = 0; s < ModMatrix::numSources; ++s)
        matrix.sourceValues[s] = s == 13 ? 1.0f : (s == 19 ? 2.0f : 0.0f);
    matrix.sourceValues[ModSource::lfo1] = 0.5f;
    apply (4);
    float expected = params.osc1Tune.load();
    // The expected value is computed from whatever list the edits left. Only cables on osc1Tune
    // contribute, each as amount × 24 × source × amount source.
    for (const auto& c : connections())
        if (c.target == ModTarget::osc1Tune)
            expected += c.amount * 24.0f * matrix.sourceValues[c.source] * matrix.sourceValues[c.amountSource];
    EXPECT_FLOAT_EQ (matrix.values[4][ModTarget::osc1Tune], expected);
}

TEST_F (Matrix, AllTargetsAtOnceMatchOneByOneThroughEditsAndResets)
{
    // The voices read all their targets at once before the matrix step and refresh the connected
    // ones after it; both must give what the target-by-target read gives, whatever the edits
    // (added, removed and replaced connections) left in the rows.
    std::mt19937 random (17);
    std::uniform_int_distribution<int> pickSource (0, ModMatrix::numSources - 1);
    std::uniform_int_distribution<int> pickTarget (0, ModMatrix::numTargets - 1);
    std::uniform_real_distribution<float> pickValue (-1.0f, 1.0f);

    // ASSERT_EQ inside the lambda ends only the lambda, and the loop goes on to the next voice.
    const auto expectSame = [this] (int voice, const float* values, const char* when, int step)
    {
        for (int t = 0; t < ModMatrix::numTargets; ++t)
            ASSERT_EQ (values[t], matrix.getTargetValue (voice, t)) << when << ", step " << step << ", target " << t;
    };

    for (int step = 0; step < 200; ++step)
    {
        // Steps with remainder 0 and 2 add a cable, or re-set the intensity of an existing pair.
        // Remainder 3 removes a random listed cable. Remainder 4 reloads a one-cable state at
        // steps 4, 29, 54 and so on. All other steps make no edit.
        switch (step % 5)
        {
            case 0: case 2: connect (pickSource (random), pickTarget (random), 0.5f + 0.5f * pickValue (random)); break;
            case 3:
            {
                const auto existing = connections();
                if (! existing.empty())
                {
                    const auto& c = existing[(size_t) random() % existing.size()];
                    matrix.removeConnection (c.source, c.target);
                }
                break;
            }
            case 4:
                if (step % 25 == 4)
                    load ("<matrix><connection source=\"3\" target=\"15\" modIntensity=\"0.8\"/></matrix>");
                break;
            default: break;
        }

        // Every voice renders in every step, so every row holds modulated values.
        for (int voice = 0; voice < ModMatrix::numVoices; ++voice)
        {
            // Every source is randomised, and the constants are then put back, so amount sources
            // of +1 and +2 keep their fixed factors.
            for (auto& s : matrix.sourceValues)
                s = pickValue (random);
            matrix.sourceValues[ModSource::plusOne] = 1.0f;
            matrix.sourceValues[ModSource::plusTwo] = 2.0f;

            float values[ModMatrix::numTargets];
            // The batch read must agree with getTargetValue for every target before the row is
            // updated.
            matrix.getTargetValues (voice, values);
            expectSame (voice, values, "before the matrix step", step);

            // When the counter is unchanged across the apply, the list is the one the values were
            // last read with, so refreshing the connected targets is enough. When it moved, all
            // targets are read again.
            const uint32_t adoptions = matrix.adoptions;
            apply (voice);
            if (matrix.adoptions == adoptions)
                matrix.updateTargetValues (voice, values);
            else
                matrix.getTargetValues (voice, values);
            expectSame (voice, values, "after the matrix step", step);
        }
    }
}

/*
 * Checks the synth's parameter set against two tab-separated tables: parameters.tsv, with one row
 * per parameter in host order, and value_texts.tsv, with cases for the value-text functions.
 * loadParameterTable turns each seven-field row into an ExpectedParameter. The ParameterSet
 * fixture builds a TestProcessor with a ParamRegistry over it, so every test starts from freshly
 * made parameters at their defaults. textFunctions gives every text function named in the tables
 * the same shape, taking the registry and a plain value, so static functions and registry members
 * are called alike. The tests compare what the host gets from getText with the named function
 * applied to the plain value.
 */
#include <gtest/gtest.h>

#include "ParamRegistry.h"
#include "TestProcessor.h"
#include "TsvTable.h"

#include <cmath>
#include <map>
#include <set>

namespace
{
using TextFunction = std::function<juce::String (const ParamRegistry&, float)>;

// The value-text functions by the names the parameter table gives them.
const std::map<std::string, TextFunction>& textFunctions()
{
    // The map is built on the first call and returned by reference. A name the table gives that is
    // missing here fails the count check in MatchesTheTableInHostOrder, and makes at() throw in
    // the other tests. The five entries that use the registry call it on the instance, so their
    // text can depend on the registry's state.
    static const std::map<std::string, TextFunction> functions {
        { "defaultValueText", [] (const ParamRegistry&, float x) { return ParamRegistry::defaultValueText (x); } },
        { "volumeText", [] (const ParamRegistry&, float x) { return ParamRegistry::volumeText (x); } },
        { "bipolarText", [] (const ParamRegistry&, float x) { return ParamRegistry::bipolarText (x); } },
        { "tuneText", [] (const ParamRegistry&, float x) { return ParamRegistry::tuneText (x); } },
        { "voiceCountText", [] (const ParamRegistry&, float x) { return ParamRegistry::voiceCountText (x); } },
        { "cutoffText", [] (const ParamRegistry& r, float x) { return r.cutoffText (x); } },
        { "waveformText", [] (const ParamRegistry&, float x) { return ParamRegistry::waveformText (x); } },
        { "unisonVoicesText", [] (const ParamRegistry&, float x) { return ParamRegistry::unisonVoicesText (x); } },
        { "fmAmountText", [] (const ParamRegistry&, float x) { return ParamRegistry::fmAmountText (x); } },
        { "lfoDelayText", [] (const ParamRegistry&, float x) { return ParamRegistry::lfoDelayText (x); } },
        { "lfo1RateText", [] (const ParamRegistry& r, float x) { return r.lfo1RateText (x); } },
        { "lfo2RateText", [] (const ParamRegistry& r, float x) { return r.lfo2RateText (x); } },
        { "highPassText", [] (const ParamRegistry&, float x) { return ParamRegistry::highPassText (x); } },
        { "eqGainText", [] (const ParamRegistry&, float x) { return ParamRegistry::eqGainText (x); } },
        { "eqFreqText", [] (const ParamRegistry&, float x) { return ParamRegistry::eqFreqText (x); } },
        { "eqQText", [] (const ParamRegistry&, float x) { return ParamRegistry::eqQText (x); } },
        { "reverbDelayText", [] (const ParamRegistry&, float x) { return ParamRegistry::reverbDelayText (x); } },
        { "delayTimeText", [] (const ParamRegistry& r, float x) { return r.delayTimeText (x); } },
        { "arpTempoText", [] (const ParamRegistry& r, float x) { return r.arpTempoText (x); } },
        { "shuffleText", [] (const ParamRegistry&, float x) { return ParamRegistry::shuffleText (x); } },
        { "seqStepsText", [] (const ParamRegistry&, float x) { return ParamRegistry::seqStepsText (x); } },
    };
    return functions;
}

// One row of parameters.tsv, with fields in file order: index, id, name, range end, plain default,
// text-function name and meta flag. line is kept only for failure messages.
struct ExpectedParameter
{
    int line;
    int index;
    juce::String id, name;
    // end is the top of the plain range, and defaultValue is plain, so the expected normalised
    // default is defaultValue / end; for example, end 8 and default 4 give 0.5.
    float end, defaultValue;
    std::string textFunction;
    bool meta;
};

std::vector<ExpectedParameter> loadParameterTable()
{
    std::vector<ExpectedParameter> expected;
    // The table is read from disk again for each test, because gtest makes a new fixture for every
    // test.
    for (const auto& row : TsvTable::load ("parameters.tsv").rows)
    {
        const auto& f = row.fields;
        // A row with the wrong field count is reported as a non-fatal failure and skipped, so the
        // 158-row assertions later also fail.
        if (f.size() != 7)
        {
            ADD_FAILURE() << "parameters.tsv line " << row.line << ": expected 7 fields";
            continue;
        }
        // std::stoi throws on a non-numeric index; meta is true only for the exact text "1".
        expected.push_back ({ row.line, std::stoi (f[0]), juce::String (f[1]), juce::String (f[2]), parseFloatField (f[3]),
                              parseFloatField (f[4]), f[5], f[6] == "1" });
    }
    return expected;
}

class ParameterSet : public ::testing::Test
{
protected:
    // Puts every parameter back at its default through the host path and turns compatibility mode
    // off, so each value_texts case starts from the same state whatever earlier rows set.
    void resetAll()
    {
        for (auto* p : registry.getParametersInOrder())
            p->setValueNotifyingHost (p->getDefaultValue());
        registry.legacyMode = false;
    }

    void setNormalised (const juce::String& id, float v)
    {
        auto* p = registry.getParameter (id);
        // A missing id fails the test, but it returns only from this helper; the caller goes on
        // without that value set.
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (v);
    }

    // Members are built in declaration order: the JUCE initialiser first, then the processor, then
    // the registry built over it, then the table.
    juce::ScopedJuceInitialiser_GUI juce;
    TestProcessor processor;
    ParamRegistry registry { processor };
    const std::vector<ExpectedParameter> table = loadParameterTable();
};
} // namespace

// Every parameter as the host sees it, in host order, against the parameter table.
TEST_F (ParameterSet, MatchesTheTableInHostOrder)
{
    const auto& hostParameters = processor.getParameters();
    const auto& ordered = registry.getParametersInOrder();
    // All three counts must agree before the loop, because it indexes hostParameters and ordered
    // by table position.
    ASSERT_EQ (table.size(), 158u);
    ASSERT_EQ (hostParameters.size(), 158);
    ASSERT_EQ (ordered.size(), 158);

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& e = table[i];
        SCOPED_TRACE ("parameters.tsv line " + std::to_string (e.line) + ", " + e.id.toStdString());
        // The index column must equal the row's position, so a row moved without renumbering fails
        // here.
        ASSERT_EQ (e.index, (int) i);

        // A host parameter that is not a RangedAudioParameter ends the test at the next assertion.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (hostParameters[(int) i]);
        ASSERT_NE (p, nullptr);
        // The same object must be reachable through the host list, the registry order and the id
        // lookup, and it must report its own index.
        EXPECT_EQ (ordered[(int) i], p);
        EXPECT_EQ (registry.getParameter (e.id), p);
        EXPECT_EQ (p->getParameterIndex(), (int) i);

        EXPECT_EQ (p->getParameterID(), e.id);
        EXPECT_EQ (p->getName (1000), e.name);
        EXPECT_TRUE (p->getLabel().isEmpty());

        // Every range is linear and continuous from 0 to end, so normalised equals plain / end
        // with no snapping, even for choice-like parameters.
        const auto& range = p->getNormalisableRange();
        EXPECT_EQ (range.start, 0.0f);
        EXPECT_EQ (range.end, e.end);
        EXPECT_EQ (range.interval, 0.0f);
        EXPECT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);

        EXPECT_FLOAT_EQ (p->getDefaultValue(), e.defaultValue / e.end);
        EXPECT_FLOAT_EQ (p->getValue(), e.defaultValue / e.end);
        EXPECT_EQ (p->isMetaParameter(), e.meta);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isDiscrete());
        EXPECT_FALSE (p->isBoolean());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        // This only checks that the named function exists; EachParameterUsesItsTextFunction checks
        // the text it produces.
        EXPECT_EQ (textFunctions().count (e.textFunction), 1u) << e.textFunction;
    }
}

// Each parameter shows the text of the function the table names for it, with the other
// parameters and the compatibility mode in both of their states.
TEST_F (ParameterSet, EachParameterUsesItsTextFunction)
{
    ASSERT_EQ (table.size(), 158u);

    // The three sync switches, the arp/sequencer tempo sync and compatibility mode are set
    // together: all off in the first pass and all on in the second.
    for (bool switchesOn : { false, true })
    {
        for (const auto* id : { "lfo1Sync", "lfo2Sync", "delaySync" })
            setNormalised (id, switchesOn ? 1.0f : 0.0f);
        setNormalised ("arpSeqTempoSync", switchesOn ? 1.0f : 0.0f);
        registry.legacyMode = switchesOn;

        for (const auto& e : table)
        {
            auto* p = registry.getParameter (e.id);
            ASSERT_NE (p, nullptr) << e.id;
            const auto& function = textFunctions().at (e.textFunction);

            // Tests 41 evenly spaced normalised points, from 0 to 1 in steps of 0.025. Each is
            // converted to plain through the parameter's own range; with end 8, the point 0.5
            // gives 4, and getText must equal the named function at 4.
            for (int k = 0; k <= 40; ++k)
            {
                const float v = (float) k / 40.0f;
                const float x = p->convertFrom0to1 (v);
                ASSERT_EQ (p->getText (v, 0), function (registry, x)) << e.id << " at " << v << ", switches " << switchesOn;
            }
        }
    }
}

TEST_F (ParameterSet, LookupIsByExactId)
{
    // Lookup is case- and whitespace-sensitive, and the empty id finds nothing.
    EXPECT_EQ (registry.getParameter ("Volume"), nullptr);
    EXPECT_EQ (registry.getParameter ("VOLUME"), nullptr);
    EXPECT_EQ (registry.getParameter (""), nullptr);
    EXPECT_EQ (registry.getParameter ("volume "), nullptr);
    EXPECT_EQ (registry.getParameter ("volume"), processor.getParameters()[0]);
    // Index 157 is the last of the 158 parameters.
    EXPECT_EQ (registry.getParameter (ParamIds::arpSeqTempoSyncSpecial), processor.getParameters()[157]);

    // getParameterValue returns the normalised value, and it returns 0 for an unknown id rather
    // than failing.
    EXPECT_FLOAT_EQ (registry.getParameterValue ("volume"), 0.5f);
    EXPECT_EQ (registry.getParameterValue ("no such parameter"), 0.0f);

    // The value tree state answers for the same objects.
    EXPECT_EQ (registry.getValueTreeState().getParameter ("filter1Cutoff"), registry.getParameter ("filter1Cutoff"));
    EXPECT_EQ (registry.getValueTreeState().state.getType().toString(), "My Value Tree");
}

// Normalised values are plain / end: choice parameters start at 0 and reach their plain
// values linearly, without snapping.
TEST_F (ParameterSet, ChoiceParametersMapLinearly)
{
    // Counts the parameters whose range ends above 1; there must be exactly 11, and each starts at
    // normalised 0.
    int wideRanges = 0;
    for (auto* p : registry.getParametersInOrder())
    {
        if (p->getNormalisableRange().end <= 1.0f)
            continue;
        ++wideRanges;
        EXPECT_EQ (p->getDefaultValue(), 0.0f) << p->getParameterID();
        EXPECT_EQ (p->getValue(), 0.0f) << p->getParameterID();
    }
    EXPECT_EQ (wideRanges, 11);

    auto& state = registry.getValueTreeState();
    setNormalised ("filter1Mode", 0.5f);
    // For filter1Mode, normalised 0.5 gives a raw value of 4.0, so its end is 8. getParameterValue
    // still returns 0.5, and getText shows the plain value with two decimals.
    EXPECT_EQ (state.getRawParameterValue ("filter1Mode")->load(), 4.0f);
    EXPECT_EQ (registry.getParameterValue ("filter1Mode"), 0.5f);
    EXPECT_EQ (registry.getParameter ("filter1Mode")->getText (0.5f, 0), "4.00");

    setNormalised ("freeEnvelopeTime", 0.3f);
    // A normalised 0.3 gives a raw 2.1, so the end of freeEnvelopeTime is 7.
    EXPECT_FLOAT_EQ (state.getRawParameterValue ("freeEnvelopeTime")->load(), 2.1f);

    // These defaults are not 0, so none of these parameters is among the 11 wide ranges that start
    // at 0.
    for (const auto* id : { "numberOfVoices", "osc1Waveform", "subOscWaveform", "lfo1Rate", "lfo2Rate" })
        EXPECT_EQ (registry.getParameterValue (id), 0.2f) << id;
    EXPECT_EQ (registry.getParameterValue ("reverbSize"), 0.8f);
}

TEST_F (ParameterSet, NamesAndIdsAreDistinct)
{
    // std::set::insert returns false in .second for a repeat, so the second parameter with a given
    // name or id fails and is printed.
    std::set<juce::String> names, ids;
    for (auto* p : registry.getParametersInOrder())
    {
        EXPECT_TRUE (names.insert (p->getName (1000)).second) << p->getName (1000);
        EXPECT_TRUE (ids.insert (p->getParameterID()).second) << p->getParameterID();
    }
    EXPECT_EQ (names.size(), 158u);
    // Checks the full names at two fixed host indices.
    EXPECT_EQ (processor.getParameters()[54]->getName (100), "Osc2 Triggered");
    EXPECT_EQ (processor.getParameters()[135]->getName (100), "FX Delay 2x Right");
}

// The value texts of value_texts.tsv: called directly (also outside the range), and through
// the host's text call where the value lies inside the range.
TEST_F (ParameterSet, ValueTexts)
{
    // Gives each case its parameter's range end and text function.
    std::map<juce::String, ExpectedParameter> byId;
    for (const auto& e : table)
        byId.emplace (e.id, e);

    const auto cases = TsvTable::load ("value_texts.tsv");
    // Requiring more than 80 rows makes a missing or truncated file fail instead of passing with
    // no cases.
    ASSERT_GT (cases.rows.size(), 80u) << cases.path;

    for (const auto& row : cases.rows)
    {
        SCOPED_TRACE ("value_texts.tsv line " + std::to_string (row.line));
        const auto& f = row.fields;
        ASSERT_EQ (f.size(), 5u);

        const juce::String id (f[0]);
        ASSERT_EQ (byId.count (id), 1u) << id;
        const auto& parameter = byId.at (id);

        resetAll();
        // Column 2 is "-" or a comma-separated list of id=normalised-value settings for other
        // parameters, applied after the reset.
        if (f[1] != "-")
        {
            for (const auto& other : juce::StringArray::fromTokens (juce::String (f[1]), ",", {}))
                setNormalised (other.upToFirstOccurrenceOf ("=", false, false), other.fromFirstOccurrenceOf ("=", false, false).getFloatValue());
        }
        // Column 3 sets compatibility mode, column 4 holds the plain value and column 5 the
        // expected text, where "<empty>" stands for an empty string.
        registry.legacyMode = f[2] == "1";

        const float x = parseFloatField (f[3]);
        const juce::String expected = f[4] == "<empty>" ? juce::String() : juce::String (f[4]);

        EXPECT_EQ (textFunctions().at (parameter.textFunction) (registry, x), expected) << id << " at " << f[3];

        // Only plain values inside 0..end go through the host path, converted to normalised first;
        // a value outside the range has no matching normalised point.
        if (x >= 0.0f && x <= parameter.end)
        {
            auto* p = registry.getParameter (id);
            EXPECT_EQ (p->getText (p->convertTo0to1 (x), 0), expected) << id << " via the host at " << f[3];
        }
    }
}

// Values no parameter can hold, as a glitch of automation or a damaged project hands them to the
// instance: not a number, the infinities and numbers beyond 0..1, offered to every one of the
// 158 parameters through the parameter object (the path every format, the editor and MIDI learn
// take). An instance that was offered them must play exactly as one that was given what the
// parameter makes of them (the previous value for a value that is not a number, the nearer end
// of the range for the others), must never put out anything but bounded finite samples, must
// save a state with numbers in it, and once the parameter is back where it started must sound as
// a fresh instance does.

#include <gtest/gtest.h>

#include "RenderHarness.h"
#include "PageTestSupport.h"
#include "ScopedTempHome.h"
#include "ChorusEngine.h"
#include "DelayEngine.h"
#include "EqEngine.h"
#include "ParamListener.h"
#include "ReverbEngine.h"
#include "SynthEngine.h"
#include "VeskAudioProcessor.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace
{
constexpr int numParameters = 158;
constexpr int noteSamples = 4096;
constexpr int releaseSamples = 2048;
constexpr int settleSamples = 11025;
// The ceiling of everything the instance puts out while it is being offered these values.
const double ceiling = std::pow (10.0, 24.0 / 20.0);

struct Offer
{
    const char* name;
    float value;
    // What the parameter holds afterwards, given what it held before.
    float held (float before) const { return std::isnan (value) ? before : (value < 0.5f ? 0.0f : 1.0f); }
};

const Offer offers[] = {
    { "NaN", std::numeric_limits<float>::quiet_NaN() },
    { "+Inf", std::numeric_limits<float>::infinity() },
    { "-Inf", -std::numeric_limits<float>::infinity() },
    { "-1", -1.0f },
    { "2", 2.0f },
    { "1e30", 1.0e30f },
};

// The text of a saved parameter value: a finite number.
bool isFiniteNumberText (const juce::String& text)
{
    const auto t = text.toLowerCase();
    return text.isNotEmpty() && ! t.contains ("nan") && ! t.contains ("inf") && std::isfinite (text.getDoubleValue());
}

bool sameSamples (const render::Stereo& a, const render::Stereo& b)
{
    return a.left == b.left && a.right == b.right;
}

// One note of middle C and its release.
render::Stereo playNote (render::RenderHarness& h)
{
    const auto start = h.getSamplePosition();
    h.noteOn (start, 60, 100);
    h.noteOff (start + noteSamples, 60);
    return h.render (noteSamples + releaseSamples);
}

// Oscillators that start each note from their phase, so that two instances with different
// histories play a note alike.
void triggerOscillators (render::RenderHarness& h)
{
    for (const char* id : { "osc1IsTriggered", "osc2IsTriggered", "subOscIsTriggered" })
        h.setParameter (id, 1.0f);
}

// The reverb's combs sway on sequences drawn from the C library's generator when the instance is
// built: two instances built after the same seed play alike sample for sample.
std::unique_ptr<render::RenderHarness> makeInstance()
{
    std::srand (1);
    return std::make_unique<render::RenderHarness>();
}

class HostileValues : public ::testing::TestWithParam<int>
{
protected:
    static void SetUpTestSuite()
    {
        home = std::make_unique<ScopedTempHome>();
        auto fresh = makeInstance();
        // The smoothed levels start from silence: the reference note comes once they have settled.
        triggerOscillators (*fresh);
        fresh->render (settleSamples);
        freshNote = std::make_unique<render::Stereo> (playNote (*fresh));
    }

    static void TearDownTestSuite()
    {
        freshNote.reset();
        home.reset();
    }

    static std::unique_ptr<ScopedTempHome> home;
    static std::unique_ptr<render::Stereo> freshNote;
};

std::unique_ptr<ScopedTempHome> HostileValues::home;
std::unique_ptr<render::Stereo> HostileValues::freshNote;

TEST_P (HostileValues, AreHeldAsTheNearestUsableValueAndLeaveTheInstanceSounding)
{
    const int index = GetParam();
    auto offered = makeInstance();
    auto given = makeInstance();
    auto* parameter = offered->processor().getParameters()[index];
    auto* twin = given->processor().getParameters()[index];
    ASSERT_NE (parameter, nullptr);
    const auto id = dynamic_cast<juce::AudioProcessorParameterWithID&> (*parameter).getParameterID();
    SCOPED_TRACE (id);

    // A fresh instance starts with the Default preset, which may hold another value than the
    // parameter's default.
    const float startValue = parameter->getValue();

    for (const auto& offer : offers)
    {
        SCOPED_TRACE (offer.name);
        const float before = parameter->getValue();
        parameter->setValueNotifyingHost (offer.value);
        twin->setValueNotifyingHost (offer.held (before));
        EXPECT_EQ (parameter->getValue(), twin->getValue());
        EXPECT_TRUE (std::isfinite (parameter->getValue()));

        if (std::isnan (offer.value))
        {
            juce::MemoryBlock state;
            offered->processor().getStateInformation (state);
            const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
            ASSERT_NE (xml, nullptr);
            for (auto* p : offered->processor().getParameters())
            {
                const auto saved = dynamic_cast<juce::AudioProcessorParameterWithID&> (*p).getParameterID();
                EXPECT_TRUE (isFiniteNumberText (xml->getStringAttribute (saved))) << saved << "=" << xml->getStringAttribute (saved);
            }
        }

        const auto heard = playNote (*offered);
        const auto expected = playNote (*given);
        EXPECT_TRUE (render::isClean (heard));
        EXPECT_LE (render::peak (heard), ceiling);
        EXPECT_TRUE (sameSamples (heard, expected)) << "peak " << render::peak (heard) << ", expected " << render::peak (expected);

        parameter->setValueNotifyingHost (parameter->getDefaultValue());
        twin->setValueNotifyingHost (twin->getDefaultValue());
    }

    // Back at the value it started with, the parameter leaves nothing behind: after the last
    // release has died away, a note sounds as it does from a fresh instance. LFO and noise
    // generators have moved on, so the comparison is of level and pitch, not of samples.
    parameter->setValueNotifyingHost (startValue);
    triggerOscillators (*offered);
    offered->render (settleSamples);
    const auto again = playNote (*offered);
    ASSERT_TRUE (render::isClean (again));
    EXPECT_NEAR (measure::toDb (render::rms (again)), measure::toDb (render::rms (*freshNote)), 0.5);
    const double freshPitch = render::estimatePitch (freshNote->left, 44100.0, 0, noteSamples);
    ASSERT_GT (freshPitch, 0.0);
    EXPECT_NEAR (render::estimatePitch (again.left, 44100.0, 0, noteSamples), freshPitch, freshPitch * 0.01);
}

INSTANTIATE_TEST_SUITE_P (EveryParameter, HostileValues, ::testing::Range (0, numParameters));
} // namespace

namespace
{
// A value that is not a number that reached the engines by some other way than the parameter
// object, as one did before the parameters refused it: handed to every engine-side listener
// that keeps a per-sample state for the parameter (the voices' snapshot and the effects; the
// engine's and the player's listeners only switch modes). While it holds, the smoothers,
// envelopes, filters and lines it reaches lose their values; once the value is finite again,
// the instance must sound again, as a fresh one does.
struct LostState
{
    const char* id;
    bool effects;   // with chorus, EQ, delay and reverb all on
};

void PrintTo (const LostState& c, std::ostream* os) { *os << c.id << (c.effects ? " with effects" : ""); }

class LostStates : public ::testing::TestWithParam<LostState>
{
protected:
    static void setEffects (render::RenderHarness& h, bool on)
    {
        for (const char* id : { "eqOn", "chorusOne", "chorusTwo", "delayOn", "reverbOn" })
            h.setParameter (id, on ? 1.0f : 0.0f);
    }

    static void handToEngines (render::RenderHarness& h, const juce::String& id, float plainValue)
    {
        auto& p = h.vesk();
        juce::AudioProcessorValueTreeState::Listener* listeners[] = { &p.getSynthEngine().getParamListener(),
                                                                     &p.getEqEngine(), &p.getChorusEngine(),
                                                                     &p.getDelayEngine(), &p.getReverbEngine() };
        for (auto* l : listeners)
            l->parameterChanged (id, plainValue);
    }

    ScopedTempHome home;
};

TEST_P (LostStates, ComeBackOnceTheValueIsFiniteAgain)
{
    const auto c = GetParam();
    auto fresh = makeInstance();
    auto lost = makeInstance();
    for (auto* h : { fresh.get(), lost.get() })
    {
        triggerOscillators (*h);
        setEffects (*h, c.effects);
        h->render (settleSamples);
    }

    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (lost->findParameter (c.id));
    ASSERT_NE (parameter, nullptr);

    // A note that starts, holds and ends while the value is lost, so that it reaches every
    // stage of the envelopes and the effects' lines.
    handToEngines (*lost, c.id, std::numeric_limits<float>::quiet_NaN());
    playNote (*lost);
    handToEngines (*lost, c.id, parameter->convertFrom0to1 (parameter->getValue()));
    lost->render (settleSamples);
    // What the delay wrote meanwhile comes round again after up to two seconds.
    if (c.effects)
        lost->render (8 * settleSamples);

    const auto again = playNote (*lost);
    const auto expected = playNote (*fresh);
    ASSERT_TRUE (render::isClean (again));
    // With the effects on, the reverb's tail of the note played meanwhile still adds to the level.
    EXPECT_NEAR (measure::toDb (render::rms (again)), measure::toDb (render::rms (expected)), c.effects ? 6.0 : 0.5);
    const double pitch = render::estimatePitch (expected.left, 44100.0, 0, noteSamples);
    if (! c.effects)
    {
        ASSERT_GT (pitch, 0.0);
        EXPECT_NEAR (render::estimatePitch (again.left, 44100.0, 0, noteSamples), pitch, pitch * 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P (
    SmoothersEnvelopesFiltersAndLines, LostStates,
    ::testing::Values (LostState { "volume", false }, LostState { "osc1Volume", false }, LostState { "subOscVolume", false },
                       LostState { "filter1Cutoff", false }, LostState { "filter2Cutoff", false }, LostState { "filterLink", false },
                       LostState { "filterDrive", false }, LostState { "velocityMode", false }, LostState { "highPass", false },
                       LostState { "ampAttack", false }, LostState { "ampDecay", false }, LostState { "ampSustain", false },
                       LostState { "ampRelease", false }, LostState { "chorusDryWet", true }, LostState { "delayFeedback", true },
                       LostState { "delayLowCut", true }, LostState { "delayHighCut", true }),
    [] (const auto& info) { return std::string (info.param.id); });
} // namespace

namespace
{
// The host hands its value on to every listener of the parameter, the editor's attachments
// among them: a value the parameter refused must not show on its control either.
TEST (HostileValuesInTheEditor, LeaveEveryControlShowingWhatItsParameterHolds)
{
    ScopedTempHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<juce::AudioProcessor> instance (createPluginFilter());
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    std::vector<juce::Component*> controls;
    for (auto* c : PageTest::findAll<juce::Component> (*editor))
        if (dynamic_cast<juce::Slider*> (c) != nullptr || dynamic_cast<juce::Button*> (c) != nullptr
            || dynamic_cast<juce::ComboBox*> (c) != nullptr)
            controls.push_back (c);
    ASSERT_FALSE (controls.empty());

    for (auto* parameter : instance->getParameters())
    {
        SCOPED_TRACE (dynamic_cast<juce::AudioProcessorParameterWithID&> (*parameter).getParameterID());
        std::vector<double> before;
        for (auto* c : controls)
            before.push_back (PageTest::shownValue (*c));

        parameter->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());

        for (std::size_t i = 0; i < controls.size(); ++i)
        {
            // A control that went wrong for an earlier parameter is not counted again.
            const double now = PageTest::shownValue (*controls[i]);
            EXPECT_TRUE (now == before[i] || (std::isnan (now) && std::isnan (before[i])))
                << controls[i]->getName() << " shows " << now << " instead of " << before[i];
        }
    }
    editor.reset();
}
} // namespace

// The whole instrument played through its processor as a host plays it, judged by what comes out:
// pitch, how notes end (note off, velocity 0, any channel, all notes off, the sustain pedal),
// the performance controllers and MIDI learn heard through the modulation matrix, events at the
// edges of a block, polyphony and player switches under held keys, the effects chain with its
// order in the compatibility mode, every common host rate, the guard against a NaN from the
// engine, and a render loop that allocates nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "DelayEngine.h"
#include "HeapCounter.h"
#include "ModMatrix.h"
#include "ModSource.h"
#include "ModTarget.h"
#include "ParamIds.h"
#include "ParamListener.h"
#include "ParamRegistry.h"
#include "RenderHarness.h"
#include "ReverbEngine.h"
#include "SampleClamp.h"
#include "TempHomeEnvironment.h"
#include "SynthEngine.h"
#include "TestProcessor.h"
#include "VeskAudioProcessor.h"
#include "Voice.h"
#include "VoiceManager.h"

namespace
{
using render::PlayConfig;
using render::RenderHarness;
using render::Stereo;

[[maybe_unused]] auto* const tempHome = ::testing::AddGlobalTestEnvironment (new TempHomeEnvironment);

//==============================================================================
// An instance right after creation opens its filters from a cutoff of 0 over about 0.1 s (the
// smoothers start from 0), which sweeps the phase of everything played then. Every measurement
// starts after this much silence.
constexpr double settleSeconds = 0.25;

// Levels: a held sine note of the default preset has an RMS near 0.17. "Silent" is 100 dB below.
constexpr double soundingRms = 0.02;
constexpr double silentPeak = 1.0e-5;

constexpr double centsTolerance = 3.0;

std::int64_t samplesAt (double seconds, double rate) { return (std::int64_t) std::llround (seconds * rate); }

/** osc1 alone, as a sine (or saw), filters open, nothing modulated: a clean pitch to measure. */
void plainTone (RenderHarness& host, bool saw = false)
{
    host.setParameter (ParamIds::osc1Waveform, saw ? 0.25f : 1.0f);
    host.setParameter (ParamIds::subOscWaveform, 0.0f);
    host.setParameter (ParamIds::osc2Waveform, 0.0f);
}

/** A harness with the plain tone, past the instance's start-up sweep. */
std::unique_ptr<RenderHarness> settledHost (const PlayConfig& config = {}, bool saw = false)
{
    auto host = std::make_unique<RenderHarness> (config);
    plainTone (*host, saw);
    host->renderSeconds (settleSeconds);
    return host;
}

Stereo slice (const Stereo& x, std::int64_t start, std::int64_t count)
{
    Stereo out;
    const auto from = (std::size_t) std::clamp<std::int64_t> (start, 0, (std::int64_t) x.size());
    const auto to = (std::size_t) std::clamp<std::int64_t> (start + count, 0, (std::int64_t) x.size());
    out.left.assign (x.left.begin() + (std::ptrdiff_t) from, x.left.begin() + (std::ptrdiff_t) to);
    out.right.assign (x.right.begin() + (std::ptrdiff_t) from, x.right.begin() + (std::ptrdiff_t) to);
    return out;
}

/** Deviation in cents of the pitch of x from the expected frequency (-inf when no pitch). */
double centsFrom (const std::vector<float>& x, double expectedHz, double sampleRate)
{
    const double f = render::estimatePitch (x, sampleRate, 0, 0, expectedHz * 0.7, expectedHz * 1.4);
    return f > 0.0 ? 1200.0 * std::log2 (f / expectedHz) : -std::numeric_limits<double>::infinity();
}

/** A matrix cable from source to "MasterTune" that moves the pitch by `semitones` at a source
    value of 1: the depth is f |f| with f = 2 (intensity - 0.5), scaled by the target's range of
    24 semitones. */
void cableToMasterTune (VeskAudioProcessor& p, int source, double semitones)
{
    const double f = std::sqrt (semitones / 24.0);
    auto& matrix = p.getSynthEngine().getVoiceManager().getMatrix();
    matrix.addConnection (source, ModTarget::masterTune);
    matrix.setConnectionIntensity (source, ModTarget::masterTune, (float) (0.5 + f / 2.0));
}

//==============================================================================
TEST (Pitch, EveryNotePlaysAtItsEqualTemperedPitch)
{
    for (const bool saw : { false, true })
    {
        for (const int note : { 36, 48, 60, 72, 84, 96 })
        {
            SCOPED_TRACE (std::string (saw ? "saw " : "sine ") + std::to_string (note));
            auto host = settledHost ({}, saw);
            host->noteOn (host->getSamplePosition(), note, 100);
            host->render (2048);   // past the attack
            const auto out = host->render (8192);

            EXPECT_TRUE (render::isClean (out));
            EXPECT_GT (render::rms (out), soundingRms);
            EXPECT_NEAR (centsFrom (out.left, render::noteToFrequency (note), 44100.0), 0.0, centsTolerance);
            EXPECT_NEAR (centsFrom (out.right, render::noteToFrequency (note), 44100.0), 0.0, centsTolerance);
        }
    }
}

TEST (Chord, ItsSpectralPeaksLieAtTheThreeFundamentals)
{
    auto host = settledHost();
    const int notes[] = { 60, 64, 67 };
    for (const int note : notes)
        host->noteOn (host->getSamplePosition(), note, 100);
    host->render (2048);
    const auto out = host->render (16384);
    ASSERT_TRUE (render::isClean (out));

    std::vector<double> levels;
    for (const int note : notes)
    {
        SCOPED_TRACE ("note " + std::to_string (note));
        const double f = render::noteToFrequency (note);
        // A search band of a semitone either side never reaches a neighbouring chord note.
        const double peak = measure::peakFrequency (out.left, 44100.0, f * 0.944, f * 1.059, measure::Window::blackmanHarris4);
        EXPECT_NEAR (1200.0 * std::log2 (peak / f), 0.0, centsTolerance);
        levels.push_back (std::abs (measure::toneAt (out.left, f, 44100.0, measure::Window::blackmanHarris4)));
    }

    // Three voices of equal loudness, and nothing between them.
    for (const double level : levels)
        EXPECT_NEAR (measure::toDb (level / levels[0]), 0.0, 1.0);
    for (const double between : { 290.0, 360.0 })
        EXPECT_LT (std::abs (measure::toneAt (out.left, between, 44100.0, measure::Window::blackmanHarris4)), levels[0] * 1.0e-3)
            << between << " Hz";
}

//==============================================================================
// How long notes last. Each case is a script of MIDI events and checks at times in seconds from
// the first event; a check either hears the note still sounding (RMS over 20 ms) or hears silence
// (peak over 50 ms). The amplitude release is about a quarter of a second, so a note that is
// still sounding 5 ms after its end was released, not cut, and one that is silent 0.6 s later
// has ended.
struct Timed
{
    double at;
    juce::MidiMessage message;
};

struct Heard
{
    double at;
    bool sounding;
    std::function<void (VeskAudioProcessor&)> state = nullptr;   // inspected at that moment
};

struct LifetimeCase
{
    const char* name;
    std::vector<std::pair<juce::String, float>> parameters;
    std::vector<Timed> events;
    std::vector<Heard> checks;
};

juce::MidiMessage on (int note, int velocity = 100, int channel = 1) { return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity); }
juce::MidiMessage off (int note, int channel = 1) { return juce::MidiMessage::noteOff (channel, note); }
juce::MidiMessage cc (int number, int value, int channel = 1) { return juce::MidiMessage::controllerEvent (channel, number, value); }

void playScript (const LifetimeCase& c)
{
    auto host = settledHost();
    host->setParameter (ParamIds::ampRelease, 0.2f);
    for (const auto& [id, value] : c.parameters)
        ASSERT_TRUE (host->setParameter (id, value)) << id;

    const auto start = host->getSamplePosition();
    for (const auto& e : c.events)
        host->addMidi (start + samplesAt (e.at, 44100.0), e.message);

    Stereo out;
    for (const auto& check : c.checks)
    {
        const auto to = start + samplesAt (check.at, 44100.0);
        out.append (host->render ((int) (to - host->getSamplePosition())));
        if (check.state)
            check.state (host->vesk());
    }
    out.append (host->renderSeconds (0.05));
    ASSERT_TRUE (render::isClean (out));

    for (const auto& check : c.checks)
    {
        SCOPED_TRACE ("at " + std::to_string (check.at) + " s");
        const auto at = samplesAt (check.at, 44100.0);
        if (check.sounding)
            EXPECT_GT (render::rms (slice (out, at, samplesAt (0.02, 44100.0))), soundingRms);
        else
            EXPECT_LT (render::peak (slice (out, at, samplesAt (0.05, 44100.0))), silentPeak);
    }
}

const auto pedalHolds = [] (int count, bool down)
{
    return [count, down] (VeskAudioProcessor& p)
    {
        EXPECT_EQ (p.getSynthEngine().getNumSustainedNotes(), count);
        EXPECT_EQ (p.getSynthEngine().isSustainPedalDown(), down);
    };
};

const LifetimeCase lifetimeCases[] = {
    { "held", {}, { { 0.0, on (60) } }, { { 0.5, true }, { 1.0, true } } },
    { "noteOff", {}, { { 0.0, on (60) }, { 0.2, off (60) } }, { { 0.15, true }, { 0.205, true }, { 0.8, false } } },
    { "velocityZero", {}, { { 0.0, on (60) }, { 0.2, on (60, 0) } }, { { 0.205, true }, { 0.8, false } } },
    { "channel16", {}, { { 0.0, on (60, 100, 16) }, { 0.2, off (60, 16) } }, { { 0.15, true }, { 0.8, false } } },
    { "onChannel16OffChannel1", {}, { { 0.0, on (60, 100, 16) }, { 0.2, off (60, 1) } }, { { 0.15, true }, { 0.8, false } } },
    { "chordOffOneByOne", {}, { { 0.0, on (60) }, { 0.0, on (64) }, { 0.0, on (67) }, { 0.2, off (64) }, { 0.3, off (60) }, { 0.4, off (67) } },
      { { 0.35, true }, { 1.0, false } } },
    { "allNotesOff", {}, { { 0.0, on (60) }, { 0.0, on (64) }, { 0.2, cc (123, 0) } }, { { 0.15, true }, { 0.205, true }, { 0.8, false } } },
    { "allNotesOffChannel16", {}, { { 0.0, on (60) }, { 0.2, cc (123, 0, 16) } }, { { 0.8, false } } },
    { "allNotesOffMono", { { ParamIds::numberOfVoices, 0.0f } }, { { 0.0, on (60) }, { 0.1, on (64) }, { 0.2, cc (123, 0) } },
      { { 0.15, true }, { 0.8, false } } },
    { "pedalHoldsAReleasedKey", {},
      { { 0.0, cc (64, 127) }, { 0.0, on (60) }, { 0.1, off (60) }, { 0.6, cc (64, 0) } },
      { { 0.5, true, pedalHolds (1, true) }, { 0.605, true }, { 1.3, false, pedalHolds (0, false) } } },
    { "pedalOnChannel16", {},
      { { 0.0, cc (64, 64, 16) }, { 0.0, on (60) }, { 0.1, off (60) }, { 0.6, cc (64, 63, 16) } },
      { { 0.5, true }, { 1.3, false } } },
    { "pedalBelow64IsUp", {}, { { 0.0, cc (64, 63) }, { 0.0, on (60) }, { 0.1, off (60) } }, { { 0.7, false, pedalHolds (0, false) } } },
    { "keyReleasedTwiceUnderThePedal", {},
      { { 0.0, cc (64, 127) }, { 0.0, on (60) }, { 0.1, off (60) }, { 0.2, on (60) }, { 0.3, off (60) }, { 0.6, cc (64, 0) } },
      { { 0.5, true, pedalHolds (1, true) }, { 1.3, false, pedalHolds (0, false) } } },
    { "keyReleasedTwiceUnderThePedalMono", { { ParamIds::numberOfVoices, 0.0f } },
      { { 0.0, cc (64, 127) }, { 0.0, on (60) }, { 0.1, off (60) }, { 0.2, on (60) }, { 0.3, off (60) }, { 0.6, cc (64, 0) } },
      { { 0.5, true, pedalHolds (1, true) }, { 1.3, false } } },
    { "allNotesOffDropsPedalledKeys", {},
      { { 0.0, cc (64, 127) }, { 0.0, on (60) }, { 0.1, off (60) }, { 0.3, cc (123, 0) }, { 1.0, on (62) }, { 1.1, off (62) } },
      // The pedal is up after all notes off: the next key ends with its note off.
      { { 0.25, true }, { 0.9, false, pedalHolds (0, false) }, { 1.05, true }, { 1.7, false } } },
};

TEST (NoteLifetime, NotesSoundUntilReleasedAndThenFallSilent)
{
    for (const auto& c : lifetimeCases)
    {
        SCOPED_TRACE (c.name);
        playScript (c);
    }
}

// When the last voice has ended, the output keeps decaying to below -120 dBFS and then stays
// exactly zero; it never steps to zero from an audible level. Where the step would fall depends
// on when the engine lets its finished voices go, so the chord ends at several places.
TEST (NoteLifetime, TheOutputDecaysToExactZeroWhenTheLastVoiceEnds)
{
    constexpr double rate = 48000.0;
    const auto tail = samplesAt (1.5, rate);
    for (int offset = 0; offset < 16384; offset += 2048)
    {
        SCOPED_TRACE ("chord ends " + std::to_string (offset) + " samples later");
        auto host = settledHost (PlayConfig { rate, 1024, 2, 2 });
        for (const auto* id : { &ParamIds::delayOn, &ParamIds::reverbOn, &ParamIds::chorusOne, &ParamIds::chorusTwo,
                                &ParamIds::eqOn, &ParamIds::ampRelease })
            host->setParameter (*id, 0.0f);

        const auto start = host->getSamplePosition();
        const auto end = start + samplesAt (0.2, rate) + offset;
        for (const int note : { 60, 64, 67 })
        {
            host->noteOn (start, note);
            host->noteOff (end, note);
        }
        const auto out = host->render ((int) (end - start + tail));
        ASSERT_TRUE (render::isClean (out));

        // The last sample that is not exactly zero, in either channel.
        std::int64_t last = -1;
        for (std::size_t i = 0; i < out.size(); ++i)
            if (out.left[i] != 0.0f || out.right[i] != 0.0f)
                last = (std::int64_t) i;
        ASSERT_GE (last, end - start) << "silent before the chord ended";
        EXPECT_LT (last, (std::int64_t) out.size() - samplesAt (0.1, rate)) << "still not exactly zero";
        // The step to exact zero comes from -120 dBFS (give or take one sample's decay).
        EXPECT_LT (std::max (std::abs (out.left[(std::size_t) last]), std::abs (out.right[(std::size_t) last])), 1.01e-6);

        // Once the released voices are gone (release 0: a few milliseconds), the level only falls
        // smoothly: no sample-to-sample step of an audible size.
        float largestStep = 0.0f;
        for (auto i = (std::size_t) (end - start + samplesAt (0.02, rate)); i < out.size(); ++i)
            largestStep = std::max ({ largestStep, std::abs (out.left[i] - out.left[i - 1]), std::abs (out.right[i] - out.right[i - 1]) });
        EXPECT_LT (largestStep, 1.0e-4f);
    }
}

//==============================================================================
// Pitch bend, modulation wheel, breath and channel pressure reach the snapshot, and through a
// matrix cable to "MasterTune" they move the pitch by the cable's range times their value.
struct ControllerCase
{
    const char* name;
    juce::MidiMessage message;
    int source;                                  // cabled to "MasterTune" with a 2-semitone range; -1: no cable
    std::function<float (ParamListener&)> field;
    float expected;
};

void playController (const ControllerCase& c)
{
    auto host = settledHost();
    if (c.source >= 0)
        cableToMasterTune (host->vesk(), c.source, 2.0);

    constexpr int note = 57;
    const auto now = host->getSamplePosition();
    host->addMidi (now, c.message);
    host->noteOn (now, note, 100);
    host->render (2048);
    const auto out = host->render (8192);

    // Within 1e-4: the bend's top end, (0x3FFF - 0x2000) / 8191.5, lies 6e-5 short of 1.
    EXPECT_NEAR (c.field (host->vesk().getSynthEngine().getParamListener()), c.expected, 1.0e-4);
    const double shift = c.source >= 0 ? 2.0 * c.expected : 0.0;
    EXPECT_NEAR (centsFrom (out.left, render::noteToFrequency (note + shift), 44100.0), 0.0, centsTolerance)
        << "expected a shift of " << shift << " semitones";
}

const auto bend = [] (ParamListener& p) { return p.pitchBend.load(); };
const auto wheel = [] (ParamListener& p) { return p.modWheel.load(); };
const auto breath = [] (ParamListener& p) { return p.breath.load(); };
const auto pressure = [] (ParamListener& p) { return p.channelPressure.load(); };

const ControllerCase controllerCases[] = {
    { "bendBottom", juce::MidiMessage::pitchWheel (1, 0x0000), ModSource::pitchWheel, bend, -1.000061f },
    { "bendCentre", juce::MidiMessage::pitchWheel (1, 0x2000), ModSource::pitchWheel, bend, 0.0f },
    { "bendTop", juce::MidiMessage::pitchWheel (1, 0x3FFF), ModSource::pitchWheel, bend, 1.0f },
    { "bendTopChannel16", juce::MidiMessage::pitchWheel (16, 0x3FFF), ModSource::pitchWheel, bend, 1.0f },
    { "bendWithoutCable", juce::MidiMessage::pitchWheel (1, 0x3FFF), -1, bend, 1.0f },
    { "modWheelFull", cc (1, 127), ModSource::modWheel, wheel, 1.0f },
    { "modWheelHalf", cc (1, 64), ModSource::modWheel, wheel, 64.0f / 127.0f },
    { "breathFull", cc (2, 127, 9), ModSource::breath, breath, 1.0f },
    { "pressureFull", juce::MidiMessage::channelPressureChange (1, 127), ModSource::pressure, pressure, 1.0f },
    { "pressureQuarter", juce::MidiMessage::channelPressureChange (16, 32), ModSource::pressure, pressure, 32.0f / 127.0f },
};

TEST (Controllers, ReachTheSnapshotAndMoveThePitchThroughACable)
{
    for (const auto& c : controllerCases)
    {
        SCOPED_TRACE (c.name);
        playController (c);
    }
}

//==============================================================================
TEST (MidiLearn, ALearnedControllerMovesItsParameterAndTheSound)
{
    auto host = settledHost();
    auto& p = host->vesk();
    constexpr int note = 45;
    host->noteOn (host->getSamplePosition(), note, 100);
    host->render (2048);

    const auto pitchNow = [&]
    {
        host->render (1024);
        return host->render (8192).left;
    };
    ASSERT_NEAR (centsFrom (pitchNow(), render::noteToFrequency (note), 44100.0), 0.0, centsTolerance);

    // Learning "osc1Tune" (-24..24 whole semitones): 96 / 127 sets it an octave up at once.
    p.setMidiLearnTarget (ParamIds::osc1Tune);
    p.midiLearnOn = true;
    host->controller (host->getSamplePosition(), 20, 96);
    EXPECT_NEAR (centsFrom (pitchNow(), render::noteToFrequency (note + 12), 44100.0), 0.0, centsTolerance);
    EXPECT_EQ (p.getMidiMapping (20), ParamIds::osc1Tune);
    EXPECT_FLOAT_EQ (host->getParameter (ParamIds::osc1Tune), 96.0f / 127.0f);

    // Disarmed, the binding stays: 64 / 127 is back at 0 semitones.
    p.midiLearnOn = false;
    host->controller (host->getSamplePosition(), 20, 64);
    EXPECT_NEAR (centsFrom (pitchNow(), render::noteToFrequency (note), 44100.0), 0.0, centsTolerance);

    // A controller that was never learned changes nothing.
    host->controller (host->getSamplePosition(), 21, 127);
    EXPECT_NEAR (centsFrom (pitchNow(), render::noteToFrequency (note), 44100.0), 0.0, centsTolerance);
    EXPECT_FLOAT_EQ (host->getParameter (ParamIds::osc1Tune), 64.0f / 127.0f);
}

TEST (MidiLearn, TheModWheelBoundToAParameterMovesItAndStillActsAsTheWheel)
{
    auto host = settledHost();
    auto& p = host->vesk();
    p.setMidiMapping (1, ParamIds::osc1Tune);
    cableToMasterTune (p, ModSource::modWheel, 2.0);

    // 127: "osc1Tune" at +24 semitones and the wheel at 1, two more through the cable.
    constexpr int note = 40;
    const auto now = host->getSamplePosition();
    host->controller (now, 1, 127);
    host->noteOn (now, note, 100);
    host->render (2048);
    const auto out = host->render (8192);

    EXPECT_FLOAT_EQ (host->getParameter (ParamIds::osc1Tune), 1.0f);
    EXPECT_FLOAT_EQ (p.getSynthEngine().getParamListener().modWheel.load(), 1.0f);
    EXPECT_NEAR (centsFrom (out.left, render::noteToFrequency (note + 26), 44100.0), 0.0, centsTolerance);
}

//==============================================================================
// An event at the last sample of a block is handled in that block; one at the block's length or
// beyond is handled after the block's last sample, so that it sounds from the next block on.
struct EdgeCase
{
    int blockSize;
    int position;
};

void playAtTheEdge (const EdgeCase& c)
{
    auto host = settledHost (PlayConfig { 44100.0, c.blockSize, 2, 2 });
    auto& engine = host->vesk().getSynthEngine();
    constexpr int note = 69;

    juce::AudioBuffer<float> buffer (2, c.blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), c.position);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 0x3FFF), c.position);
    host->processBlock (buffer, midi);
    EXPECT_TRUE (midi.isEmpty());

    bool gated = false;
    for (int i = 0; i < VoiceManager::numVoices; ++i)
        gated = gated || (engine.getVoiceManager().getVoice (i).gate && engine.getVoiceManager().getVoice (i).note == note);
    EXPECT_TRUE (gated);
    EXPECT_NEAR (engine.getParamListener().pitchBend.load(), 1.0f, 1.0e-4);

    const auto later = host->renderSeconds (0.25);
    ASSERT_TRUE (render::isClean (later));
    const auto tail = slice (later, samplesAt (0.05, 44100.0), samplesAt (0.2, 44100.0));
    EXPECT_NEAR (centsFrom (tail.left, render::noteToFrequency (note), 44100.0), 0.0, centsTolerance);
}

TEST (BlockEdges, AnEventAtTheLastSampleOrPastTheEndIsPlayed)
{
    for (const int blockSize : { 1, 64, 480, 4096 })
    {
        for (const int position : { blockSize - 1, blockSize, blockSize * 3 + 7 })
        {
            SCOPED_TRACE ("block of " + std::to_string (blockSize) + ", event at " + std::to_string (position));
            playAtTheEdge ({ blockSize, position });
        }
    }
}

//==============================================================================
// Switches that release voices under held keys: the number of voices, the arpeggiator and the
// sequencer. Whatever was switched while the keys were down, once every key is up the instrument
// falls silent within a bound, and it renders clean samples throughout.
struct Step
{
    enum Kind { press, lift, set };
    Kind kind;
    int note = 0;
    juce::String id = {};
    float value = 0.0f;
};

Step press (int note) { return { Step::press, note }; }
Step lift (int note) { return { Step::lift, note }; }
Step set (const juce::String& id, float value) { return { Step::set, 0, id, value }; }

struct SwitchCase
{
    const char* name;
    std::vector<Step> steps;   // 50 ms apart
};

class SwitchTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P (SwitchTest, NoNoteHangsAfterEveryKeyIsUp)
{
    const auto& c = GetParam();
    auto host = settledHost (PlayConfig { 44100.0, 256, 2, 2 });
    host->setParameter (ParamIds::ampRelease, 0.2f);
    host->setParameter (ParamIds::osc1NumberOfVoices, 1.0f);

    std::vector<int> held;
    bool clean = true;
    double loudest = 0.0;
    for (const auto& step : c.steps)
    {
        const auto now = host->getSamplePosition();
        switch (step.kind)
        {
            case Step::press: host->noteOn (now, step.note, 100); held.push_back (step.note); break;
            case Step::lift: host->noteOff (now, step.note); held.erase (std::find (held.begin(), held.end(), step.note)); break;
            case Step::set: ASSERT_TRUE (host->setParameter (step.id, step.value)) << step.id; break;
        }
        const auto out = host->renderSeconds (0.05);
        clean = clean && render::isClean (out);
        loudest = std::max (loudest, render::peak (out));
    }
    EXPECT_GT (loudest, 0.05) << "the script should have played something";

    for (const int note : held)
        host->noteOff (host->getSamplePosition(), note);

    // Until silence, within two seconds.
    double silentAfter = -1.0;
    for (double t = 0.0; t < 2.0; t += 0.05)
    {
        const auto out = host->renderSeconds (0.05);
        clean = clean && render::isClean (out);
        if (render::peak (out) < silentPeak)
        {
            silentAfter = t;
            break;
        }
    }
    EXPECT_TRUE (clean);
    EXPECT_GE (silentAfter, 0.0) << "still sounding two seconds after the last key went up";

    // And it stays silent.
    EXPECT_LT (render::peak (host->renderSeconds (0.5)), silentPeak);
}

const SwitchCase switchCases[] = {
    { "numberOfVoices",
      { press (60), press (64), press (67), press (71), set (ParamIds::numberOfVoices, 0.0f), press (72), press (74),
        lift (72), set (ParamIds::numberOfVoices, 1.0f), press (76), press (79), set (ParamIds::numberOfVoices, 0.5f),
        press (81), lift (60), set (ParamIds::numberOfVoices, 0.2f), press (83) } },
    { "monoWithPortamento",
      { set (ParamIds::portamentoMode, 0.5f), set (ParamIds::portamentoIntensity, 0.6f), set (ParamIds::numberOfVoices, 0.0f),
        press (60), press (64), press (67), lift (67), set (ParamIds::numberOfVoices, 1.0f), press (69),
        set (ParamIds::numberOfVoices, 0.0f), press (72) } },
    { "arpeggiator",
      { press (60), press (64), set (ParamIds::arpOn, 1.0f), press (67), press (72), lift (64), set (ParamIds::arpOn, 0.0f),
        press (65), set (ParamIds::arpOn, 1.0f), press (69) } },
    { "sequencer",
      { press (60), set (ParamIds::seqOn, 1.0f), press (62), press (64), set (ParamIds::numberOfVoices, 1.0f),
        set (ParamIds::seqOn, 0.0f), press (65), set (ParamIds::seqOn, 1.0f) } },
    { "monoKeyLetGoWhilePoly",
      { set (ParamIds::portamentoMode, 0.5f), set (ParamIds::numberOfVoices, 0.0f), press (60), set (ParamIds::numberOfVoices, 1.0f),
        lift (60), set (ParamIds::numberOfVoices, 0.0f), press (64) } },
    { "arpeggiatorThenSequencer",
      { press (60), press (67), set (ParamIds::arpOn, 1.0f), press (64), set (ParamIds::seqOn, 1.0f), press (62),
        set (ParamIds::arpOn, 1.0f), lift (60), set (ParamIds::numberOfVoices, 0.0f), press (70) } },
};

INSTANTIATE_TEST_SUITE_P (Scripts, SwitchTest, ::testing::ValuesIn (switchCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// Mono mode keeps the keys still down across a change of the number of voices: with portamento,
// letting the newest key go glides back to one held since before the change, which sounds until
// it is let go itself. (A key let go in between is never returned to: the switch cases above.)
TEST (MonoKeys, AKeyHeldAcrossAPolyphonyChangeIsReturnedTo)
{
    auto host = settledHost (PlayConfig { 44100.0, 256, 2, 2 });
    host->setParameter (ParamIds::ampRelease, 0.2f);
    host->setParameter (ParamIds::portamentoMode, 0.5f);   // "AUTO"
    host->setParameter (ParamIds::numberOfVoices, 0.0f);

    host->noteOn (host->getSamplePosition(), 60, 100);
    host->renderSeconds (0.05);
    host->setParameter (ParamIds::numberOfVoices, 1.0f);
    host->renderSeconds (0.05);
    host->setParameter (ParamIds::numberOfVoices, 0.0f);
    host->renderSeconds (0.05);
    host->noteOn (host->getSamplePosition(), 64, 100);
    host->renderSeconds (0.2);

    host->noteOff (host->getSamplePosition(), 64);
    const auto back = slice (host->renderSeconds (1.0), samplesAt (0.6, 44100.0), samplesAt (0.4, 44100.0));
    ASSERT_TRUE (render::isClean (back));
    EXPECT_GT (render::rms (back), soundingRms);
    EXPECT_NEAR (centsFrom (back.left, render::noteToFrequency (60), 44100.0), 0.0, centsTolerance);

    host->noteOff (host->getSamplePosition(), 60);
    const auto after = host->renderSeconds (1.0);
    EXPECT_LT (render::peak (slice (after, samplesAt (0.6, 44100.0), samplesAt (0.4, 44100.0))), silentPeak);
}

//==============================================================================
// The effects chain.
const std::vector<std::pair<juce::String, float>>& delayAndReverb()
{
    static const std::vector<std::pair<juce::String, float>> settings {
        { ParamIds::delayOn, 1.0f },       { ParamIds::delayTime, 0.19f },   // about 200 ms
        { ParamIds::delayFeedback, 0.7f }, { ParamIds::delayDryWet, 0.7f },
        { ParamIds::reverbOn, 1.0f },      { ParamIds::reverbDryWet, 0.7f },
    };
    return settings;
}

/** A loud 100 ms note through the instance, effects as given, from `seed` for the reverb's
    modulators (they draw their sequences from std::rand when the instance is built). */
Stereo burst (bool legacy, bool withEffects, unsigned int seed)
{
    std::srand (seed);
    auto host = settledHost();
    host->vesk().setLegacyMode (legacy);
    host->setParameter (ParamIds::volume, 0.9f);
    if (withEffects)
        for (const auto& [id, value] : delayAndReverb())
            host->setParameter (id, value);

    const auto now = host->getSamplePosition();
    host->noteOn (now, 57, 127);
    host->noteOff (now + samplesAt (0.1, 44100.0), 57);
    return host->renderSeconds (1.0);
}

/** The reverb and the delay built on their own and run in the given order over dry, as the
    instance builds and prepares them. */
Stereo offlineChain (const Stereo& dry, bool reverbFirst, unsigned int seed)
{
    TestProcessor processor;
    ParamRegistry registry (processor);
    for (const auto& [id, value] : delayAndReverb())
        registry.getParameter (id)->setValueNotifyingHost (value);

    std::srand (seed);
    ReverbEngine reverb (registry);
    DelayEngine delay (registry);
    delay.setSampleRate (44100.0f);
    reverb.setSampleRate (44100.0f);
    reverb.pushAllParameters();
    delay.hostTempoChanged (120.0f);

    measure::ScopedFlushDenormals flush;
    Stereo out = dry;
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        float& l = out.left[i];
        float& r = out.right[i];
        if (reverbFirst)
        {
            reverb.process (l, r);
            delay.process (l, r);
        }
        else
        {
            delay.process (l, r);
            reverb.process (l, r);
        }
    }
    return out;
}

double rmsDifference (const Stereo& a, const Stereo& b)
{
    Stereo d = a;
    for (std::size_t i = 0; i < d.size(); ++i)
    {
        d.left[i] -= b.left[i];
        d.right[i] -= b.right[i];
    }
    return render::rms (d);
}

TEST (EffectsChain, TheCompatibilityModeRunsTheReverbBeforeTheDelay)
{
    constexpr unsigned int seed = 20240611;
    for (const bool legacy : { true, false })
    {
        SCOPED_TRACE (legacy ? "compatibility mode" : "current mode");
        const auto dry = burst (legacy, false, seed);
        const auto played = burst (legacy, true, seed);
        ASSERT_TRUE (render::isClean (played));

        const auto reverbFirst = offlineChain (dry, true, seed);
        const auto delayFirst = offlineChain (dry, false, seed);

        // The two orders differ audibly (the delay's feedback clips, the reverb's lines sway),
        // and the instance matches one of them to rounding.
        const double level = render::rms (played);
        const double toExpected = rmsDifference (played, legacy ? reverbFirst : delayFirst);
        const double toOther = rmsDifference (played, legacy ? delayFirst : reverbFirst);
        EXPECT_GT (toOther, level * 1.0e-2);
        EXPECT_LT (toExpected, level * 1.0e-5);
    }
}

struct SwitchedEffect
{
    const char* name;
    juce::String flag;
    std::vector<std::pair<juce::String, float>> settings;   // make the effect plainly audible
};

class EffectSwitchTest : public ::testing::TestWithParam<SwitchedEffect> {};

TEST_P (EffectSwitchTest, ItsFlagSwitchesTheEffect)
{
    const auto& c = GetParam();
    const auto play = [&] (int flagState)   // 0 off, 1 on, 2 switched on and off again
    {
        auto host = settledHost();
        for (const auto& [id, value] : c.settings)
            host->setParameter (id, value);
        if (flagState >= 1)
            host->setParameter (c.flag, 1.0f);
        if (flagState == 2)
            host->setParameter (c.flag, 0.0f);
        const auto now = host->getSamplePosition();
        host->noteOn (now, 48, 100);
        host->noteOn (now, 55, 100);
        host->noteOff (now + samplesAt (0.2, 44100.0), 48);
        host->noteOff (now + samplesAt (0.2, 44100.0), 55);
        return host->renderSeconds (0.6);
    };

    const auto dry = play (0);
    const auto wet = play (1);
    const auto offAgain = play (2);
    ASSERT_TRUE (render::isClean (wet));
    EXPECT_GT (rmsDifference (wet, dry), render::rms (dry) * 0.05);
    EXPECT_LT (rmsDifference (offAgain, dry), render::rms (dry) * 1.0e-6);
}

const SwitchedEffect switchedEffects[] = {
    { "eq", ParamIds::eqOn, { { ParamIds::eqAmount, 1.0f }, { ParamIds::eqFreq, 0.3f } } },
    { "chorusOne", ParamIds::chorusOne, { { ParamIds::chorusDryWet, 1.0f } } },
    { "chorusTwo", ParamIds::chorusTwo, { { ParamIds::chorusDryWet, 1.0f } } },
    { "delay", ParamIds::delayOn, { { ParamIds::delayTime, 0.1f }, { ParamIds::delayDryWet, 0.7f } } },
    { "reverb", ParamIds::reverbOn, { { ParamIds::reverbDryWet, 0.7f } } },
};

INSTANTIATE_TEST_SUITE_P (Effects, EffectSwitchTest, ::testing::ValuesIn (switchedEffects),
                          [] (const auto& info) { return std::string (info.param.name); });

/** Every effect on and turned up. */
void allEffectsOn (RenderHarness& host)
{
    const std::pair<juce::String, float> settings[] = {
        { ParamIds::eqOn, 1.0f },          { ParamIds::eqAmount, 0.9f },      { ParamIds::eqQ, 0.8f },
        { ParamIds::chorusOne, 1.0f },     { ParamIds::chorusTwo, 1.0f },     { ParamIds::chorusDryWet, 0.7f },
        { ParamIds::delayOn, 1.0f },       { ParamIds::delayTime, 0.2f },     { ParamIds::delayFeedback, 0.9f },
        { ParamIds::delayDryWet, 0.7f },   { ParamIds::reverbOn, 1.0f },      { ParamIds::reverbDryWet, 0.7f },
        { ParamIds::reverbSize, 1.0f },
    };
    for (const auto& [id, value] : settings)
        host.setParameter (id, value);
}

class HostRateTest : public ::testing::TestWithParam<double> {};

TEST_P (HostRateTest, AChordThroughEveryEffectStaysFiniteAndBounded)
{
    const double rate = GetParam();
    auto host = settledHost (PlayConfig { rate, 512, 2, 2 }, true);
    allEffectsOn (*host);
    host->setParameter (ParamIds::volume, 1.0f);
    host->setParameter (ParamIds::numberOfVoices, 1.0f);
    host->setParameter (ParamIds::osc1NumberOfVoices, 1.0f);

    // Six loud keys of seven unison voices each for 0.3 s, then the tails.
    const auto now = host->getSamplePosition();
    for (const int note : { 36, 48, 55, 60, 64, 67 })
    {
        host->noteOn (now, note, 127);
        host->noteOff (now + samplesAt (0.3, rate), note);
    }
    const auto out = host->renderSeconds (0.8);

    EXPECT_TRUE (measure::allFinite (out.left) && measure::allFinite (out.right));
    EXPECT_EQ (render::countDenormals (out.left) + render::countDenormals (out.right), 0u);
    EXPECT_GT (render::rms (out), soundingRms);
    EXPECT_LT (render::peak (out), 8.0);
}

INSTANTIATE_TEST_SUITE_P (Rates, HostRateTest, ::testing::Values (44100.0, 48000.0, 96000.0, 192000.0),
                          [] (const auto& info) { return std::to_string ((int) info.param); });

//==============================================================================
TEST (EngineSampleClamp, ANaNIsSilenceAndEverythingElseStaysWithinFour)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float denormal = std::numeric_limits<float>::denorm_min();
    const std::pair<float, float> cases[] = {
        { nan, 0.0f },     { -nan, 0.0f },    { std::numeric_limits<float>::signaling_NaN(), 0.0f },
        { inf, 4.0f },     { -inf, -4.0f },   { 4.0f, 4.0f },  { -4.0f, -4.0f },      { 4.0000005f, 4.0f },
        { -1.0e30f, -4.0f }, { 3.999f, 3.999f }, { -0.25f, -0.25f }, { 0.0f, 0.0f }, { denormal, denormal },
    };
    for (const auto& [in, expected] : cases)
        EXPECT_EQ (clampEngineSample (in), expected) << in;
}

TEST (EngineSampleClamp, ANonFinitePitchInTheTuningTableGivesNoNaNAndNoDC)
{
    // As wrong as the engine can be asked to play from outside: whatever the voice makes of
    // such a pitch, the output stays finite and does not stand at a constant level, also through
    // the delay and the reverb, which would keep one.
    for (const float pitch : { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN() })
    {
        SCOPED_TRACE (pitch);
        auto host = settledHost();
        host->vesk().getSynthEngine().getParamListener().setTuning (60, pitch);
        host->setParameter (ParamIds::delayOn, 1.0f);
        host->setParameter (ParamIds::reverbOn, 1.0f);
        host->noteOn (host->getSamplePosition(), 60, 127);
        const auto out = host->renderSeconds (0.3);
        ASSERT_TRUE (render::isClean (out));

        const auto last = slice (out, (std::int64_t) out.size() - 4410, 4410);
        double mean = 0.0;
        for (const float x : last.left)
            mean += x;
        EXPECT_LT (std::abs (mean / (double) last.size()), 0.1);
        EXPECT_LT (render::peak (out), 4.0);
    }
}

//==============================================================================
TEST (Allocation, TheAudioLoopAllocatesNothingWhileNotesPlay)
{
    auto host = settledHost (PlayConfig { 44100.0, 512, 2, 2 }, true);
    allEffectsOn (*host);
    host->setParameter (ParamIds::numberOfVoices, 1.0f);
    host->setParameter (ParamIds::osc1NumberOfVoices, 1.0f);
    host->setParameter (ParamIds::osc2NumberOfVoices, 1.0f);
    host->setParameter (ParamIds::osc2Waveform, 0.5f);
    host->setParameter (ParamIds::ampRelease, 0.3f);
    cableToMasterTune (host->vesk(), ModSource::pitchWheel, 2.0);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    long calls = 0;
    double loudest = 0.0;
    for (int block = 0; block < 48; ++block)
    {
        buffer.clear();
        midi.clear();
        const int base = 36 + (block % 12) * 3;
        midi.addEvent (juce::MidiMessage::noteOn (1 + block % 16, base, (juce::uint8) 100), block % 512);
        midi.addEvent (juce::MidiMessage::pitchWheel (1, (block * 997) % 0x4000), 100);
        midi.addEvent (juce::MidiMessage::channelPressureChange (1, block % 128), 200);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block % 128), 250);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, block % 8 < 4 ? 127 : 0), 300);
        if (block >= 12)
            midi.addEvent (juce::MidiMessage::noteOff (1, base - 9), 400);
        if (block == 40)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 123, 0), 511);

        ScopedHeapCount heap;
        host->processor().processBlock (buffer, midi);
        const long heapCalls = heap.allocations() + heap.frees();
        calls += heapCalls;
        EXPECT_EQ (heapCalls, 0) << "block " << block;
        loudest = std::max<double> (loudest, buffer.getMagnitude (0, 512));
    }
    EXPECT_EQ (calls, 0);
    EXPECT_GT (loudest, 0.05);
}
} // namespace

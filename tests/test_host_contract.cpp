// What a host relies on, tried on the instance that createPluginFilter makes, with layouts and
// MIDI as hosts hand them over: the layouts it accepts play; no note is lost at a block's end,
// in a call without samples or while bypassed; a data byte of eight bits takes no value past its
// range; the pedal holds any number of releases, and a key struck again under it sounds on after
// the lift; playing again after a stop starts from empty effect lines; the host's floating-point
// mode comes back; MIDI of any length is read without the heap; another plug-in's state changes
// nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <xmmintrin.h>

#include "HeapCounter.h"
#include "ParamIds.h"
#include "ParamListener.h"
#include "RenderHarness.h"
#include "TempHomeEnvironment.h"
#include "SynthEngine.h"
#include "VeskAudioProcessor.h"
#include "VoiceManager.h"

namespace
{
using render::PlayConfig;
using render::RenderHarness;
using render::Stereo;

[[maybe_unused]] auto* const tempHome = ::testing::AddGlobalTestEnvironment (new TempHomeEnvironment);

constexpr double rate = 44100.0;
constexpr int blockSize = 512;

// A held note of the default preset has an RMS near 0.17; "silent" is 100 dB below that.
constexpr double soundingRms = 0.02;
constexpr double silentPeak = 1.0e-5;

int samplesAt (double seconds) { return (int) std::lround (seconds * rate); }

Stereo slice (const Stereo& x, int start, int count)
{
    Stereo out;
    const auto from = (std::size_t) std::clamp (start, 0, (int) x.size());
    const auto to = (std::size_t) std::clamp (start + count, 0, (int) x.size());
    out.left.assign (x.left.begin() + (std::ptrdiff_t) from, x.left.begin() + (std::ptrdiff_t) to);
    out.right.assign (x.right.begin() + (std::ptrdiff_t) from, x.right.begin() + (std::ptrdiff_t) to);
    return out;
}

juce::MidiMessage on (int key) { return juce::MidiMessage::noteOn (1, key, (juce::uint8) 100); }
juce::MidiMessage off (int key) { return juce::MidiMessage::noteOff (1, key); }
juce::MidiMessage pedal (bool down) { return juce::MidiMessage::controllerEvent (1, 64, down ? 127 : 0); }

/** An instance past its start-up sweep (the filters open from a cutoff of 0 over about 0.1 s),
    with a short release so that a released note is silent 0.6 s later. */
std::unique_ptr<RenderHarness> settledHost()
{
    auto host = std::make_unique<RenderHarness> (PlayConfig { rate, blockSize, 2, 2 });
    host->setParameter (ParamIds::ampRelease, 0.2f);
    host->renderSeconds (0.25);
    return host;
}

using Events = std::vector<std::pair<int, juce::MidiMessage>>;

/** One call as a host makes it: its own buffer of this many samples (silent input) and these
    events at these positions, through processBlock or, bypassed, processBlockBypassed. */
Stereo call (RenderHarness& host, int numSamples, const Events& events, bool bypassed = false)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    juce::MidiBuffer midi;
    for (const auto& [position, message] : events)
        midi.addEvent (message, position);

    if (bypassed)
        host.processor().processBlockBypassed (buffer, midi);
    else
        host.processBlock (buffer, midi);
    EXPECT_TRUE (midi.isEmpty());

    return { { buffer.getReadPointer (0), buffer.getReadPointer (0) + numSamples },
             { buffer.getReadPointer (1), buffer.getReadPointer (1) + numSamples } };
}

//==============================================================================
// Layouts as a host asks for them. Those accepted play a held C4 on every output channel,
// whatever the input carries; the others are refused and the instance keeps the layout it had.
struct LayoutCase
{
    const char* what;
    juce::AudioChannelSet input, output;
    bool accepted;
};

TEST (HostLayouts, OnlyLayoutsThatPlayAreAccepted)
{
    using Set = juce::AudioChannelSet;
    const LayoutCase cases[] = {
        { "stereo in, stereo out", Set::stereo(), Set::stereo(), true },
        { "input off, stereo out", Set::disabled(), Set::stereo(), true },
        { "mono in, mono out", Set::mono(), Set::mono(), true },
        { "input off, mono out", Set::disabled(), Set::mono(), true },
        { "mono in, stereo out", Set::mono(), Set::stereo(), true },
        { "stereo in, mono out", Set::stereo(), Set::mono(), true },
        { "stereo in, 5.1 out", Set::stereo(), Set::create5point1(), false },
        { "input off, 7.1 out", Set::disabled(), Set::create7point1(), false },
        { "5.1 in, stereo out", Set::create5point1(), Set::stereo(), false },
        { "quadraphonic in and out", Set::quadraphonic(), Set::quadraphonic(), false },
        { "stereo in, output off", Set::stereo(), Set::disabled(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::ScopedJuceInitialiser_GUI gui;
        std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
        const auto before = p->getBusesLayout();

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (p->checkBusesLayoutSupported (layout), c.accepted);
        EXPECT_EQ (p->setBusesLayout (layout), c.accepted);
        EXPECT_TRUE (p->getBusesLayout() == (c.accepted ? layout : before));

        // What the host then plays, in the layout the instance has.
        const int ins = p->getTotalNumInputChannels(), outs = p->getTotalNumOutputChannels();
        p->setRateAndBufferSizeDetails (rate, blockSize);
        p->prepareToPlay (rate, blockSize);
        juce::AudioBuffer<float> buffer (std::max (ins, outs), blockSize);
        juce::MidiBuffer midi;
        std::vector<double> lastSumOfSquares ((size_t) outs, 0.0);
        const int blocks = samplesAt (0.6) / blockSize;
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), ch < ins ? 0.5f : 0.0f, blockSize);
            midi.clear();
            if (b == 0)
                midi.addEvent (on (60), 0);
            p->processBlock (buffer, midi);
            if (b >= blocks - 10)
                for (int ch = 0; ch < outs; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        lastSumOfSquares[(size_t) ch] += (double) buffer.getSample (ch, i) * buffer.getSample (ch, i);
        }
        for (int ch = 0; ch < outs; ++ch)
            EXPECT_GT (std::sqrt (lastSumOfSquares[(size_t) ch] / (10.0 * blockSize)), soundingRms) << "output " << ch;
    }
}

//==============================================================================
// MIDI as hosts hand it over: events at or past a block's end, calls without samples (JUCE's
// VST3 client makes them), and blocks the host bypasses. After the calls, a second of ordinary
// blocks shows whether the key sounds (a note on must not be lost) or has ended (nor a note off).
struct Call
{
    int numSamples;
    Events events;
    bool bypassed = false;
};

struct StuckCase
{
    const char* what;
    std::vector<Call> calls;
    bool sounding;
};

TEST (HostMidi, NoNoteIsLostAtABlocksEndInACallWithoutSamplesOrWhileBypassed)
{
    const StuckCase cases[] = {
        { "a note off at the block's length", { { blockSize, { { 0, on (60) } } }, { blockSize, { { blockSize, off (60) } } } }, false },
        { "a note off far past the block's end", { { blockSize, { { 0, on (60) } } }, { blockSize, { { 100000, off (60) } } } }, false },
        { "a note on at the block's length", { { blockSize, { { blockSize, on (60) } } } }, true },
        { "a note off in a call without samples", { { blockSize, { { 0, on (60) } } }, { 0, { { 0, off (60) } } } }, false },
        { "a note on in a call without samples", { { 0, { { 0, on (60) } } } }, true },
        { "a chord released while bypassed",
          { { blockSize, { { 0, on (60) }, { 0, on (64) }, { 0, on (67) } } },
            { blockSize, { { 10, off (60) }, { 20, off (64) } }, true },
            { blockSize, { { 0, off (67) } }, true } },
          false },
        { "the pedal lifted while bypassed",
          { { blockSize, { { 0, pedal (true) }, { 0, on (60) }, { 100, off (60) } } }, { blockSize, { { 5, pedal (false) } }, true } },
          false },
        { "a key pressed while bypassed", { { blockSize, { { 5, on (62) } }, true } }, true },
        { "a key pressed and let go while bypassed", { { blockSize, { { 5, on (62) }, { 50, off (62) } }, true } }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto host = settledHost();
        for (const auto& step : c.calls)
        {
            const auto out = call (*host, step.numSamples, step.events, step.bypassed);
            if (step.bypassed)
                EXPECT_EQ (render::peak (out), 0.0) << "a bypassed instrument passes its silent input on";
        }

        const auto after = host->renderSeconds (1.0);
        ASSERT_TRUE (render::isClean (after));
        const auto last = slice (after, samplesAt (0.6), samplesAt (0.4));
        if (c.sounding)
            EXPECT_GT (render::rms (last), soundingRms);
        else
            EXPECT_LT (render::peak (last), silentPeak);
    }
}

TEST (HostMidi, AnEventPastTheEndSoundsAsTheSameEventAtTheNextBlocksStart)
{
    // Handled after the block's last sample, before the next one: nothing in between moves.
    Stereo outs[2];
    for (const bool pastTheEnd : { false, true })
    {
        auto host = settledHost();
        if (pastTheEnd)
            call (*host, blockSize, { { blockSize, on (60) } });
        else
            call (*host, blockSize, {});
        outs[pastTheEnd ? 1 : 0] = call (*host, blockSize, pastTheEnd ? Events {} : Events { { 0, on (60) } });
    }
    EXPECT_GT (render::rms (outs[0]), 0.0);
    EXPECT_TRUE (outs[0].left == outs[1].left && outs[0].right == outs[1].right);
}

//==============================================================================
// MIDI data bytes are seven bits, but a host's buffer may carry any byte in their place: no such
// event takes a value past its range, neither in the instrument nor in what the host is told.
struct ParameterChanges : juce::AudioProcessorListener
{
    float largest = 0.0f;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float value) override { largest = std::max (largest, value); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

struct DataByteCase
{
    const char* what;
    std::vector<juce::uint8> bytes;
    std::function<float (VeskAudioProcessor&, const ParameterChanges&)> value;
    float low, high;
};

TEST (HostMidi, DataBytesOfEightBitsTakeNoValuePastItsRange)
{
    const auto snapshot = [] (ParamListener::Float ParamListener::*field)
    {
        return [field] (VeskAudioProcessor& p, const ParameterChanges&) { return (p.getSynthEngine().getParamListener().*field).load(); };
    };
    const auto loudestVelocity = [] (VeskAudioProcessor& p, const ParameterChanges&)
    {
        float v = -1.0f;
        for (int i = 0; i < VoiceManager::numVoices; ++i)
            if (const auto& voice = p.getSynthEngine().getVoiceManager().getVoice (i); voice.gate)
                v = std::max (v, voice.velocity);
        return v;
    };
    const DataByteCase cases[] = {
        { "a pitch bend", { 0xE0, 0xFF, 0xFF }, snapshot (&ParamListener::pitchBend), -1.000061f, 1.0f },
        { "a modulation wheel", { 0xB0, 0x01, 0xFF }, snapshot (&ParamListener::modWheel), 0.0f, 1.0f },
        { "a breath controller", { 0xB0, 0x02, 0xFF }, snapshot (&ParamListener::breath), 0.0f, 1.0f },
        { "a channel pressure", { 0xD0, 0xFF }, snapshot (&ParamListener::channelPressure), 0.0f, 1.0f },
        { "a note on", { 0x90, 0x3C, 0xFF }, loudestVelocity, 0.0f, 1.0f },
        { "a learned controller, as the host is told", { 0xB0, 0x10, 0xFF },
          [] (VeskAudioProcessor&, const ParameterChanges& told) { return told.largest; }, 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto host = settledHost();
        host->vesk().setMidiMapping (0x10, ParamIds::volume);
        ParameterChanges told;
        host->processor().addListener (&told);
        call (*host, blockSize, { { 0, juce::MidiMessage (c.bytes.data(), (int) c.bytes.size()) } });
        host->processor().removeListener (&told);

        const float value = c.value (host->vesk(), told);
        EXPECT_GE (value, c.low);
        EXPECT_LE (value, c.high);
    }
}

//==============================================================================
// The pedal down for a whole run of strikes: each key let go goes on sounding until the pedal
// lifts, however many keys and however often one key was let go. The notes hold their level
// (sustain at full) until the lift, and end after it. A key struck once more after the run and
// kept down is its key's again: after the lift it sounds on its own, at the level of that key
// struck once, until its note off.
struct PedalRun
{
    const char* what;
    int strikes;
    std::function<int (int)> keyOf;   // the key of strike n
    int heldByPedal;                  // keys the pedal holds after the run
    int keptDown = -1;                // struck again after the run and kept down over the lift
    float numberOfVoices = 1.0f;      // 12 voices; 0 is mono
};

/** The level of key alone, held at full sustain, from 1.6 s to 2 s after its strike. */
double levelOfOneKey (int key, float numberOfVoices)
{
    auto host = settledHost();
    host->setParameter (ParamIds::ampSustain, 1.0f);
    host->setParameter (ParamIds::numberOfVoices, numberOfVoices);
    host->addMidi (host->getSamplePosition(), on (key));
    return render::rms (slice (host->renderSeconds (2.0), samplesAt (1.6), samplesAt (0.4)));
}

TEST (HostPedal, HoldsEveryKeyLetGoUnderItUntilItLifts)
{
    const PedalRun cases[] = {
        { "100 strikes over 60 keys", 100, [] (int n) { return 36 + (n * 7) % 60; }, 60 },
        { "200 strikes over 60 keys", 200, [] (int n) { return 36 + (n * 7) % 60; }, 60 },
        { "one key struck 140 times", 140, [] (int) { return 60; }, 1 },
        { "every key twice", 256, [] (int n) { return n % 128; }, 128 },
        { "one key struck 140 times, then again and kept down", 140, [] (int) { return 60; }, 0, 60 },
        { "100 strikes over 60 keys, then the first again and kept down", 100, [] (int n) { return 36 + (n * 7) % 60; }, 59, 36 },
        { "mono: one key struck 140 times, then again and kept down", 140, [] (int) { return 60; }, 0, 60, 0.0f },
        { "mono: 100 strikes over 60 keys, then the first again and kept down", 100, [] (int n) { return 36 + (n * 7) % 60; }, 59,
          36, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto host = settledHost();
        host->setParameter (ParamIds::ampSustain, 1.0f);
        host->setParameter (ParamIds::numberOfVoices, c.numberOfVoices);

        const auto start = host->getSamplePosition();
        constexpr int spacing = 256;
        host->addMidi (start, pedal (true));
        for (int n = 0; n < c.strikes; ++n)
        {
            host->addMidi (start + n * spacing, on (c.keyOf (n)));
            host->addMidi (start + n * spacing + spacing / 2, off (c.keyOf (n)));
        }
        const int lastStrike = c.strikes * spacing;
        if (c.keptDown >= 0)
            host->addMidi (start + lastStrike, on (c.keptDown));
        const auto held = host->render (lastStrike + samplesAt (2.0));
        EXPECT_EQ (host->vesk().getSynthEngine().getNumSustainedNotes(), c.heldByPedal);

        const double early = render::rms (slice (held, lastStrike + samplesAt (0.3), samplesAt (0.3)));
        const double late = render::rms (slice (held, lastStrike + samplesAt (1.6), samplesAt (0.4)));
        EXPECT_GT (early, soundingRms);
        EXPECT_GT (late, early * 0.7) << "faded by " << measure::toDb (late / early) << " dB under the pedal";

        host->addMidi (host->getSamplePosition(), pedal (false));
        const auto lifted = host->renderSeconds (1.0);
        const auto afterTheLift = slice (lifted, samplesAt (0.6), samplesAt (0.4));
        EXPECT_EQ (host->vesk().getSynthEngine().getNumSustainedNotes(), 0);
        if (c.keptDown < 0)
        {
            EXPECT_LT (render::peak (afterTheLift), silentPeak);
            continue;
        }

        const double alone = levelOfOneKey (c.keptDown, c.numberOfVoices);
        EXPECT_NEAR (measure::toDb (render::rms (afterTheLift) / alone), 0.0, 1.0) << "the key held down after the lift";
        host->addMidi (host->getSamplePosition(), off (c.keptDown));
        EXPECT_LT (render::peak (slice (host->renderSeconds (1.0), samplesAt (0.6), samplesAt (0.4))), silentPeak);
    }
}

//==============================================================================
// A stop and a start as hosts make them, with the delay and reverb still ringing from the last
// playback: the next playback starts from empty lines. Without any of them (the first case)
// the echoes go on, which shows that there was something to clear.
struct RestartCase
{
    const char* what;
    std::function<void (RenderHarness&)> restart;
    bool echoesGoOn;
};

TEST (HostRestart, PlayingAgainStartsWithoutTheLastPlaybacksEchoes)
{
    const RestartCase cases[] = {
        { "no stop", [] (RenderHarness&) {}, true },
        { "prepareToPlay at the same rate", [] (RenderHarness& h) { h.processor().prepareToPlay (rate, blockSize); }, false },
        { "releaseResources, then prepareToPlay", [] (RenderHarness& h) { h.reconfigure (h.config()); }, false },
        { "reset (the VST3 client's setProcessing (false))", [] (RenderHarness& h) { h.processor().reset(); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto host = settledHost();
        const std::pair<const juce::String*, float> effects[] = {
            { &ParamIds::ampRelease, 0.0f },    { &ParamIds::delayOn, 1.0f },      { &ParamIds::delayTime, 0.6f },
            { &ParamIds::delayFeedback, 0.9f }, { &ParamIds::delayDryWet, 0.7f },  { &ParamIds::reverbOn, 1.0f },
            { &ParamIds::reverbSize, 1.0f },    { &ParamIds::reverbDryWet, 0.7f },
        };
        for (const auto& [id, value] : effects)
            ASSERT_TRUE (host->setParameter (*id, value)) << *id;

        const auto start = host->getSamplePosition();
        for (const int key : { 60, 64, 67 })
        {
            host->noteOn (start, key);
            host->noteOff (start + samplesAt (0.2), key);
        }
        host->renderSeconds (0.5);   // the voices have ended, the lines still ring

        c.restart (*host);
        const auto next = host->renderSeconds (1.0);
        ASSERT_TRUE (render::isClean (next));
        if (c.echoesGoOn)
            EXPECT_GT (render::peak (next), 0.05);
        else
            EXPECT_LT (render::peak (next), silentPeak);
    }
}

//==============================================================================
// Every call the host makes leaves its thread's floating-point mode as it was, whether the host
// runs with denormals or flushes them itself.
TEST (HostThread, EveryCallLeavesTheHostsFloatingPointModeAsItWas)
{
    struct HostCall
    {
        const char* what;
        std::function<void (RenderHarness&)> make;
    };
    const HostCall calls[] = {
        { "processBlock with a chord", [] (RenderHarness& h) { call (h, blockSize, { { 0, on (60) }, { 3, on (64) } }); } },
        { "processBlock without samples", [] (RenderHarness& h) { call (h, 0, { { 0, on (67) } }); } },
        { "processBlockBypassed", [] (RenderHarness& h) { call (h, blockSize, { { 0, off (60) } }, true); } },
    };
    const unsigned int hostModes[] = { 0x1f80u /* the default */, 0x9fc0u /* flush-to-zero and denormals-are-zero */ };

    auto host = settledHost();
    for (const auto& c : calls)
    {
        for (const auto mode : hostModes)
        {
            SCOPED_TRACE (std::string (c.what) + ", host mode " + std::to_string (mode));
            const auto saved = _mm_getcsr();
            _mm_setcsr (mode);
            c.make (*host);
            const auto after = _mm_getcsr();
            _mm_setcsr (saved);
            EXPECT_EQ (after, mode);
        }
    }
}

//==============================================================================
// MIDI of any length is read from the host's buffer as it is: no message is built, so the
// audio thread touches the heap for none of them, in any kind of call.
TEST (HostMidi, NoMessageOfAnyLengthTouchesTheHeap)
{
    std::vector<juce::uint8> longSysex (1000);
    for (size_t i = 0; i < longSysex.size(); ++i)
        longSysex[i] = (juce::uint8) (i % 128);
    const juce::uint8 sevenBytes[] = { 0x43, 0x10, 0x4c, 0x00, 0x00, 0x7e, 0x00 };

    struct MessageCase
    {
        const char* what;
        juce::MidiMessage message;
    };
    const MessageCase messages[] = {
        { "a sysex of 9 bytes", juce::MidiMessage::createSysExMessage (sevenBytes, (int) sizeof (sevenBytes)) },
        { "a sysex of 1002 bytes", juce::MidiMessage::createSysExMessage (longSysex.data(), (int) longSysex.size()) },
        { "a note on", on (60) },
        { "a program change", juce::MidiMessage::programChange (1, 5) },
        { "a pitch bend", juce::MidiMessage::pitchWheel (1, 12000) },
    };

    auto host = settledHost();
    ASSERT_EQ (messages[0].message.getRawDataSize(), 9);
    juce::AudioBuffer<float> buffer (2, blockSize), empty (2, 0);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    for (const auto& m : messages)
    {
        for (const int kind : { 0, 1, 2 })
        {
            SCOPED_TRACE (std::string (m.what) + (kind == 0 ? ", processBlock" : kind == 1 ? ", no samples" : ", bypassed"));
            buffer.clear();
            midi.clear();
            midi.addEvent (m.message, 7);
            midi.addEvent (m.message, blockSize + 7);

            ScopedHeapCount heap;
            if (kind == 0)
                host->processor().processBlock (buffer, midi);
            else if (kind == 1)
                host->processor().processBlock (empty, midi);
            else
                host->processor().processBlockBypassed (buffer, midi);
            const long allocations = heap.allocations(), frees = heap.frees();
            EXPECT_EQ (allocations, 0);
            EXPECT_EQ (frees, 0);
        }
    }

    // The note ons among them were played.
    EXPECT_GT (render::rms (host->renderSeconds (0.2)), soundingRms);
}

//==============================================================================
// State chunks a host may hand over: only a program of ours changes the instance.
struct ChunkCase
{
    const char* what;
    const char* document;
    bool ours;
};

TEST (HostState, OnlyAProgramOfOursChangesTheInstance)
{
    const ChunkCase cases[] = {
        { "another plug-in's parameters", R"(<PARAMETERS><PARAM id="volume" value="0.2"/></PARAMETERS>)", false },
        { "another root naming our parameters", R"(<PARAMETERS volume="0.2" filter1Cutoff="0.9"/>)", false },
        { "an empty root", "<x/>", false },
        { "our program", R"(<VESK-Sola version="6" volume="0.2"/>)", true },
        { "our program's tag in another case", R"(<vesk-sola version="6" volume="0.2"/>)", true },
    };

    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
    auto& registry = static_cast<VeskAudioProcessor&> (*p).getParamRegistry();
    auto& volume = *registry.getParameter (ParamIds::volume);
    auto& cutoff = *registry.getParameter (ParamIds::filter1Cutoff);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        volume.setValueNotifyingHost (0.77f);
        cutoff.setValueNotifyingHost (0.33f);

        const auto document = juce::parseXML (c.document);
        ASSERT_NE (document, nullptr);
        juce::MemoryBlock chunk;
        juce::AudioProcessor::copyXmlToBinary (*document, chunk);
        p->setStateInformation (chunk.getData(), (int) chunk.getSize());

        if (c.ours)
        {
            // A program sets what it names and puts back the defaults of what it does not.
            EXPECT_NEAR (volume.getValue(), 0.2f, 1.0e-6);
            EXPECT_FLOAT_EQ (cutoff.getValue(), cutoff.getDefaultValue());
        }
        else
        {
            EXPECT_FLOAT_EQ (volume.getValue(), 0.77f);
            EXPECT_FLOAT_EQ (cutoff.getValue(), 0.33f);
        }
    }
}
} // namespace

// The instance as a host drives it: identity, bus layouts (an instrument also renders with its
// input switched off or of another width), MIDI learn and the controller map, event timing within blocks, the
// compatibility-mode switch, and what the audio loop does with the host's sample rate and tempo.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "HeapCounter.h"
#include "ParamIds.h"
#include "RenderHarness.h"
#include "ScopedTempHome.h"
#include "VeskAudioProcessor.h"

#include <cmath>
#include <functional>
#include <limits>
#include <type_traits>
#include <utility>

namespace
{
using render::PlayConfig;
using render::RenderHarness;

// Fixture shared by the processor tests. Members are built in declaration order and destroyed in
// reverse, so the temporary home exists before the JUCE GUI initialiser and outlives it.
class ProcessorTest : public ::testing::Test
{
protected:
    ScopedTempHome home;
    juce::ScopedJuceInitialiser_GUI gui;   // a host has a message thread before it creates instances
};

// A mapped controller moves this continuous parameter to value / 127.
const juce::String& mappedId() { return ParamIds::filter1Cutoff; }
// The controller number that the layout, allocation and timing tests bind to mappedId(). Those
// tests first set the parameter to 0.25, so that value 127 visibly moves it to 1.0.
constexpr int mappedController = 20;

//==============================================================================
// The two measurements below need a window into the audio loop that the processor does not
// have yet; the tests run as soon as it offers these accessors.
template <typename P, typename = void>
struct HasSampleRatePushCount : std::false_type {};
// This partial specialisation is chosen only when calling getSampleRatePushCount() on a const P
// compiles; std::void_t turns that well-formed expression into void, which matches the primary
// template's default argument.
template <typename P>
struct HasSampleRatePushCount<P, std::void_t<decltype (std::declval<const P&>().getSampleRatePushCount())>> : std::true_type {};

// The same detection idiom as above, applied to getHostTempo().
template <typename P, typename = void>
struct HasHostTempo : std::false_type {};
template <typename P>
struct HasHostTempo<P, std::void_t<decltype (std::declval<const P&>().getHostTempo())>> : std::true_type {};

// Returns the accessor's result as an int when the trait holds, otherwise -1. The discarded branch
// of if constexpr is never instantiated, so this compiles for either kind of P, and the tests skip
// before they could compare the -1.
template <typename P>
int sampleRatePushCount (const P& p)
{
    if constexpr (HasSampleRatePushCount<P>::value)
        return (int) p.getSampleRatePushCount();
    else
        return -1;
}

// Works like sampleRatePushCount, returning the tempo as a float or -1.0f; the tempo test skips
// before it could read the -1.0f.
template <typename P>
float hostTempo (const P& p)
{
    if constexpr (HasHostTempo<P>::value)
        return (float) p.getHostTempo();
    else
        return -1.0f;
}

//==============================================================================
TEST_F (ProcessorTest, ReportsItsIdentityToTheHost)
{
    // Creates the instance through the factory function a plug-in wrapper calls, and confirms it
    // is the concrete processor before reading its properties.
    std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
    ASSERT_NE (dynamic_cast<VeskAudioProcessor*> (p.get()), nullptr);

    EXPECT_EQ (p->getName(), "VESK Kel");
    EXPECT_TRUE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_FALSE (p->isMidiEffect());
    EXPECT_TRUE (p->hasEditor());
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getCurrentProgram(), 0);
    EXPECT_EQ (p->getProgramName (0), "default");
    // Program changes and renames are accepted but have no effect: the single program still reads
    // "default" after the rename.
    p->setCurrentProgram (0);
    p->changeProgramName (0, "renamed");
    EXPECT_EQ (p->getProgramName (0), "default");
    // This count also fixes the writer's attribute layout checked in the state tests, where the
    // last parameter sits at attribute 4 + 157.
    EXPECT_EQ (p->getParameters().size(), 158);

    // Both directions must expose exactly one bus, stereo and enabled by default.
    for (const bool isInput : { true, false })
    {
        SCOPED_TRACE (isInput ? "input bus" : "output bus");
        ASSERT_EQ (p->getBusCount (isInput), 1);
        const auto* bus = p->getBus (isInput, 0);
        EXPECT_EQ (bus->getName(), isInput ? "Input" : "Output");
        EXPECT_EQ (bus->getDefaultLayout(), juce::AudioChannelSet::stereo());
        EXPECT_TRUE (bus->isEnabledByDefault());
        EXPECT_TRUE (bus->isEnabled());
        EXPECT_EQ (bus->getNumberOfChannels(), 2);
    }
}

TEST_F (ProcessorTest, PlaysABlockThatComesBeforePrepareToPlay)
{
    // Some hosts send a block before preparing; the constructor has set everything up already.
    std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
    // Only sizes are set; prepareToPlay is never called, so the block below runs on what the
    // constructor prepared.
    p->setPlayConfigDetails (2, 2, 48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    // A note-on at sample 0 over a silent buffer. The output must still pass render::isClean, and
    // the MIDI buffer must come back empty.
    p->processBlock (buffer, midi);

    const std::vector<float> left (buffer.getReadPointer (0), buffer.getReadPointer (0) + 256);
    EXPECT_TRUE (render::isClean (left));
    EXPECT_TRUE (midi.isEmpty());
}

//==============================================================================
struct LayoutCase
{
    int ins, outs;
};

class LayoutTest : public ProcessorTest, public ::testing::WithParamInterface<LayoutCase> {};

// Each layout runs twice with different constant input levels. Identical outputs show that the
// input is discarded, and the mapped controller shows that the block's MIDI was consumed.
TEST_P (LayoutTest, RendersEveryMonoOrStereoLayoutAndAlwaysEmptiesTheMidiBuffer)
{
    const auto c = GetParam();
    // The buffer must be wide enough for both directions. For 2 in and 1 out it has 2 channels,
    // and only channel 0 is compared below.
    const int channels = std::max (c.ins, c.outs);

    // The same MIDI over two different input signals: a rendering layout ignores the input.
    auto run = [&] (float inputLevel)
    {
        // A fresh harness per run, so no voice or parameter state from the first run carries into
        // the second.
        RenderHarness host (PlayConfig { 44100.0, 128, c.ins, c.outs });
        EXPECT_EQ (host.processor().getTotalNumInputChannels(), c.ins);
        EXPECT_EQ (host.processor().getTotalNumOutputChannels(), c.outs);

        // A mapped controller in the block shows whether its MIDI was handled.
        host.vesk().setMidiMapping (mappedController, mappedId());
        // Starting at 0.25 makes the jump to 127 / 127 = 1.0, caused by the controller at sample
        // 5, visible.
        EXPECT_TRUE (host.setParameter (mappedId(), 0.25f));

        juce::AudioBuffer<float> buffer (channels, 128);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), inputLevel, 128);

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, mappedController, 127), 5);
        host.processBlock (buffer, midi);

        EXPECT_TRUE (midi.isEmpty());
        EXPECT_FLOAT_EQ (host.getParameter (mappedId()), 1.0f);
        return buffer;
    };

    // 0.5 and -0.25 fill every input channel, so any input leaking into the output would make the
    // two runs differ.
    const auto first = run (0.5f);
    const auto second = run (-0.25f);

    // Rendering replaces the input with the instrument's output on every output channel.
    for (int ch = 0; ch < c.outs; ++ch)
    {
        SCOPED_TRACE ("channel " + std::to_string (ch));
        const float* a = first.getReadPointer (ch);
        const float* b = second.getReadPointer (ch);
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ (a[i], b[i]) << "sample " << i;
        // Besides matching, every output sample must be finite with a magnitude below 1.
        EXPECT_TRUE (std::all_of (a, a + 128, [] (float x) { return std::isfinite (x) && std::abs (x) < 1.0f; }));
    }
}

// The name generator turns { 2, 1 } into "2in1out", giving each layout its own test name.
INSTANTIATE_TEST_SUITE_P (Layouts, LayoutTest,
                          ::testing::Values (LayoutCase { 2, 2 }, LayoutCase { 1, 1 }, LayoutCase { 0, 2 },
                                             LayoutCase { 0, 1 }, LayoutCase { 2, 1 }, LayoutCase { 1, 2 }),
                          [] (const auto& info)
                          { return std::to_string (info.param.ins) + "in" + std::to_string (info.param.outs) + "out"; });

TEST_F (ProcessorTest, ADisabledInputRendersAsAConnectedInputOfTheSameWidth)
{
    // A host switches off the input bus of a MIDI track with nothing connected to it. The
    // instrument must sound there exactly as it does with the input connected.
    for (const int width : { 2, 1 })
    {
        SCOPED_TRACE (std::to_string (width) + " output channels");
        const auto output = width == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();

        // Builds the layout a host requests for such a track: input disabled, output mono or
        // stereo. The probe only checks that the layout is accepted and applied; the sound comes
        // from the harnesses below.
        juce::AudioProcessor::BusesLayout withoutInput;
        withoutInput.inputBuses.add (juce::AudioChannelSet::disabled());
        withoutInput.outputBuses.add (output);
        std::unique_ptr<juce::AudioProcessor> probe (createPluginFilter());
        EXPECT_TRUE (probe->checkBusesLayoutSupported (withoutInput));
        ASSERT_TRUE (probe->setBusesLayout (withoutInput));
        EXPECT_EQ (probe->getTotalNumInputChannels(), 0);
        EXPECT_EQ (probe->getTotalNumOutputChannels(), width);

        // Plays notes 60, 64 and 67 from sample 0 for 24000 samples, which is half a second at 48
        // kHz, with the given number of input channels.
        auto play = [&] (int ins)
        {
            RenderHarness host (PlayConfig { 48000.0, 256, ins, width });
            for (const int note : { 60, 64, 67 })
                host.noteOn (0, note);
            return host.render (48000 / 2);
        };
        const auto connected = play (width);
        const auto inputless = play (0);

        // Sample-for-sample equality on both channels: a disabled input must not change a single
        // value. The RMS floor shows the comparison is not between two silences.
        ASSERT_EQ (inputless.size(), connected.size());
        EXPECT_TRUE (inputless.left == connected.left);
        EXPECT_TRUE (inputless.right == connected.right);
        EXPECT_GT (render::rms (inputless), 0.02);
    }
}

TEST_F (ProcessorTest, OnlyTheStandaloneStartsWithItsInputBusSwitchedOff)
{
    // As each format's wrapper creates its processor.
    auto createAs = [] (juce::AudioProcessor::WrapperType type)
    {
        const auto previous = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = type;
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
        std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = previous;
        return p;
    };

    // A VST3 wrapper and an undefined one both keep the stereo input; only the standalone, checked
    // next, drops it.
    for (const auto type : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Undefined })
    {
        const auto p = createAs (type);
        EXPECT_EQ (p->getMainBusNumInputChannels(), 2) << juce::AudioProcessor::getWrapperTypeDescription (type);
        EXPECT_EQ (p->getMainBusNumOutputChannels(), 2);
    }

    const auto standalone = createAs (juce::AudioProcessor::wrapperType_Standalone);
    ASSERT_EQ (standalone->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_EQ (standalone->getMainBusNumInputChannels(), 0);
    EXPECT_EQ (standalone->getMainBusNumOutputChannels(), 2);

    // What the Standalone does next, then a chord in blocks of the width its player hands over.
    standalone->disableNonMainBuses();
    standalone->setRateAndBufferSizeDetails (44100.0, 512);
    standalone->prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    render::Stereo out;
    for (int block = 0; block < 64; ++block)
    {
        buffer.clear();
        midi.clear();
        if (block == 0)
            for (const int note : { 60, 64, 67 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        standalone->processBlock (buffer, midi);
        out.append ({ { buffer.getReadPointer (0), buffer.getReadPointer (0) + 512 },
                      { buffer.getReadPointer (1), buffer.getReadPointer (1) + 512 } });
    }
    // The collected output must be clean and clearly audible, above an RMS of 0.02.
    standalone->releaseResources();
    EXPECT_TRUE (render::isClean (out));
    EXPECT_GT (render::rms (out), 0.02);
}

//==============================================================================
TEST_F (ProcessorTest, LearningBindsTheControllerAndAppliesTheSameMessage)
{
    RenderHarness host;
    auto& p = host.vesk();
    // Starting at 0.3 shows that the learned controller's value, not the default, sets the result.
    ASSERT_TRUE (host.setParameter (ParamIds::filter1Cutoff, 0.3f));

    p.setMidiLearnTarget (ParamIds::filter1Cutoff);
    EXPECT_EQ (p.getMidiLearnTarget(), ParamIds::filter1Cutoff);
    p.midiLearnOn = true;

    // Controller 20, value 127, at sample 0. After the 64-sample render it is bound to the learn
    // target, and the same message has already moved the parameter to 127 / 127 = 1.0.
    host.controller (0, 20, 127);
    host.render (64);
    EXPECT_EQ (p.getMidiMapping (20), ParamIds::filter1Cutoff);
    EXPECT_FLOAT_EQ (host.getParameter (ParamIds::filter1Cutoff), 1.0f);

    // Learning stays armed: the next controller, on another channel, binds to the same target.
    host.controller (host.getSamplePosition(), 21, 0, 16);
    host.render (64);
    EXPECT_EQ (p.getMidiMapping (21), ParamIds::filter1Cutoff);
    EXPECT_EQ (p.getMidiMapping (20), ParamIds::filter1Cutoff);
    EXPECT_FLOAT_EQ (host.getParameter (ParamIds::filter1Cutoff), 0.0f);

    // Disarmed, a controller binds nothing.
    p.midiLearnOn = false;
    host.controller (host.getSamplePosition(), 22, 64);
    host.render (64);
    EXPECT_EQ (p.getMidiMapping (22), "");

    // An unknown target is no target.
    p.setMidiLearnTarget ("noSuchParameter");
    EXPECT_EQ (p.getMidiLearnTarget(), "");
    p.midiLearnOn = true;
    host.controller (host.getSamplePosition(), 23, 64);
    host.render (64);
    EXPECT_EQ (p.getMidiMapping (23), "");
}

TEST_F (ProcessorTest, MappedControllersMoveTheirParametersOnAnyChannel)
{
    RenderHarness host;
    auto& p = host.vesk();
    p.setMidiMapping (7, ParamIds::filter2Cutoff);
    // Controller 1 keeps its meaning as the modulation wheel as well (seen once the engine plays).
    p.setMidiMapping (1, ParamIds::osc1Pw);
    EXPECT_EQ (p.getMidiMapping (7), ParamIds::filter2Cutoff);
    EXPECT_EQ (p.getMidiMapping (1), ParamIds::osc1Pw);
    EXPECT_EQ (p.getMidiMapping (8), "");

    // Pairs of controller value and MIDI channel. Each round expects value / 127 for controller 7,
    // for example 64 gives about 0.50394, and the mirrored (127 - value) / 127 for controller 1.
    const std::pair<int, int> valuesAndChannels[] = { { 0, 1 }, { 64, 16 }, { 127, 9 }, { 1, 3 } };
    for (const auto& [value, channel] : valuesAndChannels)
    {
        SCOPED_TRACE ("value " + std::to_string (value) + " channel " + std::to_string (channel));
        // Both controllers go at the harness's current position, so they land in the next
        // 32-sample render.
        host.controller (host.getSamplePosition(), 7, value, channel);
        host.controller (host.getSamplePosition(), 1, 127 - value, channel);
        host.render (32);
        EXPECT_NEAR (host.getParameter (ParamIds::filter2Cutoff), (float) value / 127.0f, 1.0e-6);
        EXPECT_NEAR (host.getParameter (ParamIds::osc1Pw), (float) (127 - value) / 127.0f, 1.0e-6);
    }

    // A second controller may drive the same parameter.
    p.setMidiMapping (9, ParamIds::filter2Cutoff);
    host.controller (host.getSamplePosition(), 9, 127);
    host.render (32);
    EXPECT_FLOAT_EQ (host.getParameter (ParamIds::filter2Cutoff), 1.0f);

    // An unknown ID removes the binding; numbers outside the map are ignored.
    p.setMidiMapping (9, "noSuchParameter");
    EXPECT_EQ (p.getMidiMapping (9), "");
    // -1 and midiMapSize both lie outside 0 to midiMapSize - 1, so both setters are ignored and
    // both getters return empty; midiMapSize - 1 is the last slot that binds.
    p.setMidiMapping (-1, ParamIds::volume);
    p.setMidiMapping (VeskAudioProcessor::midiMapSize, ParamIds::volume);
    EXPECT_EQ (p.getMidiMapping (-1), "");
    EXPECT_EQ (p.getMidiMapping (VeskAudioProcessor::midiMapSize), "");
    p.setMidiMapping (VeskAudioProcessor::midiMapSize - 1, ParamIds::volume);
    EXPECT_EQ (p.getMidiMapping (VeskAudioProcessor::midiMapSize - 1), ParamIds::volume);

    // After clearMidiMap every slot reads empty, the last one included. Controller 7 with value 0
    // then leaves the cutoff at the 0.5 set just before.
    p.clearMidiMap();
    for (const int controller : { 1, 7, VeskAudioProcessor::midiMapSize - 1 })
        EXPECT_EQ (p.getMidiMapping (controller), "");
    host.setParameter (ParamIds::filter2Cutoff, 0.5f);
    host.controller (host.getSamplePosition(), 7, 0);
    host.render (32);
    EXPECT_FLOAT_EQ (host.getParameter (ParamIds::filter2Cutoff), 0.5f);
}

TEST_F (ProcessorTest, TheAudioLoopAllocatesNothingEvenWhenAControllerMovesAParameter)
{
    // Both a mapped controller and armed learning act inside processBlock here. The heap counter
    // surrounds only that call, so setting up the buffer and the events is not counted.
    RenderHarness host (PlayConfig { 44100.0, 256, 2, 2 });
    host.vesk().setMidiMapping (mappedController, mappedId());
    host.vesk().setMidiLearnTarget (ParamIds::filter2Cutoff);
    host.vesk().midiLearnOn = true;

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    for (int i = 0; i < 8; ++i)
    {
        buffer.clear();
        midi.clear();
        // Event positions grow with the block index; in block 7 they fall at 21, 70, 140 and 175,
        // all inside the 256-sample block. Controllers 30 to 37, one per block, arrive while
        // learning is armed.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + i, (juce::uint8) 100), 3 * i);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, mappedController, 16 * i), 10 * i);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 30 + i, 100), 20 * i);
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 1000 * i), 25 * i);

        ScopedHeapCount heap;
        host.processor().processBlock (buffer, midi);
        EXPECT_EQ (heap.allocations(), 0) << "block " << i;
    }
    // Learning stays armed for all eight blocks, so controller 37, sent in the last block, ends up
    // bound to the learn target.
    EXPECT_EQ (host.vesk().getMidiMapping (37), ParamIds::filter2Cutoff);
}

//==============================================================================
struct EventTimingCase
{
    int position;
};

class EventTimingTest : public ProcessorTest, public ::testing::WithParamInterface<EventTimingCase> {};

// Sends one mapped controller at the given offset in a 64-sample block. By the time processBlock
// returns, the MIDI buffer must be empty and the parameter moved from 0.25 to 1.0.
TEST_P (EventTimingTest, EventsAreHandledInTheirBlockOrRightAfterItsEnd)
{
    const auto c = GetParam();
    RenderHarness host (PlayConfig { 44100.0, 64, 2, 2 });
    host.vesk().setMidiMapping (mappedController, mappedId());
    host.setParameter (mappedId(), 0.25f);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, mappedController, 127), c.position);
    host.processBlock (buffer, midi);
    EXPECT_TRUE (midi.isEmpty());

    // An event at or past the block's end is handled after the block's last sample, never lost.
    EXPECT_FLOAT_EQ (host.getParameter (mappedId()), 1.0f);
}

// 0 and 63 are the block's first and last samples, 64 is one past its end, and 1000 is far past
// it.
INSTANTIATE_TEST_SUITE_P (Positions, EventTimingTest,
                          ::testing::Values (EventTimingCase { 0 }, EventTimingCase { 63 }, EventTimingCase { 64 },
                                             EventTimingCase { 1000 }),
                          [] (const auto& info) { return "at" + std::to_string (info.param.position); });

// Checks the harness itself: an event queued at sample 1000 belongs to the block that contains
// that sample.
TEST_F (ProcessorTest, HarnessDeliversEventsInTheBlockThatHoldsTheirPosition)
{
    RenderHarness host (PlayConfig { 44100.0, 256, 2, 2 });
    host.vesk().setMidiMapping (mappedController, mappedId());
    host.setParameter (mappedId(), 0.25f);
    host.controller (1000, mappedController, 127);

    // render (1000) covers samples 0 to 999, so the controller at 1000 has not played and the
    // value is still 0.25. The one-sample block after it covers sample 1000 and applies the
    // controller, leaving the position at 1001.
    host.render (1000);
    EXPECT_FLOAT_EQ (host.getParameter (mappedId()), 0.25f);
    host.renderBlock (1);
    EXPECT_FLOAT_EQ (host.getParameter (mappedId()), 1.0f);
    EXPECT_EQ (host.getSamplePosition(), 1001);
}

//==============================================================================
TEST_F (ProcessorTest, CompatibilityModeRescalesTheCutoffsOncePerChange)
{
    // Legacy mode multiplies both cutoffs by 1.04 when switched on, clamped to 1, and divides them
    // by 1.04 when switched off. Repeating a call with the same state must not scale again.
    RenderHarness host;
    auto& p = host.vesk();
    EXPECT_FALSE (p.isLegacyMode());

    // Right after construction, switching the mode off again changes nothing.
    const float cutoff1 = host.getParameter (ParamIds::filter1Cutoff);
    const float cutoff2 = host.getParameter (ParamIds::filter2Cutoff);
    p.setLegacyMode (false);
    EXPECT_FALSE (p.isLegacyMode());
    EXPECT_EQ (host.getParameter (ParamIds::filter1Cutoff), cutoff1);
    EXPECT_EQ (host.getParameter (ParamIds::filter2Cutoff), cutoff2);

    host.setParameter (ParamIds::filter1Cutoff, 0.5f);
    host.setParameter (ParamIds::filter2Cutoff, 0.98f);

    // Called twice, yet filter 1 goes from 0.5 to 0.52 and not on to 0.5408: only the first call
    // changes anything.
    p.setLegacyMode (true);
    p.setLegacyMode (true);
    EXPECT_TRUE (p.isLegacyMode());
    // The registry's atomic flag follows the processor's mode.
    EXPECT_TRUE (p.getParamRegistry().legacyMode.load());
    EXPECT_NEAR (host.getParameter (ParamIds::filter1Cutoff), 0.52f, 1.0e-6);
    EXPECT_FLOAT_EQ (host.getParameter (ParamIds::filter2Cutoff), 1.0f);   // 0.98 x 1.04, clamped

    // Twice again. 0.52 / 1.04 restores 0.5, while the clamped 1.0 becomes 1 / 1.04, about
    // 0.96153843.
    p.setLegacyMode (false);
    p.setLegacyMode (false);
    EXPECT_FALSE (p.isLegacyMode());
    EXPECT_FALSE (p.getParamRegistry().legacyMode.load());
    EXPECT_NEAR (host.getParameter (ParamIds::filter1Cutoff), 0.5f, 1.0e-6);
    // The clamped one does not come back.
    EXPECT_NEAR (host.getParameter (ParamIds::filter2Cutoff), 0.96153843f, 1.0e-6);
}

//==============================================================================
class SampleRateTest : public ProcessorTest, public ::testing::WithParamInterface<double> {};

// Counts how often the processor hands a sample rate on, across construction, the first block,
// eight more blocks, and a reconfiguration to another rate.
TEST_P (SampleRateTest, TheRateIsHandedOnOnlyWhenItChanges)
{
    if (! HasSampleRatePushCount<VeskAudioProcessor>::value)
        GTEST_SKIP() << "VeskAudioProcessor has no getSampleRatePushCount() to observe the sample-rate push";

    const double rate = GetParam();
    RenderHarness host (PlayConfig { rate, 128, 2, 2 });
    const int afterConstruction = sampleRatePushCount (host.vesk());
    host.render (128);
    const int afterFirstBlock = sampleRatePushCount (host.vesk());
    // The instance starts at 44100; any other rate is handed on with the first block.
    EXPECT_EQ (afterFirstBlock - afterConstruction, (float) rate == 44100.0f ? 0 : 1);

    // A rate a float cannot hold (88200.1; 88200.5 it holds exactly) must not count as a change
    // on every block: each push resets the smoothers and the effects.
    host.render (128 * 8);
    EXPECT_EQ (sampleRatePushCount (host.vesk()), afterFirstBlock);

    // Moves to 96000 for the 48000 case and to 48000 otherwise, so the new rate always differs and
    // exactly one more push is expected.
    host.reconfigure (PlayConfig { rate == 48000.0 ? 96000.0 : 48000.0, 128, 2, 2 });
    host.render (128 * 4);
    EXPECT_EQ (sampleRatePushCount (host.vesk()), afterFirstBlock + 1);
}

// The name generator replaces '.' with '_' because test names may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P (Rates, SampleRateTest, ::testing::Values (44100.0, 48000.0, 88200.1, 0.0),
                          [] (const auto& info)
                          { return "rate" + juce::String (info.param).replaceCharacter ('.', '_').toStdString(); });

//==============================================================================
TEST_F (ProcessorTest, AnUnusableHostTempoBecomes120)
{
    if (! HasHostTempo<VeskAudioProcessor>::value)
        GTEST_SKIP() << "VeskAudioProcessor has no getHostTempo() to observe the tempo handed to the engines";

    using Info = juce::AudioPlayHead::PositionInfo;
    // Builds a playing position at quarter note 0 with the given tempo, so only the tempo differs
    // between cases.
    const auto withBpm = [] (double bpm)
    {
        Info info;
        info.setBpm (bpm);
        info.setIsPlaying (true);
        info.setPpqPosition (0.0);
        return info;
    };

    // One row per way a host can fail to supply a usable tempo, plus one valid row; install puts
    // that play-head situation into the harness.
    struct Case
    {
        const char* name;
        std::function<void (RenderHarness&)> install;
        float expected;
    };
    // Every unusable tempo, from a missing play head to 1e-300 bpm, must give 120; only 133.5
    // passes through unchanged.
    const Case cases[] = {
        { "no play head", [] (RenderHarness& h) { h.removePlayHead(); }, 120.0f },
        { "no position", [] (RenderHarness& h) { h.setPlayHeadWithoutPosition(); }, 120.0f },
        { "no tempo", [] (RenderHarness& h) { h.setPosition (Info {}); }, 120.0f },
        { "NaN", [&] (RenderHarness& h) { h.setPosition (withBpm (std::numeric_limits<double>::quiet_NaN())); }, 120.0f },
        { "zero", [&] (RenderHarness& h) { h.setPosition (withBpm (0.0)); }, 120.0f },
        { "negative", [&] (RenderHarness& h) { h.setPosition (withBpm (-30.0)); }, 120.0f },
        { "infinite", [&] (RenderHarness& h) { h.setPosition (withBpm (std::numeric_limits<double>::infinity())); }, 120.0f },
        { "tiny", [&] (RenderHarness& h) { h.setPosition (withBpm (1.0e-300)); }, 120.0f },
        { "valid", [&] (RenderHarness& h) { h.setPosition (withBpm (133.5)); }, 133.5f },
    };

    // A single harness serves every row, so each row starts from the previous row's play head
    // until the 90 bpm block below replaces it.
    RenderHarness host;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A valid tempo first, so that a case which keeps the previous tempo shows.
        host.setPosition (withBpm (90.0));
        host.render (64);
        ASSERT_EQ (hostTempo (host.vesk()), 90.0f);
        c.install (host);
        host.render (64);
        EXPECT_EQ (hostTempo (host.vesk()), c.expected);
    }
}
} // namespace

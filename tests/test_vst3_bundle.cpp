// The built VST3 bundle, loaded through JUCE's VST3 hosting as a host loads it: it
// instantiates, names itself, shows our 158 parameters in order with our value texts, plays
// blocks of any size at the common rates without NaN, plays a chord on a MIDI track whose input
// bus the host switched off, refuses the layouts it cannot play, loses no note off that comes in
// a call without samples, past a block's end or while the host bypasses it, survives being
// created and destroyed many times, and keeps playing when the host sends values no parameter
// can hold.

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "RenderHarness.h"
#include "ScopedTempHome.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
#ifdef VESK_VST3_BINARY
// Name.vst3/Contents/<architecture>/Name.so
juce::File bundle() { return juce::File (VESK_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory(); }
#else
juce::File bundle() { return {}; }
#endif

class Vst3BundleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
#ifndef VESK_VST3_BINARY
        GTEST_SKIP() << "the plug-in targets are not part of this build (configure with -DVESK_BUILD_PLUGIN=ON)";
#endif
        ASSERT_TRUE (bundle().isDirectory()) << bundle().getFullPathName();
        ASSERT_EQ (bundle().getFileExtension(), ".vst3");

        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle().getFullPathName());
        ASSERT_EQ (found.size(), 1);
        description = *found[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> createInstance (double rate = 44100.0, int block = 512)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, rate, block, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    // A host's settings and presets stay in a temporary folder.
    ScopedTempHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    juce::VST3PluginFormat format;
    juce::PluginDescription description;
};

// The value a VST3 host sees as the parameter's ID: the hash of our ID text, kept positive
// for hosts that treat parameter numbers as signed.
juce::String vst3ParameterId (const juce::String& id)
{
    return juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu);
}

juce::AudioProcessorParameter* findHostedParameter (juce::AudioPluginInstance& instance, const juce::String& id)
{
    for (auto* parameter : instance.getParameters())
        if (auto* hosted = dynamic_cast<juce::AudioPluginInstance::HostedParameter*> (parameter))
            if (hosted->getParameterID() == vst3ParameterId (id))
                return parameter;
    return nullptr;
}

TEST_F (Vst3BundleTest, DescribesItselfAsTheInstrument)
{
    EXPECT_EQ (description.name, "VESK Kel");
    EXPECT_EQ (description.manufacturerName, "VESK-Yorn Audio Line");
    EXPECT_EQ (description.version, "1.4.2");
    EXPECT_TRUE (description.isInstrument);
    EXPECT_EQ (description.pluginFormatName, "VST3");

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "VESK Kel");
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (instance->getMainBusNumOutputChannels(), 2);
    EXPECT_EQ (instance->getMainBusNumInputChannels(), 2);
    // The client's bypass comes on top of our parameters.
    ASSERT_NE (instance->getBypassParameter(), nullptr);
    EXPECT_GE (instance->getBypassParameter()->getParameterIndex(), 158);
}

TEST_F (Vst3BundleTest, ShowsOurParametersInOrderWithOurValueTexts)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    // Our own instance, built in this process, is the reference for names and texts.
    render::RenderHarness reference;
    const auto& ours = reference.processor().getParameters();
    ASSERT_EQ (ours.size(), 158);

    const auto& hosted = instance->getParameters();
    // The VST3 client adds its own parameters (bypass, program, MIDI controllers) after ours.
    ASSERT_GE (hosted.size(), ours.size());

    for (int i = 0; i < ours.size(); ++i)
    {
        const auto* own = dynamic_cast<juce::AudioProcessorParameterWithID*> (ours[i]);
        const auto* seen = dynamic_cast<juce::AudioPluginInstance::HostedParameter*> (hosted[i]);
        ASSERT_NE (own, nullptr);
        ASSERT_NE (seen, nullptr);
        SCOPED_TRACE (own->getParameterID());

        EXPECT_EQ (seen->getParameterID(), vst3ParameterId (own->getParameterID()));
        EXPECT_EQ (seen->getName (128), own->getName (128));
        EXPECT_NEAR (seen->getDefaultValue(), own->getDefaultValue(), 1.0e-6);
        EXPECT_NEAR (seen->getValue(), own->getValue(), 1.0e-6);
        for (const float v : { 0.0f, 0.13f, 0.5f, 0.77f, 1.0f })
            EXPECT_EQ (seen->getText (v, 128), own->getText (v, 128)) << "value " << v;
    }

    // The client's own parameters carry other IDs than ours.
    juce::StringArray ourVst3Ids;
    for (auto* parameter : ours)
        ourVst3Ids.add (vst3ParameterId (dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter)->getParameterID()));
    for (int i = ours.size(); i < hosted.size(); ++i)
        if (auto* seen = dynamic_cast<juce::AudioPluginInstance::HostedParameter*> (hosted[i]))
            EXPECT_FALSE (ourVst3Ids.contains (seen->getParameterID())) << i;
}

TEST_F (Vst3BundleTest, PlaysBlocksOfAnySizeAtCommonRatesWithoutNaN)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        auto instance = createInstance (rate, 4096);
        ASSERT_NE (instance, nullptr);
        instance->enableAllBuses();
        instance->setPlayConfigDetails (2, 2, rate, 4096);
        instance->prepareToPlay (rate, 4096);

        const int ins = instance->getTotalNumInputChannels(), outs = instance->getTotalNumOutputChannels();
        ASSERT_EQ (outs, 2);
        juce::AudioBuffer<float> buffer (std::max (ins, outs), 4096);
        juce::MidiBuffer midi;
        int note = 0;

        for (const int size : { 1, 2, 3, 17, 64, 127, 512, 1000, 2048, 4095, 4096, 1, 4096 })
        {
            SCOPED_TRACE (size);
            buffer.setSize (buffer.getNumChannels(), size, false, false, true);
            buffer.clear();
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + (note++ % 36), (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), size / 2);
            midi.addEvent (juce::MidiMessage::pitchWheel (1, 12000), size - 1);
            if (note % 3 == 0)
                midi.addEvent (juce::MidiMessage::allNotesOff (1), size - 1);
            instance->processBlock (buffer, midi);

            for (int ch = 0; ch < outs; ++ch)
            {
                const std::vector<float> samples (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + size);
                EXPECT_TRUE (render::isClean (samples)) << "channel " << ch;
                EXPECT_LE (render::peak (render::Stereo { samples, samples }), 4.0);
            }
        }
        instance->releaseResources();
    }
}

// A MIDI track in a host that switches off the audio input nothing is connected to: the bus
// layout has no input before playback is prepared, and the chord must still sound at its pitches.
struct InputlessCase
{
    double rate;
    int block;
};

void PrintTo (const InputlessCase& c, std::ostream* os) { *os << c.rate << " Hz, blocks of " << c.block; }

class InputlessTrackTest : public Vst3BundleTest, public ::testing::WithParamInterface<InputlessCase> {};

TEST_P (InputlessTrackTest, PlaysAChordAtItsPitchesWithTheInputBusSwitchedOff)
{
    const auto c = GetParam();
    auto instance = createInstance (c.rate, c.block);
    ASSERT_NE (instance, nullptr);

    auto layout = instance->getBusesLayout();
    ASSERT_EQ (layout.inputBuses.size(), 1);
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::disabled();
    ASSERT_TRUE (instance->setBusesLayout (layout));
    ASSERT_EQ (instance->getTotalNumInputChannels(), 0);
    ASSERT_EQ (instance->getTotalNumOutputChannels(), 2);
    instance->prepareToPlay (c.rate, c.block);

    // A plain sine from oscillator 1 alone, so that each note has one clear peak.
    const std::pair<const char*, float> plainTone[] = { { "osc1Waveform", 1.0f }, { "subOscWaveform", 0.0f }, { "osc2Waveform", 0.0f } };
    for (const auto& [id, value] : plainTone)
    {
        auto* parameter = findHostedParameter (*instance, id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValue (value);
    }

    const int notes[] = { 60, 64, 67 };
    juce::AudioBuffer<float> buffer (2, c.block);
    juce::MidiBuffer midi;
    std::vector<float> left;
    const int settle = (int) (0.25 * c.rate), length = 16384;
    for (int done = 0; done < settle + length; done += c.block)
    {
        buffer.clear();
        midi.clear();
        if (done == 0)
            for (const int note : notes)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        instance->processBlock (buffer, midi);
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + c.block);
    }
    instance->releaseResources();

    const std::vector<float> measured (left.begin() + settle, left.begin() + settle + length);
    ASSERT_TRUE (render::isClean (measured));
    for (const int note : notes)
    {
        SCOPED_TRACE ("note " + std::to_string (note));
        const double f = render::noteToFrequency (note);
        const double peak = measure::peakFrequency (measured, c.rate, f * 0.944, f * 1.059, measure::Window::blackmanHarris4);
        EXPECT_NEAR (1200.0 * std::log2 (peak / f), 0.0, 3.0);
        EXPECT_GT (std::abs (measure::toneAt (measured, f, c.rate, measure::Window::blackmanHarris4)), 0.02);
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, InputlessTrackTest,
                          ::testing::Values (InputlessCase { 44100.0, 64 }, InputlessCase { 44100.0, 1024 },
                                             InputlessCase { 48000.0, 64 }, InputlessCase { 48000.0, 1024 }),
                          [] (const auto& info)
                          { return std::to_string ((int) info.param.rate) + "Hz" + std::to_string (info.param.block); });

TEST_F (Vst3BundleTest, SurvivesBeingCreatedAndDestroyedRepeatedly)
{
    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE (i);
        auto instance = createInstance();
        ASSERT_NE (instance, nullptr);
        if (i % 2 == 0)
        {
            // Every other one plays a little and keeps a state, as a host's scan does not.
            instance->prepareToPlay (44100.0, 256);
            juce::AudioBuffer<float> buffer (2, 256);
            buffer.clear();
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            instance->processBlock (buffer, midi);
            juce::MemoryBlock state;
            instance->getStateInformation (state);
            EXPECT_GT (state.getSize(), 0u);
            instance->releaseResources();
        }
    }

    // Two at once, as in a project with two tracks of the instrument.
    auto first = createInstance();
    auto second = createInstance();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    for (auto* instance : { first.get(), second.get() })
    {
        instance->prepareToPlay (48000.0, 128);
        juce::AudioBuffer<float> buffer (2, 128);
        buffer.clear();
        juce::MidiBuffer midi;
        instance->processBlock (buffer, midi);
    }
    first.reset();
    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();
    juce::MidiBuffer midi;
    second->processBlock (buffer, midi);
    EXPECT_TRUE (render::isClean (std::vector<float> (buffer.getReadPointer (0), buffer.getReadPointer (0) + 128)));
}

// One note of middle C and its release, played in blocks of 512 as a host plays them.
render::Stereo playNote (juce::AudioPluginInstance& instance)
{
    constexpr int block = 512, noteBlocks = 8, releaseBlocks = 4;
    render::Stereo out;
    juce::AudioBuffer<float> buffer (std::max (2, instance.getTotalNumInputChannels()), block);
    juce::MidiBuffer midi;
    for (int b = 0; b < noteBlocks + releaseBlocks; ++b)
    {
        buffer.clear();
        midi.clear();
        if (b == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        if (b == noteBlocks)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
        instance.processBlock (buffer, midi);
        out.left.insert (out.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        out.right.insert (out.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + block);
    }
    return out;
}

void playSilence (juce::AudioPluginInstance& instance, int blocks)
{
    juce::AudioBuffer<float> buffer (std::max (2, instance.getTotalNumInputChannels()), 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        instance.processBlock (buffer, midi);
    }
}

// Layouts as a VST3 host offers them (its bus arrangements): a mono input beside a stereo output
// plays; a surround output, or a surround input, is refused and the instance keeps its own.
TEST_F (Vst3BundleTest, AcceptsOnlyTheLayoutsThatPlay)
{
    using Set = juce::AudioChannelSet;
    const std::pair<Set, Set> accepted[] = { { Set::mono(), Set::stereo() }, { Set::stereo(), Set::mono() } };
    const std::pair<Set, Set> refused[] = { { Set::stereo(), Set::create5point1() }, { Set::create5point1(), Set::stereo() } };

    for (const auto& [input, output] : refused)
    {
        auto instance = createInstance();
        ASSERT_NE (instance, nullptr);
        const auto before = instance->getBusesLayout();
        juce::AudioProcessor::BusesLayout layout { { input }, { output } };
        EXPECT_FALSE (instance->setBusesLayout (layout)) << input.getDescription() << " in, " << output.getDescription() << " out";
        EXPECT_TRUE (instance->getBusesLayout() == before);
    }

    for (const auto& [input, output] : accepted)
    {
        SCOPED_TRACE (input.getDescription() + " in, " + output.getDescription() + " out");
        auto instance = createInstance();
        ASSERT_NE (instance, nullptr);
        ASSERT_TRUE (instance->setBusesLayout (juce::AudioProcessor::BusesLayout { { input }, { output } }));
        instance->prepareToPlay (44100.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        double sumOfSquares = 0.0;
        for (int b = 0; b < 40; ++b)
        {
            buffer.clear();
            midi.clear();
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            instance->processBlock (buffer, midi);
            if (b >= 30)
                for (int i = 0; i < 512; ++i)
                    sumOfSquares += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
        }
        EXPECT_GT (std::sqrt (sumOfSquares / (10.0 * 512)), 0.02);
        instance->releaseResources();
    }
}

// Note offs as a VST3 host may hand them over: in a call without samples, past the block's end,
// or while the host bypasses the instance (JUCE's host switches the client's "Bypass" parameter
// with the call). The note still ends, and the bypassed instance is silent.
struct HostedCall
{
    int numSamples;
    std::vector<std::pair<int, juce::MidiMessage>> events;
    bool bypassed = false;
};

TEST_F (Vst3BundleTest, NoNoteOffIsLostInTheCallsAHostMakes)
{
    const auto on = [] (int key) { return juce::MidiMessage::noteOn (1, key, (juce::uint8) 100); };
    const auto off = [] (int key) { return juce::MidiMessage::noteOff (1, key); };
    const std::pair<const char*, std::vector<HostedCall>> cases[] = {
        { "a note off in a call without samples", { { 512, { { 0, on (60) } } }, { 0, { { 0, off (60) } } } } },
        { "a note off at the block's length", { { 512, { { 0, on (60) } } }, { 512, { { 512, off (60) } } } } },
        { "a chord released while bypassed",
          { { 512, { { 0, on (60) }, { 0, on (64) } } }, { 512, { { 10, off (60) }, { 20, off (64) } }, true }, { 512, {}, true } } },
    };

    for (const auto& [what, calls] : cases)
    {
        SCOPED_TRACE (what);
        auto instance = createInstance();
        ASSERT_NE (instance, nullptr);
        auto* release = findHostedParameter (*instance, "ampRelease");
        ASSERT_NE (release, nullptr);
        release->setValue (0.2f);
        instance->prepareToPlay (44100.0, 512);
        playSilence (*instance, 4);

        for (const auto& step : calls)
        {
            juce::AudioBuffer<float> buffer (2, step.numSamples);
            buffer.clear();
            juce::MidiBuffer midi;
            for (const auto& [position, message] : step.events)
                midi.addEvent (message, position);
            if (step.bypassed)
            {
                instance->processBlockBypassed (buffer, midi);
                EXPECT_EQ (buffer.getMagnitude (0, step.numSamples), 0.0f);
            }
            else
            {
                instance->processBlock (buffer, midi);
            }
        }

        // A second later the note has ended.
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        float loudestLater = 0.0f;
        for (int b = 0; b < 100; ++b)
        {
            buffer.clear();
            instance->processBlock (buffer, midi);
            if (b >= 60)
                loudestLater = std::max (loudestLater, buffer.getMagnitude (0, 512));
        }
        EXPECT_LT (loudestLater, 1.0e-5f);
        instance->releaseResources();
    }
}

// Values no parameter can hold, sent by the host to every one of our parameters through the
// plug-in's own interface (the edit controller and the parameter changes of the next process
// call). The instance that gets them plays sample for sample as a second one that gets what the
// parameter makes of them (the previous value for a value that is not a number, the nearer end
// of the range for the others), always bounded and finite; and with every parameter back where
// it started, a note sounds as it does from a fresh instance.
TEST_F (Vst3BundleTest, PlaysOnThroughValuesNoParameterCanHold)
{
    struct Offer
    {
        const char* name;
        float value;
    };
    const Offer offers[] = { { "NaN", std::numeric_limits<float>::quiet_NaN() },
                             { "+Inf", std::numeric_limits<float>::infinity() },
                             { "-Inf", -std::numeric_limits<float>::infinity() },
                             { "-1", -1.0f },
                             { "2", 2.0f },
                             { "1e30", 1.0e30f } };
    const double ceiling = std::pow (10.0, 24.0 / 20.0);

    // The reverb's combs sway on sequences drawn from the C library's generator when the
    // instance is built: instances built after the same seed play alike.
    auto prepared = [this]
    {
        std::srand (1);
        auto instance = createInstance (44100.0, 512);
        if (instance != nullptr)
        {
            instance->enableAllBuses();
            instance->prepareToPlay (44100.0, 512);
        }
        return instance;
    };
    auto offered = prepared();
    auto given = prepared();
    auto fresh = prepared();
    ASSERT_TRUE (offered != nullptr && given != nullptr && fresh != nullptr);

    render::RenderHarness reference;
    const auto& ours = reference.processor().getParameters();
    ASSERT_EQ (ours.size(), 158);
    std::vector<float> startValues;

    for (auto* own : ours)
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID&> (*own).getParameterID();
        SCOPED_TRACE (id);
        auto* parameter = findHostedParameter (*offered, id);
        auto* twin = findHostedParameter (*given, id);
        ASSERT_TRUE (parameter != nullptr && twin != nullptr);
        startValues.push_back (twin->getValue());

        for (const auto& offer : offers)
        {
            SCOPED_TRACE (offer.name);
            const float before = twin->getValue();
            parameter->setValue (offer.value);
            twin->setValue (std::isnan (offer.value) ? before : (offer.value < 0.5f ? 0.0f : 1.0f));

            const auto heard = playNote (*offered);
            const auto expected = playNote (*given);
            EXPECT_TRUE (render::isClean (heard));
            EXPECT_LE (render::peak (heard), ceiling);
            EXPECT_TRUE (heard.left == expected.left && heard.right == expected.right)
                << "peak " << render::peak (heard) << ", expected " << render::peak (expected);

            parameter->setValue (twin->getDefaultValue());
            twin->setValue (twin->getDefaultValue());
        }
    }

    // Every parameter back where it started; oscillators that start each note from their phase,
    // so that the two histories do not show; the release of the last note has died away.
    for (auto* instance : { offered.get(), fresh.get() })
    {
        for (int i = 0; i < ours.size(); ++i)
            findHostedParameter (*instance, dynamic_cast<juce::AudioProcessorParameterWithID&> (*ours[i]).getParameterID())
                ->setValue (startValues[(std::size_t) i]);
        for (const char* id : { "osc1IsTriggered", "osc2IsTriggered", "subOscIsTriggered" })
            findHostedParameter (*instance, id)->setValue (1.0f);
        playSilence (*instance, 22);
    }
    const auto again = playNote (*offered);
    const auto freshNote = playNote (*fresh);
    ASSERT_TRUE (render::isClean (again));
    EXPECT_NEAR (measure::toDb (render::rms (again)), measure::toDb (render::rms (freshNote)), 0.5);
    const double pitch = render::estimatePitch (freshNote.left, 44100.0, 0, 4096);
    ASSERT_GT (pitch, 0.0);
    EXPECT_NEAR (render::estimatePitch (again.left, 44100.0, 0, 4096), pitch, pitch * 0.01);
}
} // namespace

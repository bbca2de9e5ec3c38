// The whole instrument with a host that automates and restores state on one thread while the
// audio thread plays notes: nothing may crash, tear or let a NaN through, and the instance must
// still load a preset exactly afterwards. Built with ThreadSanitizer, this is the test that finds
// unsynchronised data shared between the parameter listeners, the state readers and the
// audio loop.

#include <gtest/gtest.h>

#include "RenderHarness.h"
#include "ScopedTempHome.h"
#include "ArpSeqController.h"
#include "SynthEngine.h"
#include "VeskAudioProcessor.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int audioBlockSize = 128;

// Plays blocks with notes, the pedal, a learned controller, pitch bend and the occasional
// all-notes-off until told to stop; counts blocks and non-finite samples.
struct AudioThread
{
    explicit AudioThread (juce::AudioProcessor& p) : processor (p) {}

    void run()
    {
        juce::AudioBuffer<float> buffer (2, audioBlockSize);
        juce::MidiBuffer midi;

        for (int n = 0; ! stop.load(); ++n)
        {
            buffer.clear();
            midi.clear();

            const int key = 36 + (n * 7) % 48;
            midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) (40 + n % 80)), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, n % 128), 8);
            midi.addEvent (juce::MidiMessage::pitchWheel (1, (n * 997) % 16384), 16);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, (n / 8) % 2 == 0 ? 127 : 0), 24);
            midi.addEvent (juce::MidiMessage::noteOff (1, 36 + ((n + 45) * 7) % 48), 64);
            if (n % 32 == 31)
                midi.addEvent (juce::MidiMessage::allNotesOff (1), 100);

            processor.processBlock (buffer, midi);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < audioBlockSize; ++i)
                    if (! std::isfinite (buffer.getSample (channel, i)))
                        nonFiniteSamples.fetch_add (1);

            blocks.fetch_add (1);
        }
    }

    juce::AudioProcessor& processor;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<int> nonFiniteSamples { 0 };
};

void setPlain (juce::AudioProcessorParameter& parameter, float normalised)
{
    parameter.setValueNotifyingHost (normalised);
}
} // namespace

class ThreadsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A preset with the arpeggiator on, a learned controller and every parameter moved, to
        // load while playing and compare against afterwards.
        auto& vesk = host.vesk();
        juce::Random random (7);
        for (auto* parameter : vesk.getParameters())
            setPlain (*parameter, random.nextFloat());
        setPlain (*parameter ("arpOn"), 1.0f);
        setPlain (*parameter ("seqOn"), 0.0f);
        vesk.setMidiMapping (1, "filter1Cutoff");

        presetFile = home.getHome().getChildFile ("busy.veskkel");
        ASSERT_TRUE (vesk.savePreset (presetFile));
        vesk.getStateInformation (savedState);
        ASSERT_GT (savedState.getSize(), 0u);

        vesk.loadPreset (presetFile);
        vesk.setMidiMapping (1, "filter1Cutoff");
    }

    juce::AudioProcessorParameter* parameter (const juce::String& id)
    {
        auto* p = host.findParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return p;
    }

    ScopedTempHome home;
    render::RenderHarness host { render::PlayConfig { 44100.0, audioBlockSize, 2, 2 } };
    juce::File presetFile;
    juce::MemoryBlock savedState;
};

TEST_F (ThreadsTest, AutomationAndStateLoadsWhileTheAudioThreadPlays)
{
    auto& vesk = host.vesk();
    auto* arpOn = parameter ("arpOn");
    auto* seqOn = parameter ("seqOn");
    auto* voices = parameter ("numberOfVoices");
    ASSERT_TRUE (arpOn != nullptr && seqOn != nullptr && voices != nullptr);

    AudioThread audio (vesk);
    std::thread audioThread ([&] { audio.run(); });

    // Give the audio thread a head start so the two overlap from the first change on.
    const auto startWaiting = Clock::now();
    while (audio.blocks.load() == 0 && Clock::now() - startWaiting < std::chrono::seconds (10))
        std::this_thread::yield();

    juce::Random random (42);
    int rounds = 0, stateLoads = 0, presetLoads = 0, stateSaves = 0;
    const auto end = Clock::now() + std::chrono::seconds (2);

    while (Clock::now() < end)
    {
        for (auto* p : vesk.getParameters())
            setPlain (*p, random.nextFloat());

        setPlain (*arpOn, (rounds & 1) != 0 ? 1.0f : 0.0f);
        setPlain (*seqOn, (rounds & 2) != 0 ? 1.0f : 0.0f);
        setPlain (*voices, random.nextFloat());

        switch (rounds % 4)
        {
            case 0: vesk.setStateInformation (savedState.getData(), (int) savedState.getSize()); ++stateLoads; break;
            case 1: vesk.loadPreset (presetFile); ++presetLoads; break;
            case 2: { juce::MemoryBlock block; vesk.getStateInformation (block); ++stateSaves; break; }
            default: vesk.clearMidiMap(); vesk.setMidiMapping (1, "filter1Cutoff"); break;
        }
        ++rounds;
    }

    audio.stop.store (true);
    audioThread.join();

    EXPECT_GT (audio.blocks.load(), 10);
    EXPECT_GT (stateLoads, 0);
    EXPECT_GT (presetLoads, 0);
    EXPECT_GT (stateSaves, 0);
    EXPECT_EQ (audio.nonFiniteSamples.load(), 0);

    // Nothing is left half-applied: a load after the storm gives exactly the preset's values.
    vesk.loadPreset (presetFile);
    const auto expected = juce::parseXML (presetFile);
    ASSERT_NE (expected, nullptr);
    for (auto* p : vesk.getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
        ASSERT_NE (withId, nullptr);
        ASSERT_TRUE (expected->hasAttribute (withId->getParameterID())) << withId->getParameterID();
        EXPECT_FLOAT_EQ (p->getValue(), (float) expected->getDoubleAttribute (withId->getParameterID()))
            << withId->getParameterID();
    }

    // And it still plays.
    host.noteOn (host.getSamplePosition(), 60);
    const auto after = host.render (4096);
    EXPECT_TRUE (render::isClean (after));
}

TEST_F (ThreadsTest, StateCallsOnAHostThreadWhileAutomationSwitchesAndTheMessageThreadSettles)
{
    // The host saves and restores on its own thread while its automation flips the arpeggiator
    // and sequencer switches on another, and this thread (the message thread) runs the settling
    // the switches ask for. Nothing may wait for ever; afterwards a restore reads back exactly.
    auto& vesk = host.vesk();
    auto* arpOn = parameter ("arpOn");
    auto* seqOn = parameter ("seqOn");
    ASSERT_TRUE (arpOn != nullptr && seqOn != nullptr);

    AudioThread audio (vesk);
    std::atomic<bool> stop { false };
    std::atomic<int> restores { 0 }, flips { 0 };

    std::thread audioThread ([&] { audio.run(); });
    std::thread hostThread ([&]
    {
        for (int n = 0; ! stop.load(); ++n)
        {
            juce::MemoryBlock block;
            vesk.getStateInformation (block);
            vesk.setStateInformation ((n % 2 == 0 ? savedState : block).getData(),
                                      (int) (n % 2 == 0 ? savedState : block).getSize());
            restores.fetch_add (1);
        }
    });
    std::thread automation ([&]
    {
        for (int n = 0; ! stop.load(); ++n)
        {
            setPlain (*(n % 2 == 0 ? arpOn : seqOn), (n / 2) % 3 == 0 ? 0.0f : 0.75f);
            flips.fetch_add (1);
            std::this_thread::yield();
        }
    });

    const auto end = Clock::now() + std::chrono::seconds (2);
    while (Clock::now() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    stop.store (true);
    automation.join();
    hostThread.join();
    audio.stop.store (true);
    audioThread.join();

    EXPECT_GT (restores.load(), 0);
    EXPECT_GT (flips.load(), 0);
    EXPECT_EQ (audio.nonFiniteSamples.load(), 0);

    // Settled, the switches say what the players do, and a restore reads back what was saved.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    auto& players = vesk.getSynthEngine().getArpSeqController();
    EXPECT_EQ (players.isArpOn(), arpOn->getValue() > 0.5f);
    EXPECT_EQ (players.isSeqOn(), seqOn->getValue() > 0.5f);

    vesk.setStateInformation (savedState.getData(), (int) savedState.getSize());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    juce::MemoryBlock after;
    vesk.getStateInformation (after);
    EXPECT_TRUE (after.matches (savedState.getData(), savedState.getSize()));
}

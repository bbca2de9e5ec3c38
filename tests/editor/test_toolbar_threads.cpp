// The toolbar on the message thread while other threads work on the same instance: MIDI CLEAR
// while the audio thread learns a controller, and the box's, the toolbar's and the menu's reads of
// the preset and tuning names while the host restores state on a thread of its own. Built with
// ThreadSanitizer, these find data the editor shares with those threads unguarded.

#include <gtest/gtest.h>

#include "AudioThreadLoop.h"
#include "ToolbarRig.h"

#include <atomic>
#include <functional>
#include <thread>

namespace
{
constexpr int blockSize = 64;
constexpr int learnedController = 20;

class ToolbarThreadsTest : public ::testing::Test
{
protected:
    static void pump() { ToolbarRig::pump (5); }

    ToolbarRig rig;
};
} // namespace

TEST_F (ToolbarThreadsTest, MidiClearWhileTheAudioThreadLearns)
{
    auto& toolbar = rig.makeToolbar();
    auto& vesk = rig.vesk();
    vesk.prepareToPlay (44100.0, blockSize);
    vesk.setMidiLearnTarget (ParamIds::filter1Cutoff);
    toolbar.getMidiLearnButton().triggerClick();
    pump();
    ASSERT_TRUE (vesk.midiLearnOn.load());

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    auto audio = startAudioThread (vesk, blockSize, stop, blocks, [] (juce::MidiBuffer& midi, int n)
    {
        midi.addEvent (juce::MidiMessage::controllerEvent (1, learnedController, n % 128), n % blockSize);
    });

    for (int round = 0; round < 60; ++round)
    {
        toolbar.getMidiClearButton().triggerClick();
        pump();
        toolbar.timerCallback();
    }

    while (blocks.load() < 100)
        std::this_thread::yield();

    stop = true;
    audio.join();

    // Either cleared last or learned again since: never anything but the one binding.
    for (int controller = 0; controller < VeskAudioProcessor::midiMapSize; ++controller)
    {
        const auto mapping = vesk.getMidiMapping (controller);
        if (controller == learnedController)
            EXPECT_TRUE (mapping.isEmpty() || mapping == ParamIds::filter1Cutoff) << mapping;
        else
            EXPECT_TRUE (mapping.isEmpty()) << controller << " " << mapping;
    }

    // Learning stays armed through the clears; the next controller is learned again.
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, learnedController, 64), 0);
    vesk.processBlock (buffer, midi);
    EXPECT_EQ (vesk.getMidiMapping (learnedController), ParamIds::filter1Cutoff);
}

TEST_F (ToolbarThreadsTest, StateLoadsOnAWorkerThreadWhileTheTimersRun)
{
    auto& toolbar = rig.makeToolbar();
    auto& vesk = rig.vesk();
    auto& box = toolbar.getPresetBox();

    // Two states that differ in every name the editor shows.
    juce::MemoryBlock states[2];
    const juce::String names[2] = { "First", "Second" };
    for (int i = 0; i < 2; ++i)
    {
        vesk.setPresetName (names[i]);
        vesk.setTuningFileName (names[i] + ".tun");
        vesk.getStateInformation (states[i]);
    }

    rig.savePreset ("Sub/One.veskkel", 0.2f);
    vesk.loadPreset (rig.presetsFolder.getChildFile ("Sub/One.veskkel"));

    std::atomic<bool> stop { false };
    std::atomic<int> loads { 0 };

    std::thread host ([&]
    {
        for (int n = 0; ! stop.load(); ++n)
        {
            const auto& state = states[n % 2];
            vesk.setStateInformation (state.getData(), (int) state.getSize());
            loads.fetch_add (1);
        }
    });

    for (int round = 0; round < 200 || loads.load() < 20; ++round)
    {
        box.updateShownName();
        toolbar.timerCallback();
        box.getPresetMenu().buildMenu();

        if (round % 50 == 0)
        {
            toolbar.getSaveButton().triggerClick();
            pump();
            toolbar.getSaveBrowser().close();
        }
    }

    stop = true;
    host.join();

    box.updateShownName();
    toolbar.timerCallback();
    const auto shown = box.getShownName();
    EXPECT_TRUE (shown == "First" || shown == "Second") << shown;
    EXPECT_EQ (toolbar.getTuningLabel().getText(), shown + ".tun");
}

// The box is told of every change of the preset name, whichever thread made it, and shows it
// once the message loop has run, without anyone asking it to look. Every box of every editor on
// the instance is told.
TEST_F (ToolbarThreadsTest, NameChangesOnAnyThreadReachEveryPresetBox)
{
    auto& box = rig.makeToolbar().getPresetBox();
    ToolbarComponent secondEditorsToolbar (&rig.vesk(), rig.editor.get(), rig.panel.get());
    auto& secondBox = secondEditorsToolbar.getPresetBox();
    auto& vesk = rig.vesk();

    juce::MemoryBlock state;
    vesk.setPresetName ("Restored");
    vesk.getStateInformation (state);
    const auto preset = rig.savePreset ("Sub/Loaded.veskkel", 0.3f);

    struct Change
    {
        const char* name;       // what the box shows afterwards
        bool onAnotherThread;
        std::function<void()> make;
    };

    const Change changes[] = {
        { "From a thread", true, [&] { vesk.setPresetName ("From a thread"); } },
        { "Restored", true, [&] { vesk.setStateInformation (state.getData(), (int) state.getSize()); } },
        { "Loaded", false, [&] { vesk.loadPreset (preset); } },
        { "Saved", false, [&] { vesk.savePreset (rig.presetsFolder.getChildFile ("Saved.veskkel")); } },
        { "Restored", false, [&] { vesk.setStateInformation (state.getData(), (int) state.getSize()); } },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);

        if (change.onAnotherThread)
            std::thread (change.make).join();
        else
            change.make();

        pump();
        EXPECT_EQ (box.getShownName(), change.name);
        EXPECT_EQ (secondBox.getShownName(), change.name);
    }
}

// A change posts a message for later: a box, or a whole instance, gone before it arrives is
// neither told nor touched (AddressSanitizer sees any use of what is gone).
TEST_F (ToolbarThreadsTest, ANameChangePendingWhenTheEditorOrInstanceGoesIsHarmless)
{
    for (const bool instanceGoesToo : { false, true })
    {
        rig.makeToolbar();
        std::thread ([&] { rig.vesk().setPresetName (instanceGoesToo ? "A" : "B"); }).join();
        rig.toolbar.reset();

        if (instanceGoesToo)
        {
            rig.editor.reset();
            rig.instance.reset();
        }

        pump();
    }
}

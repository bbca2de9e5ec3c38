// The whole editor opened and closed again and again on the message thread while the host
// restores and saves states on a thread of its own and the audio thread plays notes: every timer
// of the panel runs (the message loop is pumped), the panel is painted, the matrix dialog and the
// sequencer page are shown. Built with ThreadSanitizer and AddressSanitizer, this finds state the
// editor shares with those threads unguarded, and anything the editor leaves behind when it goes.

#include <gtest/gtest.h>

#include "AudioThreadLoop.h"
#include "ConnectorTargetButton.h"
#include "ConntectorIntensityDialog.h"
#include "FreeEnvelope.h"
#include "MatrixView.h"
#include "ModMatrix.h"
#include "ScopedTempHome.h"
#include "Sequencer.h"
#include "SubComponent.h"
#include "SynthEngine.h"
#include "VeskAudioProcessor.h"
#include "VeskAudioProcessorEditor.h"
#include "VoiceManager.h"

#include <atomic>
#include <memory>
#include <thread>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr int blockSize = 64;

void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

TEST (EditorThreads, OpenAndCloseWhileTheHostLoadsStatesAndTheAudioThreadPlays)
{
    ScopedTempHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<VeskAudioProcessor> processor (static_cast<VeskAudioProcessor*> (createPluginFilter()));
    auto& matrix = processor->getSynthEngine().getVoiceManager().getMatrix();

    // Two states that differ in their cables, envelope points and steps.
    juce::MemoryBlock states[2];
    processor->setPresetName ("Cables");
    matrix.addConnection (ModSource::lfo1, ModTarget::filter1Cutoff);
    matrix.addConnection (ModSource::velocity, ModTarget::filter1Cutoff);
    matrix.addConnection (ModSource::adsr1, ModTarget::osc1Tune);
    processor->getFreeEnvelope().insertPoint (0.3f, 0.9f);
    processor->getSequencer().getStep (3).noteoffset = 7;
    processor->getStateInformation (states[0]);

    processor->setPresetName ("Plain");
    matrix.removeConnection (ModSource::lfo1, ModTarget::filter1Cutoff);
    matrix.removeConnection (ModSource::adsr1, ModTarget::osc1Tune);
    processor->getFreeEnvelope().reset();
    processor->getSequencer().getStep (3).noteoffset = -5;
    processor->getStateInformation (states[1]);

    processor->prepareToPlay (44100.0, blockSize);

    std::atomic<bool> stop { false };
    std::atomic<int> loads { 0 }, blocks { 0 };

    std::thread host ([&]
    {
        for (int n = 0; ! stop.load(); ++n)
        {
            const auto& state = states[n % 2];
            processor->setStateInformation (state.getData(), (int) state.getSize());
            juce::MemoryBlock saved;
            processor->getStateInformation (saved);
            loads.fetch_add (1);
        }
    });

    auto audio = startAudioThread (*processor, blockSize, stop, blocks, [] (juce::MidiBuffer& midi, int n)
    {
        midi.addEvent (juce::MidiMessage::noteOn (1, 48 + n % 24, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (n + 12) % 24), blockSize / 2);
    });

    for (int round = 0; round < 6 || loads.load() < 10 || blocks.load() < 10; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        auto* panel = dynamic_cast<VeskAudioProcessorEditor&> (*editor).getMainPanel();
        ASSERT_NE (panel, nullptr);

        // Every tab page in turn, each with its timers running.
        for (int tab = 0; tab < 3; ++tab)
        {
            panel->getTabs()->setCurrentTabIndex (tab);
            pump (60);
        }

        // The dialog of a target whose cables the host is replacing right now.
        auto* view = panel->getMatrixView();
        for (auto* button : view->getTargetButtons())
            if (button->getTargetId() == ModTarget::filter1Cutoff)
                button->triggerClick();
        pump (30);

        juce::ignoreUnused (editor->createComponentSnapshot (editor->getLocalBounds()));

        editor.reset();
        pump (10);
    }

    stop = true;
    host.join();
    audio.join();

    EXPECT_GT (loads.load(), 0);
    EXPECT_GT (blocks.load(), 0);
}
} // namespace

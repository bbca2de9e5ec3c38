#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "VeskSequencerStep.h"

class VeskAudioProcessor;

/** The step editor: sixteen columns, one per sequencer step, side by side.

    It polls instead of listening: every 20 ms it lights the LED of the step that is playing,
    lays the columns out, fades those beyond the active step count and copies every step into
    its column, so edits from the step menu, a preset load or the audio thread show within one
    tick. The columns have no size before the first tick. The owner may stop the ticks while the
    view is hidden; starting them again ticks at once. */
class VeskSequencerSteps : public juce::Component,
                           private juce::Timer
{
public:
    static constexpr int numColumns = 16;
    static constexpr int sequencerStepsTimerIntervalMs = 20;

    explicit VeskSequencerSteps (VeskAudioProcessor* processor);
    ~VeskSequencerSteps() override;

    /** Column j at floor (j * width / 16), each as wide as the truncated sixteenth. */
    void layoutSteps();
    /** layoutSteps, then every column shows its step. */
    void refresh();

    VeskSequencerStep& getColumn (int index) const { return *steps[index]; }

    /** The step whose LED is lit: the one before the next to play; before the first step (or
        right after the pattern wrapped) the last active one. */
    static int playingStep (int position, int numSteps) noexcept;

    void paint (juce::Graphics&) override {}
    void timerCallback() override;

    /** Starts (with a tick at once) or stops the ticks. They run from construction. */
    void setTicking (bool shouldTick);
    bool isTicking() const noexcept { return isTimerRunning(); }

private:
    VeskAudioProcessor* processor;
    juce::OwnedArray<VeskSequencerStep> steps;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskSequencerSteps)
};

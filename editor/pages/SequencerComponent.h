#pragma once

#include "PageComponent.h"

class VeskSequencerSteps;

/** The "SEQUENCER" tab page: the arpeggiator and sequencer controls (on buttons, tempo, tempo
    sync, sync mode, arpeggiator mode and range, step count, shuffle), each attached to its
    parameter, and the sixteen-column step editor. */
class SequencerComponent : public PageComponent
{
public:
    SequencerComponent (VeskAudioProcessor* processor, VeskDisplay* display);
    ~SequencerComponent() override;

    VeskSequencerSteps& getStepEditor() const noexcept { return *stepEditor; }

    void paint (juce::Graphics& g) override;
    void visibilityChanged() override;

private:
    VeskSequencerSteps* stepEditor = nullptr;   // one of the controls

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerComponent)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <vector>
#include "PageAttachments.h"

class VeskAudioProcessor;
class VeskDisplay;
class VeskSequencerSteps;

/** The "SEQUENCER" tab page: the arpeggiator and sequencer controls (on buttons, tempo, tempo
    sync, sync mode, arpeggiator mode and range, step count, shuffle), each attached to its
    parameter, and the sixteen-column step editor. */
class SequencerComponent : public juce::Component
{
public:
    static constexpr int pageWidth = 1136;
    static constexpr int pageHeight = 150;

    SequencerComponent (VeskAudioProcessor* processor, VeskDisplay* display);
    ~SequencerComponent() override;

    VeskSequencerSteps& getStepEditor() const noexcept { return *stepEditor; }

    void paint (juce::Graphics& g) override;
    /** Every child keeps the bounds the constructor gave it. */
    void resized() override {}

private:
    VeskAudioProcessor* processor;
    VeskDisplay* display;
    /** The 16 controls in creation order. */
    std::vector<std::unique_ptr<juce::Component>> controls;
    VeskSequencerSteps* stepEditor = nullptr;   // one of the controls
    PageAttachments attachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerComponent)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class VeskAudioProcessor;
class VeskAudioProcessorEditor;

/** The main panel: a fixed 1136 x 896 canvas that holds every control of the instrument. */
class SubComponent : public juce::Component
{
public:
    SubComponent (VeskAudioProcessor& processor, VeskAudioProcessorEditor& editor);
    ~SubComponent() override;

    void paint (juce::Graphics& g) override;

private:
    VeskAudioProcessor& vProcessor;
    VeskAudioProcessorEditor& editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SubComponent)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <vector>
#include "PageAttachments.h"

class VeskAudioProcessor;
class VeskDisplay;

/** The "FX" tab page: the controls of the high-pass, EQ, chorus, delay and reverb, left to
    right on dark inlays. Every control is attached to its parameter and every knob reports to
    the display and can be MIDI-learned; the page has no behaviour of its own. */
class FxComponent : public juce::Component
{
public:
    static constexpr int pageWidth = 1136;
    static constexpr int pageHeight = 150;

    FxComponent (VeskAudioProcessor* processor, VeskDisplay* display);
    ~FxComponent() override;

    void paint (juce::Graphics& g) override;
    /** Every child keeps the bounds the constructor gave it. */
    void resized() override {}

private:
    VeskAudioProcessor* processor;
    VeskDisplay* display;
    /** The 43 controls in creation order. */
    std::vector<std::unique_ptr<juce::Component>> controls;
    /** Declared after the controls, so released before them even without the destructor. */
    PageAttachments attachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxComponent)
};

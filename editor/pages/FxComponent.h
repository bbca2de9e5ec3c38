#pragma once

#include "PageComponent.h"

/** The "FX" tab page: the controls of the high-pass, EQ, chorus, delay and reverb, left to
    right on dark inlays. Every control is attached to its parameter and every knob reports to
    the display and can be MIDI-learned; the page has no behaviour of its own. */
class FxComponent : public PageComponent
{
public:
    FxComponent (VeskAudioProcessor* processor, VeskDisplay* display);
    ~FxComponent() override;

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxComponent)
};

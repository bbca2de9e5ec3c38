#pragma once

#include "VeskFlashingButton.h"

/** The toolbar's and file browser's push buttons ("LOAD", "SAVE", "MIDI LEARN", ...): an
    outlined dark box with a caption. */
class VeskSimpleTextButtonComponent : public VeskFlashingButton<juce::Button>
{
public:
    VeskSimpleTextButtonComponent();
    ~VeskSimpleTextButtonComponent() override;

    /** Sets the caption and the flash mode and makes a click toggle the state; no repaint. */
    void setTextAndFlash (juce::String text, bool flash);
    /** Sets the caption and repaints. */
    void setText (juce::String text);
    const juce::String& getCaption() const noexcept { return caption; }

    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

private:
    juce::String caption;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskSimpleTextButtonComponent)
};

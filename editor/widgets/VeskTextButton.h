#pragma once

#include "VeskFlashingButton.h"

/** The parameter switches of the panels ("ON", "SYNC", ...): a toggle drawn as a lit or unlit
    plate with the button text on it. */
class VeskTextButton : public VeskFlashingButton<juce::ToggleButton>
{
public:
    explicit VeskTextButton (juce::String text);
    ~VeskTextButton() override;

    bool squareCorners = false;

    void resized() override {}
    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskTextButton)
};

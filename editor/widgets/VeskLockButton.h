#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A padlock toggle (the tuning lock and the preset-group locks); looks the same enabled and
    disabled. */
class VeskLockButton : public juce::ToggleButton
{
public:
    VeskLockButton();
    ~VeskLockButton() override;

    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskLockButton)
};

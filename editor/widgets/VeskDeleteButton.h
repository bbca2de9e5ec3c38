#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The small cross button that deletes a connection in the connection dialog. A click toggles
    it (its listener acts on the click); it draws a framed body with a cross. */
class VeskDeleteButton : public juce::ToggleButton
{
public:
    VeskDeleteButton();
    ~VeskDeleteButton() override;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskDeleteButton)
};

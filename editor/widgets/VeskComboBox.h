#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The choice box of every choice parameter: a flat plate with the selected item's text and no
    arrow. Items, selection and the popup list are JUCE's; key presses never change it. */
class VeskComboBox : public juce::ComboBox
{
public:
    VeskComboBox();
    ~VeskComboBox() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress&) override { return false; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskComboBox)
};

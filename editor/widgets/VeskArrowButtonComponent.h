#pragma once

#include "VeskFlashingButton.h"

/** The preset box's previous and next arrows: a filled triangle. */
class VeskArrowButtonComponent : public VeskFlashingButton<juce::Button>
{
public:
    VeskArrowButtonComponent();
    ~VeskArrowButtonComponent() override;

    /** Points left (previous) when set, right (next) when clear. */
    bool pointsLeft = false;

    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskArrowButtonComponent)
};

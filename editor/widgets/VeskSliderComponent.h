#pragma once

#include "VeskDisplaySlider.h"

/** The flat vertical slider of the envelope stages and step velocities: a bar that rises from
    the bottom and follows the mouse along the slider's height. */
class VeskSliderComponent : public VeskDisplaySlider
{
public:
    VeskSliderComponent();
    ~VeskSliderComponent() override;

    /** Places the slider; a drag over its own height covers the whole range. */
    void setBoundsAndSensitivity (int x, int y, int width, int height);

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskSliderComponent)
};

/*
 * Draws a previous or next arrow button as a triangle inset 5 px from the edges, with its tip at
 * mid-height on the side that pointsLeft chooses; it is dark grey while toggled on and light grey
 * otherwise.
 */
#include "VeskArrowButtonComponent.h"

VeskArrowButtonComponent::VeskArrowButtonComponent()
    : VeskFlashingButton<juce::Button> ("no name")
{
}

VeskArrowButtonComponent::~VeskArrowButtonComponent() = default;

void VeskArrowButtonComponent::paintButton (juce::Graphics& g, bool, bool)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    juce::Path arrow;
    if (pointsLeft)
        arrow.addTriangle (5.0f, h / 2.0f, w - 5.0f, 5.0f, w - 5.0f, h - 5.0f);
    else
        arrow.addTriangle (w - 5.0f, h / 2.0f, 5.0f, 5.0f, 5.0f, h - 5.0f);

    g.setColour (juce::Colour (getToggleState() ? 0xff646464 : 0xffc8c8c8));
    g.fillPath (arrow);
}

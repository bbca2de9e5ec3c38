/*
 * Sets up a text-less vertical slider over 0..1 and paints it as a dark rounded frame around an
 * inset track. The track fills from the bottom in proportion to the value.
 */
#include "VeskSliderComponent.h"

#include "VeskLookAndFeel.h"

VeskSliderComponent::VeskSliderComponent()
{
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setSliderStyle (juce::Slider::LinearVertical);
    // The step of 1e-7 makes the value practically continuous over 0..1.
    setRange (0.0, 1.0, 1e-7);
    setWantsKeyboardFocus (false);
}

VeskSliderComponent::~VeskSliderComponent() = default;

void VeskSliderComponent::setBoundsAndSensitivity (int x, int y, int width, int height)
{
    // A drag over the slider's own height in pixels covers the whole range; jmax keeps the
    // sensitivity at 1 or more when the height is zero.
    setMouseDragSensitivity (juce::jmax (1, height));
    setBounds (x, y, width, height);
}

void VeskSliderComponent::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto range = getRange();
    // This is the value as a fraction of the range, and an empty range gives 0 instead of dividing
    // by zero; with range 0..1 and value 0.25, p is 0.25.
    const float p = range.getLength() > 0.0 ? (float) ((getValue() - range.getStart()) / range.getLength()) : 0.0f;
    const juce::Colour base (0xff776666);

    g.setColour (juce::Colour (0xff0f0f0f));
    g.fillRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 2.0f);

    g.setColour (base.interpolatedWith (findColour (VeskLookAndFeel::panelBackgroundColourId), 0.3f));
    g.fillRoundedRectangle (3.0f, 3.0f, w - 6.0f, h - 6.0f, 0.5f);

    // The fill grows up from the track's bottom edge: with h = 106 the track is 100 high, p = 0.25
    // gives f = 25, and the bar spans y = 78 to 103.
    const float f = (h - 6.0f) * p;
    g.setColour (base.interpolatedWith (findColour (VeskLookAndFeel::panelBorderColourId), 0.6f));
    g.fillRoundedRectangle (3.0f, (h - 6.0f) - f + 3.0f, w - 6.0f, f, 0.5f);
}

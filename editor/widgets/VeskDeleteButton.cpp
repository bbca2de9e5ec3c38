/*
 * Paints the connection dialog's delete toggle. The plate is green when on and enabled and a
 * reddish grey otherwise, both mixed 30 % toward the panel background. A 2 px cross is drawn 6 px
 * in from the edges and fades to half opacity when the button is disabled.
 */
#include "VeskDeleteButton.h"
#include "VeskLookAndFeel.h"
#include "VeskPlate.h"

VeskDeleteButton::VeskDeleteButton() = default;
VeskDeleteButton::~VeskDeleteButton() = default;

void VeskDeleteButton::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto background = findColour (VeskLookAndFeel::panelBackgroundColourId);
    const auto body = juce::Colour (getToggleState() && isEnabled() ? 0xff77bb66 : 0xff776666)
                          .interpolatedWith (background, 0.3f);

    VeskPlate::draw (g, getLocalBounds().toFloat(), body);

    g.setColour (juce::Colour (isEnabled() ? 0xff000000 : 0x7f000000));
    g.drawLine (6.0f, 6.0f, w - 6.0f, h - 6.0f, 2.0f);
    g.drawLine (w - 6.0f, 6.0f, 6.0f, h - 6.0f, 2.0f);
}

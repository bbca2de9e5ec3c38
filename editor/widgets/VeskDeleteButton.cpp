#include "VeskDeleteButton.h"
#include "VeskLookAndFeel.h"

VeskDeleteButton::VeskDeleteButton() = default;
VeskDeleteButton::~VeskDeleteButton() = default;

void VeskDeleteButton::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto background = findColour (VeskLookAndFeel::panelBackgroundColourId);
    const auto body = juce::Colour (getToggleState() && isEnabled() ? 0xff77bb66 : 0xff776666)
                          .interpolatedWith (background, 0.3f);

    g.setColour (juce::Colour (0xff0f0f0f));
    g.fillRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.5f);
    g.setColour (body);
    g.fillRoundedRectangle (3.0f, 3.0f, w - 6.0f, h - 6.0f, 3.5f);

    g.setColour (juce::Colour (isEnabled() ? 0xff000000 : 0x7f000000));
    g.drawLine (6.0f, 6.0f, w - 6.0f, h - 6.0f, 2.0f);
    g.drawLine (w - 6.0f, 6.0f, 6.0f, h - 6.0f, 2.0f);
}

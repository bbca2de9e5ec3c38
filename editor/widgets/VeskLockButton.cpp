/*
 * Draws a padlock that a click toggles, coloured by its toggle state.
 */
#include "VeskLockButton.h"

#include "VeskLookAndFeel.h"

VeskLockButton::VeskLockButton()
{
    setName ("no name");
    setClickingTogglesState (true);
    setWantsKeyboardFocus (false);
}

VeskLockButton::~VeskLockButton() = default;

void VeskLockButton::paintButton (juce::Graphics& g, bool, bool)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto background = findColour (VeskLookAndFeel::panelBackgroundColourId);
    // On mixes green 40% toward the panel background, off mixes grey 60%.
    g.setColour (getToggleState() ? juce::Colour (0xff66ff66).interpolatedWith (background, 0.4f)
                                  : juce::Colour (0xff666666).interpolatedWith (background, 0.6f));

    // The body fills from shackleHeight down; the shackle outline, shackleHeight tall from y = 6,
    // overlaps it.
    const float shackleHeight = h / 2.5f;
    g.fillRoundedRectangle (3.0f, shackleHeight, w - 6.0f, h - shackleHeight - 6.0f, 1.0f);
    g.drawRoundedRectangle (6.0f, 6.0f, w - 12.0f, shackleHeight, 4.0f, 3.0f);
}

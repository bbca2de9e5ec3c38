/*
 * Paints a toggle as a dark frame around a plate, with the button's text centred in bold. The
 * plate colour depends on the toggle state, and squareCorners picks square or rounded shapes. A
 * click flips the state and the next paint follows it.
 */
#include "VeskTextButton.h"

#include "VeskLookAndFeel.h"

VeskTextButton::VeskTextButton (juce::String text)
    : VeskFlashingButton<juce::ToggleButton> (text)
{
    // Each click flips the toggle state, which paintButton reads to pick the lit or unlit plate.
    setClickingTogglesState (true);
    setWantsKeyboardFocus (false);
    setSize (600, 400);
}

VeskTextButton::~VeskTextButton() = default;

void VeskTextButton::paintButton (juce::Graphics& g, bool, bool)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto background = findColour (VeskLookAndFeel::panelBackgroundColourId);
    // A disabled button is drawn unlit even when its toggle state is on.
    const bool lit = getToggleState() && isEnabled();
    // Both plate colours are blended 30% toward the panel background, so the plate follows the
    // panel colour of the look and feel.
    const auto fill = juce::Colour (lit ? 0xff77bb66 : 0xff776666).interpolatedWith (background, 0.3f);

    // Both shapes keep the same insets: the frame starts 1 pixel in and the plate 3 pixels in,
    // leaving a 2-pixel border.
    if (squareCorners)
    {
        g.setColour (juce::Colour (0xff0f0f0f));
        g.fillRect (1.0f, 1.0f, w - 2.0f, h - 2.0f);
        g.setColour (fill);
        g.fillRect (3.0f, 3.0f, w - 6.0f, h - 6.0f);
    }
    else
    {
        g.setColour (juce::Colour (0xff0f0f0f));
        g.fillRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.5f);
        g.setColour (fill);
        g.fillRoundedRectangle (3.0f, 3.0f, w - 6.0f, h - 6.0f, 3.5f);
    }

    // Disabled text is drawn in half-transparent black.
    g.setColour (juce::Colour (isEnabled() ? 0xff000000 : 0x7f000000));
    g.setFont (juce::Font ("Verdana", "Bold", 12.0f).withHorizontalScale (0.9f));
    // The final true lets the text end in an ellipsis when it is wider than the button.
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, true);
}

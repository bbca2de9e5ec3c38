/*
 * A captioned push button that paints itself as an outlined dark box and can flash through its
 * flashing base.
 */
#include "VeskSimpleTextButtonComponent.h"

VeskSimpleTextButtonComponent::VeskSimpleTextButtonComponent()
    : VeskFlashingButton<juce::Button> ("no name")
{
}

VeskSimpleTextButtonComponent::~VeskSimpleTextButtonComponent() = default;

void VeskSimpleTextButtonComponent::setTextAndFlash (juce::String text, bool flash)
{
    caption = std::move (text);
    setWantsKeyboardFocus (false);
    flashOnClick = flash;
    // A click toggles the state; with flash set, the base's clicked() turns it on and its timer
    // turns it off after buttonFlashMs, while without flash it stays toggled.
    setClickingTogglesState (true);
}

void VeskSimpleTextButtonComponent::setText (juce::String text)
{
    caption = std::move (text);
    repaint();
}

void VeskSimpleTextButtonComponent::paintButton (juce::Graphics& g, bool, bool)
{
    const auto box = getLocalBounds().reduced (2).toFloat();
    g.setColour (juce::Colour (0xff222121));
    g.fillRect (box);

    // Disabled draws a half-transparent outline; otherwise the outline is yellow when toggled on.
    const auto colour = ! isEnabled() ? juce::Colour (0x7fc8c8c8)
                                      : juce::Colour (getToggleState() ? 0xffc8c832 : 0xffc8c8c8);
    g.setColour (colour);
    g.drawRect (box, 1.0f);

    g.setFont (juce::Font (14.0f));
    g.drawText (caption, getLocalBounds(), juce::Justification::centred, true);
}

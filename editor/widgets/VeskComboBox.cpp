/*
 * A choice box that cannot be edited as text and paints its own plate and the selected item's
 * text, with JUCE's built-in label hidden and keyboard focus refused.
 */
#include "VeskComboBox.h"

VeskComboBox::VeskComboBox()
    : juce::ComboBox (juce::String())
{
    setEditableText (false);
    // The box draws its own text: the built-in label shows nothing.
    setColour (juce::ComboBox::textColourId, juce::Colour (0x00000000));
    setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    setWantsKeyboardFocus (false);
}

VeskComboBox::~VeskComboBox() = default;

void VeskComboBox::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colour (0xff0f0f0f));
    g.fillRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.5f);
    g.setColour (juce::Colour (0x66ffffff).interpolatedWith (juce::Colour (0xffffff00), 0.1f));
    // The dark plate, inset 1 px, shows as a 2 px frame around this lighter body, which is white
    // mixed a tenth of the way toward yellow.
    g.fillRoundedRectangle (3.0f, 3.0f, w - 6.0f, h - 6.0f, 3.5f);

    g.setColour (juce::Colour (0xff151414));
    g.setFont (juce::Font ("Verdana", "Bold", 12.0f).withHorizontalScale (0.9f));
    // The text area reaches 5 px past each side of the box, which gives wide items 10 px more
    // room.
    g.drawText (getItemText (getSelectedItemIndex()), -5, 0, getWidth() + 10, getHeight(),
                juce::Justification::centredTop, false);
}

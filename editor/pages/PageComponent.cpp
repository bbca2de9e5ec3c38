/*
 * The shared base of the tab pages. The constructor builds the attachments from the processor's
 * value tree state; add, in the header, makes each control visible, places it and keeps it.
 * releaseControls takes the attachments down first and the controls after them. The static helpers
 * make non-editable labels in two fixed fonts, number combo items from 1, and fill the section
 * inlays.
 */
#include "PageComponent.h"
#include "VeskAudioProcessor.h"
#include "VeskKnob.h"

namespace
{
std::unique_ptr<juce::Label> makeLabel (const juce::String& text, const juce::Font& font,
                                        juce::Justification justification)
{
    auto label = std::make_unique<juce::Label> (juce::String(), text);
    label->setFont (font);
    label->setJustificationType (justification);
    // Neither a single click nor a double click opens an editor on the label.
    label->setEditable (false, false, false);
    // Only seen if the label were ever edited; kept black on clear like every other label.
    label->setColour (juce::TextEditor::textColourId, juce::Colour (0xff000000));
    label->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    return label;
}
} // namespace

PageComponent::PageComponent (VeskAudioProcessor* p, VeskDisplay* d)
    : processor (p),
      display (d),
      attachments (p->getParamRegistry().getValueTreeState(), d)
{
}

PageComponent::~PageComponent()
{
    // If a subclass already called releaseControls, both lists are empty here and nothing more
    // happens.
    releaseControls();
}

void PageComponent::releaseControls()
{
    attachments.release();
    // Controls are deleted first-made-first; a JUCE component leaves its parent when it is
    // destroyed, so no dangling child stays behind.
    for (auto& control : controls)
        control.reset();
    controls.clear();
}

void PageComponent::place (juce::Component& control, juce::Rectangle<int> bounds)
{
    // A knob goes through setBoundsAndCacheBackground so its body is rendered for that size; every
    // other control gets plain setBounds.
    if (auto* knob = dynamic_cast<VeskKnob*> (&control))
        knob->setBoundsAndCacheBackground (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight());
    else
        control.setBounds (bounds);
}

std::unique_ptr<juce::Label> PageComponent::caption (const juce::String& text, juce::Justification justification)
{
    return makeLabel (text, juce::Font ("Arial Black", captionHeight, juce::Font::bold), justification);
}

std::unique_ptr<juce::Label> PageComponent::knobName (const juce::String& text)
{
    return makeLabel (text, juce::Font ("Verdana", "Bold", knobNameHeight), juce::Justification::centred);
}

void PageComponent::paintInlays (juce::Graphics& g, std::initializer_list<juce::Rectangle<int>> inlays)
{
    g.setColour (juce::Colour (inlayColour));
    for (const auto& inlay : inlays)
        g.fillRect (inlay);
}

void PageComponent::addItems (juce::ComboBox& box, const juce::StringArray& items)
{
    // Ids start at 1 because a ComboBox item id must not be 0; { "-", "D", "T" } get ids 1, 2 and
    // 3.
    for (int i = 0; i < items.size(); ++i)
        box.addItem (items[i], i + 1);
}

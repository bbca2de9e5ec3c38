/*
 * Keeps a page's parameter attachments in one vector of variants, one alternative for each control
 * type, so release can delete them first-made-first whatever their type. Sliders get a
 * VeskSliderAttachment that also knows the display; buttons and combo boxes use the stock
 * attachments.
 */
#include "PageAttachments.h"
#include "VeskDisplay.h"
#include "VeskSliderAttachment.h"

PageAttachments::PageAttachments (juce::AudioProcessorValueTreeState& s, VeskDisplay* d)
    : state (s), display (d)
{
}

PageAttachments::~PageAttachments()
{
    // When release already ran, the vector is empty and this does nothing.
    release();
}

void PageAttachments::attach (const juce::String& parameterId, juce::Slider& slider)
{
    attachments.emplace_back (std::make_unique<VeskSliderAttachment> (display, state, parameterId, slider));
}

void PageAttachments::attach (const juce::String& parameterId, juce::Button& button)
{
    attachments.emplace_back (std::make_unique<ButtonAttachment> (state, parameterId, button));
}

void PageAttachments::attach (const juce::String& parameterId, juce::ComboBox& box)
{
    attachments.emplace_back (std::make_unique<ComboBoxAttachment> (state, parameterId, box));
}

void PageAttachments::release()
{
    // Each pointer is reset in vector order before clear, because clear alone leaves the order of
    // element destruction unspecified.
    for (auto& attachment : attachments)
        std::visit ([] (auto& owned) { owned.reset(); }, attachment);
    attachments.clear();
}

/*
 * Connects a display-reporting slider to a parameter through JUCE's SliderAttachment and forwards
 * the slider's value to the display when the slider calls showOnDisplay. The constructor and
 * destructor keep the widget's callback and boundAttachment pointing at a live attachment or at
 * null, and releaseWidget lets a newer attachment or the widget drop the JUCE attachment first.
 */
#include "VeskSliderAttachment.h"

#include "VeskDisplayParemterChangedCallback.h"
#include "VeskDisplaySlider.h"
#include "VeskSetOnDisplay.h"

#include <stdexcept>

namespace
{
VeskSetOnDisplay& requireDisplayWidget (juce::Slider& slider)
{
    auto* widget = dynamic_cast<VeskSetOnDisplay*> (&slider);
    if (widget == nullptr)
        throw std::invalid_argument ("VeskSliderAttachment needs a slider that reports to the display");
    return *widget;
}
} // namespace

VeskSliderAttachment::VeskSliderAttachment (VeskDisplayParemterChangedCallback* d,
                                            juce::AudioProcessorValueTreeState& s,
                                            const juce::String& id,
                                            juce::Slider& sliderToAttach)
    : state (&s), paramId (id), display (d), slider (&sliderToAttach)
{
    // The check comes before the JUCE attachment is made, so a throw leaves no attachment behind.
    auto& widget = requireDisplayWidget (sliderToAttach);
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (s, paramId, sliderToAttach);
    widget.setShowOnDisplayCallback (this);

    if (auto* displaySlider = dynamic_cast<VeskDisplaySlider*> (&sliderToAttach))
    {
        // One attachment per widget: a newer one replaces the older, which lets go of it.
        if (auto* previous = displaySlider->boundAttachment)
            previous->releaseWidget (sliderToAttach);
        displaySlider->boundAttachment = this;
    }
}

VeskSliderAttachment::~VeskSliderAttachment()
{
    // A widget left behind must not call back into a destroyed attachment; one that has been
    // handed another callback since keeps it.
    if (auto* widget = dynamic_cast<VeskDisplaySlider*> (slider.getComponent()))
    {
        // Cleared only while it is still this one, so a newer attachment's hookup survives.
        if (widget->getShowOnDisplayCallback() == this)
            widget->setShowOnDisplayCallback (nullptr);
        if (widget->boundAttachment == this)
            widget->boundAttachment = nullptr;
    }
    else if (auto* other = dynamic_cast<VeskSetOnDisplay*> (slider.getComponent()))
    {
        other->setShowOnDisplayCallback (nullptr);
    }

    attachment.reset();
}

void VeskSliderAttachment::releaseWidget (juce::Slider& widget)
{
    if (slider.getComponent() == &widget)
    {
        attachment.reset();
        slider = nullptr;
    }
}

void VeskSliderAttachment::showOnDisplay (juce::Slider*)
{
    // The slider argument is ignored; the value comes from the bound slider, and nothing is posted
    // once it is released or destroyed, since the SafePointer then reads null.
    if (display != nullptr && slider != nullptr)
        display->displayParameterValue (paramId, (float) slider->getValue());
}

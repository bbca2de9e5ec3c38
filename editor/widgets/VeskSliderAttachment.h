#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "VeskShowOnDisplayCallback.h"

class VeskDisplayParemterChangedCallback;

/** Binds a knob or slider of this family to its parameter (through JUCE's slider attachment)
    and posts the widget's value to the display when the widget asks for it. Only the widget's
    own mouse handling posts: automation and preset loads do not reach the display.

    Either may be destroyed first: the attachment unhooks itself from a widget that outlives it,
    and a widget that goes first releases the JUCE attachment while it is still whole. */
class VeskSliderAttachment : public VeskShowOnDisplayCallback
{
public:
    /** The slider must be a VeskSetOnDisplay (throws std::invalid_argument otherwise).
        The display may be null (nothing is posted); the ID is copied. */
    VeskSliderAttachment (VeskDisplayParemterChangedCallback* display,
                          juce::AudioProcessorValueTreeState& state,
                          const juce::String& paramId,
                          juce::Slider& slider);
    ~VeskSliderAttachment() override;

    void showOnDisplay (juce::Slider* slider) override;

    const juce::String& getParameterId() const noexcept { return paramId; }

private:
    friend class VeskDisplaySlider;
    /** Lets go of the widget: called by its destructor while the slider is still whole, or
        when a newer attachment binds it. */
    void releaseWidget (juce::Slider& widget);

    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    juce::AudioProcessorValueTreeState* const state;
    const juce::String paramId;
    VeskDisplayParemterChangedCallback* const display;
    juce::Component::SafePointer<juce::Slider> slider;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskSliderAttachment)
};

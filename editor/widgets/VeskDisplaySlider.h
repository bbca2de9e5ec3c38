#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "VeskSetOnDisplay.h"

class VeskAudioProcessor;
class VeskShowOnDisplayCallback;
class VeskSliderAttachment;

/** What knobs and vertical sliders share: they report their value to the display when the user
    hovers, drags or wheels them, and name their parameter as the MIDI-learn target when pressed. */
class VeskDisplaySlider : public juce::Slider,
                          public VeskSetOnDisplay
{
public:
    ~VeskDisplaySlider() override;

    /** A press then makes paramId the processor's learn target; a null processor unhooks. */
    void setMidiLearnTarget (VeskAudioProcessor* processor, juce::String paramId);

    void setShowOnDisplayCallback (VeskShowOnDisplayCallback* callback) override;
    VeskShowOnDisplayCallback* getShowOnDisplayCallback() const noexcept { return displayCallback; }

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

protected:
    VeskDisplaySlider() = default;

    VeskShowOnDisplayCallback* displayCallback = nullptr;
    VeskAudioProcessor* midiLearnProcessor = nullptr;
    juce::String midiLearnParamId;

private:
    friend class VeskSliderAttachment;
    void postToDisplay();

    // The attachment that binds this widget, told when the widget goes first.
    VeskSliderAttachment* boundAttachment = nullptr;

    JUCE_DECLARE_NON_COPYABLE (VeskDisplaySlider)
};

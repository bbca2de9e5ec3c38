#include "VeskDisplaySlider.h"

#include "VeskAudioProcessor.h"
#include "VeskSliderAttachment.h"

VeskDisplaySlider::~VeskDisplaySlider()
{
    // The slider is still whole here: an attachment that outlives it lets go of it now.
    if (boundAttachment != nullptr)
        boundAttachment->releaseWidget (*this);
}

void VeskDisplaySlider::setMidiLearnTarget (VeskAudioProcessor* processor, juce::String paramId)
{
    midiLearnProcessor = processor;
    midiLearnParamId = std::move (paramId);
}

void VeskDisplaySlider::setShowOnDisplayCallback (VeskShowOnDisplayCallback* callback)
{
    displayCallback = callback;
}

void VeskDisplaySlider::postToDisplay()
{
    if (displayCallback != nullptr)
        displayCallback->showOnDisplay (this);
}

void VeskDisplaySlider::mouseEnter (const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter (e);
    postToDisplay();
}

void VeskDisplaySlider::mouseDown (const juce::MouseEvent& e)
{
    // Named whether learning is armed or not: the processor decides what a controller then does.
    if (midiLearnProcessor != nullptr)
        midiLearnProcessor->setMidiLearnTarget (midiLearnParamId);

    juce::Slider::mouseDown (e);
}

void VeskDisplaySlider::mouseDrag (const juce::MouseEvent& e)
{
    juce::Slider::mouseDrag (e);
    postToDisplay();
}

void VeskDisplaySlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    juce::Slider::mouseWheelMove (e, wheel);
    postToDisplay();
}

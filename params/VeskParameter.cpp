#include "VeskParameter.h"

#include <cmath>

VeskParameter::VeskParameter (const juce::ParameterID& parameterID, const juce::String& name, float end,
                              float defaultValue, ValueText text, bool isMeta)
    : juce::RangedAudioParameter (parameterID, name,
                                  juce::AudioProcessorParameterWithIDAttributes().withLabel ({}).withMeta (isMeta).withAutomatable (true)),
      range (0.0f, end),
      plainValue (defaultValue),
      plainDefault (defaultValue),
      valueToText (std::move (text))
{
    static_assert (std::atomic<float>::is_always_lock_free, "the audio thread reads the value without a lock");
    // The first listener is told last.
    addListener (this);
}

VeskParameter::~VeskParameter() { removeListener (this); }

void VeskParameter::parameterValueChanged (int, float newValue)
{
    if (std::isnan (newValue))
        sendValueChangedMessageToListeners (getValue());
}

float VeskParameter::getValue() const { return convertTo0to1 (plainValue); }

void VeskParameter::setValue (float newValue)
{
    // convertFrom0to1 pins every number, infinities included, to 0..1 before it scales; only
    // a value that is not a number would pass through it.
    if (std::isnan (newValue))
        return;
    plainValue = convertFrom0to1 (newValue);
}

float VeskParameter::getDefaultValue() const { return range.convertTo0to1 (plainDefault); }

juce::String VeskParameter::getText (float normalisedValue, int) const { return valueToText (convertFrom0to1 (normalisedValue)); }

// No text-to-value function of our own: a typed text is read as a plain number of the range.
float VeskParameter::getValueForText (const juce::String& text) const { return convertTo0to1 (text.getFloatValue()); }

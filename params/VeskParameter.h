#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

/** One of the processor's parameters: continuous, on a linear range from 0, with a value-to-text
    function and no snapping. Every format wrapper, the editor's attachments, MIDI learn and the
    state reader set a parameter through setValue, so this is the one place where a value from
    outside is checked: a normalised value that is not a number leaves the parameter as it was
    (one glitch of automation or a damaged project must not reach the engines, which turn values
    into integers, delay lengths and filter states), and anything beyond 0..1, infinities
    included, is pinned to the nearer end of the range.

    setValueNotifyingHost hands the offered value itself to the listeners; the editor's
    attachments would show a value that is not a number while the parameter keeps its own. So
    the parameter listens to itself, after every other listener, and answers such a message
    with one that carries the value it kept.

    Like any parameter that is not the value tree state's own kind, a bare setValue changes the
    value without telling anyone; setValueNotifyingHost and sendValueChangedMessageToListeners
    reach the value tree state's listeners, the editor and the host, as every format does. */
class VeskParameter final : public juce::RangedAudioParameter,
                            private juce::AudioProcessorParameter::Listener
{
public:
    using ValueText = std::function<juce::String (float plainValue)>;

    VeskParameter (const juce::ParameterID& parameterID, const juce::String& name, float end, float defaultValue,
                   ValueText valueToText, bool isMeta);
    ~VeskParameter() override;

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    const juce::NormalisableRange<float> range;
    std::atomic<float> plainValue;
    const float plainDefault;
    const ValueText valueToText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskParameter)
};

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <functional>
#include <unordered_map>
#include "ParamIds.h"

/** The processor's 158 parameters, in host order, on one AudioProcessorValueTreeState, with
    a lookup from ID to parameter. Built once before any engine registers its listeners; the
    map is read-only afterwards, so lookups from any thread need no lock. */
class ParamRegistry
{
public:
    explicit ParamRegistry (juce::AudioProcessor& processor);
    ~ParamRegistry();

    /** The parameter with this ID, or null when the ID is not one of the 158. */
    juce::RangedAudioParameter* getParameter (const juce::String& id) const;

    /** Normalised value (0..1) of the parameter with this ID; 0 for an unknown ID. */
    float getParameterValue (const juce::String& id) const;

    /** All parameters in host order. */
    const juce::Array<juce::RangedAudioParameter*>& getParametersInOrder() const noexcept { return ordered; }

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return *valueTreeState; }

    /** The body of the delay-time value text, shared with the display. */
    juce::String formatDelayTime (float v) const;

    // State-load operations. Every change goes through setValueNotifyingHost so that the host
    // and the engines hear of it.
    /** Every parameter outside the locked groups back to its default. */
    void resetUnlockedToDefaults (bool fxLocked, bool arpSeqLocked, bool freeEnvelopeLocked);
    /** v := min (1, v x factor). */
    void scaleParameter (const juce::String& id, float factor);
    /** An envelope time stored on the curve of format version 4 and below, moved onto the current curve. */
    void remapEnvelopeTime (const juce::String& id);

    // Value-text functions. They receive the plain value.
    static juce::String defaultValueText (float x);
    static juce::String volumeText (float v);
    static juce::String bipolarText (float v);
    static juce::String tuneText (float v);
    static juce::String voiceCountText (float v);
    juce::String cutoffText (float v) const;
    static juce::String waveformText (float v);
    static juce::String unisonVoicesText (float v);
    static juce::String fmAmountText (float v);
    static juce::String lfoDelayText (float v);
    juce::String lfo1RateText (float v) const;
    juce::String lfo2RateText (float v) const;
    static juce::String highPassText (float v);
    static juce::String eqGainText (float v);
    static juce::String eqFreqText (float v);
    static juce::String eqQText (float v);
    static juce::String reverbDelayText (float v);
    juce::String delayTimeText (float v) const;
    juce::String arpTempoText (float v) const;
    static juce::String shuffleText (float v);
    static juce::String seqStepsText (float v);

    /** Compatibility-mode copy read by the cutoff text; written by the processor and the state reader. */
    std::atomic<bool> legacyMode { false };

    std::unique_ptr<juce::AudioProcessorValueTreeState> valueTreeState;

private:
    using ValueText = std::function<juce::String (float)>;

    juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
    // Adds one parameter to the layout and remembers it in creation order.
    void addParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
                       const juce::String& name, float end, float defaultValue, ValueText valueToText, bool isMeta);
    void addPlainParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
                            const juce::String& name, float end, float defaultValue, bool isMeta = false);

    juce::AudioProcessor& processor;
    std::unordered_map<juce::String, juce::RangedAudioParameter*> parameters;
    juce::Array<juce::RangedAudioParameter*> ordered;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamRegistry)
};

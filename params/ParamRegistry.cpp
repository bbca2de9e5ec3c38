/*
 * Builds the processor's parameter set. createLayout adds 158 continuous linear parameters in host
 * index order, each through addParameter, which keeps a raw pointer in an ID map and in an ordered
 * list before handing the parameter to the layout. The constructor builds the value tree state
 * from that layout. Each parameter gets a function that turns its value into display text. Most
 * are fixed formulas, while the cutoff, LFO rate, delay time and arp tempo texts read the
 * compatibility mode or another parameter's sync switch when they are shown. The remaining methods
 * look parameters up by ID and reset, scale or remap their values through setValueNotifyingHost.
 */
#include "ParamRegistry.h"

#include "FastMath.h"
#include "NoteTables.h"
#include "PresetRules.h"
#include "VeskParameter.h"

#include <cmath>

namespace
{
// Fixed notation with exactly two digits after the point; a negative value keeps its minus
// sign even when it shows as zero.
juce::String twoDecimals (double d) { return juce::String (d, 2); }

// A float cut toward zero to an int. Values the parameters can hold stay far inside the int
// range; anything else (a direct call with an absurd or undefined number) is pinned to the
// range instead of taking the undefined conversion.
int truncated (float x) noexcept
{
    // NaN has no integer value, so it shows as 0.
    if (std::isnan (x))
        return 0;
    // 2147483520 is the largest float below 2^31, so every float from there up, including +inf, is
    // pinned to the int maximum.
    if (x >= 2147483520.0f)
        return std::numeric_limits<int>::max();
    // -2^31 is exactly representable and equals the int minimum, so the pin is exact at the
    // boundary and also catches -inf.
    if (x <= -2147483648.0f)
        return std::numeric_limits<int>::min();
    return (int) x;
}

// For example, 11.52 becomes "11" and -14.4 becomes "-14".
juce::String integerText (float x) { return juce::String (truncated (x)); }

// The index of a named choice: x cut toward zero, or -1 when that lies outside 0..count-1.
int choiceIndex (float x, int count) noexcept
{
    // NaN fails both comparisons and returns -1. Values between -1 and 0 cut to 0, so -0.5 still
    // names the first choice.
    if (! (x > -1.0f && x < (float) count))
        return -1;
    return (int) x;
}

// The host shows free LFO and sync texts at this tempo, whatever the song's tempo is.
constexpr float displayTempo = 120.0f;
} // namespace

ParamRegistry::ParamRegistry (juce::AudioProcessor& p) : processor (p)
{
    // createLayout runs inside this call and fills parameters and ordered as it goes. The value
    // tree state has no undo manager.
    valueTreeState = std::make_unique<juce::AudioProcessorValueTreeState> (processor, nullptr, juce::Identifier ("My Value Tree"), createLayout());
    // Both containers must hold every parameter; a repeated ID is caught earlier by addParameter's
    // assertion.
    jassert (ordered.size() == 158 && (int) parameters.size() == ordered.size());
}

ParamRegistry::~ParamRegistry()
{
    // The state is released before the map is cleared. The map only holds raw pointers, because
    // ownership was handed to the layout in addParameter.
    valueTreeState.reset();
    parameters.clear();
}

juce::RangedAudioParameter* ParamRegistry::getParameter (const juce::String& id) const
{
    auto it = parameters.find (id);
    // Unknown IDs give nullptr.
    return it == parameters.end() ? nullptr : it->second;
}

float ParamRegistry::getParameterValue (const juce::String& id) const
{
    auto* p = getParameter (id);
    // Returns the parameter's normalised value, or 0 for an unknown ID. For a parameter that ends
    // at 1, that equals its plain value.
    return p != nullptr ? p->getValue() : 0.0f;
}

void ParamRegistry::addParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
                                  const juce::String& name, float end, float defaultValue, ValueText valueToText, bool isMeta)
{
    // Continuous and linear: the host's normalised value is plain / end.
    auto parameter = std::make_unique<VeskParameter> (juce::ParameterID { id, 1 }, name, end, defaultValue,
                                                      std::move (valueToText), isMeta);
    // Each ID may be added only once; a second add would replace the pointer in the map while
    // ordered keeps both.
    jassert (parameters.find (id) == parameters.end());
    // The raw pointer is taken before the move below, which empties the unique_ptr.
    parameters[id] = parameter.get();
    ordered.add (parameter.get());
    layout.add (std::move (parameter));
}

void ParamRegistry::addPlainParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
                                       const juce::String& name, float end, float defaultValue, bool isMeta)
{
    // Plain parameters are shown with defaultValueText, two decimals and no unit.
    addParameter (layout, id, name, end, defaultValue, &ParamRegistry::defaultValueText, isMeta);
}

//==============================================================================
// Value texts. Arithmetic is single precision unless a step says double; every product is
// evaluated left to right as written, so the texts match the historical ones digit for digit.

juce::String ParamRegistry::defaultValueText (float x) { return twoDecimals (x); }

juce::String ParamRegistry::volumeText (float v)
{
    // log10 of 0 is -inf, which the formatter writes as "-inf".
    return twoDecimals (20.0f * std::log10 (v * v * 90.0f / 90.0f)) + " dB";
}

// v = 0.5 shows "0.00", v = 0 "-1.00" and v = 1 "1.00".
juce::String ParamRegistry::bipolarText (float v) { return twoDecimals (2.0f * v - 1.0f); }

// Same arithmetic and truncation as ParamListener's semitones conversion, so v = 0.74 shows "11".
juce::String ParamRegistry::tuneText (float v) { return integerText (48.0f * v - 24.0f); }

// v = 0.2 gives 2.7, truncated to 2, plus 1, which shows "3".
juce::String ParamRegistry::voiceCountText (float v) { return integerText (std::trunc (11.0f * v + 0.5f) + 1.0f); }

juce::String ParamRegistry::cutoffText (float v) const
{
    // The same 1.0 and 1.04 factors that ParamListener::updateCutoff applies for compatibility
    // mode on and off.
    const float f = legacyMode.load (std::memory_order_relaxed) ? 1.0f : 1.04f;
    // Octaves of MIDI note f * v * 180 above note 69.
    float p = (f * v * 180.0f - 24.0f - 45.0f) * 0.083333336f;
    // Beyond 2^128 the coarse power's bit pattern would not fit its integer; such pitches come
    // only from values far outside the parameter's range.
    if (! (p <= 128.0f))
        p = 128.0f;
    const float q = fasterpow2 (p);
    // 440 × 0.125 is 55. With compatibility mode on, v = 0.5 gives p = (90 - 69) / 12 = 1.75, and
    // the text is 55 times fasterpow2(1.75).
    return twoDecimals (q * 440.0f * 0.125f) + " Hz";
}

juce::String ParamRegistry::waveformText (float v)
{
    static const char* const names[] = { "OFF", "SAW", "PULSE", "TRIANGLE", "SINE" };
    // v = 0.3 gives 1.7, truncated to 1, which is "SAW". v = 1 gives 4.5, truncated to 4, which is
    // "SINE". Any v that reaches 5 shows "UNKNOWN".
    const int i = choiceIndex (std::trunc (4.0f * v + 0.5f), 5);
    return i < 0 ? juce::String ("UNKNOWN") : juce::String (names[i]);
}

// Same arithmetic as ParamListener's voiceCount conversion: v = 0 shows "1", v = 0.5 shows "4" and
// v = 1 shows "7".
juce::String ParamRegistry::unisonVoicesText (float v) { return integerText (std::trunc (6.0f * v + 0.5f) + 1.0f); }

// v = 0.5 shows "5.00".
juce::String ParamRegistry::fmAmountText (float v) { return twoDecimals (20.0f * v * v); }

// v = 0.5 shows "1.00 s".
juce::String ParamRegistry::lfoDelayText (float v) { return twoDecimals (2.0f * v) + " s"; }

namespace
{
juce::String lfoRateText (float v, bool synced)
{
    if (synced)
    {
        float rate = v; // the text names the note; the rate written back is not shown
        return lfoSyncText (rate, displayTempo);
    }
    // Same free rate as ParamListener::lfoRate: v = 0.2 shows "0.64 Hz".
    return twoDecimals (400.0f * v * v * v * v) + " Hz";
}
} // namespace

// The sync switch's value decides between the note name and Hz, so this text changes when sync is
// switched even though the rate's own value does not.
juce::String ParamRegistry::lfo1RateText (float v) const { return lfoRateText (v, getParameterValue (ParamIds::lfo1Sync) > 0.5f); }

juce::String ParamRegistry::lfo2RateText (float v) const { return lfoRateText (v, getParameterValue (ParamIds::lfo2Sync) > 0.5f); }

// v = 0.5 shows "5512.50 Hz".
juce::String ParamRegistry::highPassText (float v) { return twoDecimals (22050.0f * v * v) + " Hz"; }

// v = 0.75 shows "12.00 dB" and v = 0 shows "-24.00 dB".
juce::String ParamRegistry::eqGainText (float v) { return twoDecimals ((2.0f * v - 1.0f) * 24.0f) + " dB"; }

// v = 0 shows "40 Hz", v = 0.5 shows 935 + 40 = "975 Hz", and v = 1 shows "15000 Hz".
juce::String ParamRegistry::eqFreqText (float v) { return integerText (14960.0f * v * v * v * v + 40.0f) + " Hz"; }

// The factor and offset are computed in double: v = 0 shows "2.00", v = 0.5 "1.05" and v = 1
// "0.10".
juce::String ParamRegistry::eqQText (float v) { return twoDecimals ((double) (1.0f - v) * 1.9 + 0.1); }

// v = 0.5 shows "250 ms".
juce::String ParamRegistry::reverbDelayText (float v) { return integerText (1000.0f * v * v) + " ms"; }

juce::String ParamRegistry::formatDelayTime (float v) const
{
    // A sync switch above 0.5 shows a note name; otherwise the default 0.5 shows "2.00 s".
    if (getParameterValue (ParamIds::delaySync) > 0.5f)
    {
        float length = v; // the text names the note; the length written back is not shown
        return delaySyncText (length);
    }
    return twoDecimals (4.0f * v) + " s";
}

juce::String ParamRegistry::delayTimeText (float v) const { return formatDelayTime (v); }

juce::String ParamRegistry::arpTempoText (float v) const
{
    // Any sync value other than 0 selects the note names, unlike the other sync switches.
    if (getParameterValue (ParamIds::arpSeqTempoSync) != 0.0f)
    {
        static const char* const names[] = { "1/8", "1/16", "1/32", "1/64" };
        // The index is computed in double: v = 0 gives "1/8", v = 0.5 gives 2, which is "1/32",
        // and v = 1 gives "1/64".
        const int i = choiceIndex (std::trunc ((float) (3.0 * (double) v + 0.5)), 4);
        return i < 0 ? juce::String ("UNKNOWN") : juce::String (names[i]);
    }
    // Free tempo in double: v = 0 shows "1.00 Hz" and v = 0.5 shows "13.50 Hz".
    return twoDecimals (25.0 * (double) v + 1.0) + " Hz";
}

// v = 1 shows "0.75".
juce::String ParamRegistry::shuffleText (float v) { return twoDecimals (0.75 * (double) v); }

// Evaluated in float from left to right: v = 0 gives 1.5, shown as "1", and v = 1 gives 16.5,
// shown as "16".
juce::String ParamRegistry::seqStepsText (float v) { return integerText (15.0f * v + 0.5f + 1.0f); }

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout ParamRegistry::createLayout()
{
    // The creation order is the host's parameter index order: never reorder, only append.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // Index 0. Its default 0.5 shows "-12.04 dB".
    addParameter (layout, ParamIds::volume, "Volume", 1.0f, 0.5f, &ParamRegistry::volumeText, false);
    addParameter (layout, ParamIds::pan, "Pan", 1.0f, 0.5f, &ParamRegistry::bipolarText, false);
    addParameter (layout, ParamIds::fineTune, "Fine Tune", 1.0f, 0.5f, &ParamRegistry::bipolarText, false);
    addParameter (layout, ParamIds::transpose, "Transpose", 1.0f, 0.5f, &ParamRegistry::tuneText, false);
    // The default 0.2 shows "3" through voiceCountText.
    addParameter (layout, ParamIds::numberOfVoices, "Number of Voices", 1.0f, 0.2f, &ParamRegistry::voiceCountText, false);
    // An end of 2 makes the host's normalised value the plain value divided by 2.
    addPlainParameter (layout, ParamIds::portamentoMode, "Portamento Mode", 2.0f, 0.0f);
    addPlainParameter (layout, ParamIds::portamentoIntensity, "Portamento Amount", 1.0f, 0.5f);
    addPlainParameter (layout, ParamIds::portamentoTimeMode, "Portamento Time", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::velocityMode, "Velocity Value", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::voiceStealingMode, "Voice Stealing Mode", 1.0f, 1.0f);
    // The lambda captures this, so the text reads the compatibility mode each time it is shown.
    addParameter (layout, ParamIds::filter1Cutoff, "Cutoff 1", 1.0f, 1.0f, [this] (float v) { return cutoffText (v); }, false);
    addPlainParameter (layout, ParamIds::filter1Resonance, "Resonance 1", 1.0f, 0.0f);
    addParameter (layout, ParamIds::filter1KeyFollow, "Filter Keyfollow 1", 1.0f, 0.5f, &ParamRegistry::bipolarText, false);
    addParameter (layout, ParamIds::filter1Envelope, "Filter Envelope 1", 1.0f, 0.5f, &ParamRegistry::bipolarText, false);
    addPlainParameter (layout, ParamIds::filter1Mode, "Filter Mode 1", 8.0f, 0.0f);
    addPlainParameter (layout, ParamIds::filter1Osc1, "Filter 1 Osc 1", 1.0f, 1.0f);
    addPlainParameter (layout, ParamIds::filter1Osc2, "Filter 1 Osc 2", 1.0f, 1.0f);
    addPlainParameter (layout, ParamIds::filter1Osc3, "Filter 1 Osc 3", 1.0f, 1.0f);
    addPlainParameter (layout, ParamIds::filter1Noise, "Filter 1 Noise", 1.0f, 1.0f);
    addPlainParameter (layout, ParamIds::filterTrigger, "Filter Trigger", 1.0f, 1.0f);
    addParameter (layout, ParamIds::filter2Cutoff, "Cutoff 2", 1.0f, 1.0f, [this] (float v) { return cutoffText (v); }, false);
    addPlainParameter (layout, ParamIds::filter2Resonance, "Resonance 2", 1.0f, 0.0f);
    addParameter (layout, ParamIds::filter2KeyFollow, "Filter Keyfollow 2", 1.0f, 0.5f, &ParamRegistry::bipolarText, false);
    addParameter (layout, ParamIds::filter2Envelope, "Filter Envelope 2", 1.0f, 0.5f, &ParamRegistry::bipolarText, false);
    addPlainParameter (layout, ParamIds::filter2Mode, "Filter Mode 2", 8.0f, 0.0f);
    addPlainParameter (layout, ParamIds::filter2Osc1, "Filter 2 Osc 1", 1.0f, 1.0f);
    addPlainParameter (layout, ParamIds::filter2Osc2, "Filter 2 Osc 2", 1.0f, 1.0f);
    addPlainParameter (layout, ParamIds::filter2Osc3, "Filter 2 Osc 3", 1.0f, 1.0f);
    addPlainParameter (layout, ParamIds::filter2Noise, "Filter 2 Noise", 1.0f, 1.0f);
    addParameter (layout, ParamIds::filterLink, "Filter Link", 1.0f, 0.5f, &ParamRegistry::bipolarText, false);
    addPlainParameter (layout, ParamIds::filterRouting, "Filter Routing", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::filterDrive, "Filter Drive", 1.0f, 0.0f);
    addParameter (layout, ParamIds::filterBalance, "Filter Balance", 1.0f, 0.5f, &ParamRegistry::bipolarText, false);
    addParameter (layout, ParamIds::osc1Waveform, "Osc1 Waveform", 1.0f, 0.2f, &ParamRegistry::waveformText, false);
    addParameter (layout, ParamIds::osc1Volume, "Osc1 Volume", 1.0f, 0.5f, &ParamRegistry::volumeText, false);
    addParameter (layout, ParamIds::osc1Pan, "Osc1 Pan", 1.0f, 0.5f, &ParamRegistry::bipolarText, false);
    addParameter (layout, ParamIds::osc1Tune, "Osc1 Tune", 1.0f, 0.5f, &ParamRegistry::tuneText, false);
    addParameter (layout, ParamIds::osc1FineTune, "Osc1 Fine Tune", 1.0f, 0.5f, &ParamRegistry::bipolarText, false);
    addPlainParameter (layout, ParamIds::osc1Phase, "Osc1 Phase", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::osc1IsTriggered, "Osc1 Triggered", 1.0f, 0.0f);
    addParameter (layout, ParamIds::osc1Pw, "Osc1 Pw", 1.0f, 0.5f, &ParamRegistry::bipolarText, false);
    addPlainParameter (layout, ParamIds::osc1HardSync, "Osc1 Hard Sync", 1.0f, 0.0f);
    // The default 0 shows "1" voice.
    addParameter (layout, ParamIds::osc1NumberOfVoices, "Osc1 Voices", 1.0f, 0.0f, &ParamRegistry::unisonVoicesText, false);
    addPlainParameter (layout, ParamIds::osc1Detune, "Osc 1 Detune", 1.0f, 1.0f);
    addPlainParameter (layout, ParamIds::osc1Stereo, "Osc 1 Stereo", 1.0f, 1.0f);
    addPlainParameter (layout, ParamIds::osc1Mix, "Osc1 Mix", 1.0f, 0.5f);
    addPlainParameter (layout, ParamIds::osc1Inv, "Osc1 Inv", 1.0f, 0.0f);
    addParameter (layout, ParamIds::osc1Fm, "Osc1 Fm", 1.0f, 0.0f, &ParamRegistry::fmAmountText, false);
    addParameter (layout, ParamIds::osc2Waveform, "Osc2 Waveform", 1.0f, 0.0f, &ParamRegistry::waveformText, false);
    addParameter (layout, ParamIds::osc2Volume, "Osc2 Volume", 1.0f, 0.5f, &ParamRegistry::volumeText, false);
    addParameter (layout, ParamIds::osc2Pan, "Osc2 Pan", 1.0f, 0.5f, &ParamRegistry::bipolarText, false);
    addParameter (layout, ParamIds::osc2Tune, "Osc2 Tune", 1.0f, 0.5f, &ParamRegistry::tuneText, false);
    addParameter (layout, ParamIds::osc2FineTune, "Osc2 Fine Tune", 1.0f, 0.5f, &ParamRegistry::bipolarText, false);
    addPlainParameter (layout, ParamIds::osc2Phase, "Osc2 Phase", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::osc2IsTriggered, "Osc2 Triggered", 1.0f, 0.0f);
    addParameter (layout, ParamIds::osc2Pw, "Osc2 Pw", 1.0f, 0.5f, &ParamRegistry::bipolarText, false);
    addPlainParameter (layout, ParamIds::osc2HardSync, "Osc2 Hard Sync", 1.0f, 0.0f);
    addParameter (layout, ParamIds::osc2NumberOfVoices, "Osc2 Voices", 1.0f, 0.0f, &ParamRegistry::unisonVoicesText, false);
    addPlainParameter (layout, ParamIds::osc2Detune, "Osc2 Detune", 1.0f, 1.0f);
    addPlainParameter (layout, ParamIds::osc2Stereo, "Osc2 Stereo", 1.0f, 1.0f);
    addPlainParameter (layout, ParamIds::osc2Mix, "Osc2 Mix", 1.0f, 0.5f);
    addPlainParameter (layout, ParamIds::osc2Inv, "Osc2 Inv", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::osc2Ring, "Osc2 Ring", 1.0f, 0.0f);
    addParameter (layout, ParamIds::subOscWaveform, "SubOsc Waveform", 1.0f, 0.2f, &ParamRegistry::waveformText, false);
    addParameter (layout, ParamIds::subOscVolume, "SubOsc Volume", 1.0f, 0.5f, &ParamRegistry::volumeText, false);
    addParameter (layout, ParamIds::subOscPan, "SubOsc Pan", 1.0f, 0.5f, &ParamRegistry::bipolarText, false);
    addParameter (layout, ParamIds::subOscTune, "SubOsc Tune", 1.0f, 0.5f, &ParamRegistry::tuneText, false);
    addParameter (layout, ParamIds::subOscFineTune, "SubOsc Fine Tune", 1.0f, 0.5f, &ParamRegistry::bipolarText, false);
    addPlainParameter (layout, ParamIds::subOscPhase, "SubOsc Phase", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::subOscIsTriggered, "SubOsc Triggered", 1.0f, 0.0f);
    addParameter (layout, ParamIds::subOscPw, "SubOsc Pw", 1.0f, 0.5f, &ParamRegistry::bipolarText, false);
    addParameter (layout, ParamIds::noiseVolume, "Noise Volume", 1.0f, 0.0f, &ParamRegistry::volumeText, false);
    addPlainParameter (layout, ParamIds::noiseColor, "Noise Color", 1.0f, 1.0f);
    addPlainParameter (layout, ParamIds::subOscInv, "SubOsc Inv", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::ampAttack, "Amp Attack", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::ampDecay, "Amp Decay", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::ampSustain, "Amp Sustain", 1.0f, 1.0f);
    addPlainParameter (layout, ParamIds::ampRelease, "Amp Release", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::ampShapeAttack, "Amp Shape Attack", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::ampShapeDecay, "Amp Shape Decay", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::ampShapeRelease, "Amp Shape Release", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::adsr1Attack, "Adsr1 Attack", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::adsr1Decay, "Adsr1 Decay", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::adsr1Sustain, "Adsr1 Sustain", 1.0f, 1.0f);
    addPlainParameter (layout, ParamIds::adsr1Release, "Adsr1 Release", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::adsr1ShapeAttack, "Adsr1 Shape Attack", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::adsr1ShapeDecay, "Adsr1 Shape Decay", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::adsr1ShapeRelease, "Adsr1 Shape Release", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::adsr2Attack, "Adsr2 Attack", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::adsr2Decay, "Adsr2 Decay", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::adsr2Sustain, "Adsr2 Sustain", 1.0f, 1.0f);
    addPlainParameter (layout, ParamIds::adsr2Release, "Adsr2 Release", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::adsr2ShapeAttack, "Adsr2 Shape Attack", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::adsr2ShapeDecay, "Adsr2 Shape Decay", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::adsr2ShapeRelease, "Adsr2 Shape Release", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::lfo1Waveform, "LFO 1 Waveform", 5.0f, 0.0f);
    addPlainParameter (layout, ParamIds::lfo1Phase, "LFO 1 Phase", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::lfo1Trigger, "LFO 1 Trigger", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::lfo1Sync, "LFO 1 Sync", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::lfo1Unipolar, "LFO 1 Unipolar", 1.0f, 0.0f);
    addParameter (layout, ParamIds::lfo1Delay, "LFO 1 Delay", 1.0f, 0.0f, &ParamRegistry::lfoDelayText, false);
    // The text follows LFO 1's sync switch. Unsynced, the default 0.2 shows "0.64 Hz".
    addParameter (layout, ParamIds::lfo1Rate, "LFO 1 Rate", 1.0f, 0.2f, [this] (float v) { return lfo1RateText (v); }, false);
    addPlainParameter (layout, ParamIds::lfo2Waveform, "LFO 2 Waveform", 5.0f, 0.0f);
    addPlainParameter (layout, ParamIds::lfo2Phase, "LFO 2 Phase", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::lfo2Trigger, "LFO 2 Trigger", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::lfo2Sync, "LFO 2 Sync", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::lfo2Unipolar, "LFO 2 Unipolar", 1.0f, 0.0f);
    addParameter (layout, ParamIds::lfo2Delay, "LFO 2 Delay", 1.0f, 0.0f, &ParamRegistry::lfoDelayText, false);
    addParameter (layout, ParamIds::lfo2Rate, "LFO 2 Rate", 1.0f, 0.2f, [this] (float v) { return lfo2RateText (v); }, false);
    addPlainParameter (layout, ParamIds::freeEnvelopeTime, "Free Envelope Time Factor", 7.0f, 0.0f);
    addPlainParameter (layout, ParamIds::freeEnvelopeOneShot, "Free Envelope One Shot", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::freeEnvelopeStepMode, "Free Envelope StepMode", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::freeEnvelopeFixTempo, "Free Envelope Fix Tempo", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::freeEnvelopeSmooth, "Free Envelope Smooth", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::freeEnvelopeTrigger, "Free Envelope Trigger", 1.0f, 1.0f);
    addPlainParameter (layout, ParamIds::freeEnvelopeUnipolar, "Free Envelope Unipolar", 1.0f, 1.0f);
    addParameter (layout, ParamIds::highPass, "FX High Pass Cutoff", 1.0f, 0.0f, &ParamRegistry::highPassText, false);
    addParameter (layout, ParamIds::chorusDryWet, "FX Chorus Dry / Wet", 1.0f, 0.5f, &ParamRegistry::bipolarText, false);
    addPlainParameter (layout, ParamIds::chorusOne, "FX Chorus I", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::chorusTwo, "FX Chorus II", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::eqOn, "FX Eq On", 1.0f, 0.0f);
    addParameter (layout, ParamIds::eqAmount, "FX Eq Amount", 1.0f, 0.5f, &ParamRegistry::eqGainText, false);
    addParameter (layout, ParamIds::eqFreq, "FX Eq Freq", 1.0f, 0.5f, &ParamRegistry::eqFreqText, false);
    addParameter (layout, ParamIds::eqQ, "FX Eq Q", 1.0f, 0.5f, &ParamRegistry::eqQText, false);
    addPlainParameter (layout, ParamIds::reverbOn, "FX Reverb On", 1.0f, 0.0f);
    addParameter (layout, ParamIds::reverbDryWet, "FX Reverb Dry / Wet", 1.0f, 0.5f, &ParamRegistry::bipolarText, false);
    addPlainParameter (layout, ParamIds::reverbSize, "FX Reverb Size", 1.0f, 0.8f);
    addParameter (layout, ParamIds::reverbDelay, "FX Reverb Delay", 1.0f, 0.0f, &ParamRegistry::reverbDelayText, false);
    addPlainParameter (layout, ParamIds::reverbLow, "FX Reverb Low Pass", 1.0f, 1.0f);
    addPlainParameter (layout, ParamIds::reverbHigh, "FX Reverb High Pass", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::delayOn, "FX Delay On", 1.0f, 0.0f);
    addParameter (layout, ParamIds::delayDryWet, "FX Delay Dry / Wet", 1.0f, 0.5f, &ParamRegistry::bipolarText, false);
    // With delay sync off, the default 0.5 shows "2.00 s".
    addParameter (layout, ParamIds::delayTime, "FX Delay Time", 1.0f, 0.5f, [this] (float v) { return delayTimeText (v); }, false);
    addPlainParameter (layout, ParamIds::delaySync, "FX Delay Sync", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::delayTwiceLeft, "FX Delay 2x Left", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::delayTwiceRight, "FX Delay 2x Right", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::delayLowCut, "FX Delay Low Pass", 1.0f, 1.0f);
    addPlainParameter (layout, ParamIds::delayHighCut, "FX Delay High Pass", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::delayFeedback, "FX Delay Feedback", 1.0f, 0.0f);
    // arpOn and seqOn are the only parameters created as meta parameters.
    addPlainParameter (layout, ParamIds::arpOn, "Arpeggiator On", 1.0f, 0.0f, true);
    addPlainParameter (layout, ParamIds::seqOn, "Sequencer On", 1.0f, 0.0f, true);
    // Sync defaults to 1, so arpTempoText starts with note names.
    addPlainParameter (layout, ParamIds::arpSeqTempoSync, "Arp/Seq Tempo Sync", 1.0f, 1.0f);
    // At the defaults, this shows "1/32".
    addParameter (layout, ParamIds::arpSeqTempo, "Arp/Seq Tempo", 1.0f, 0.5f, [this] (float v) { return arpTempoText (v); }, false);
    addPlainParameter (layout, ParamIds::arpSeqSyncMode, "Arp/Seq Sync Mode", 1.0f, 0.0f);
    addParameter (layout, ParamIds::arpSeqShuffle, "Arp/Seq Shuffle", 1.0f, 0.0f, &ParamRegistry::shuffleText, false);
    addPlainParameter (layout, ParamIds::arpMode, "Arp Mode", 6.0f, 0.0f);
    addPlainParameter (layout, ParamIds::arpRange, "Arp Range", 2.0f, 0.0f);
    // The default 1 shows "16" steps.
    addParameter (layout, ParamIds::seqSteps, "Seq Steps", 1.0f, 1.0f, &ParamRegistry::seqStepsText, false);
    addPlainParameter (layout, ParamIds::p1, "P1 1", 1.0f, 0.0f);
    addParameter (layout, ParamIds::p2, "P2 2", 1.0f, 0.5f, &ParamRegistry::bipolarText, false);
    addPlainParameter (layout, ParamIds::p3, "P3 3", 1.0f, 0.0f);
    addParameter (layout, ParamIds::p4, "P4 4", 1.0f, 0.5f, &ParamRegistry::bipolarText, false);
    addParameter (layout, ParamIds::noisePan, "Noise Pan", 1.0f, 0.5f, &ParamRegistry::bipolarText, false);
    addPlainParameter (layout, ParamIds::velocityScale, "Velocity Scale", 3.0f, 0.0f);
    addPlainParameter (layout, ParamIds::lfo1Skew, "LFO 1 Slew", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::lfo2Skew, "LFO 2 Slew", 1.0f, 0.0f);
    addPlainParameter (layout, ParamIds::freeEnvelopeTimeSpecial, "Envelope Time Mode", 2.0f, 0.0f);
    // Created last; any new parameter goes after this line to keep host indices stable.
    addPlainParameter (layout, ParamIds::arpSeqTempoSyncSpecial, "Tempo Sync Mode", 2.0f, 0.0f);
    return layout;
}

//==============================================================================
void ParamRegistry::resetUnlockedToDefaults (bool fxLocked, bool arpSeqLocked, bool freeEnvelopeLocked)
{
    // Walks the parameters in host index order and resets each one that is not in a locked group.
    // Each reset notifies the host separately.
    for (auto* parameter : ordered)
        if (! PresetFormat::isInLockedGroup (parameter->getParameterID(), fxLocked, arpSeqLocked, freeEnvelopeLocked))
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
}

void ParamRegistry::scaleParameter (const juce::String& id, float factor)
{
    // Unknown IDs are ignored. The result is capped at 1: 0.8 scaled by 1.5 becomes 1.0.
    if (auto* parameter = getParameter (id))
        parameter->setValueNotifyingHost (juce::jmin (1.0f, parameter->getValue() * factor));
}

void ParamRegistry::remapEnvelopeTime (const juce::String& id)
{
    // Unknown IDs are ignored. The normalised value is read, mapped by PresetFormat and written
    // back with host notification.
    if (auto* parameter = getParameter (id))
        parameter->setValueNotifyingHost (PresetFormat::remapEnvelopeTimeValue (parameter->getValue()));
}

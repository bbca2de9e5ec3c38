#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>
#include "ParamRegistry.h"
#include "RelaxedAtomic.h"
#include "Smoother.h"

/** The engine-side snapshot of the voice-level parameters, in engine units.

    Parameter listeners convert each change once (gains squared, tunings in semitones, envelope
    times as per-sample rates, LFO rates in Hz, choices as integers, switches as flags) and the
    voices, the voice manager and the modulation matrix read the results on the audio thread.

    Threads: `parameterChanged` runs on whatever thread changes a parameter; `setSampleRate`,
    `tempoChanged`, `updateSmoothers` and the controller writes run on the audio thread; the
    tuning table is written by the message thread. Every field that crosses threads is a
    `RelaxedAtomic`, read and written like a plain value; there is no ordering between fields,
    so a voice may see a new value of one field with the old value of a related one for one
    sample. Nothing that the audio thread calls here allocates, locks or builds strings. */
class ParamListener : public juce::AudioProcessorValueTreeState::Listener
{
public:
    using Float = RelaxedAtomic<float>;
    using Int = RelaxedAtomic<int>;
    using Flag = RelaxedAtomic<bool>;

    /** Registers with the 122 parameters the snapshot follows, takes their current values,
        and starts at 22050 Hz; the owner sets its real sample rate right after. */
    explicit ParamListener (ParamRegistry& registry);
    ~ParamListener() override;

    /** Audio thread. Takes a new sample rate (44100 when rate is not a positive finite number),
        converts the rate-dependent values again from the stored parameter values, restarts the
        smoothers from 0 and resets the controllers. Only arithmetic: no allocation, no
        listener registration, no strings. */
    void setSampleRate (float rate) noexcept;

    /** Audio thread, once per block when the host tempo changed. A tempo that is not a positive
        finite number counts as 120. The rate of each LFO whose sync is on follows the tempo. */
    void tempoChanged (float bpm) noexcept;

    /** Audio thread, once per output sample before the voices render. */
    void updateSmoothers() noexcept;
    /** Smoothers whose state stopped being finite start again from zero. Audio thread, once
        per block. */
    void recoverSmoothers() noexcept;

    /** Pitch bend, modulation wheel, breath and channel pressure back to 0. */
    void resetControllers() noexcept;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** Compatibility mode: cutoffs are scaled by 1.0 when it is on and by 1.04 when it is off.
        Setting it converts both cutoffs again, so the snapshot never holds a cutoff scaled for
        the other mode (also when a state load leaves the cutoff parameters unchanged). */
    void setLegacyMode (bool on) noexcept;
    bool isLegacyMode() const noexcept { return legacyMode.load(); }

    // The tuning table: per MIDI note its pitch in semitones; entry n = n is equal temperament.
    // Entries are written one by one; a note that starts during a load may see old and new
    // entries mixed, but never a torn value.
    /** Pitch of note, which is clamped to 0..127. */
    float getTuning (int note) const noexcept { return tuningTable[note < 0 ? 0 : (note > 127 ? 127 : note)].load(); }
    void setTuning (int note, float pitch) noexcept;
    /** Copies 128 entries from table into the snapshot. */
    void setTuningTable (const float* table) noexcept;
    /** Copies the 128 entries into table. */
    void copyTuningTable (float* table) const noexcept;
    void resetTuning() noexcept;

    /** Steps the white-noise generator shared by the voices (x 16807, modulo 2^32) and returns
        its new value in -1..1, also left in `noiseValue`. Audio thread only. */
    float nextNoise() noexcept
    {
        noiseSeed *= 16807u;
        noiseValue = (float) (int32_t) noiseSeed * 4.656613e-10f;
        return noiseValue;
    }

    /** The per-sample step of an envelope stage for knob value v at sampleRate. */
    static float envelopeRate (float v, float sampleRate) noexcept;

    /** LFO rate in Hz for knob value v: the sync note's rate at bpm when synced, else 400 v^4. */
    static float lfoRate (float v, bool synced, float bpm) noexcept;

    ParamRegistry* registry;
    /** Current sample rate in Hz; written only by `setSampleRate`. */
    std::atomic<float> sampleRate { 22050.0f };

    // Shared white-noise generator: audio thread only (the voices step it).
    uint32_t noiseSeed = 1;
    float noiseValue = 0.0f;

    Smoother filter1CutoffSmoother { 2000.0f }, filter2CutoffSmoother { 2000.0f }, filterLinkSmoother { 2000.0f },
             volumeSmoother { 300.0f }, osc1VolumeSmoother { 300.0f }, osc2VolumeSmoother { 300.0f },
             subOscVolumeSmoother { 300.0f };

    // The smoothed copies are written by `updateSmoothers` on the audio thread; they are atomics
    // like the rest only so that every value the modulation matrix points at has one type.
    Float volume, volumeSmoothed;
    Float transpose, fineTune, pan;
    Int portamentoMode;
    Float portamentoIntensity;
    Flag portamentoTimeMode;
    Flag portamentoOn;
    Float velocityMode;
    Int velocityScale;
    Flag voiceStealingMode;
    Float filter1Cutoff, filter1CutoffSmoothed, filter1Resonance, filter1KeyFollow, filter1Envelope;
    Int filter1Mode;
    Float filter2Cutoff, filter2CutoffSmoothed, filter2Resonance, filter2KeyFollow, filter2Envelope;
    Int filter2Mode;
    Float filterLink;
    Float filterDrive { 0.25f }, filterDriveInverse { 4.0f };
    Float filterLinkSmoothed;
    Flag filterRouting;
    Float filterBalance;
    Float osc1Volume, osc1VolumeSmoothed, osc1Detune, osc1Stereo, osc1Pan, osc1Tune, osc1FineTune, osc1Phase,
          osc1IsTriggered, osc1Pw, osc1Mix;
    Flag osc1HardSync;
    Int osc1NumberOfVoices { 1 };
    Float osc1Inv { 1.0f };
    Float osc2Volume, osc2VolumeSmoothed, osc2Detune, osc2Stereo, osc2Pan, osc2Tune, osc2FineTune, osc2Phase,
          osc2IsTriggered, osc2Pw, osc2Mix;
    Flag osc2HardSync;
    Int osc2NumberOfVoices { 1 };
    Float osc2Inv { 1.0f };
    Float subOscVolume, subOscVolumeSmoothed, subOscTune, subOscFineTune, subOscPhase, subOscIsTriggered, subOscPan,
          subOscPw, subOscInv { 1.0f };
    Float noiseVolume, noiseColor;
    Float ampAttack, ampDecay, ampSustain, ampRelease, ampShapeAttack, ampShapeDecay, ampShapeRelease;
    Float adsr1Attack, adsr1Decay, adsr1Sustain, adsr1Release, adsr1ShapeAttack, adsr1ShapeDecay, adsr1ShapeRelease;
    Float adsr2Attack, adsr2Decay, adsr2Sustain, adsr2Release, adsr2ShapeAttack, adsr2ShapeDecay, adsr2ShapeRelease;
    Float lfo1Rate, lfo1Phase;
    Flag lfo1Trigger, lfo1Sync, lfo1Unipolar;
    Float lfo1Delay, lfo1Skew;
    Float lfo2Rate, lfo2Phase;
    Flag lfo2Trigger, lfo2Sync, lfo2Unipolar;
    Float lfo2Delay, lfo2Skew;
    Float highPass;
    Float freeEnvelopeSmooth { 1.0f };
    Flag freeEnvelopeTrigger;
    Int osc1Waveform, osc2Waveform, subOscWaveform;
    Int lfo1Waveform, lfo2Waveform;
    Float pitchBend;
    Float modWheel, breath, channelPressure;
    Float p1, p2, p3, p4;
    Flag filter1Osc1, filter1Osc2, filter1Osc3, filter1Noise, filter2Osc1, filter2Osc2, filter2Osc3, filter2Noise;
    Float osc1Fm, osc2Ring;
    Flag filterTrigger;
    Float noisePan;
    /** Host tempo in beats per minute, as last given to `tempoChanged` (120 until then). */
    std::atomic<float> tempo { 120.0f };
    Float tuningTable[128];

private:
    enum class Conversion
    {
        none, plain, squared, bipolar, centred, semitones, rounded, waveform, voiceCount, pulseWidth,
        flag, zeroOrOne, sign, envelopeRate, lfoRate, lfoSync, cutoff, portamentoMode, filterDrive,
        freeEnvelopeSmooth
    };

    struct Row
    {
        Conversion conversion;
        Float* value = nullptr;
        Int* integer = nullptr;
        Flag* flag = nullptr;
        int slot = -1;   // index into the stored inputs of rate-dependent conversions
    };

    void addRow (const juce::String& id, Conversion c, Float* f, Int* i = nullptr, Flag* b = nullptr, int slot = -1);
    void listenAndPush (const juce::String& id);
    void updateEnvelopeRate (int slot) noexcept;
    void updateLfoRate (int lfo) noexcept;
    void updateCutoff (int filter) noexcept;

    std::vector<juce::String> registeredIds;
    std::unordered_map<juce::String, Row> rows;

    // Last parameter values of the conversions that depend on something else (sample rate,
    // tempo, sync flag, compatibility mode), so those can be converted again with arithmetic
    // alone (see the update functions for how racing writers agree on the result).
    static constexpr int numEnvelopeRates = 9;
    std::atomic<float> envelopeRateInput[numEnvelopeRates] {};
    Float* envelopeRateField[numEnvelopeRates] {};
    std::atomic<float> lfoRateInput[2] {};
    std::atomic<float> cutoffInput[2] {};
    std::atomic<bool> legacyMode { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamListener)
};

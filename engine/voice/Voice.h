#pragma once

#include <cstdint>
#include <memory>
#include "Adsr.h"
#include "BlepOscillator.h"
#include "BlepTables.h"
#include "Lfo.h"
#include "MultiModeFilter.h"
#include "NoiseColour.h"
#include "Portamento.h"
#include "QuadLanes.h"
#include "Smoother.h"
#include "UnisonOscillator.h"

class FreeEnvelope;
class HalfBandResampler;
class ModMatrix;
class ParamListener;

/** One note of the instrument: two unison banks, a sub-oscillator, coloured noise, three
    envelopes, two LFOs, an FM sine, a pitch glide, two filters run at four times the sample rate
    and the amplifier with pan.

    Every parameter comes from the snapshot (`ParamListener`); every modulatable quantity is read
    as this voice's modulated target value from the matrix, and the voice writes its source values
    into the matrix once per sample. Targets read before `applyForVoice` in a sample see the row
    of the voice's previous sample, targets read after it the current one; the order of
    `renderSample` is therefore part of the sound.

    The voice manager owns twelve voices, starts, steals and releases them and calls
    `renderSample` for every sounding voice. Audio thread only; nothing allocates after
    construction. The fields are public because the voice manager and the tests look at them. */
class Voice
{
public:
    /** The most voices the static parts below take at once (the voice manager's twelve). */
    static constexpr int maxVoicesAtOnce = 12;

    /** Samples of silence while a voice restarts. */
    static constexpr int restartLength = 8;
    /** `restartCounter` value of a voice that is not restarting. */
    static constexpr int notRestarting = 999;

    Voice (ParamListener& params, ModMatrix& matrix, FreeEnvelope& freeEnvelope, int index, BlepTables& tables);
    ~Voice();

    /** The range of notes the voice plays (the tuning table's 128 entries). Notes from outside,
        such as arpeggiator or sequencer notes transposed past the ends, are clamped here; the
        voice manager uses the same clamp so that note offs find the note again. */
    static int clampNote (int note) noexcept { return note < 0 ? 0 : (note > 127 ? 127 : note); }

    /** A rate that is not a positive finite number counts as 44100. Keeps the glide's and the
        LFO slews' durations, restarts the two smoothers and scales the takeover fades. */
    void setSampleRate (float rate) noexcept;

    /** Starts note (clamped to 0..127) with velocity 0..1: a fresh start on a free voice, else a
        legato glide, a soft takeover with crossfade or a fade-out and restart, as the stealing
        and portamento settings ask. */
    void noteOn (int note, float velocity) noexcept;
    /** Restarts the note after 8 silent samples; wasGatedBefore keeps the glide position and the
        LFO phases of a voice that was held. */
    void retrigger (bool wasGatedBefore) noexcept;
    /** Start of the first audible sample after a restart: envelopes from 0. */
    void startNote() noexcept;
    /** Key up: envelopes to release, no restart, no fade. */
    void release() noexcept;
    /** Velocity and the amplitude factor of the velocity curve; a velocity of 0 or less keeps
        both. */
    void setVelocity (float velocity) noexcept;
    /** Follows the snapshot's unison counts, start phases and waveforms. */
    void updateOscillators() noexcept;
    /** Restarts this voice's free-envelope phase (in trigger mode) and presets its smoother. */
    void resetFreeEnvelope() noexcept;

    /** Envelope levels and the free envelope's smoother that stopped being finite start again
        from zero, in the stage they are in: a held note rises again, a released one ends.
        Audio thread, once per block. */
    void recoverNonFinite() noexcept;

    /** Renders one sample and adds it to left and right, except while restarting. */
    void renderSample (float& left, float& right) noexcept;

    /** `renderSample` in parts, so that the voice manager can run the resamplers and filters of
        all sounding voices together, where their dependency chains overlap: `renderFront`
        computes each voice's sources and settings, `mixSources` takes the sources of all
        voices to their filters' inputs, `prepareFilters` tunes the filters and up-samples
        their inputs into `filterSteps`, the caller runs `filterSteps` through `filter`
        (`MultiModeFilter::processSteps`), `finishFilters` down-samples the outputs, and
        `renderBack` takes them to the voice's output. Between a voice's front and back the
        other voices may run any of their parts: nothing after the front reaches another voice.
        The front takes the unmodulated targets the caller loaded with
        `ModMatrix::loadTargetBases` in this sample, before the first voice's front. */
    void renderFront() noexcept;

    /** The settings a voice's oscillators follow: unison counts and start phases, waveforms,
        stereo spread and mix. */
    struct OscillatorSettings
    {
        int count1 = -1, count2 = -1, wave1 = -1, wave2 = -1, subWave = -1;
        float phase1 = 0.0f, phase2 = 0.0f, stereo1 = 0.0f, mix1 = 0.0f, stereo2 = 0.0f, mix2 = 0.0f;

        static OscillatorSettings read (const ParamListener& p) noexcept;
        /** Every field equal (a NaN never is). */
        bool sameAs (const OscillatorSettings& o) const noexcept;
    };

    /** `renderFront` with the oscillator settings the caller read for all voices of the sample.
        With changed false they are the ones the voice followed in its last front, and the front
        does not compare them again (a voice that restarted since follows them anyway). */
    void renderFront (const OscillatorSettings& settings, bool changed) noexcept;
    /** The step between the fronts and the filters for count voices at once: each voice's four
        sources through their levels, pans and the drive, then routed to the filters' inputs or
        past them (`Frame::mixInputs` to `Frame::routed`). Four voices to a vector; every lane
        does the arithmetic of a single voice, in the same order. */
    static void mixSources (Voice* const* voices, int count) noexcept;
    /** `prepareFilters` and `finishFilters` of count voices: the tunings four voices at a time
        where the CPU has AVX (else two), the resamplers four at a time where it has AVX-512. */
    static void prepareFilters (Voice* const* voices, int count) noexcept;
    static void finishFilters (Voice* const* voices, int count) noexcept;
    void renderBack (float& left, float& right) noexcept;
    /** `renderBack` of count voices, their outputs added to left and right in list order. */
    static void renderBacks (Voice* const* voices, int count, float& left, float& right) noexcept;

    /** Gated, or the amplitude envelope in sustain or release: the voice manager renders it. */
    bool isSounding() const noexcept
    {
        return gate || ampEnvelope.stage == adsrSustain || ampEnvelope.stage == adsrRelease;
    }

    /** Modulated value of a matrix target for this voice (the unmodulated value when no
        connection reaches it). */
    float target (int targetIndex) const noexcept;

    // --- state ----------------------------------------------------------------------------------

    /** Filter inputs and outputs of this sample, between `renderFront` and `renderBack`. */
    MultiModeFilter::Steps filterSteps {};

    alignas (16) float increments[4] {};   // phase increments: sub, oscillator 1, oscillator 2, spare
    alignas (16) float tunings[4] {};      // filter tunings and resonances: gA, gB, kA, kB
    float pulseWidths[4] {};               // sub, oscillator 1, oscillator 2, spare

    ParamListener* params;
    ModMatrix* matrix;
    FreeEnvelope* freeEnvelope;
    BlepTables* tables;

    Smoother freeEnvelopeSmoother { 10.0f };
    NoiseColour noiseColour;

    std::unique_ptr<HalfBandResampler> resampler1, resampler2, resampler3;
    std::unique_ptr<MultiModeFilter> filter;

    BlepOscillator subOscillator;
    UnisonOscillator oscillator1, oscillator2;

    bool gate = false;
    int note = 60;
    float sampleRate = 22050.0f, inverseSampleRate = 1.0f / 22050.0f;
    alignas (16) float serialInput[4][4] {};   // filter 1's oversampled outputs of the previous sample: left, right in lanes 0-1 of each step

    Adsr ampEnvelope, envelope1, envelope2;
    Lfo lfo1, lfo2, fmOscillator;   // the third only as the FM sine's phase
    int subWaveform = 2;
    Portamento glide;

    float velocity = 1.0f;       // "Velocity" source
    float velocityGain = 1.0f;   // amplitude factor of the velocity curve
    int restartCounter = notRestarting;
    float freeEnvelopePhase = 0.0f;
    float randomValue = 0.0f;    // "Random" source, drawn at each note start
    float targetPitch = 60.0f;   // tuning-table pitch of `note` in semitones
    uint32_t voiceIndex;         // the voice's row in the matrix
    float pendingVelocity = 0.0f;
    float ampLeft = 0.0f, ampRight = 0.0f;

    // Takeover fades. The steps are set for the sample rate so that a fade lasts as long at
    // every rate: a crossfade 80 samples and a fade-out 200 samples at 44100 Hz.
    float fadeOutStep = 0.005f;
    float fadeOut = 0.0f;        // fade-out gain before a takeover restarts the voice; 0 = none
    float alternateValue = 1.0f; // "Alternate" source
    bool wasGated = false;       // `gate` at the last noteOn
    bool followAtNextFront = true; // set where the oscillator settings were followed outside a front
    float savedAmpLeft = 0.0f, savedAmpRight = 0.0f;
    float crossfadeStep = 0.0125f;
    float crossfade = 0.0f;      // 1..0 while a soft takeover crossfades; 0 = none
    float alternateSign = 1.0f;  // written by the voice manager after each noteOn

    /** What `renderFront` leaves for `mixSources` and the rest. */
    struct Frame
    {
        /** The sources as the front leaves them (their oscillator outputs and this sample's
            targets), four at a time for `mixSources`. */
        enum MixInput
        {
            subOut, subVolume, subPan, unusedInput,
            osc1Left, osc1Right, osc1Volume, osc1Pan,
            osc2Left, osc2Right, osc2Volume, osc2Pan,
            noiseOut, noisePan, unusedInput2, unusedInput3,
            numMixInputs
        };
        /** What `mixSources` routes where. */
        enum Routed
        {
            in1Left, in1Right, in2Left, in2Right, bypassLeft, bypassRight, numRouted = 8
        };
        alignas (16) float mixInputs[numMixInputs] {};
        alignas (16) float routed[numRouted] {};
        bool parallel = false;
        float amp = 0.0f;
        float cutoff1 = 0.0f, cutoff2 = 0.0f, resonance1 = 0.0f, resonance2 = 0.0f, noise = 0.0f;
        float filteredLeft = 0.0f, filteredRight = 0.0f;
        // This sample's row (taken after the matrix step), so the back needs no matrix look-ups.
        float masterVolume = 0.0f, masterPan = 0.0f;
        uint32_t adoptions = 0;   // the matrix's `adoptions` when they were taken
    } frame;

private:
    // Life cycle (Voice.cpp).
    void retriggerLfos() noexcept;
    /** `updateOscillators`, inline in the per-sample path (the unison gains excepted); defined in
        VoiceStages.h. */
    inline __attribute__ ((always_inline)) void followOscillatorSettings (const OscillatorSettings& s) noexcept;

    // The steps of `renderFront`, in the order it runs them (VoiceFront.cpp). What one step hands
    // on to later ones goes by value or in small structs, which the compiler keeps in registers
    // (one struct for all would stay in memory); the targets are the sample's array, which the
    // matrix fills. The snapshot comes as p, loaded once per front.
    struct FrontStart;
    struct Modulators;
    struct SubOutput;
    struct OscillatorOutputs;
    inline __attribute__ ((always_inline)) FrontStart beginFront (ParamListener& p, const OscillatorSettings& settings,
                                                                  bool changed, float* targets) noexcept;
    inline __attribute__ ((always_inline)) float glideAndTune (const ParamListener& p, const float* targets,
                                                               float noise) noexcept;
    inline __attribute__ ((always_inline)) void tickEnvelopes (const ParamListener& p, Modulators& m) noexcept;
    inline __attribute__ ((always_inline)) void tickLfos (const ParamListener& p, const float* targets,
                                                          Modulators& m) noexcept;
    inline __attribute__ ((always_inline)) SubOutput runSubOscillator() noexcept;
    inline __attribute__ ((always_inline)) void applyMatrixRow (const ParamListener& p, const Modulators& m, float subOut,
                                                                float noise, uint32_t adoptions, float* targets) noexcept;
    inline __attribute__ ((always_inline)) void followUnisonGains (const OscillatorSettings& settings) noexcept;
    inline __attribute__ ((always_inline)) OscillatorOutputs runOscillators (const ParamListener& p, const float* targets,
                                                                             bool subRuns) noexcept;
    inline __attribute__ ((always_inline)) void setMixInputs (const float* targets, float subOut,
                                                              const OscillatorOutputs& o, float noise) noexcept;
    inline __attribute__ ((always_inline)) void setFilterInputs (const ParamListener& p, const float* targets, float pitch,
                                                                 float env1, float noise) noexcept;

    // Filter tunings (VoiceFilters.cpp).
    /** The first part of `prepareFilters`: every voice's filter tunings. */
    static void tuneFilters (Voice* const* voices, int count) noexcept;
    /** This sample's filter settings as `MultiModeFilter::computeTunings` takes them. */
    MultiModeFilter::TuningInputs tuningInputs() const noexcept;
    void setTunings (const MultiModeFilter::Tunings& t) noexcept;

    // Up- and down-sampling around the filters (VoiceResampling.cpp).
    /** The second part of `prepareFilters`: every voice's filter inputs up-sampled. */
    static void upsampleInputs (Voice* const* voices, int count) noexcept;
    /** The parts of `upsampleInputs` and `finishFilters` for one voice. */
    void upsample() noexcept;
    void downsample() noexcept;
    /** `upsample` and `downsample` of 4 x quads voices, four to an AVX-512 vector, each voice in
        its own 128-bit lane, with the same arithmetic; up to three vectors run side by side.
        The voices share their routing. */
    static void upsampleQuads (Voice* const* voices, int quads) noexcept;
    static void downsampleQuads (Voice* const* voices, int quads) noexcept;
    template <int count>
    VESK_AVX512 static void upsampleQuads (Voice* const* voices) noexcept;
    template <int count>
    VESK_AVX512 static void downsampleQuads (Voice* const* voices) noexcept;

    // Amplifier and output (VoiceBack.cpp).
    /** Step 21 of `renderBack`: `ampLeft` and `ampRight`, with the takeover fade-out and
        crossfade. */
    inline __attribute__ ((always_inline)) void setAmplifierGains() noexcept;

    Voice (const Voice&) = delete;
    Voice& operator= (const Voice&) = delete;
};

/*
 * Builds a voice around the shared parameter snapshot, modulation matrix, free envelope and BLEP
 * tables, and runs its note life cycle. noteOn chooses one of four paths from the gate, the
 * amplitude envelope's stage, restartCounter and the stealing and portamento settings: a fresh
 * retrigger, a legato glide, a soft takeover that crossfades from the saved amplifier gains, or a
 * fade-out before a restart. retrigger sets restartCounter to 0, and startNote later zeroes the
 * envelopes and filter feedback. renderSample runs the staged per-sample path for this voice
 * alone, as a list of one.
 */
#include "Voice.h"

#include <cmath>
#include "FreeEnvelope.h"
#include "HalfBandResampler.h"
#include "ModMatrix.h"
#include "MultiModeFilter.h"
#include "ParamListener.h"
#include "VoiceStages.h"

// The voice's life cycle: construction, sample rate, note starts, restarts and releases. The
// per-sample stages sit in one file each: VoiceFront.cpp (sources and modulation), VoiceMix.cpp
// (levels, pans, drive and routing), VoiceFilters.cpp (tunings), VoiceResampling.cpp (up- and
// down-sampling around the filters) and VoiceBack.cpp (amplifier and output).

Voice::Voice (ParamListener& p, ModMatrix& m, FreeEnvelope& fe, int index, BlepTables& t)
    : params (&p),
      matrix (&m),
      freeEnvelope (&fe),
      tables (&t),
      resampler1 (std::make_unique<HalfBandResampler> (0.1f)),
      resampler2 (std::make_unique<HalfBandResampler> (0.1f)),
      resampler3 (std::make_unique<HalfBandResampler> (0.1f)),
      filter (std::make_unique<MultiModeFilter>()),
      subOscillator (t),
      oscillator1 (t),
      oscillator2 (t),
      voiceIndex ((uint32_t) (index < 0 ? 0 : (index > 11 ? 11 : index)))
{
    // Idle envelopes at 0 keep isSounding false until a noteOn sets the gate.
    for (auto* e : { &ampEnvelope, &envelope1, &envelope2 })
    {
        e->stage = adsrIdle;
        e->value = 0.0f;
    }
    glide.current = 42.0f;
    glide.distanceFactor = 1.0f;
    subWaveform = 2;

    // Gives the envelopes, LFOs, smoothers and fade steps valid rate-derived values before the
    // host sets a rate; 22050 matches the fields' defaults.
    setSampleRate (22050.0f);

    targetPitch = 60.0f;
    randomValue = 0.0f;
    freeEnvelopePhase = 0.0f;
    velocity = 1.0f;
    velocityGain = 1.0f;
    oscillator1.setVoiceCount (1, 0.0f);
    oscillator2.setVoiceCount (1, 0.0f);
    gate = false;
    wasGated = false;
    // 999 is above restartLength, so noteOn does not treat a new voice as one in the middle of a
    // restart.
    restartCounter = notRestarting;
    alternateSign = 1.0f;
    alternateValue = 1.0f;
    fadeOut = 0.0f;
}

Voice::~Voice() = default;

float Voice::target (int targetIndex) const noexcept
{
    return matrix->getTargetValue ((int) voiceIndex, targetIndex);
}

void Voice::recoverNonFinite() noexcept
{
    // Only the value is reset and the stage is kept, so a held note rises again and a released one
    // ends.
    for (auto* e : { &ampEnvelope, &envelope1, &envelope2 })
        if (! std::isfinite (e->value))
            e->value = 0.0f;
    freeEnvelopeSmoother.recover();
}

void Voice::setSampleRate (float rate) noexcept
{
    // The negated test also catches NaN, because every comparison with NaN is false. Infinities,
    // zero and negative rates also fall back to 44100.
    if (! (rate > 0.0f && rate < 3.0e38f))
        rate = 44100.0f;

    sampleRate = rate;
    inverseSampleRate = 1.0f / rate;

    for (auto* e : { &ampEnvelope, &envelope1, &envelope2 })
        e->setSampleRate (rate);

    // The LFOs take their slew's rate factor along; the glide keeps its duration.
    lfo1.setSampleRate (rate);
    lfo2.setSampleRate (rate);
    fmOscillator.setSampleRate (rate);
    glide.setSampleRate (rate);

    freeEnvelopeSmoother.setSampleRate (rate);
    noiseColour.setSampleRate (rate);

    // Fades are counted in samples at 44100 Hz like every other time constant, so a takeover
    // crossfades over 80 samples and fades out over 200 samples at 44100 Hz, and over the same
    // time (not a fraction of it) at higher rates.
    crossfadeStep = 0.0125f * 44100.0f / rate;
    // At 88200 Hz, for example, the fade-out step is 0.0025, so the fade-out lasts 400 samples.
    fadeOutStep = 0.005f * 44100.0f / rate;
}

//==============================================================================
void Voice::setVelocity (float v) noexcept
{
    // The negated test also rejects NaN, so a velocity of 0 leaves the previous velocity and gain
    // unchanged.
    if (! (v > 0.0f))
        return;

    velocity = v;
    const float amount = params->velocityMode;
    if (amount == 0.0f)
    {
        velocityGain = 1.0f;
        return;
    }

    float curve;
    switch ((int) params->velocityScale)
    {
        // (e^(v·ln20) − 1) / 19 maps 0 to 0 and 1 to 1. For v = 0.5 it gives (4.472 − 1) / 19 ≈
        // 0.183.
        case 0: curve = (std::exp (2.9957323f * v) - 1.0f) / 19.0f; break; // ln 20
        case 1: curve = v; break;
        case 2: curve = v * v; break;
        case 3: curve = std::sqrt (v); break;
        default: curve = v; break;
    }
    // This blends the curve with unity gain. With amount 0.5 and the linear curve, v = 0.5 gives
    // 0.25 + 0.5 = 0.75.
    velocityGain = curve * amount + (1.0f - amount);
}

void Voice::retriggerLfos() noexcept
{
    if (params->lfo1Trigger)
        lfo1.retrigger (params->lfo1Phase);
    if (params->lfo2Trigger)
        lfo2.retrigger (params->lfo2Phase);
}

void Voice::noteOn (int newNote, float newVelocity) noexcept
{
    ParamListener& p = *params;

    note = clampNote (newNote);
    // The velocity is applied later by retrigger. Only the soft takeover applies it at once.
    pendingVelocity = newVelocity;
    wasGated = gate;

    const int ampStage = ampEnvelope.stage;
    // A voice mid-restart, with a counter below 8, counts as free and restarts again. A voice in
    // release does not count as free, so it takes one of the busy paths.
    const bool isFree = (! gate && ampStage != adsrSustain && ampStage != adsrRelease) || restartCounter < restartLength;

    if (isFree)
    {
        crossfade = 0.0f;
        // false makes the glide jump to the new pitch (unless portamento mode is 2) and lets the
        // LFOs retrigger.
        retrigger (false);
    }
    else
    {
        // A busy voice cancels any pending restart.
        restartCounter = notRestarting;
        crossfade = 0.0f;
        const int portamentoMode = p.portamentoMode;

        if (p.voiceStealingMode)
        {
            fadeOut = 0.0f;
            targetPitch = p.getTuning (note);
            glide.setTarget (targetPitch, p.portamentoIntensity, p.portamentoTimeMode);

            // Legato changes only the glide target; the envelopes and LFOs run on.
            const bool legato = gate && portamentoMode != 0 && p.portamentoIntensity != 0.0f;
            if (! legato)
            {
                // Soft takeover: the envelopes go on from where they are, the amplifier
                // crossfades from the gain the voice had.
                savedAmpLeft = ampLeft;
                savedAmpRight = ampRight;
                crossfade = 1.0f;
                // The stage is set without zeroing the value, so each envelope re-attacks from its
                // current level.
                for (auto* e : { &ampEnvelope, &envelope1, &envelope2 })
                    e->stage = adsrAttack;
                if (p.freeEnvelopeTrigger)
                    freeEnvelopePhase = 0.0f;
                // Mode 2 keeps the glide position, so the pitch slides from where it was; the
                // other modes jump.
                if (portamentoMode != 2)
                    glide.current = targetPitch;
                retriggerLfos();
                alternateValue = alternateSign;
                randomValue = p.nextNoise();
                setVelocity (newVelocity);
            }
        }
        else if (gate && portamentoMode != 0)
        {
            targetPitch = p.getTuning (note);
            glide.setTarget (targetPitch, p.portamentoIntensity, p.portamentoTimeMode);
        }
        else
        {
            fadeOut = 1.0f;   // the voice restarts when the fade reaches 0
        }
    }

    // The gate is set last, so every test above saw the gate from before this note.
    gate = true;
}

void Voice::retrigger (bool wasGatedBefore) noexcept
{
    ParamListener& p = *params;

    // A counter of 0 starts the silent restart samples.
    restartCounter = 0;
    setVelocity (pendingVelocity);

    targetPitch = p.getTuning (note);
    glide.setTarget (targetPitch, p.portamentoIntensity, p.portamentoTimeMode);

    if (p.osc1IsTriggered > 0.5f)
        oscillator1.reset();
    if (p.osc2IsTriggered > 0.5f)
        oscillator2.reset();
    if (p.subOscIsTriggered > 0.5f)
    {
        const float phase = p.subOscPhase;
        subOscillator.startPhase = phase < 1.0f ? phase : 1.0f;
        subOscillator.reset();
    }

    if (p.filterTrigger)
        filter->clear();

    updateOscillators();

    // A voice that was held keeps its glide position and LFO phases.
    if (! wasGatedBefore)
    {
        if (p.portamentoMode != 2)
            glide.current = targetPitch;
        retriggerLfos();
    }

    fadeOut = 0.0f;
    // alternateSign is the value the voice manager last wrote after a noteOn.
    alternateValue = alternateSign;
}

void Voice::startNote() noexcept
{
    // Clears filter 1's oversampled outputs from the previous note so they do not feed the first
    // new sample.
    for (auto& step : serialInput)
        for (auto& s : step)
            s = 0.0f;
    for (auto* e : { &ampEnvelope, &envelope1, &envelope2 })
    {
        e->stage = adsrAttack;
        // Unlike the takeover, the envelopes start from zero here.
        e->value = 0.0f;
    }
    retriggerLfos();
    resetFreeEnvelope();
    restartCounter = notRestarting;
    randomValue = params->nextNoise();
}

void Voice::resetFreeEnvelope() noexcept
{
    if (params->freeEnvelopeTrigger)
        freeEnvelopePhase = 0.0f;
    // The smoother is preset to the output at phase 0 even without trigger mode, so it does not
    // glide from the old output.
    freeEnvelopeSmoother.state = freeEnvelope->outputAt (0.0f);
}

void Voice::release() noexcept
{
    gate = false;
    for (auto* e : { &ampEnvelope, &envelope1, &envelope2 })
        e->stage = adsrRelease;
    restartCounter = notRestarting;
    // Release also cancels a pending fade-out restart and a crossfade in progress.
    fadeOut = 0.0f;
    crossfade = 0.0f;
}

Voice::OscillatorSettings Voice::OscillatorSettings::read (const ParamListener& p) noexcept
{
    OscillatorSettings s;
    s.count1 = p.osc1NumberOfVoices;
    s.count2 = p.osc2NumberOfVoices;
    s.wave1 = p.osc1Waveform;
    s.wave2 = p.osc2Waveform;
    s.subWave = p.subOscWaveform;
    s.phase1 = p.osc1Phase;
    s.phase2 = p.osc2Phase;
    s.stereo1 = p.osc1Stereo;
    s.mix1 = p.osc1Mix;
    s.stereo2 = p.osc2Stereo;
    s.mix2 = p.osc2Mix;
    return s;
}

bool Voice::OscillatorSettings::sameAs (const OscillatorSettings& o) const noexcept
{
    // The comparison is exact, so a NaN parameter always counts as a change.
    return count1 == o.count1 && count2 == o.count2 && wave1 == o.wave1 && wave2 == o.wave2 && subWave == o.subWave
           && phase1 == o.phase1 && phase2 == o.phase2 && stereo1 == o.stereo1 && mix1 == o.mix1
           && stereo2 == o.stereo2 && mix2 == o.mix2;
}

void Voice::updateOscillators() noexcept
{
    followOscillatorSettings (OscillatorSettings::read (*params));
    // The voice manager compares the settings with those of the last front; these may differ.
    followAtNextFront = true;
}

//==============================================================================
void Voice::renderSample (float& left, float& right) noexcept
{
    // The bases are loaded before the front, as renderFront requires.
    matrix->loadTargetBases();
    renderFront();
    Voice* const self = this;
    // self's address turns this voice into a one-element list for the static stages.
    mixSources (&self, 1);
    prepareFilters (&self, 1);
    MultiModeFilter* const f = filter.get();
    MultiModeFilter::Steps* const s = &filterSteps;
    MultiModeFilter::processSteps (&f, &s, 1);
    finishFilters (&self, 1);
    renderBack (left, right);
}

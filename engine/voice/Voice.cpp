#include "Voice.h"

#include <cmath>
#include <xmmintrin.h>
#include "FastMath.h"
#include "FreeEnvelope.h"
#include "HalfBandResampler.h"
#include "ModMatrix.h"
#include "ModSource.h"
#include "ModTarget.h"
#include "MultiModeFilter.h"
#include "ParamListener.h"
#include "PitchMath.h"

namespace
{
constexpr float pi = 3.14159265f;

/** x when above 0, else 0 (also for NaN). */
inline float nonNegative (float x) noexcept { return x > 0.0f ? x : 0.0f; }

/** x within lo..hi; NaN gives lo. */
inline float clampTo (float x, float lo, float hi) noexcept
{
    if (! (x >= lo))
        return lo;
    return x > hi ? hi : x;
}

/** Left and right factors of the pan law: the centre gives 0.75 on both sides. */
inline float panLeft (float q) noexcept { return 1.0f - q * q; }
inline float panRight (float q) noexcept { return 1.0f - (1.0f - q) * (1.0f - q); }
} // namespace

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
    for (auto* e : { &ampEnvelope, &envelope1, &envelope2 })
    {
        e->stage = adsrIdle;
        e->value = 0.0f;
    }
    glide.current = 42.0f;
    glide.distanceFactor = 1.0f;
    subWaveform = 2;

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
    for (auto* e : { &ampEnvelope, &envelope1, &envelope2 })
        if (! std::isfinite (e->value))
            e->value = 0.0f;
    freeEnvelopeSmoother.recover();
}

void Voice::setSampleRate (float rate) noexcept
{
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
    fadeOutStep = 0.005f * 44100.0f / rate;
}

//==============================================================================
void Voice::setVelocity (float v) noexcept
{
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
        case 0: curve = (std::exp (2.9957323f * v) - 1.0f) / 19.0f; break; // ln 20
        case 1: curve = v; break;
        case 2: curve = v * v; break;
        case 3: curve = std::sqrt (v); break;
        default: curve = v; break;
    }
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
    pendingVelocity = newVelocity;
    wasGated = gate;

    const int ampStage = ampEnvelope.stage;
    const bool isFree = (! gate && ampStage != adsrSustain && ampStage != adsrRelease) || restartCounter < restartLength;

    if (isFree)
    {
        crossfade = 0.0f;
        retrigger (false);
    }
    else
    {
        restartCounter = notRestarting;
        crossfade = 0.0f;
        const int portamentoMode = p.portamentoMode;

        if (p.voiceStealingMode)
        {
            fadeOut = 0.0f;
            targetPitch = p.getTuning (note);
            glide.setTarget (targetPitch, p.portamentoIntensity, p.portamentoTimeMode);

            const bool legato = gate && portamentoMode != 0 && p.portamentoIntensity != 0.0f;
            if (! legato)
            {
                // Soft takeover: the envelopes go on from where they are, the amplifier
                // crossfades from the gain the voice had.
                savedAmpLeft = ampLeft;
                savedAmpRight = ampRight;
                crossfade = 1.0f;
                for (auto* e : { &ampEnvelope, &envelope1, &envelope2 })
                    e->stage = adsrAttack;
                if (p.freeEnvelopeTrigger)
                    freeEnvelopePhase = 0.0f;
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

    gate = true;
}

void Voice::retrigger (bool wasGatedBefore) noexcept
{
    ParamListener& p = *params;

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

    if (! wasGatedBefore)
    {
        if (p.portamentoMode != 2)
            glide.current = targetPitch;
        retriggerLfos();
    }

    fadeOut = 0.0f;
    alternateValue = alternateSign;
}

void Voice::startNote() noexcept
{
    for (auto& step : serialInput)
        for (auto& s : step)
            s = 0.0f;
    for (auto* e : { &ampEnvelope, &envelope1, &envelope2 })
    {
        e->stage = adsrAttack;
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
    freeEnvelopeSmoother.state = freeEnvelope->outputAt (0.0f);
}

void Voice::release() noexcept
{
    gate = false;
    for (auto* e : { &ampEnvelope, &envelope1, &envelope2 })
        e->stage = adsrRelease;
    restartCounter = notRestarting;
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
    return count1 == o.count1 && count2 == o.count2 && wave1 == o.wave1 && wave2 == o.wave2 && subWave == o.subWave
           && phase1 == o.phase1 && phase2 == o.phase2 && stereo1 == o.stereo1 && mix1 == o.mix1
           && stereo2 == o.stereo2 && mix2 == o.mix2;
}

inline void Voice::followOscillatorSettings (const OscillatorSettings& s) noexcept
{
    oscillator1.setVoiceCount (s.count1, s.phase1);
    oscillator2.setVoiceCount (s.count2, s.phase2);

    if (s.wave1 != oscillator1.waveform)
    {
        oscillator1.reset();
        oscillator1.waveform = s.wave1;
    }
    if (s.wave2 != oscillator2.waveform)
    {
        oscillator2.reset();
        oscillator2.waveform = s.wave2;
    }
    if (s.subWave != subWaveform)
    {
        subOscillator.reset();
        subWaveform = s.subWave;
    }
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
    matrix->loadTargetBases();
    renderFront();
    Voice* const self = this;
    mixSources (&self, 1);
    prepareFilters (&self, 1);
    MultiModeFilter* const f = filter.get();
    MultiModeFilter::Steps* const s = &filterSteps;
    MultiModeFilter::processSteps (&f, &s, 1);
    finishFilters (&self, 1);
    renderBack (left, right);
}

void Voice::renderFront() noexcept
{
    renderFront (OscillatorSettings::read (*params), true);
}

void Voice::renderFront (const OscillatorSettings& settings, bool changed) noexcept
{
    ParamListener& p = *params;

    // 1. The shared noise generator steps once per voice and sample.
    p.nextNoise();

    // 2. First audible sample after a restart.
    if (restartCounter == restartLength)
        startNote();

    // A note start may have stepped the generator again: read it afterwards.
    const float noise = p.noiseValue;

    // 3.
    matrix->currentVoice = (int32_t) voiceIndex;
    const bool follow = changed || followAtNextFront;
    if (follow)
    {
        followOscillatorSettings (settings);
        followAtNextFront = false;
    }

    // This voice's targets, of the previous row until step 12 takes the new one.
    float targets[ModTarget::count];
    matrix->getTargetValuesFromBases ((int) voiceIndex, targets);
    // The list step 12 applies, taken now: the LFOs need not form outputs it does not read.
    const uint32_t adoptions = matrix->adoptions;
    matrix->adoptPublishedList();

    // 8.-10. before 4.-7.: nothing in these reaches the envelopes, the LFOs or the pulse widths,
    // and the pitches' chain of divisions and conversions is the longest of the front, so it
    // starts first.
    // 8. Glide.
    if (p.portamentoOn && glide.current != targetPitch)
        glide.moveToward (targetPitch);
    else
        glide.current = targetPitch;

    // 9. FM from oscillator 2's frequency of the previous sample (previous row).
    const float fmAmount = targets[ModTarget::fm];
    float fmHz = 0.0f;
    if (fmAmount > 0.0f)
    {
        const float f2 = sampleRate * increments[2];
        const float s = fmOscillator.waveformValue (1, f2 * inverseSampleRate);
        fmHz = f2 * 20.0f * fmAmount * fmAmount * (s + 1.0f);
    }

    // 10. Pitches (previous row), with a slight random drift. The exponent and the frequency
    //     are clamped so that any modulation depth saturates at 1..18000 Hz.
    const float pitch = (targets[ModTarget::masterTune] + glide.current + p.fineTune) * (1.0f + 0.0002f * noise);
    {
        const __m128 semitones = _mm_setr_ps (pitch - 12.0f + p.subOscFineTune + targets[ModTarget::subOscTune],
                                              pitch + p.osc1FineTune + targets[ModTarget::osc1Tune],
                                              pitch + p.osc2FineTune + targets[ModTarget::osc2Tune],
                                              pitch);
        __m128 hz = pitchmath::unclampedFrequencies (semitones);
        hz = _mm_add_ps (hz, _mm_setr_ps (0.0f, fmHz, 0.0f, 0.0f));
        hz = pitchmath::clampFrequencies (hz);
        _mm_store_ps (increments, _mm_mul_ps (hz, _mm_set1_ps (inverseSampleRate)));
    }

    // 4. Envelopes.
    const float amp = ampEnvelope.tick (p.ampAttack, p.ampDecay, p.ampSustain, p.ampRelease, p.ampShapeAttack,
                                        p.ampShapeDecay, p.ampShapeRelease);
    const float env1 = envelope1.tick (p.adsr1Attack, p.adsr1Decay, p.adsr1Sustain, p.adsr1Release,
                                       p.adsr1ShapeAttack, p.adsr1ShapeDecay, p.adsr1ShapeRelease);
    const float env2 = envelope2.tick (p.adsr2Attack, p.adsr2Decay, p.adsr2Sustain, p.adsr2Release,
                                       p.adsr2ShapeAttack, p.adsr2ShapeDecay, p.adsr2ShapeRelease);

    // 5. Free envelope: this voice's own phase in trigger mode, else the engine's global value.
    float rawFreeEnvelope = freeEnvelope->globalValue;
    if (p.freeEnvelopeTrigger)
        rawFreeEnvelope = freeEnvelope->isInSample() ? freeEnvelope->tickInSample (&freeEnvelopePhase)
                                                     : freeEnvelope->tick (&freeEnvelopePhase);
    const float smoothing = p.freeEnvelopeSmooth;
    if (freeEnvelopeSmoother.base != smoothing)
        freeEnvelopeSmoother.setBase (smoothing);
    const float modEnv = freeEnvelopeSmoother.step (rawFreeEnvelope);

    // 6. LFOs (rates from the previous row).
    const float lfo1Out = lfo1.tick (p.lfo1Waveform, targets[ModTarget::lfo1Rate], p.lfo1Delay, p.lfo1Unipolar,
                                     p.lfo1Skew, matrix->usesSource (ModSource::lfo1));
    const float lfo2Out = lfo2.tick (p.lfo2Waveform, targets[ModTarget::lfo2Rate], p.lfo2Delay, p.lfo2Unipolar,
                                     p.lfo2Skew, matrix->usesSource (ModSource::lfo2));

    // 7. Pulse widths (previous row).
    pulseWidths[0] = clampTo (targets[ModTarget::subOscPw], 0.01f, 0.99f);
    pulseWidths[1] = clampTo (targets[ModTarget::osc1Pw], 0.01f, 0.99f);
    pulseWidths[2] = clampTo (targets[ModTarget::osc2Pw], 0.01f, 0.99f);

    // 11. Sub-oscillator. A waveform number outside 1..4 leaves it standing, and with it a stale
    //     `wrapped` flag: only a sub that ran in this sample may sync the main oscillators.
    const int subWave = subWaveform;
    const bool subRuns = subWave >= 1 && subWave <= 4;
    const float subOut = subRuns ? subOscillator.processWaveform (subWave, increments[0], pulseWidths[0]) : 0.0f;

    // 12. Sources (none where no cable reads them), then this voice's row of the matrix.
    if (matrix->readsVoiceSources())
    {
        float* const sources = matrix->sourceValues;
        sources[ModSource::adsrAmp] = amp;
        sources[ModSource::adsr1] = env1;
        sources[ModSource::modEnv] = modEnv;
        sources[ModSource::lfo1] = lfo1Out;
        sources[ModSource::lfo2] = lfo2Out;
        sources[ModSource::breath] = p.breath;
        sources[ModSource::modWheel] = p.modWheel;
        sources[ModSource::pitchWheel] = p.pitchBend;
        sources[ModSource::pressure] = p.channelPressure;
        sources[ModSource::subOsc] = subOut;
        sources[ModSource::velocity] = velocity;
        sources[ModSource::alternate] = alternateValue;
        sources[ModSource::random] = randomValue;
        sources[ModSource::p1] = p.p1;
        sources[ModSource::p2] = p.p2;
        sources[ModSource::p3] = p.p3;
        sources[ModSource::p4] = p.p4;
        sources[ModSource::noise] = noise;
        sources[ModSource::adsr2] = env2;
        sources[ModSource::keytrack] = (glide.current - 60.0f) * 0.0078125f * 5.3333335f;
    }
    matrix->applyAdoptedList();
    if (matrix->adoptions == adoptions)
        matrix->updateTargetValues ((int) voiceIndex, targets);
    else
        matrix->getTargetValuesFromBases ((int) voiceIndex, targets);

    // 13. Unison gains.
    if (follow)
    {
        const float stereo1 = settings.stereo1, mix1 = settings.mix1;
        if (oscillator1.stereo != stereo1 || oscillator1.mix != mix1)
        {
            oscillator1.stereo = stereo1;
            oscillator1.mix = mix1;
            oscillator1.updateGains();
        }
        const float stereo2 = settings.stereo2, mix2 = settings.mix2;
        if (oscillator2.stereo != stereo2 || oscillator2.mix != mix2)
        {
            oscillator2.stereo = stereo2;
            oscillator2.mix = mix2;
            oscillator2.updateGains();
        }
    }

    // 14. Main oscillators, hard-synced to the sub-oscillator where asked.
    float o1L = 0.0f, o1R = 0.0f, o2L = 0.0f, o2R = 0.0f;
    {
        const bool syncNow = subRuns && subOscillator.wrapped;
        const float masterPhase = subOscillator.phase;
        const float masterIncrement = subOscillator.increment;
        const float detune1 = targets[ModTarget::osc1Detune];
        const float detune2 = targets[ModTarget::osc2Detune];

        if (syncNow && p.osc1HardSync)
            oscillator1.processSync (increments[1], o1L, o1R, masterPhase, masterIncrement, pulseWidths[1], detune1);
        else
            oscillator1.process (increments[1], o1L, o1R, pulseWidths[1], detune1);

        if (syncNow && p.osc2HardSync)
            oscillator2.processSync (increments[2], o2L, o2R, masterPhase, masterIncrement, pulseWidths[2], detune2);
        else
            oscillator2.process (increments[2], o2L, o2R, pulseWidths[2], detune2);
    }

    // 15. Ring modulation of oscillator 2 by oscillator 1.
    const float ring = targets[ModTarget::ring];
    if (ring > 0.0f)
    {
        o2L = o2L * o1L * ring + (1.0f - ring) * o2L;
        o2R = o2R * o1R * ring + (1.0f - ring) * o2R;
    }

    // 16. The sources for their levels and pans (`mixSources`); the noise takes its colour here.
    {
        float* const in = frame.mixInputs;
        in[Frame::subOut] = subOut;
        in[Frame::subVolume] = targets[ModTarget::subOscVolume];
        in[Frame::subPan] = targets[ModTarget::subOscPan];
        in[Frame::osc1Left] = o1L;
        in[Frame::osc1Right] = o1R;
        in[Frame::osc1Volume] = targets[ModTarget::osc1Volume];
        in[Frame::osc1Pan] = targets[ModTarget::osc1Pan];
        in[Frame::osc2Left] = o2L;
        in[Frame::osc2Right] = o2R;
        in[Frame::osc2Volume] = targets[ModTarget::osc2Volume];
        in[Frame::osc2Pan] = targets[ModTarget::osc2Pan];
        const float volume = targets[ModTarget::noiseVolume];
        in[Frame::noiseOut] = noiseColour.process (targets[ModTarget::noiseColor], noise) * volume * volume * 4.0f;
        in[Frame::noisePan] = targets[ModTarget::noisePan];
    }

    // 17.-18. Filter modes and tunings (cutoffs in semitones; the key follow is not modulated).
    filter->setModeA (p.filter1Mode);
    filter->setModeB (p.filter2Mode);
    {
        const float link = targets[ModTarget::filterLink];
        const float keyPitch = pitch - 36.0f;
        const float cutoff1 = (link + targets[ModTarget::filter1Cutoff] + targets[ModTarget::filter1Envelope] * env1) * 180.0f
                              + keyPitch * p.filter1KeyFollow * 0.00625f * 160.0f;
        const float cutoff2 = (link + targets[ModTarget::filter2Cutoff] + targets[ModTarget::filter2Envelope] * env1) * 180.0f
                              + keyPitch * p.filter2KeyFollow * 0.00625f * 160.0f;
        // Tuned in `prepareFilters`, with the other voices' filters.
        frame.cutoff1 = cutoff1;
        frame.cutoff2 = cutoff2;
        frame.resonance1 = targets[ModTarget::filter1Resonance];
        frame.resonance2 = targets[ModTarget::filter2Resonance];
        frame.noise = noise;
    }

    // 19.-20. Drive and routing: `mixSources`.
    // What the filters and the amplifier take from here.
    frame.amp = amp;
    frame.masterVolume = targets[ModTarget::masterVolume];
    frame.masterPan = targets[ModTarget::masterPan];
    frame.adoptions = matrix->adoptions;
}

namespace
{
/** Left and right factors of the pan law, four lanes. */
inline __m128 panLeft (__m128 q) noexcept { return _mm_sub_ps (_mm_set1_ps (1.0f), _mm_mul_ps (q, q)); }
inline __m128 panRight (__m128 q) noexcept
{
    const __m128 r = _mm_sub_ps (_mm_set1_ps (1.0f), q);
    return _mm_sub_ps (_mm_set1_ps (1.0f), _mm_mul_ps (r, r));
}

/** The level of a source from its volume target: 4 x volume, not below 0 (NaN: 0), times the
    polarity. maxps gives its second operand for NaN and for two zeros, as `nonNegative` does. */
inline __m128 level (__m128 volume, __m128 polarity) noexcept
{
    return _mm_mul_ps (_mm_max_ps (_mm_mul_ps (_mm_set1_ps (4.0f), volume), _mm_setzero_ps()), polarity);
}

/** Where a source goes: filter 1, filter 2 (only in parallel routing) or, when neither, past both. */
struct Route
{
    bool toFilter1, toFilter2, bypass;

    Route (bool filter1, bool filter2, bool parallel) noexcept
        : toFilter1 (filter1), toFilter2 (filter2 && parallel), bypass (! toFilter1 && ! toFilter2)
    {
    }
};
} // namespace

void Voice::mixSources (Voice* const* voices, int count) noexcept
{
    if (count <= 0)
        return;

    // The settings are read once for all voices of the sample.
    const ParamListener& p = *voices[0]->params;
    const __m128 subPolarity = _mm_set1_ps (p.subOscInv);
    const __m128 osc1Polarity = _mm_set1_ps (p.osc1Inv);
    const __m128 osc2Polarity = _mm_set1_ps (p.osc2Inv);
    const __m128 drive = _mm_set1_ps (p.filterDrive);
    const bool parallel = p.filterRouting;
    const Route sub (p.filter1Osc3, p.filter2Osc3, parallel);
    const Route osc1 (p.filter1Osc1, p.filter2Osc1, parallel);
    const Route osc2 (p.filter1Osc2, p.filter2Osc2, parallel);
    const Route noise (p.filter1Noise, p.filter2Noise, parallel);

    alignas (16) static const float silence[Frame::numMixInputs] {};
    for (int first = 0; first < count; first += 4)
    {
        const int here = count - first < 4 ? count - first : 4;
        const float* rows[4];
        for (int j = 0; j < 4; ++j)
            rows[j] = j < here ? voices[first + j]->frame.mixInputs : silence;

        // Lane j of in[i] is input i of voice first + j.
        __m128 in[Frame::numMixInputs];
        for (int i = 0; i < Frame::numMixInputs; i += 4)
        {
            __m128 a = _mm_load_ps (rows[0] + i), b = _mm_load_ps (rows[1] + i);
            __m128 c = _mm_load_ps (rows[2] + i), d = _mm_load_ps (rows[3] + i);
            _MM_TRANSPOSE4_PS (a, b, c, d);
            in[i] = a;
            in[i + 1] = b;
            in[i + 2] = c;
            in[i + 3] = d;
        }

        // Levels and pans, with the products in the order a single voice used to form them.
        // The sources' left and right, in routing order: sub, oscillator 1, oscillator 2, noise.
        const __m128 subLevel = _mm_mul_ps (in[Frame::subOut], level (in[Frame::subVolume], subPolarity));
        const __m128 level1 = level (in[Frame::osc1Volume], osc1Polarity);
        const __m128 level2 = level (in[Frame::osc2Volume], osc2Polarity);
        __m128 source[8] = {
            _mm_mul_ps (subLevel, panLeft (in[Frame::subPan])),
            _mm_mul_ps (subLevel, panRight (in[Frame::subPan])),
            _mm_mul_ps (in[Frame::osc1Left], _mm_mul_ps (level1, panLeft (in[Frame::osc1Pan]))),
            _mm_mul_ps (in[Frame::osc1Right], _mm_mul_ps (level1, panRight (in[Frame::osc1Pan]))),
            _mm_mul_ps (in[Frame::osc2Left], _mm_mul_ps (level2, panLeft (in[Frame::osc2Pan]))),
            _mm_mul_ps (in[Frame::osc2Right], _mm_mul_ps (level2, panRight (in[Frame::osc2Pan]))),
            _mm_mul_ps (in[Frame::noiseOut], panLeft (in[Frame::noisePan])),
            _mm_mul_ps (in[Frame::noiseOut], panRight (in[Frame::noisePan])),
        };

        // 19. Drive.
        for (auto& x : source)
            x = _mm_mul_ps (x, drive);

        // 20. Routing, the sources summed in their order.
        __m128 out[Frame::numRouted];
        for (auto& o : out)
            o = _mm_setzero_ps();
        const Route* const routes[4] = { &sub, &osc1, &osc2, &noise };
        for (int i = 0; i < 4; ++i)
        {
            const Route& r = *routes[i];
            const __m128 l = source[2 * i], rr = source[2 * i + 1];
            if (r.toFilter1)
            {
                out[Frame::in1Left] = _mm_add_ps (out[Frame::in1Left], l);
                out[Frame::in1Right] = _mm_add_ps (out[Frame::in1Right], rr);
            }
            if (r.toFilter2)
            {
                out[Frame::in2Left] = _mm_add_ps (out[Frame::in2Left], l);
                out[Frame::in2Right] = _mm_add_ps (out[Frame::in2Right], rr);
            }
            if (r.bypass)
            {
                out[Frame::bypassLeft] = _mm_add_ps (out[Frame::bypassLeft], l);
                out[Frame::bypassRight] = _mm_add_ps (out[Frame::bypassRight], rr);
            }
        }

        // Back to one row per voice.
        for (int i = 0; i < Frame::numRouted; i += 4)
        {
            __m128 a = out[i], b = out[i + 1], c = out[i + 2], d = out[i + 3];
            _MM_TRANSPOSE4_PS (a, b, c, d);
            const __m128 rowsOut[4] = { a, b, c, d };
            for (int j = 0; j < here; ++j)
                _mm_store_ps (voices[first + j]->frame.routed + i, rowsOut[j]);
        }
        for (int j = 0; j < here; ++j)
            voices[first + j]->frame.parallel = parallel;
    }
}

namespace
{
/** How many of the first count voices run their resamplers four to a vector: whole fours that
    share the first voice's routing, and only where the CPU has AVX-512. */
inline int voicesInQuads (Voice* const* voices, int count) noexcept
{
    if (count < 4 || ! MultiModeFilter::hasAvx512())
        return 0;
    const bool parallel = voices[0]->frame.parallel;
    int n = 0;
    while (n < count && voices[n]->frame.parallel == parallel)
        ++n;
    return n - n % 4;
}
} // namespace

void Voice::prepareFilters (Voice* const* voices, int count) noexcept
{
    int i = 0;
    if (count >= 4 && MultiModeFilter::hasAvx())
    {
        MultiModeFilter::TuningInputs in[maxVoicesAtOnce];
        MultiModeFilter::Tunings t[maxVoicesAtOnce];
        const int quads = (count < maxVoicesAtOnce ? count : maxVoicesAtOnce) / 4;
        for (int j = 0; j < 4 * quads; ++j)
            in[j] = voices[j]->tuningInputs();
        MultiModeFilter::computeTuningsQuads (in, t, quads);
        for (; i < 4 * quads; ++i)
            voices[i]->setTunings (t[i]);
    }
    for (; i + 1 < count; i += 2)
    {
        MultiModeFilter::Tunings ta, tb;
        MultiModeFilter::computeTuningsPair (voices[i]->tuningInputs(), voices[i + 1]->tuningInputs(), ta, tb);
        voices[i]->setTunings (ta);
        voices[i + 1]->setTunings (tb);
    }
    if (i < count)
    {
        const Frame& f = voices[i]->frame;
        voices[i]->setTunings (MultiModeFilter::computeTunings (f.cutoff1, f.cutoff2, f.resonance1, f.resonance2, f.noise,
                                                                voices[i]->inverseSampleRate));
    }

    const int inQuads = voicesInQuads (voices, count);
    if (inQuads > 0)
        upsampleQuads (voices, inQuads / 4);
    for (int done = inQuads; done < count; ++done)
        voices[done]->upsample();
}

void Voice::finishFilters (Voice* const* voices, int count) noexcept
{
    const int inQuads = voicesInQuads (voices, count);
    if (inQuads > 0)
        downsampleQuads (voices, inQuads / 4);
    for (int done = inQuads; done < count; ++done)
        voices[done]->downsample();
}

MultiModeFilter::TuningInputs Voice::tuningInputs() const noexcept
{
    return { frame.cutoff1, frame.cutoff2, frame.resonance1, frame.resonance2, frame.noise, inverseSampleRate };
}

void Voice::setTunings (const MultiModeFilter::Tunings& t) noexcept
{
    tunings[0] = t.gA;
    tunings[1] = t.gB;
    tunings[2] = t.kA;
    tunings[3] = t.kB;
    filterSteps.gA = t.gA;
    filterSteps.gB = t.gB;
    filterSteps.kA = t.kA;
    filterSteps.kB = t.kB;
}

void Voice::upsample() noexcept
{
    // Up-sampled inputs for the four steps: filter 1 in lanes 0-1, filter 2 in lanes 2-3 (its own
    // input in parallel routing, filter 1's outputs of the previous sample in serial routing).
    auto& steps = filterSteps;
    __m128 up1[2];
    resampler1->upsamplePairs (frame.routed[Frame::in1Left], frame.routed[Frame::in1Right], up1[0], up1[1]);
    __m128 second[4];   // lanes 0-1: what filter 2 takes in each step
    if (frame.parallel)
    {
        __m128 up2[2];
        resampler2->upsamplePairs (frame.routed[Frame::in2Left], frame.routed[Frame::in2Right], up2[0], up2[1]);
        for (int half = 0; half < 2; ++half)
        {
            second[2 * half] = up2[half];
            second[2 * half + 1] = _mm_movehl_ps (up2[half], up2[half]);
        }
    }
    else
    {
        for (int i = 0; i < 4; ++i)
            second[i] = _mm_load_ps (serialInput[i]);
    }
    for (int half = 0; half < 2; ++half)
    {
        _mm_store_ps (steps.lanes[2 * half], _mm_movelh_ps (up1[half], second[2 * half]));
        _mm_store_ps (steps.lanes[2 * half + 1], _mm_shuffle_ps (up1[half], second[2 * half + 1], _MM_SHUFFLE (1, 0, 3, 2)));
    }
}

namespace
{
/** The weights of filter 1 (lanes 0-1) and filter 2 (lanes 2-3) in parallel routing. */
inline __m128 balanceWeights (float balance) noexcept
{
    const float w1 = fastmath::minOf (1.0f, 2.0f * (1.0f - balance));
    const float w2 = fastmath::minOf (1.0f, 2.0f * balance);
    return _mm_setr_ps (w1, w1, w2, w2);
}
} // namespace

void Voice::downsample() noexcept
{
    const auto& steps = filterSteps;
    __m128 out[4];   // lanes 0-1: left and right of each step's output
    HalfBandResampler* down = resampler1.get();
    if (frame.parallel)
    {
        const __m128 weights = balanceWeights (params->filterBalance);
        for (int i = 0; i < 4; ++i)
        {
            const __m128 weighted = _mm_mul_ps (_mm_load_ps (steps.lanes[i]), weights);
            out[i] = _mm_add_ps (weighted, _mm_movehl_ps (weighted, weighted));
        }
        down = resampler3.get();
    }
    else
    {
        // Filter 2 ran on filter 1's output of the previous sample.
        for (int i = 0; i < 4; ++i)
        {
            const __m128 lanes = _mm_load_ps (steps.lanes[i]);
            out[i] = _mm_movehl_ps (lanes, lanes);
            _mm_store_ps (serialInput[i], lanes);
        }
    }
    alignas (16) float h[4];
    _mm_store_ps (h, down->downsamplePairs (out));
    frame.filteredLeft = h[0];
    frame.filteredRight = h[1];
}

VESK_AVX512_BEGIN
template <int count>
VESK_AVX512 inline void Voice::upsampleQuads (Voice* const* v) noexcept
{
    using namespace quadlanes;
    constexpr int n = 4 * count;
    HalfBandResampler* first[n];
    HalfBandResampler* second[n];
    for (int j = 0; j < n; ++j)
    {
        first[j] = v[j]->resampler1.get();
        second[j] = v[j]->resampler2.get();
    }
    // Lanes 0-3 of each voice's row: filter 1's input left and right, filter 2's left and right.
    __m512 routed[count], up1[count][2];
    for (int q = 0; q < count; ++q)
        routed[q] = load (v[4 * q]->frame.routed, v[4 * q + 1]->frame.routed, v[4 * q + 2]->frame.routed,
                          v[4 * q + 3]->frame.routed);
    __m512 early[count], late[count];
    HalfBandResampler::upsampleQuads<count> (first, routed, early, late);
    for (int q = 0; q < count; ++q)
    {
        up1[q][0] = early[q];
        up1[q][1] = late[q];
    }

    __m512 lanes[count][4];
    if (v[0]->frame.parallel)
    {
        __m512 in2[count];
        for (int q = 0; q < count; ++q)
            in2[q] = _mm512_shuffle_ps (routed[q], routed[q], _MM_SHUFFLE (3, 2, 3, 2));
        HalfBandResampler::upsampleQuads<count> (second, in2, early, late);
        for (int q = 0; q < count; ++q)
        {
            const __m512 up2[2] = { early[q], late[q] };
            for (int half = 0; half < 2; ++half)
            {
                lanes[q][2 * half] = _mm512_shuffle_ps (up1[q][half], up2[half], _MM_SHUFFLE (1, 0, 1, 0));
                lanes[q][2 * half + 1] = _mm512_shuffle_ps (up1[q][half], up2[half], _MM_SHUFFLE (3, 2, 3, 2));
            }
        }
    }
    else
    {
        for (int q = 0; q < count; ++q)
        {
            Voice* const* w = v + 4 * q;
            for (int half = 0; half < 2; ++half)
            {
                const int i = 2 * half;
                const __m512 a = load (w[0]->serialInput[i], w[1]->serialInput[i], w[2]->serialInput[i], w[3]->serialInput[i]);
                const __m512 b = load (w[0]->serialInput[i + 1], w[1]->serialInput[i + 1], w[2]->serialInput[i + 1],
                                       w[3]->serialInput[i + 1]);
                lanes[q][i] = _mm512_shuffle_ps (up1[q][half], a, _MM_SHUFFLE (1, 0, 1, 0));
                lanes[q][i + 1] = _mm512_shuffle_ps (up1[q][half], b, _MM_SHUFFLE (1, 0, 3, 2));
            }
        }
    }
    for (int q = 0; q < count; ++q)
    {
        Voice* const* w = v + 4 * q;
        for (int i = 0; i < 4; ++i)
            store (w[0]->filterSteps.lanes[i], w[1]->filterSteps.lanes[i], w[2]->filterSteps.lanes[i],
                   w[3]->filterSteps.lanes[i], lanes[q][i]);
    }
}

template <int count>
VESK_AVX512 inline void Voice::downsampleQuads (Voice* const* v) noexcept
{
    using namespace quadlanes;
    constexpr int n = 4 * count;
    const bool parallel = v[0]->frame.parallel;
    HalfBandResampler* down[n];
    for (int j = 0; j < n; ++j)
        down[j] = parallel ? v[j]->resampler3.get() : v[j]->resampler1.get();

    __m512 out[count][4];   // lanes 0-1 of each voice's row: left and right of each step's output
    const __m512 weights = _mm512_broadcast_f32x4 (balanceWeights (v[0]->params->filterBalance));
    for (int q = 0; q < count; ++q)
    {
        Voice* const* w = v + 4 * q;
        for (int i = 0; i < 4; ++i)
        {
            const __m512 lanes = load (w[0]->filterSteps.lanes[i], w[1]->filterSteps.lanes[i], w[2]->filterSteps.lanes[i],
                                       w[3]->filterSteps.lanes[i]);
            if (parallel)
            {
                const __m512 weighted = _mm512_mul_ps (lanes, weights);
                out[q][i] = _mm512_add_ps (weighted, _mm512_shuffle_ps (weighted, weighted, _MM_SHUFFLE (3, 2, 3, 2)));
            }
            else
            {
                out[q][i] = _mm512_shuffle_ps (lanes, lanes, _MM_SHUFFLE (3, 2, 3, 2));
                store (w[0]->serialInput[i], w[1]->serialInput[i], w[2]->serialInput[i], w[3]->serialInput[i], lanes);
            }
        }
    }
    __m512 h[count];
    HalfBandResampler::downsampleQuads<count> (down, out, h);
    for (int q = 0; q < count; ++q)
    {
        alignas (64) float values[16];
        _mm512_store_ps (values, h[q]);
        for (int j = 0; j < 4; ++j)
        {
            v[4 * q + j]->frame.filteredLeft = values[4 * j];
            v[4 * q + j]->frame.filteredRight = values[4 * j + 1];
        }
    }
}

VESK_AVX512_END

namespace
{
/** quads fours of voices through run<count>, three fours (twelve voices) at a time. */
template <void (*three) (Voice* const*) noexcept, void (*two) (Voice* const*) noexcept, void (*one) (Voice* const*) noexcept>
inline void inThrees (Voice* const* v, int quads) noexcept
{
    for (; quads >= 3; quads -= 3, v += 12)
        three (v);
    if (quads == 2)
        two (v);
    else if (quads == 1)
        one (v);
}
} // namespace

void Voice::upsampleQuads (Voice* const* v, int quads) noexcept
{
    inThrees<&upsampleQuads<3>, &upsampleQuads<2>, &upsampleQuads<1>> (v, quads);
}

void Voice::downsampleQuads (Voice* const* v, int quads) noexcept
{
    inThrees<&downsampleQuads<3>, &downsampleQuads<2>, &downsampleQuads<1>> (v, quads);
}

void Voice::renderBacks (Voice* const* voices, int count, float& left, float& right) noexcept
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        Voice* const* v = voices + i;
        // The usual sample: none of the four restarts, fades out or crossfades, and no list was
        // adopted since their fronts. Then `renderBack`'s arithmetic runs four lanes at once.
        bool steady = true;
        for (int j = 0; j < 4; ++j)
            steady = steady && v[j]->matrix->adoptions == v[j]->frame.adoptions && ! (v[j]->fadeOut > 0.0f)
                     && ! (v[j]->crossfade > 0.0f) && v[j]->restartCounter >= restartLength;
        if (! steady)
        {
            for (int j = 0; j < 4; ++j)
                v[j]->renderBack (left, right);
            continue;
        }

#define VESK_LANES(expression) _mm_setr_ps (v[0]->expression, v[1]->expression, v[2]->expression, v[3]->expression)
        const __m128 masterVolume = VESK_LANES (frame.masterVolume);
        const __m128 masterPan = VESK_LANES (frame.masterPan);
        const __m128 amp = VESK_LANES (frame.amp);
        const __m128 velocityGain = VESK_LANES (velocityGain);
        const __m128 inLeft = _mm_add_ps (VESK_LANES (frame.routed[Frame::bypassLeft]), VESK_LANES (frame.filteredLeft));
        const __m128 inRight = _mm_add_ps (VESK_LANES (frame.routed[Frame::bypassRight]), VESK_LANES (frame.filteredRight));
#undef VESK_LANES

        // 21. Amplifier: as `renderBack` without fade-out and crossfade. The pan clamp may give
        //     +0 where the scalar one gives -0; the pan law makes both the same factors.
        const __m128 a = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (_mm_max_ps (masterVolume, _mm_setzero_ps()), amp),
                                                 _mm_set1_ps (4.0f)),
                                     velocityGain);
        const __m128 q = _mm_min_ps (_mm_max_ps (masterPan, _mm_setzero_ps()), _mm_set1_ps (1.0f));
        const __m128 ampLeft = _mm_mul_ps (panLeft (q), a);
        const __m128 ampRight = _mm_mul_ps (panRight (q), a);

        // 22. Output, added in list order.
        const __m128 driveInverse = _mm_set1_ps (v[0]->params->filterDriveInverse);
        alignas (16) float gains[2][4], out[2][4];
        _mm_store_ps (gains[0], ampLeft);
        _mm_store_ps (gains[1], ampRight);
        _mm_store_ps (out[0], _mm_mul_ps (_mm_mul_ps (inLeft, ampLeft), driveInverse));
        _mm_store_ps (out[1], _mm_mul_ps (_mm_mul_ps (inRight, ampRight), driveInverse));
        for (int j = 0; j < 4; ++j)
        {
            v[j]->ampLeft = gains[0][j];
            v[j]->ampRight = gains[1][j];
            left += out[0][j];
            right += out[1][j];
        }
    }
    for (; i < count; ++i)
        voices[i]->renderBack (left, right);
}

void Voice::renderBack (float& left, float& right) noexcept
{
    ParamListener& p = *params;
    const float amp = frame.amp;
    const float bypassL = frame.routed[Frame::bypassLeft], bypassR = frame.routed[Frame::bypassRight];

    const float filteredL = frame.filteredLeft, filteredR = frame.filteredRight;

    // 21. Amplifier, takeover fade-out and crossfade.
    // A later voice's matrix step may have adopted a new list (and reset the rows) since this
    // voice's front: then the row is read again, as it is now.
    float masterVolume = frame.masterVolume, masterPan = frame.masterPan;
    if (matrix->adoptions != frame.adoptions)
    {
        masterVolume = target (ModTarget::masterVolume);
        masterPan = target (ModTarget::masterPan);
    }
    float a = nonNegative (masterVolume) * amp * 4.0f * velocityGain;
    if (fadeOut > 0.0f)
    {
        fadeOut -= fadeOutStep;
        a *= nonNegative (fadeOut);
        if (fadeOut <= 0.0f)
            retrigger (wasGated);
    }
    const float q = clampTo (masterPan, 0.0f, 1.0f);
    ampLeft = panLeft (q) * a;
    ampRight = panRight (q) * a;
    if (crossfade > 0.0f)
    {
        // A cosine fall from 1 to 0 over the crossfade.
        const float x = (fastersinfull ((float) ((1.0f - crossfade) * pi) + pi * 0.5f) + 1.0f) * 0.5f;
        crossfade -= crossfadeStep;
        ampLeft = x * savedAmpLeft + (1.0f - x) * ampLeft;
        ampRight = x * savedAmpRight + (1.0f - x) * ampRight;
    }

    // 22. Output, except while restarting.
    const float driveInverse = p.filterDriveInverse;
    const float outLeft = (bypassL + filteredL) * ampLeft * driveInverse;
    const float outRight = (bypassR + filteredR) * ampRight * driveInverse;
    if (restartCounter < restartLength)
    {
        ++restartCounter;
        return;
    }
    left += outLeft;
    right += outRight;
}

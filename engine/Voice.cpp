/*
 * Renders one synthesizer voice a sample at a time and handles its note events. noteOn, retrigger,
 * startNote and release set the gate, envelope stages, fades and restart counter. renderSample
 * runs the stages in a fixed order, and that order is required because each stage reads what the
 * previous one left in `frame` or `filterSteps`. renderFront produces modulation, oscillators,
 * levels and routing. prepareFilters, alone or through prepareFilterPair, turns the cutoffs into
 * tunings and up-sampled filter lanes. finishFilters downsamples the filter output, and renderBack
 * applies the amplifier, fade-out, crossfade and pan. When a note arrives on a busy voice, the
 * voice takes over softly, glides, or fades out and retriggers once the fade reaches 0.
 */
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
    // The negated test also catches NaN, so clampTo (NaN, 0.01f, 0.99f) gives 0.01.
    if (! (x >= lo))
        return lo;
    return x > hi ? hi : x;
}

/** Left and right factors of the pan law: the centre gives 0.75 on both sides. */
inline float panLeft (float q) noexcept { return 1.0f - q * q; }
// At the centre q = 0.5 both factors are 1 - 0.25 = 0.75. q = 0 gives left 1 and right 0, and q =
// 1 gives left 0 and right 1.
inline float panRight (float q) noexcept { return 1.0f - (1.0f - q) * (1.0f - q); }
} // namespace

// The index is clamped to 0..11 before it becomes voiceIndex, the row this voice reads and writes
// in the matrix.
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
    // All envelopes start idle at 0, so the voice adds nothing until a note starts them.
    for (auto* e : { &ampEnvelope, &envelope1, &envelope2 })
    {
        e->stage = adsrIdle;
        e->value = 0.0f;
    }
    glide.current = 42.0f;
    glide.distanceFactor = 1.0f;
    // followOscillatorSettings compares this value with the sub waveform parameter and resets the
    // sub-oscillator when they differ.
    subWaveform = 2;

    // Gives envelopes, LFOs, glide and the fade steps working values before a host rate arrives.
    // At 22050 Hz crossfadeStep is 0.025.
    setSampleRate (22050.0f);

    targetPitch = 60.0f;
    randomValue = 0.0f;
    freeEnvelopePhase = 0.0f;
    velocity = 1.0f;
    velocityGain = 1.0f;
    // The banks are built with all seven lanes active. These calls narrow each one to oscillator 0
    // until followOscillatorSettings reads the parameters.
    oscillator1.setVoiceCount (1, 0.0f);
    oscillator2.setVoiceCount (1, 0.0f);
    gate = false;
    wasGated = false;
    // This is the same marker that release and startNote set, and it is outside the range
    // renderBack counts through.
    restartCounter = notRestarting;
    alternateSign = 1.0f;
    alternateValue = 1.0f;
    // 0 means no fade-out is running; renderBack fades only while this is above 0.
    fadeOut = 0.0f;
}

Voice::~Voice() = default;

float Voice::target (int targetIndex) const noexcept
{
    // The value of one target in this voice's row as the matrix holds it now. renderBack uses it
    // after another voice's matrix step has adopted a new list.
    return matrix->getTargetValue ((int) voiceIndex, targetIndex);
}

void Voice::setSampleRate (float rate) noexcept
{
    // Zero, negative, NaN and infinite rates fall back to 44100 Hz; NaN fails the comparison.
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
    // For example, at 88200 Hz crossfadeStep is 0.00625, so the crossfade takes 160 samples.
    fadeOutStep = 0.005f * 44100.0f / rate;
}

//==============================================================================
void Voice::setVelocity (float v) noexcept
{
    // A zero, negative or NaN velocity is ignored, and velocity and velocityGain keep their
    // previous values.
    if (! (v > 0.0f))
        return;

    velocity = v;
    const float amount = params->velocityMode;
    // velocityMode blends between a fixed gain of 1 and the curve. At 0 the curve is skipped
    // entirely.
    if (amount == 0.0f)
    {
        velocityGain = 1.0f;
        return;
    }

    float curve;
    // The cast truncates the parameter; any scale other than 0..3 behaves as linear.
    switch ((int) params->velocityScale)
    {
        // The curve runs from 0 at v = 0 to (20 - 1) / 19 = 1 at v = 1. v = 0.5 gives (4.472 - 1)
        // / 19, about 0.183.
        case 0: curve = (std::exp (2.9957323f * v) - 1.0f) / 19.0f; break; // ln 20
        case 1: curve = v; break;
        case 2: curve = v * v; break;
        case 3: curve = std::sqrt (v); break;
        default: curve = v; break;
    }
    // For example, amount 0.5 with the linear curve at v = 0.5 gives 0.25 + 0.5 = 0.75.
    velocityGain = curve * amount + (1.0f - amount);
}

void Voice::retriggerLfos() noexcept
{
    // An LFO restarts at its phase parameter only when its trigger switch is on; otherwise it runs
    // on across notes.
    if (params->lfo1Trigger)
        lfo1.retrigger (params->lfo1Phase);
    if (params->lfo2Trigger)
        lfo2.retrigger (params->lfo2Phase);
}

void Voice::noteOn (int newNote, float newVelocity) noexcept
{
    ParamListener& p = *params;

    note = clampNote (newNote);
    // Kept for later, because retrigger applies it, possibly only when a fade-out ends in
    // renderBack.
    pendingVelocity = newVelocity;
    // Remembers whether the previous note was still held. renderBack passes it to retrigger, which
    // decides on it whether glide snaps and LFOs restart.
    wasGated = gate;

    const int ampStage = ampEnvelope.stage;
    // A voice counts as free when it is neither held nor sounding in sustain or release, or when a
    // restart is already counting. A free voice retriggers at once, without takeover.
    const bool isFree = (! gate && ampStage != adsrSustain && ampStage != adsrRelease) || restartCounter < restartLength;

    if (isFree)
    {
        crossfade = 0.0f;
        retrigger (false);
    }
    else
    {
        // The voice is busy, so any restart marker is cancelled before one of the three ways of
        // taking it over is chosen.
        restartCounter = notRestarting;
        crossfade = 0.0f;
        const int portamentoMode = p.portamentoMode;

        if (p.voiceStealingMode)
        {
            fadeOut = 0.0f;
            targetPitch = p.getTuning (note);
            glide.setTarget (targetPitch, p.portamentoIntensity, p.portamentoTimeMode);

            // Legato means the voice is held and portamento is on with non-zero intensity. Then
            // only the pitch glides and the envelopes, LFOs and gain continue untouched.
            const bool legato = gate && portamentoMode != 0 && p.portamentoIntensity != 0.0f;
            if (! legato)
            {
                // Soft takeover: the envelopes go on from where they are, the amplifier
                // crossfades from the gain the voice had.
                savedAmpLeft = ampLeft;
                savedAmpRight = ampRight;
                // crossfade 1 makes renderBack blend from the saved gain toward the new one. The
                // envelopes keep their current values and only restart their attack.
                crossfade = 1.0f;
                for (auto* e : { &ampEnvelope, &envelope1, &envelope2 })
                    e->stage = adsrAttack;
                if (p.freeEnvelopeTrigger)
                    freeEnvelopePhase = 0.0f;
                // Portamento mode 2 keeps gliding from the old pitch; every other mode jumps to
                // the new pitch.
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
            // Held with portamento and without voice stealing: only the target pitch changes, and
            // nothing restarts.
            targetPitch = p.getTuning (note);
            glide.setTarget (targetPitch, p.portamentoIntensity, p.portamentoTimeMode);
        }
        else
        {
            // renderBack lowers fadeOut by fadeOutStep each sample and calls retrigger (wasGated)
            // when it reaches 0; at 44100 Hz that takes 200 samples.
            fadeOut = 1.0f;   // the voice restarts when the fade reaches 0
        }
    }

    // Set last, so the free and legato tests above see the gate of the previous note.
    gate = true;
}

void Voice::retrigger (bool wasGatedBefore) noexcept
{
    ParamListener& p = *params;

    // For restartLength samples renderBack withholds the output; then renderFront's startNote
    // restarts the envelopes from 0.
    restartCounter = 0;
    setVelocity (pendingVelocity);

    targetPitch = p.getTuning (note);
    glide.setTarget (targetPitch, p.portamentoIntensity, p.portamentoTimeMode);

    // The trigger switches are floats and count as on above 0.5.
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

    // Applies changed voice counts and waveforms before the next sample renders.
    updateOscillators();

    // When the previous note was not held, the glide snaps to the new pitch (except in portamento
    // mode 2) and the LFOs restart.
    if (! wasGatedBefore)
    {
        if (p.portamentoMode != 2)
            glide.current = targetPitch;
        retriggerLfos();
    }

    // Ends any fade-out and resets the alternate source to alternateSign.
    fadeOut = 0.0f;
    alternateValue = alternateSign;
}

void Voice::startNote() noexcept
{
    // Clears the filter-1 outputs kept for serial routing, so filter 2 does not start on the
    // previous note's signal.
    for (auto& step : serialInput)
        for (auto& s : step)
            s = 0.0f;
    for (auto* e : { &ampEnvelope, &envelope1, &envelope2 })
    {
        // Unlike the soft takeover, a restart also sets the envelope values back to 0.
        e->stage = adsrAttack;
        e->value = 0.0f;
    }
    retriggerLfos();
    resetFreeEnvelope();
    restartCounter = notRestarting;
    // Draws a new per-note random value. This also steps the shared noise generator, which is why
    // renderFront reads noiseValue only after this call.
    randomValue = params->nextNoise();
}

void Voice::resetFreeEnvelope() noexcept
{
    // The phase restarts only in trigger mode. The smoother is set to the envelope's output at
    // phase 0 in either mode, so it does not slide from the previous note's value.
    if (params->freeEnvelopeTrigger)
        freeEnvelopePhase = 0.0f;
    freeEnvelopeSmoother.state = freeEnvelope->outputAt (0.0f);
}

void Voice::release() noexcept
{
    // Cancels any pending restart, fade-out and crossfade. A note released during a takeover goes
    // straight into release at the gain it has then.
    gate = false;
    for (auto* e : { &ampEnvelope, &envelope1, &envelope2 })
        e->stage = adsrRelease;
    restartCounter = notRestarting;
    fadeOut = 0.0f;
    crossfade = 0.0f;
}

// setVoiceCount returns at once when nothing changed. A waveform change resets the bank, so the
// new waveform starts from its start phases with an empty correction ring.
inline void Voice::followOscillatorSettings() noexcept
{
    ParamListener& p = *params;

    oscillator1.setVoiceCount (p.osc1NumberOfVoices, p.osc1Phase);
    oscillator2.setVoiceCount (p.osc2NumberOfVoices, p.osc2Phase);

    const int wave1 = p.osc1Waveform;
    if (wave1 != oscillator1.waveform)
    {
        oscillator1.reset();
        oscillator1.waveform = wave1;
    }
    const int wave2 = p.osc2Waveform;
    if (wave2 != oscillator2.waveform)
    {
        oscillator2.reset();
        oscillator2.waveform = wave2;
    }
    const int subWave = p.subOscWaveform;
    if (subWave != subWaveform)
    {
        subOscillator.reset();
        subWaveform = subWave;
    }
}

void Voice::updateOscillators() noexcept { followOscillatorSettings(); }

//==============================================================================
void Voice::renderSample (float& left, float& right) noexcept
{
    // The single-voice path: the bases are loaded first because renderFront reads this voice's
    // targets from them. processSteps is then given one filter and its steps.
    matrix->loadTargetBases();
    renderFront();
    prepareFilters();
    MultiModeFilter* const f = filter.get();
    MultiModeFilter::Steps* const s = &filterSteps;
    MultiModeFilter::processSteps (&f, &s, 1);
    finishFilters();
    renderBack (left, right);
}

void Voice::renderFront() noexcept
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
    // Runs every sample, so voice counts, start phases and waveforms follow the parameters at
    // once.
    followOscillatorSettings();

    // 4. Envelopes.
    const float amp = ampEnvelope.tick (p.ampAttack, p.ampDecay, p.ampSustain, p.ampRelease, p.ampShapeAttack,
                                        p.ampShapeDecay, p.ampShapeRelease);
    const float env1 = envelope1.tick (p.adsr1Attack, p.adsr1Decay, p.adsr1Sustain, p.adsr1Release,
                                       p.adsr1ShapeAttack, p.adsr1ShapeDecay, p.adsr1ShapeRelease);
    const float env2 = envelope2.tick (p.adsr2Attack, p.adsr2Decay, p.adsr2Sustain, p.adsr2Release,
                                       p.adsr2ShapeAttack, p.adsr2ShapeDecay, p.adsr2ShapeRelease);

    // 5. Free envelope: this voice's own phase in trigger mode, else the engine's global value.
    float rawFreeEnvelope = freeEnvelope->globalValue;
    // In trigger mode the voice advances its own freeEnvelopePhase; otherwise it uses the engine's
    // global value.
    if (p.freeEnvelopeTrigger)
        rawFreeEnvelope = freeEnvelope->isInSample() ? freeEnvelope->tickInSample (&freeEnvelopePhase)
                                                     : freeEnvelope->tick (&freeEnvelopePhase);
    const float smoothing = p.freeEnvelopeSmooth;
    // The exact comparison calls setBase only when the smoothing parameter has changed.
    if (freeEnvelopeSmoother.base != smoothing)
        freeEnvelopeSmoother.setBase (smoothing);
    const float modEnv = freeEnvelopeSmoother.step (rawFreeEnvelope);

    // This voice's targets, of the previous row until step 12 takes the new one.
    float targets[ModTarget::count];
    // Read before this voice's row is applied, so the LFO rates, widths, FM and pitches use the
    // previous sample's modulation.
    matrix->getTargetValuesFromBases ((int) voiceIndex, targets);

    // 6. LFOs (rates from the previous row).
    const float lfo1Out = lfo1.tick (p.lfo1Waveform, targets[ModTarget::lfo1Rate], p.lfo1Delay, p.lfo1Unipolar,
                                     p.lfo1Skew);
    const float lfo2Out = lfo2.tick (p.lfo2Waveform, targets[ModTarget::lfo2Rate], p.lfo2Delay, p.lfo2Unipolar,
                                     p.lfo2Skew);

    // 7. Pulse widths (previous row).
    pulseWidths[0] = clampTo (targets[ModTarget::subOscPw], 0.01f, 0.99f);
    // Widths are kept within 0.01..0.99; a NaN target gives 0.01.
    pulseWidths[1] = clampTo (targets[ModTarget::osc1Pw], 0.01f, 0.99f);
    pulseWidths[2] = clampTo (targets[ModTarget::osc2Pw], 0.01f, 0.99f);

    // 8. Glide.
    if (p.portamentoOn && glide.current != targetPitch)
        glide.moveToward (targetPitch);
    else
        glide.current = targetPitch;

    // 9. FM from oscillator 2's frequency of the previous sample (previous row).
    const float fmAmount = targets[ModTarget::fm];
    float fmHz = 0.0f;
    // FM runs only for a positive amount; a NaN amount fails the test too.
    if (fmAmount > 0.0f)
    {
        const float f2 = sampleRate * increments[2];
        const float s = fmOscillator.waveformValue (1, f2 * inverseSampleRate);
        // f2 is oscillator 2's frequency from the previous sample's increment. For example, with
        // f2 = 440 Hz, amount 0.5 and s = 0, this adds 440 x 20 x 0.25 = 2200 Hz to oscillator 1.
        fmHz = f2 * 20.0f * fmAmount * fmAmount * (s + 1.0f);
    }

    // 10. Pitches (previous row), with a slight random drift. The exponent and the frequency
    //     are clamped so that any modulation depth saturates at 1..18000 Hz.
    const float pitch = (targets[ModTarget::masterTune] + glide.current + p.fineTune) * (1.0f + 0.0002f * noise);
    {
        // The lanes are the sub-oscillator one octave (12 semitones) down, oscillator 1,
        // oscillator 2 and the plain pitch.
        const __m128 semitones = _mm_setr_ps (pitch - 12.0f + p.subOscFineTune + targets[ModTarget::subOscTune],
                                              pitch + p.osc1FineTune + targets[ModTarget::osc1Tune],
                                              pitch + p.osc2FineTune + targets[ModTarget::osc2Tune],
                                              pitch);
        __m128 hz = pitchmath::unclampedFrequencies (semitones);
        // FM is added in Hz to oscillator 1 only, and before the clamp, so deep FM also saturates.
        hz = _mm_add_ps (hz, _mm_setr_ps (0.0f, fmHz, 0.0f, 0.0f));
        hz = pitchmath::clampFrequencies (hz);
        // An increment is frequency over sample rate, for example 441 Hz at 44100 Hz gives 0.01.
        _mm_store_ps (increments, _mm_mul_ps (hz, _mm_set1_ps (inverseSampleRate)));
    }

    // 11. Sub-oscillator. A waveform number outside 1..4 leaves it standing, and with it a stale
    //     `wrapped` flag: only a sub that ran in this sample may sync the main oscillators.
    const int subWave = subWaveform;
    const bool subRuns = subWave >= 1 && subWave <= 4;
    const float subOut = subRuns ? subOscillator.processWaveform (subWave, increments[0], pulseWidths[0]) : 0.0f;

    // 12. Sources, then this voice's row of the matrix.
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
    // The keytrack source is 1/24 per semitone from note 60, so a glide pitch of 72 gives 0.5.
    sources[ModSource::keytrack] = (glide.current - 60.0f) * 0.0078125f * 5.3333335f;
    const uint32_t adoptions = matrix->adoptions;
    matrix->applyForVoice();
    // If applyForVoice adopted a new list, the count changed and the row was rebuilt, so the
    // targets are read afresh from the bases instead of updated.
    if (matrix->adoptions == adoptions)
        matrix->updateTargetValues ((int) voiceIndex, targets);
    else
        matrix->getTargetValuesFromBases ((int) voiceIndex, targets);

    // 13. Unison gains.
    {
        const float stereo1 = p.osc1Stereo, mix1 = p.osc1Mix;
        // updateGains runs only when stereo or mix changed, compared exactly with the values the
        // bank holds.
        if (oscillator1.stereo != stereo1 || oscillator1.mix != mix1)
        {
            oscillator1.stereo = stereo1;
            oscillator1.mix = mix1;
            oscillator1.updateGains();
        }
        const float stereo2 = p.osc2Stereo, mix2 = p.osc2Mix;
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
        // Sync needs a sub that ran in this sample and wrapped. Its phase and increment let the
        // bank place the sync point within the sample.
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
        // A blend between plain oscillator 2 and its product with oscillator 1, side by side. ring
        // 1 gives o2 x o1 alone, and ring 0.5 gives half of each.
        o2L = o2L * o1L * ring + (1.0f - ring) * o2L;
        o2R = o2R * o1R * ring + (1.0f - ring) * o2R;
    }

    // 16. Levels and pans.
    float subL, subR, noiseL, noiseR;
    {
        // A volume target of 0.25 gives level 1 before the subOscInv factor, and a negative target
        // silences the source.
        const float level = nonNegative (4.0f * targets[ModTarget::subOscVolume]) * p.subOscInv;
        const float q = targets[ModTarget::subOscPan];
        subL = subOut * level * panLeft (q);
        subR = subOut * level * panRight (q);
    }
    {
        const float level = nonNegative (4.0f * targets[ModTarget::osc1Volume]) * p.osc1Inv;
        const float q = targets[ModTarget::osc1Pan];
        o1L *= level * panLeft (q);
        o1R *= level * panRight (q);
    }
    {
        const float level = nonNegative (4.0f * targets[ModTarget::osc2Volume]) * p.osc2Inv;
        const float q = targets[ModTarget::osc2Pan];
        o2L *= level * panLeft (q);
        o2R *= level * panRight (q);
    }
    {
        const float volume = targets[ModTarget::noiseVolume];
        // The noise level is volume squared times 4, so 0.5 gives 1. A negative volume therefore
        // does not invert the noise.
        const float n = noiseColour.process (targets[ModTarget::noiseColor], noise) * volume * volume * 4.0f;
        const float q = targets[ModTarget::noisePan];
        noiseL = n * panLeft (q);
        noiseR = n * panRight (q);
    }

    // 17.-18. Filter modes and tunings (cutoffs in semitones; the key follow is not modulated).
    filter->setModeA (p.filter1Mode);
    filter->setModeB (p.filter2Mode);
    {
        const float link = targets[ModTarget::filterLink];
        // Key follow is measured from pitch 36 and includes tuning, glide and drift. 0.00625 x 160
        // is 1, so follow 1 at pitch 48 raises the cutoff by 12.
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

    // 19. Drive.
    const float drive = p.filterDrive;
    // Every source is scaled by the drive, the bypassed ones too; renderBack scales the whole sum
    // by filterDriveInverse.
    subL *= drive;
    subR *= drive;
    o1L *= drive;
    o1R *= drive;
    o2L *= drive;
    o2R *= drive;
    noiseL *= drive;
    noiseR *= drive;

    // 20. Routing.
    const bool parallel = p.filterRouting;
    float in1L = 0.0f, in1R = 0.0f, in2L = 0.0f, in2R = 0.0f, bypassL = 0.0f, bypassR = 0.0f;
    // A source goes to filter 1, to filter 2 (parallel routing only), to both, or to the bypass
    // when it reaches neither. In serial routing a source switched only to filter 2 bypasses.
    const auto route = [&] (float l, float r, bool toFilter1, bool toFilter2) noexcept
    {
        toFilter2 = toFilter2 && parallel;   // in serial routing only the filter-1 switches count
        if (toFilter1)
        {
            in1L += l;
            in1R += r;
        }
        if (toFilter2)
        {
            in2L += l;
            in2R += r;
        }
        if (! toFilter1 && ! toFilter2)
        {
            bypassL += l;
            bypassR += r;
        }
    };
    // The sub-oscillator uses the Osc3 switches.
    route (subL, subR, p.filter1Osc3, p.filter2Osc3);
    route (o1L, o1R, p.filter1Osc1, p.filter2Osc1);
    route (o2L, o2R, p.filter1Osc2, p.filter2Osc2);
    route (noiseL, noiseR, p.filter1Noise, p.filter2Noise);

    // What the filters and the amplifier take from here.
    frame.parallel = parallel;
    frame.bypassLeft = bypassL;
    frame.bypassRight = bypassR;
    frame.amp = amp;
    frame.in1Left = in1L;
    frame.in1Right = in1R;
    frame.in2Left = in2L;
    frame.in2Right = in2R;
    frame.masterVolume = targets[ModTarget::masterVolume];
    frame.masterPan = targets[ModTarget::masterPan];
    // Kept so that renderBack can tell whether a later voice adopted a new matrix list after this
    // point.
    frame.adoptions = matrix->adoptions;
}

void Voice::prepareFilters() noexcept
{
    prepareFilters (MultiModeFilter::computeTunings (frame.cutoff1, frame.cutoff2, frame.resonance1, frame.resonance2,
                                                     frame.noise, inverseSampleRate));
}

void Voice::prepareFilterPair (Voice& a, Voice& b) noexcept
{
    MultiModeFilter::Tunings ta, tb;
    // Computes both voices' tunings in one call. Both voices' renderFront must have filled their
    // frames first.
    MultiModeFilter::computeTuningsPair (a.tuningInputs(), b.tuningInputs(), ta, tb);
    a.prepareFilters (ta);
    b.prepareFilters (tb);
}

MultiModeFilter::TuningInputs Voice::tuningInputs() const noexcept
{
    return { frame.cutoff1, frame.cutoff2, frame.resonance1, frame.resonance2, frame.noise, inverseSampleRate };
}

void Voice::prepareFilters (const MultiModeFilter::Tunings& t) noexcept
{
    tunings[0] = t.gA;
    tunings[1] = t.gB;
    tunings[2] = t.kA;
    tunings[3] = t.kB;

    // Up-sampled inputs for the four steps: filter 1 in lanes 0-1, filter 2 in lanes 2-3 (its own
    // input in parallel routing, filter 1's outputs of the previous sample in serial routing).
    auto& steps = filterSteps;
    steps.gA = t.gA;
    steps.gB = t.gB;
    steps.kA = t.kA;
    steps.kB = t.kB;
    // Each voice sample becomes four filter steps. Each vector holds two steps as left-right
    // pairs, in lanes 0-1 and 2-3.
    __m128 up1[2];
    resampler1->upsamplePairs (frame.in1Left, frame.in1Right, up1[0], up1[1]);
    __m128 second[4];   // lanes 0-1: what filter 2 takes in each step
    if (frame.parallel)
    {
        __m128 up2[2];
        resampler2->upsamplePairs (frame.in2Left, frame.in2Right, up2[0], up2[1]);
        for (int half = 0; half < 2; ++half)
        {
            second[2 * half] = up2[half];
            // Moves the odd step's pair down into lanes 0-1.
            second[2 * half + 1] = _mm_movehl_ps (up2[half], up2[half]);
        }
    }
    else
    {
        // serialInput holds the four step lanes stored by finishFilters in the previous sample;
        // their lanes 0-1 are filter 1's outputs.
        for (int i = 0; i < 4; ++i)
            second[i] = _mm_load_ps (serialInput[i]);
    }
    for (int half = 0; half < 2; ++half)
    {
        _mm_store_ps (steps.lanes[2 * half], _mm_movelh_ps (up1[half], second[2 * half]));
        // The shuffle takes filter 1's odd step from lanes 2-3 of up1 and puts filter 2's pair
        // above it.
        _mm_store_ps (steps.lanes[2 * half + 1], _mm_shuffle_ps (up1[half], second[2 * half + 1], _MM_SHUFFLE (1, 0, 3, 2)));
    }
}

void Voice::finishFilters() noexcept
{
    const auto& steps = filterSteps;
    __m128 out[4];   // lanes 0-1: left and right of each step's output
    HalfBandResampler* down = resampler1.get();
    if (frame.parallel)
    {
        const float balance = params->filterBalance;
        // Balance 0.5 gives both filters weight 1. Balance 0.25 gives w1 1 and w2 0.5, and balance
        // 0 mutes filter 2.
        const float w1 = fastmath::minOf (1.0f, 2.0f * (1.0f - balance));
        const float w2 = fastmath::minOf (1.0f, 2.0f * balance);
        const __m128 weights = _mm_setr_ps (w1, w1, w2, w2);
        for (int i = 0; i < 4; ++i)
        {
            const __m128 weighted = _mm_mul_ps (_mm_load_ps (steps.lanes[i]), weights);
            // Adds filter 2's weighted pair onto filter 1's, so lanes 0-1 hold the mix of both.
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
            // The whole vector is stored, so the next sample's prepareFilters feeds filter 1's
            // output from lanes 0-1 into filter 2.
            _mm_store_ps (serialInput[i], lanes);
        }
    }
    alignas (16) float h[4];
    // The four steps come back as one sample, with left and right in lanes 0-1.
    _mm_store_ps (h, down->downsamplePairs (out));
    frame.filteredLeft = h[0];
    frame.filteredRight = h[1];
}

void Voice::renderBack (float& left, float& right) noexcept
{
    ParamListener& p = *params;
    const float amp = frame.amp;
    const float bypassL = frame.bypassLeft, bypassR = frame.bypassRight;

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
    // For example, master volume 0.25 with amp and velocity gain at 1 gives a = 1; a negative
    // volume gives silence.
    float a = nonNegative (masterVolume) * amp * 4.0f * velocityGain;
    if (fadeOut > 0.0f)
    {
        // When fadeOut reaches 0 or below, the restart happens in this same sample, after the gain
        // is scaled by the clamped fade.
        fadeOut -= fadeOutStep;
        a *= nonNegative (fadeOut);
        if (fadeOut <= 0.0f)
            retrigger (wasGated);
    }
    // The pan is clamped to 0..1, and NaN gives 0, which is full left.
    const float q = clampTo (masterPan, 0.0f, 1.0f);
    ampLeft = panLeft (q) * a;
    ampRight = panRight (q) * a;
    if (crossfade > 0.0f)
    {
        // A cosine fall from 1 to 0 over the crossfade.
        const float x = (fastersinfull ((float) ((1.0f - crossfade) * pi) + pi * 0.5f) + 1.0f) * 0.5f;
        // The step is taken after x is computed, so the first sample of a takeover keeps the saved
        // gain whole.
        crossfade -= crossfadeStep;
        ampLeft = x * savedAmpLeft + (1.0f - x) * ampLeft;
        ampRight = x * savedAmpRight + (1.0f - x) * ampRight;
    }

    // 22. Output, except while restarting.
    const float driveInverse = p.filterDriveInverse;
    const float outLeft = (bypassL + filteredL) * ampLeft * driveInverse;
    const float outRight = (bypassR + filteredR) * ampRight * driveInverse;
    // While restarting, everything still runs and only the sum is dropped. Once the counter
    // reaches restartLength, the next renderFront calls startNote.
    if (restartCounter < restartLength)
    {
        ++restartCounter;
        return;
    }
    left += outLeft;
    right += outRight;
}

#include "Voice.h"

#include <xmmintrin.h>
#include "FreeEnvelope.h"
#include "ModMatrix.h"
#include "ModSource.h"
#include "ModTarget.h"
#include "MultiModeFilter.h"
#include "ParamListener.h"
#include "PitchMath.h"
#include "VoiceStages.h"

// The front of a voice: its sources and their modulation, up to what `mixSources` and the filters
// take. The steps are numbered as they run in a sample; the glide and the pitches (8.-10.) run
// before 4.-7. because nothing in these reaches the envelopes, the LFOs or the pulse widths, and
// the pitches' chain of divisions and conversions is the longest of the front, so it starts first.

/** What a front's steps hand on to the later ones. */
struct Voice::FrontSample
{
    /** This voice's targets: of the previous row until `applyMatrixRow` takes the new one. */
    float targets[ModTarget::count];
    float noise;           // the shared noise generator's value in this sample
    bool follow;           // the oscillator settings were followed in this front
    uint32_t adoptions;    // the matrix's `adoptions` before this front adopted a list
    float pitch;           // in semitones, before the oscillators' own tunings
    float amp, env1, env2, modEnv, lfo1, lfo2;
    bool subRuns;          // the sub-oscillator ran in this sample
    float subOut;
    float osc1Left, osc1Right, osc2Left, osc2Right;
};

void Voice::renderFront() noexcept
{
    renderFront (OscillatorSettings::read (*params), true);
}

void Voice::renderFront (const OscillatorSettings& settings, bool changed) noexcept
{
    FrontSample s;
    beginFront (s, settings, changed);   // 1.-3.
    glideAndTune (s);                    // 8.-10.
    tickEnvelopes (s);                   // 4.-5.
    tickLfos (s);                        // 6.-7.
    runSubOscillator (s);                // 11.
    applyMatrixRow (s);                  // 12.
    if (s.follow)
        followUnisonGains (settings);    // 13.
    runOscillators (s);                  // 14.-15.
    setMixInputs (s);                    // 16.
    setFilterInputs (s);                 // 17.-18.

    // 19.-20. Drive and routing: `mixSources`.
    // What the filters and the amplifier take from here.
    frame.amp = s.amp;
    frame.masterVolume = s.targets[ModTarget::masterVolume];
    frame.masterPan = s.targets[ModTarget::masterPan];
    frame.adoptions = matrix->adoptions;
}

inline void Voice::beginFront (FrontSample& s, const OscillatorSettings& settings, bool changed) noexcept
{
    ParamListener& p = *params;

    // 1. The shared noise generator steps once per voice and sample.
    p.nextNoise();

    // 2. First audible sample after a restart.
    if (restartCounter == restartLength)
        startNote();

    // A note start may have stepped the generator again: read it afterwards.
    s.noise = p.noiseValue;

    // 3.
    matrix->currentVoice = (int32_t) voiceIndex;
    s.follow = changed || followAtNextFront;
    if (s.follow)
    {
        followOscillatorSettings (settings);
        followAtNextFront = false;
    }

    matrix->getTargetValuesFromBases ((int) voiceIndex, s.targets);
    // The list step 12 applies, taken now: the LFOs need not form outputs it does not read.
    s.adoptions = matrix->adoptions;
    matrix->adoptPublishedList();
}

inline void Voice::glideAndTune (FrontSample& s) noexcept
{
    const ParamListener& p = *params;
    const float* const targets = s.targets;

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
        const float sine = fmOscillator.waveformValue (1, f2 * inverseSampleRate);
        fmHz = f2 * 20.0f * fmAmount * fmAmount * (sine + 1.0f);
    }

    // 10. Pitches (previous row), with a slight random drift. The exponent and the frequency
    //     are clamped so that any modulation depth saturates at 1..18000 Hz.
    const float pitch = (targets[ModTarget::masterTune] + glide.current + p.fineTune) * (1.0f + 0.0002f * s.noise);
    const __m128 semitones = _mm_setr_ps (pitch - 12.0f + p.subOscFineTune + targets[ModTarget::subOscTune],
                                          pitch + p.osc1FineTune + targets[ModTarget::osc1Tune],
                                          pitch + p.osc2FineTune + targets[ModTarget::osc2Tune],
                                          pitch);
    __m128 hz = pitchmath::unclampedFrequencies (semitones);
    hz = _mm_add_ps (hz, _mm_setr_ps (0.0f, fmHz, 0.0f, 0.0f));
    hz = pitchmath::clampFrequencies (hz);
    _mm_store_ps (increments, _mm_mul_ps (hz, _mm_set1_ps (inverseSampleRate)));
    s.pitch = pitch;
}

inline void Voice::tickEnvelopes (FrontSample& s) noexcept
{
    const ParamListener& p = *params;

    // 4. Envelopes.
    s.amp = ampEnvelope.tick (p.ampAttack, p.ampDecay, p.ampSustain, p.ampRelease, p.ampShapeAttack,
                              p.ampShapeDecay, p.ampShapeRelease);
    s.env1 = envelope1.tick (p.adsr1Attack, p.adsr1Decay, p.adsr1Sustain, p.adsr1Release,
                             p.adsr1ShapeAttack, p.adsr1ShapeDecay, p.adsr1ShapeRelease);
    s.env2 = envelope2.tick (p.adsr2Attack, p.adsr2Decay, p.adsr2Sustain, p.adsr2Release,
                             p.adsr2ShapeAttack, p.adsr2ShapeDecay, p.adsr2ShapeRelease);

    // 5. Free envelope: this voice's own phase in trigger mode, else the engine's global value.
    float rawFreeEnvelope = freeEnvelope->globalValue;
    if (p.freeEnvelopeTrigger)
        rawFreeEnvelope = freeEnvelope->isInSample() ? freeEnvelope->tickInSample (&freeEnvelopePhase)
                                                     : freeEnvelope->tick (&freeEnvelopePhase);
    const float smoothing = p.freeEnvelopeSmooth;
    if (freeEnvelopeSmoother.base != smoothing)
        freeEnvelopeSmoother.setBase (smoothing);
    s.modEnv = freeEnvelopeSmoother.step (rawFreeEnvelope);
}

inline void Voice::tickLfos (FrontSample& s) noexcept
{
    const ParamListener& p = *params;
    const float* const targets = s.targets;

    // 6. LFOs (rates from the previous row).
    s.lfo1 = lfo1.tick (p.lfo1Waveform, targets[ModTarget::lfo1Rate], p.lfo1Delay, p.lfo1Unipolar, p.lfo1Skew,
                        matrix->usesSource (ModSource::lfo1));
    s.lfo2 = lfo2.tick (p.lfo2Waveform, targets[ModTarget::lfo2Rate], p.lfo2Delay, p.lfo2Unipolar, p.lfo2Skew,
                        matrix->usesSource (ModSource::lfo2));

    // 7. Pulse widths (previous row).
    using voicestages::clampTo;
    pulseWidths[0] = clampTo (targets[ModTarget::subOscPw], 0.01f, 0.99f);
    pulseWidths[1] = clampTo (targets[ModTarget::osc1Pw], 0.01f, 0.99f);
    pulseWidths[2] = clampTo (targets[ModTarget::osc2Pw], 0.01f, 0.99f);
}

inline void Voice::runSubOscillator (FrontSample& s) noexcept
{
    // 11. Sub-oscillator. A waveform number outside 1..4 leaves it standing, and with it a stale
    //     `wrapped` flag: only a sub that ran in this sample may sync the main oscillators.
    const int subWave = subWaveform;
    s.subRuns = subWave >= 1 && subWave <= 4;
    s.subOut = s.subRuns ? subOscillator.processWaveform (subWave, increments[0], pulseWidths[0]) : 0.0f;
}

inline void Voice::applyMatrixRow (FrontSample& s) noexcept
{
    const ParamListener& p = *params;

    // 12. Sources (none where no cable reads them), then this voice's row of the matrix.
    if (matrix->readsVoiceSources())
    {
        float* const sources = matrix->sourceValues;
        sources[ModSource::adsrAmp] = s.amp;
        sources[ModSource::adsr1] = s.env1;
        sources[ModSource::modEnv] = s.modEnv;
        sources[ModSource::lfo1] = s.lfo1;
        sources[ModSource::lfo2] = s.lfo2;
        sources[ModSource::breath] = p.breath;
        sources[ModSource::modWheel] = p.modWheel;
        sources[ModSource::pitchWheel] = p.pitchBend;
        sources[ModSource::pressure] = p.channelPressure;
        sources[ModSource::subOsc] = s.subOut;
        sources[ModSource::velocity] = velocity;
        sources[ModSource::alternate] = alternateValue;
        sources[ModSource::random] = randomValue;
        sources[ModSource::p1] = p.p1;
        sources[ModSource::p2] = p.p2;
        sources[ModSource::p3] = p.p3;
        sources[ModSource::p4] = p.p4;
        sources[ModSource::noise] = s.noise;
        sources[ModSource::adsr2] = s.env2;
        sources[ModSource::keytrack] = (glide.current - 60.0f) * 0.0078125f * 5.3333335f;
    }
    matrix->applyAdoptedList();
    if (matrix->adoptions == s.adoptions)
        matrix->updateTargetValues ((int) voiceIndex, s.targets);
    else
        matrix->getTargetValuesFromBases ((int) voiceIndex, s.targets);
}

inline void Voice::followUnisonGains (const OscillatorSettings& settings) noexcept
{
    // 13. Unison gains.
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

inline void Voice::runOscillators (FrontSample& s) noexcept
{
    const ParamListener& p = *params;
    const float* const targets = s.targets;

    // 14. Main oscillators, hard-synced to the sub-oscillator where asked.
    float o1L = 0.0f, o1R = 0.0f, o2L = 0.0f, o2R = 0.0f;
    const bool syncNow = s.subRuns && subOscillator.wrapped;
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

    // 15. Ring modulation of oscillator 2 by oscillator 1.
    const float ring = targets[ModTarget::ring];
    if (ring > 0.0f)
    {
        o2L = o2L * o1L * ring + (1.0f - ring) * o2L;
        o2R = o2R * o1R * ring + (1.0f - ring) * o2R;
    }
    s.osc1Left = o1L;
    s.osc1Right = o1R;
    s.osc2Left = o2L;
    s.osc2Right = o2R;
}

inline void Voice::setMixInputs (const FrontSample& s) noexcept
{
    const float* const targets = s.targets;

    // 16. The sources for their levels and pans (`mixSources`); the noise takes its colour here.
    float* const in = frame.mixInputs;
    in[Frame::subOut] = s.subOut;
    in[Frame::subVolume] = targets[ModTarget::subOscVolume];
    in[Frame::subPan] = targets[ModTarget::subOscPan];
    in[Frame::osc1Left] = s.osc1Left;
    in[Frame::osc1Right] = s.osc1Right;
    in[Frame::osc1Volume] = targets[ModTarget::osc1Volume];
    in[Frame::osc1Pan] = targets[ModTarget::osc1Pan];
    in[Frame::osc2Left] = s.osc2Left;
    in[Frame::osc2Right] = s.osc2Right;
    in[Frame::osc2Volume] = targets[ModTarget::osc2Volume];
    in[Frame::osc2Pan] = targets[ModTarget::osc2Pan];
    const float volume = targets[ModTarget::noiseVolume];
    in[Frame::noiseOut] = noiseColour.process (targets[ModTarget::noiseColor], s.noise) * volume * volume * 4.0f;
    in[Frame::noisePan] = targets[ModTarget::noisePan];
}

inline void Voice::setFilterInputs (const FrontSample& s) noexcept
{
    const ParamListener& p = *params;
    const float* const targets = s.targets;

    // 17.-18. Filter modes and tunings (cutoffs in semitones; the key follow is not modulated).
    filter->setModeA (p.filter1Mode);
    filter->setModeB (p.filter2Mode);
    const float link = targets[ModTarget::filterLink];
    const float keyPitch = s.pitch - 36.0f;
    const float cutoff1 = (link + targets[ModTarget::filter1Cutoff] + targets[ModTarget::filter1Envelope] * s.env1) * 180.0f
                          + keyPitch * p.filter1KeyFollow * 0.00625f * 160.0f;
    const float cutoff2 = (link + targets[ModTarget::filter2Cutoff] + targets[ModTarget::filter2Envelope] * s.env1) * 180.0f
                          + keyPitch * p.filter2KeyFollow * 0.00625f * 160.0f;
    // Tuned in `prepareFilters`, with the other voices' filters.
    frame.cutoff1 = cutoff1;
    frame.cutoff2 = cutoff2;
    frame.resonance1 = targets[ModTarget::filter1Resonance];
    frame.resonance2 = targets[ModTarget::filter2Resonance];
    frame.noise = s.noise;
}

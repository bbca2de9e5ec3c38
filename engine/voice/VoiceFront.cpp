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

/** What the front's first step leaves for the later ones. */
struct Voice::FrontStart
{
    float noise;          // the shared noise generator's value in this sample
    bool follow;          // the oscillator settings were followed in this front
    uint32_t adoptions;   // the matrix's `adoptions` before this front adopted a list
};

/** The envelopes' and LFOs' outputs of this sample. */
struct Voice::Modulators
{
    float amp, env1, env2, modEnv, lfo1, lfo2;
};

struct Voice::SubOutput
{
    bool runs;   // the sub-oscillator ran in this sample
    float out;
};

struct Voice::OscillatorOutputs
{
    float osc1Left, osc1Right, osc2Left, osc2Right;
};

void Voice::renderFront() noexcept
{
    renderFront (OscillatorSettings::read (*params), true);
}

void Voice::renderFront (const OscillatorSettings& settings, bool changed) noexcept
{
    ParamListener& p = *params;
    // This voice's targets: of the previous row until `applyMatrixRow` takes the new one.
    float targets[ModTarget::count];
    const FrontStart start = beginFront (p, settings, changed, targets);   // 1.-3.
    const float noise = start.noise;
    const float pitch = glideAndTune (p, targets, noise);                  // 8.-10.
    Modulators m;
    tickEnvelopes (p, m);                                                  // 4.-5.
    tickLfos (p, targets, m);                                              // 6.-7.
    const SubOutput sub = runSubOscillator();                              // 11.
    applyMatrixRow (p, m, sub.out, noise, start.adoptions, targets);       // 12.
    if (start.follow)
        followUnisonGains (settings);                                      // 13.
    const OscillatorOutputs o = runOscillators (p, targets, sub.runs);     // 14.-15.
    setMixInputs (targets, sub.out, o, noise);                             // 16.
    setFilterInputs (p, targets, pitch, m.env1, noise);                    // 17.-18.

    // 19.-20. Drive and routing: `mixSources`.
    // What the filters and the amplifier take from here.
    frame.amp = m.amp;
    frame.masterVolume = targets[ModTarget::masterVolume];
    frame.masterPan = targets[ModTarget::masterPan];
    frame.adoptions = matrix->adoptions;
}

inline Voice::FrontStart Voice::beginFront (ParamListener& p, const OscillatorSettings& settings, bool changed,
                                           float* targets) noexcept
{
    FrontStart start;

    // 1. The shared noise generator steps once per voice and sample.
    p.nextNoise();

    // 2. First audible sample after a restart.
    if (restartCounter == restartLength)
        startNote();

    // A note start may have stepped the generator again: read it afterwards.
    start.noise = p.noiseValue;

    // 3.
    matrix->currentVoice = (int32_t) voiceIndex;
    start.follow = changed || followAtNextFront;
    if (start.follow)
    {
        followOscillatorSettings (settings);
        followAtNextFront = false;
    }

    matrix->getTargetValuesFromBases ((int) voiceIndex, targets);
    // The list step 12 applies, taken now: the LFOs need not form outputs it does not read.
    start.adoptions = matrix->adoptions;
    matrix->adoptPublishedList();
    return start;
}

inline float Voice::glideAndTune (const ParamListener& p, const float* targets, float noise) noexcept
{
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
    const float pitch = (targets[ModTarget::masterTune] + glide.current + p.fineTune) * (1.0f + 0.0002f * noise);
    const __m128 semitones = _mm_setr_ps (pitch - 12.0f + p.subOscFineTune + targets[ModTarget::subOscTune],
                                          pitch + p.osc1FineTune + targets[ModTarget::osc1Tune],
                                          pitch + p.osc2FineTune + targets[ModTarget::osc2Tune],
                                          pitch);
    __m128 hz = pitchmath::unclampedFrequencies (semitones);
    hz = _mm_add_ps (hz, _mm_setr_ps (0.0f, fmHz, 0.0f, 0.0f));
    hz = pitchmath::clampFrequencies (hz);
    _mm_store_ps (increments, _mm_mul_ps (hz, _mm_set1_ps (inverseSampleRate)));
    return pitch;
}

inline void Voice::tickEnvelopes (const ParamListener& p, Modulators& m) noexcept
{
    // 4. Envelopes.
    m.amp = ampEnvelope.tick (p.ampAttack, p.ampDecay, p.ampSustain, p.ampRelease, p.ampShapeAttack,
                              p.ampShapeDecay, p.ampShapeRelease);
    m.env1 = envelope1.tick (p.adsr1Attack, p.adsr1Decay, p.adsr1Sustain, p.adsr1Release,
                             p.adsr1ShapeAttack, p.adsr1ShapeDecay, p.adsr1ShapeRelease);
    m.env2 = envelope2.tick (p.adsr2Attack, p.adsr2Decay, p.adsr2Sustain, p.adsr2Release,
                             p.adsr2ShapeAttack, p.adsr2ShapeDecay, p.adsr2ShapeRelease);

    // 5. Free envelope: this voice's own phase in trigger mode, else the engine's global value.
    float rawFreeEnvelope = freeEnvelope->globalValue;
    if (p.freeEnvelopeTrigger)
        rawFreeEnvelope = freeEnvelope->isInSample() ? freeEnvelope->tickInSample (&freeEnvelopePhase)
                                                     : freeEnvelope->tick (&freeEnvelopePhase);
    const float smoothing = p.freeEnvelopeSmooth;
    if (freeEnvelopeSmoother.base != smoothing)
        freeEnvelopeSmoother.setBase (smoothing);
    m.modEnv = freeEnvelopeSmoother.step (rawFreeEnvelope);
}

inline void Voice::tickLfos (const ParamListener& p, const float* targets, Modulators& m) noexcept
{
    // 6. LFOs (rates from the previous row).
    m.lfo1 = lfo1.tick (p.lfo1Waveform, targets[ModTarget::lfo1Rate], p.lfo1Delay, p.lfo1Unipolar, p.lfo1Skew,
                        matrix->usesSource (ModSource::lfo1));
    m.lfo2 = lfo2.tick (p.lfo2Waveform, targets[ModTarget::lfo2Rate], p.lfo2Delay, p.lfo2Unipolar, p.lfo2Skew,
                        matrix->usesSource (ModSource::lfo2));

    // 7. Pulse widths (previous row).
    using voicestages::clampTo;
    pulseWidths[0] = clampTo (targets[ModTarget::subOscPw], 0.01f, 0.99f);
    pulseWidths[1] = clampTo (targets[ModTarget::osc1Pw], 0.01f, 0.99f);
    pulseWidths[2] = clampTo (targets[ModTarget::osc2Pw], 0.01f, 0.99f);
}

inline Voice::SubOutput Voice::runSubOscillator() noexcept
{
    SubOutput sub;
    // 11. Sub-oscillator. A waveform number outside 1..4 leaves it standing, and with it a stale
    //     `wrapped` flag: only a sub that ran in this sample may sync the main oscillators.
    const int subWave = subWaveform;
    sub.runs = subWave >= 1 && subWave <= 4;
    sub.out = sub.runs ? subOscillator.processWaveform (subWave, increments[0], pulseWidths[0]) : 0.0f;
    return sub;
}

inline void Voice::applyMatrixRow (const ParamListener& p, const Modulators& m, float subOut, float noise,
                                   uint32_t adoptions, float* targets) noexcept
{
    // 12. Sources (none where no cable reads them), then this voice's row of the matrix.
    if (matrix->readsVoiceSources())
    {
        float* const sources = matrix->sourceValues;
        sources[ModSource::adsrAmp] = m.amp;
        sources[ModSource::adsr1] = m.env1;
        sources[ModSource::modEnv] = m.modEnv;
        sources[ModSource::lfo1] = m.lfo1;
        sources[ModSource::lfo2] = m.lfo2;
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
        sources[ModSource::adsr2] = m.env2;
        sources[ModSource::keytrack] = (glide.current - 60.0f) * 0.0078125f * 5.3333335f;
    }
    matrix->applyAdoptedList();
    if (matrix->adoptions == adoptions)
        matrix->updateTargetValues ((int) voiceIndex, targets);
    else
        matrix->getTargetValuesFromBases ((int) voiceIndex, targets);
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

inline Voice::OscillatorOutputs Voice::runOscillators (const ParamListener& p, const float* targets,
                                                       bool subRuns) noexcept
{
    // 14. Main oscillators, hard-synced to the sub-oscillator where asked.
    float o1L = 0.0f, o1R = 0.0f, o2L = 0.0f, o2R = 0.0f;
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

    // 15. Ring modulation of oscillator 2 by oscillator 1.
    const float ring = targets[ModTarget::ring];
    if (ring > 0.0f)
    {
        o2L = o2L * o1L * ring + (1.0f - ring) * o2L;
        o2R = o2R * o1R * ring + (1.0f - ring) * o2R;
    }
    return { o1L, o1R, o2L, o2R };
}

inline void Voice::setMixInputs (const float* targets, float subOut, const OscillatorOutputs& o, float noise) noexcept
{
    // 16. The sources for their levels and pans (`mixSources`); the noise takes its colour here.
    float* const in = frame.mixInputs;
    in[Frame::subOut] = subOut;
    in[Frame::subVolume] = targets[ModTarget::subOscVolume];
    in[Frame::subPan] = targets[ModTarget::subOscPan];
    in[Frame::osc1Left] = o.osc1Left;
    in[Frame::osc1Right] = o.osc1Right;
    in[Frame::osc1Volume] = targets[ModTarget::osc1Volume];
    in[Frame::osc1Pan] = targets[ModTarget::osc1Pan];
    in[Frame::osc2Left] = o.osc2Left;
    in[Frame::osc2Right] = o.osc2Right;
    in[Frame::osc2Volume] = targets[ModTarget::osc2Volume];
    in[Frame::osc2Pan] = targets[ModTarget::osc2Pan];
    const float volume = targets[ModTarget::noiseVolume];
    in[Frame::noiseOut] = noiseColour.process (targets[ModTarget::noiseColor], noise) * volume * volume * 4.0f;
    in[Frame::noisePan] = targets[ModTarget::noisePan];
}

inline void Voice::setFilterInputs (const ParamListener& p, const float* targets, float pitch, float env1,
                                    float noise) noexcept
{
    // 17.-18. Filter modes and tunings (cutoffs in semitones; the key follow is not modulated).
    filter->setModeA (p.filter1Mode);
    filter->setModeB (p.filter2Mode);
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

/*
 * Keeps an engine-unit copy of the synth's voice parameters current by listening to the registry's
 * value tree state. The constructor builds one row per parameter ID, naming a conversion and the
 * field or fields it writes. It then registers a listener for each ID and pushes the ID's current
 * value through parameterChanged, which looks up the row and writes the converted value.
 * Conversions that also depend on the sample rate, the tempo, an LFO sync flag or the
 * compatibility mode keep their last raw input. setSampleRate, tempoChanged, setLegacyMode and the
 * sync rows can then convert again, and each of the three update loops retries until its inputs
 * stop changing. The destructor removes the listener from every registry parameter.
 */
#include "ParamListener.h"

#include <cmath>
#include <cstring>
#include "NoteTables.h"

namespace
{
// Compares bit patterns, not values. A NaN input equals itself here, so the retry loops below end
// instead of spinning. +0 and -0 count as different inputs.
bool sameBits (float a, float b) noexcept
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

// Zero, negative, infinite and NaN rates fall back to 44100, so envelopeRate never divides by zero
// or by a negative rate.
float validSampleRate (float rate) noexcept
{
    return (std::isfinite (rate) && rate > 0.0f) ? rate : 44100.0f;
}

// Zero, negative, infinite and NaN tempos become 120, so tempoChanged's equality test only ever
// compares ordinary numbers.
float validTempo (float bpm) noexcept
{
    return (std::isfinite (bpm) && bpm > 0.0f) ? bpm : 120.0f;
}
} // namespace

ParamListener::ParamListener (ParamRegistry& r) : registry (&r)
{
    using C = Conversion;
    namespace P = ParamIds;

    // Identity tuning: entry n holds n semitones, which is equal temperament.
    for (int i = 0; i < 128; ++i)
        tuningTable[i] = (float) i;

    // This must be filled before any envelope row is pushed, because updateEnvelopeRate writes
    // through envelopeRateField[slot]. The array order fixes the slots: the last argument of each
    // envelopeRate addRow below must be its own field's index here (adsr1Decay is 4, for example),
    // or the converted rate lands in another envelope's field.
    Float* envelopeFields[numEnvelopeRates] = { &ampAttack, &ampDecay, &ampRelease, &adsr1Attack, &adsr1Decay,
                                                &adsr1Release, &adsr2Attack, &adsr2Decay, &adsr2Release };
    for (int i = 0; i < numEnvelopeRates; ++i)
        envelopeRateField[i] = envelopeFields[i];

    // Registration order: the order in which the current values are taken at construction.
    addRow (P::volume, C::squared, &volume);
    addRow (P::pan, C::plain, &pan);
    addRow (P::fineTune, C::bipolar, &fineTune);
    addRow (P::transpose, C::semitones, &transpose);
    // One row fills two fields: the integer mode and portamentoOn, which is true for any mode
    // other than 0.
    addRow (P::portamentoMode, C::portamentoMode, nullptr, &portamentoMode, &portamentoOn);
    addRow (P::portamentoTimeMode, C::flag, nullptr, nullptr, &portamentoTimeMode);
    addRow (P::portamentoIntensity, C::plain, &portamentoIntensity);
    addRow (P::velocityMode, C::plain, &velocityMode);
    addRow (P::voiceStealingMode, C::flag, nullptr, nullptr, &voiceStealingMode);
    // Slot 0 indexes cutoffInput[0], and updateCutoff maps it to filter1Cutoff; filter 2 uses slot
    // 1.
    addRow (P::filter1Cutoff, C::cutoff, &filter1Cutoff, nullptr, nullptr, 0);
    addRow (P::filter1Resonance, C::plain, &filter1Resonance);
    addRow (P::filter1KeyFollow, C::centred, &filter1KeyFollow);
    addRow (P::filter1Envelope, C::centred, &filter1Envelope);
    addRow (P::filter1Mode, C::rounded, nullptr, &filter1Mode);
    addRow (P::filter1Osc1, C::flag, nullptr, nullptr, &filter1Osc1);
    addRow (P::filter1Osc2, C::flag, nullptr, nullptr, &filter1Osc2);
    addRow (P::filter1Osc3, C::flag, nullptr, nullptr, &filter1Osc3);
    addRow (P::filter1Noise, C::flag, nullptr, nullptr, &filter1Noise);
    addRow (P::filter2Cutoff, C::cutoff, &filter2Cutoff, nullptr, nullptr, 1);
    addRow (P::filter2Resonance, C::plain, &filter2Resonance);
    addRow (P::filter2KeyFollow, C::centred, &filter2KeyFollow);
    addRow (P::filter2Envelope, C::centred, &filter2Envelope);
    addRow (P::filter2Mode, C::rounded, nullptr, &filter2Mode);
    addRow (P::filter2Osc1, C::flag, nullptr, nullptr, &filter2Osc1);
    addRow (P::filter2Osc2, C::flag, nullptr, nullptr, &filter2Osc2);
    addRow (P::filter2Osc3, C::flag, nullptr, nullptr, &filter2Osc3);
    addRow (P::filter2Noise, C::flag, nullptr, nullptr, &filter2Noise);
    addRow (P::filterLink, C::centred, &filterLink);
    // The filterDrive conversion writes both filterDrive and filterDriveInverse itself, instead of
    // going through the row's field pointer.
    addRow (P::filterDrive, C::filterDrive, &filterDrive);
    addRow (P::filterRouting, C::flag, nullptr, nullptr, &filterRouting);
    addRow (P::filterTrigger, C::flag, nullptr, nullptr, &filterTrigger);
    addRow (P::filterBalance, C::plain, &filterBalance);
    addRow (P::osc1Waveform, C::waveform, nullptr, &osc1Waveform);
    addRow (P::osc1Volume, C::squared, &osc1Volume);
    addRow (P::osc1Detune, C::squared, &osc1Detune);
    addRow (P::osc1Stereo, C::plain, &osc1Stereo);
    addRow (P::osc1Pan, C::plain, &osc1Pan);
    addRow (P::osc1NumberOfVoices, C::voiceCount, nullptr, &osc1NumberOfVoices);
    addRow (P::osc1Tune, C::semitones, &osc1Tune);
    addRow (P::osc1FineTune, C::bipolar, &osc1FineTune);
    addRow (P::osc1Phase, C::plain, &osc1Phase);
    addRow (P::osc1IsTriggered, C::zeroOrOne, &osc1IsTriggered);
    addRow (P::osc1HardSync, C::flag, nullptr, nullptr, &osc1HardSync);
    addRow (P::osc1Pw, C::pulseWidth, &osc1Pw);
    addRow (P::osc1Mix, C::plain, &osc1Mix);
    addRow (P::osc1Inv, C::sign, &osc1Inv);
    addRow (P::osc1Fm, C::plain, &osc1Fm);
    addRow (P::osc2Waveform, C::waveform, nullptr, &osc2Waveform);
    addRow (P::osc2Volume, C::squared, &osc2Volume);
    addRow (P::osc2Detune, C::squared, &osc2Detune);
    addRow (P::osc2Stereo, C::plain, &osc2Stereo);
    addRow (P::osc2Pan, C::plain, &osc2Pan);
    addRow (P::osc2NumberOfVoices, C::voiceCount, nullptr, &osc2NumberOfVoices);
    addRow (P::osc2Tune, C::semitones, &osc2Tune);
    addRow (P::osc2FineTune, C::bipolar, &osc2FineTune);
    addRow (P::osc2Phase, C::plain, &osc2Phase);
    addRow (P::osc2IsTriggered, C::zeroOrOne, &osc2IsTriggered);
    addRow (P::osc2HardSync, C::flag, nullptr, nullptr, &osc2HardSync);
    addRow (P::osc2Pw, C::pulseWidth, &osc2Pw);
    addRow (P::osc2Mix, C::plain, &osc2Mix);
    addRow (P::osc2Inv, C::sign, &osc2Inv);
    addRow (P::osc2Ring, C::plain, &osc2Ring);
    addRow (P::subOscVolume, C::squared, &subOscVolume);
    addRow (P::subOscWaveform, C::waveform, nullptr, &subOscWaveform);
    addRow (P::subOscTune, C::semitones, &subOscTune);
    addRow (P::subOscFineTune, C::bipolar, &subOscFineTune);
    addRow (P::subOscPhase, C::plain, &subOscPhase);
    addRow (P::subOscIsTriggered, C::zeroOrOne, &subOscIsTriggered);
    addRow (P::subOscPw, C::pulseWidth, &subOscPw);
    addRow (P::subOscPan, C::plain, &subOscPan);
    addRow (P::subOscInv, C::sign, &subOscInv);
    addRow (P::noiseVolume, C::squared, &noiseVolume);
    addRow (P::noiseColor, C::plain, &noiseColor);
    addRow (P::ampAttack, C::envelopeRate, &ampAttack, nullptr, nullptr, 0);
    addRow (P::ampDecay, C::envelopeRate, &ampDecay, nullptr, nullptr, 1);
    addRow (P::ampSustain, C::squared, &ampSustain);
    addRow (P::ampRelease, C::envelopeRate, &ampRelease, nullptr, nullptr, 2);
    addRow (P::ampShapeAttack, C::plain, &ampShapeAttack);
    addRow (P::ampShapeDecay, C::plain, &ampShapeDecay);
    addRow (P::ampShapeRelease, C::plain, &ampShapeRelease);
    addRow (P::adsr1Attack, C::envelopeRate, &adsr1Attack, nullptr, nullptr, 3);
    addRow (P::adsr1Decay, C::envelopeRate, &adsr1Decay, nullptr, nullptr, 4);
    addRow (P::adsr1Sustain, C::squared, &adsr1Sustain);
    addRow (P::adsr1Release, C::envelopeRate, &adsr1Release, nullptr, nullptr, 5);
    addRow (P::adsr1ShapeAttack, C::plain, &adsr1ShapeAttack);
    addRow (P::adsr1ShapeDecay, C::plain, &adsr1ShapeDecay);
    addRow (P::adsr1ShapeRelease, C::plain, &adsr1ShapeRelease);
    addRow (P::adsr2Attack, C::envelopeRate, &adsr2Attack, nullptr, nullptr, 6);
    addRow (P::adsr2Decay, C::envelopeRate, &adsr2Decay, nullptr, nullptr, 7);
    addRow (P::adsr2Sustain, C::squared, &adsr2Sustain);
    addRow (P::adsr2Release, C::envelopeRate, &adsr2Release, nullptr, nullptr, 8);
    addRow (P::adsr2ShapeAttack, C::plain, &adsr2ShapeAttack);
    addRow (P::adsr2ShapeDecay, C::plain, &adsr2ShapeDecay);
    addRow (P::adsr2ShapeRelease, C::plain, &adsr2ShapeRelease);
    addRow (P::lfo1Waveform, C::rounded, nullptr, &lfo1Waveform);
    // The rate row and the sync row of one LFO share slot 0, so switching sync converts the rate
    // again from the stored knob value.
    addRow (P::lfo1Rate, C::lfoRate, &lfo1Rate, nullptr, nullptr, 0);
    addRow (P::lfo1Phase, C::plain, &lfo1Phase);
    addRow (P::lfo1Trigger, C::flag, nullptr, nullptr, &lfo1Trigger);
    addRow (P::lfo1Sync, C::lfoSync, nullptr, nullptr, &lfo1Sync, 0);
    addRow (P::lfo1Unipolar, C::flag, nullptr, nullptr, &lfo1Unipolar);
    addRow (P::lfo1Delay, C::plain, &lfo1Delay);
    addRow (P::lfo1Skew, C::plain, &lfo1Skew);
    addRow (P::lfo2Waveform, C::rounded, nullptr, &lfo2Waveform);
    addRow (P::lfo2Rate, C::lfoRate, &lfo2Rate, nullptr, nullptr, 1);
    addRow (P::lfo2Phase, C::plain, &lfo2Phase);
    addRow (P::lfo2Trigger, C::flag, nullptr, nullptr, &lfo2Trigger);
    addRow (P::lfo2Sync, C::lfoSync, nullptr, nullptr, &lfo2Sync, 1);
    addRow (P::lfo2Unipolar, C::flag, nullptr, nullptr, &lfo2Unipolar);
    addRow (P::lfo2Delay, C::plain, &lfo2Delay);
    addRow (P::lfo2Skew, C::plain, &lfo2Skew);
    // Followed here, but acted on by the synthesizer engine.
    addRow (P::freeEnvelopeTime, C::none, nullptr);
    addRow (P::freeEnvelopeOneShot, C::none, nullptr);
    addRow (P::freeEnvelopeStepMode, C::none, nullptr);
    addRow (P::highPass, C::squared, &highPass);
    addRow (P::freeEnvelopeSmooth, C::freeEnvelopeSmooth, &freeEnvelopeSmooth);
    addRow (P::freeEnvelopeTrigger, C::flag, nullptr, nullptr, &freeEnvelopeTrigger);
    addRow (P::p1, C::plain, &p1);
    addRow (P::p2, C::bipolar, &p2);
    addRow (P::p3, C::plain, &p3);
    addRow (P::p4, C::bipolar, &p4);
    addRow (P::noisePan, C::plain, &noisePan);
    addRow (P::velocityScale, C::rounded, nullptr, &velocityScale);
    // addRow appends every ID to the vector, but emplace keeps only the first row for a repeated
    // ID. A duplicate therefore makes the two sizes differ and trips this check.
    jassert (registeredIds.size() == 122 && rows.size() == 122);

    // Listeners are registered here once for the object's lifetime: a sample-rate change on the
    // audio thread then only has to redo arithmetic.
    sampleRate.store (22050.0f);
    // IDs are pushed in registration order. Each LFO's rate row comes before its sync row, so the
    // rate first converts with the sync flag at its initial value and converts again when the sync
    // row is pushed.
    for (const auto& id : registeredIds)
        listenAndPush (id);

    // Runs the whole sample-rate path once: envelope rates again at 22050, controllers to 0, and
    // each of the seven smoothers set to 22050.
    setSampleRate (22050.0f);
}

ParamListener::~ParamListener()
{
    auto& state = registry->getValueTreeState();
    // Walks every parameter the registry holds rather than registeredIds, so it also reaches IDs
    // this object never listened to.
    for (auto* parameter : registry->getParametersInOrder())
        state.removeParameterListener (parameter->paramID, this);
}

void ParamListener::addRow (const juce::String& id, Conversion c, Float* f, Int* i, Flag* b, int slot)
{
    // The vector keeps registration order for the constructor's push loop; the map gives
    // parameterChanged its lookup by ID.
    registeredIds.push_back (id);
    rows.emplace (id, Row { c, f, i, b, slot });
}

void ParamListener::listenAndPush (const juce::String& id)
{
    auto& state = registry->getValueTreeState();
    auto* value = state.getRawParameterValue (id);
    // An ID unknown to the state trips the assertion in debug builds. Otherwise it is skipped: no
    // listener and no initial value.
    jassert (value != nullptr);
    if (value == nullptr)
        return;
    state.addParameterListener (id, this);
    // Pushing at once makes the field hold the stored value instead of its declared initial value.
    parameterChanged (id, value->load());
}

void ParamListener::setSampleRate (float rate) noexcept
{
    // For example, 0 or NaN becomes 44100 here. The stored and smoothed rate is always the
    // validated one.
    const float r = validSampleRate (rate);
    sampleRate.store (r);

    // All nine envelope rates convert again from their stored knob values. LFO rates and cutoffs
    // do not depend on the sample rate and are left as they are.
    for (int slot = 0; slot < numEnvelopeRates; ++slot)
        updateEnvelopeRate (slot);

    // Controllers go back to 0 on every rate change, not only at construction.
    resetControllers();

    for (auto* s : { &filter1CutoffSmoother, &filter2CutoffSmoother, &filterLinkSmoother, &volumeSmoother,
                     &osc1VolumeSmoother, &osc2VolumeSmoother, &subOscVolumeSmoother })
        s->setSampleRate (r);
}

void ParamListener::resetControllers() noexcept
{
    pitchBend = 0.0f;
    modWheel = 0.0f;
    breath = 0.0f;
    channelPressure = 0.0f;
}

void ParamListener::tempoChanged (float bpm) noexcept
{
    bpm = validTempo (bpm);
    // A repeated tempo returns before any LFO conversion.
    if (bpm == tempo.load())
        return;
    tempo.store (bpm);
    // Both LFOs convert again. For an LFO whose sync is off, lfoRate ignores the tempo, so its
    // rate comes out unchanged.
    updateLfoRate (0);
    updateLfoRate (1);
}

void ParamListener::updateSmoothers() noexcept
{
    // Each smoother steps toward its field's latest converted value; the cutoffs already include
    // the compatibility-mode scale.
    filter1CutoffSmoothed = filter1CutoffSmoother.step (filter1Cutoff);
    filter2CutoffSmoothed = filter2CutoffSmoother.step (filter2Cutoff);
    filterLinkSmoothed = filterLinkSmoother.step (filterLink);
    volumeSmoothed = volumeSmoother.step (volume);
    osc1VolumeSmoothed = osc1VolumeSmoother.step (osc1Volume);
    osc2VolumeSmoothed = osc2VolumeSmoother.step (osc2Volume);
    subOscVolumeSmoothed = subOscVolumeSmoother.step (subOscVolume);
}

void ParamListener::recoverSmoothers() noexcept
{
    for (auto* s : { &filter1CutoffSmoother, &filter2CutoffSmoother, &filterLinkSmoother, &volumeSmoother,
                     &osc1VolumeSmoother, &osc2VolumeSmoother, &subOscVolumeSmoother })
        s->recover();
}

void ParamListener::setLegacyMode (bool on) noexcept
{
    // The mode is stored before converting, so both updateCutoff calls read the new mode. If a
    // cutoff parameter changes at the same moment, the retry loop still ends with a result built
    // from both new inputs.
    legacyMode.store (on, std::memory_order_relaxed);
    updateCutoff (0);
    updateCutoff (1);
}

void ParamListener::setTuning (int note, float pitch) noexcept
{
    // Notes outside 0..127 are ignored here, whereas getTuning clamps them.
    if (note >= 0 && note < 128)
        tuningTable[note] = pitch;
}

void ParamListener::setTuningTable (const float* table) noexcept
{
    // table must hold at least 128 floats. Entries are stored one at a time, so a reader may see
    // old and new entries mixed while this runs.
    for (int i = 0; i < 128; ++i)
        tuningTable[i] = table[i];
}

void ParamListener::copyTuningTable (float* table) const noexcept
{
    // table must have room for 128 floats.
    for (int i = 0; i < 128; ++i)
        table[i] = tuningTable[i];
}

void ParamListener::resetTuning() noexcept
{
    for (int i = 0; i < 128; ++i)
        tuningTable[i] = (float) i;
}

float ParamListener::envelopeRate (float v, float rate) noexcept
{
    // The steep 42nd power gives fast settings most of the knob's travel; the 4th power keeps
    // the slow end usable. The sum is rounded to float before the sample-rate factor.
    const double u = (double) (1.0f - v);
    const double u2 = u * u;
    const double u4 = u2 * u2;
    const float sum = (float) (0.3 * std::pow (u, 42.0) + 0.002 * u4);
    // u = 1 - v. At v = 0 the step is 0.302 per sample at 44100 Hz and 0.604 at 22050 Hz. At v =
    // 0.5, u^42 is about 2e-13, so the sum is about 0.002 × 0.0625 = 0.000125. At v = 1 the step
    // is 0. rate must be positive; setSampleRate ensures that for the stored rate.
    return sum * (44100.0f / rate);
}

float ParamListener::lfoRate (float v, bool synced, float bpm) noexcept
{
    // The tempo is validated again here because this static function can be called with any bpm.
    if (synced)
        return lfoSyncRate (v, validTempo (bpm));
    // Free-running rate of 400 v^4 Hz: the default 0.2 gives 0.64 Hz, 0.5 gives 25 Hz and 1 gives
    // 400 Hz.
    return 400.0f * v * v * v * v;
}

// The three conversions below have inputs written by different threads (a parameter by its
// listener, the sample rate or tempo by the audio thread, the compatibility mode by the message
// thread). Each writer stores its input and then converts until the inputs it read are still the
// current ones. The sequentially consistent fences order every writer's input store before its
// reads and its result store before its re-check, so of two writers racing, either the later
// one converts from both new inputs or the earlier one sees the change and converts again: the
// last result stored always belongs to the newest inputs.
void ParamListener::updateEnvelopeRate (int slot) noexcept
{
    for (;;)
    {
        std::atomic_thread_fence (std::memory_order_seq_cst);
        const float rate = sampleRate.load (std::memory_order_relaxed);
        const float v = envelopeRateInput[slot].load (std::memory_order_relaxed);
        // The result goes to the field that envelopeRateField maps this slot to. It is stored
        // before the re-check, so a concurrent writer either sees it or overwrites it with a newer
        // result.
        envelopeRateField[slot]->store (envelopeRate (v, rate));
        std::atomic_thread_fence (std::memory_order_seq_cst);
        if (sameBits (rate, sampleRate.load (std::memory_order_relaxed))
            && sameBits (v, envelopeRateInput[slot].load (std::memory_order_relaxed)))
            return;
    }
}

void ParamListener::updateLfoRate (int lfo) noexcept
{
    // lfo 0 selects LFO 1's flag and field; any other value selects LFO 2's.
    Flag& syncFlag = lfo == 0 ? lfo1Sync : lfo2Sync;
    Float& field = lfo == 0 ? lfo1Rate : lfo2Rate;
    for (;;)
    {
        std::atomic_thread_fence (std::memory_order_seq_cst);
        const float bpm = tempo.load (std::memory_order_relaxed);
        const float v = lfoRateInput[lfo].load (std::memory_order_relaxed);
        // The sync flag is a third input. The lfoSync row stores it and then calls here, so it is
        // re-checked like the tempo and the knob value.
        const bool synced = syncFlag.load();
        field = lfoRate (v, synced, bpm);
        std::atomic_thread_fence (std::memory_order_seq_cst);
        if (sameBits (bpm, tempo.load (std::memory_order_relaxed))
            && sameBits (v, lfoRateInput[lfo].load (std::memory_order_relaxed))
            && synced == syncFlag.load())
            return;
    }
}

void ParamListener::updateCutoff (int filter) noexcept
{
    // filter 0 selects filter 1's cutoff; any other value selects filter 2's.
    Float& field = filter == 0 ? filter1Cutoff : filter2Cutoff;
    for (;;)
    {
        std::atomic_thread_fence (std::memory_order_seq_cst);
        const bool legacy = legacyMode.load (std::memory_order_relaxed);
        const float v = cutoffInput[filter].load (std::memory_order_relaxed);
        // For example, a stored 0.5 becomes 0.52 with compatibility mode off and stays 0.5 with it
        // on.
        field = v * (legacy ? 1.0f : 1.04f);
        std::atomic_thread_fence (std::memory_order_seq_cst);
        if (legacy == legacyMode.load (std::memory_order_relaxed)
            && sameBits (v, cutoffInput[filter].load (std::memory_order_relaxed)))
            return;
    }
}

void ParamListener::parameterChanged (const juce::String& parameterID, float v)
{
    const auto found = rows.find (parameterID);
    // IDs without a row, such as parameters this snapshot does not follow, are ignored.
    if (found == rows.end())
        return;
    const Row& row = found->second;

    auto toInt = [] (float x) { return (int) x; };   // cuts toward zero

    switch (row.conversion)
    {
        case Conversion::none:          break;
        case Conversion::plain:         *row.value = v; break;
        case Conversion::squared:       *row.value = v * v; break;
        case Conversion::bipolar:       *row.value = 2.0f * v - 1.0f; break;
        case Conversion::centred:       *row.value = (v - 0.5f) * 2.0f; break;
        // Truncated, not rounded: v = 0.5 gives 0, v = 0.74 gives 11.52 → 11, and v = 0.2 gives
        // -14.4 → -14.
        case Conversion::semitones:     *row.value = (float) toInt (48.0f * v - 24.0f); break;
        // Adds 0.5, then cuts toward zero, so halves round up for non-negative input: 2.5 → 3 and
        // 2.49 → 2.
        case Conversion::rounded:       *row.integer = toInt (v + 0.5f); break;
        // v = 0.2 gives 1.3 → 1; v = 1 gives 4.5 → 4.
        case Conversion::waveform:      *row.integer = toInt (4.0f * v + 0.5f); break;
        // v = 0 gives 1 voice, v = 0.5 gives 3.5 → 3 + 1 = 4, and v = 1 gives 7.
        case Conversion::voiceCount:    *row.integer = toInt (6.0f * v + 0.5f) + 1; break;
        // Maps 0..1 onto 0.01..1, so a pulse width is never 0.
        case Conversion::pulseWidth:    *row.value = 0.99f * v + 0.01f; break;
        // Exactly 0.5 counts as off, here and in the two rows below.
        case Conversion::flag:          *row.flag = v > 0.5f; break;
        case Conversion::zeroOrOne:     *row.value = v > 0.5f ? 1.0f : 0.0f; break;
        case Conversion::sign:          *row.value = v > 0.5f ? -1.0f : 1.0f; break;
        // v = 0 gives 1 and v = 1 gives 2001.
        case Conversion::freeEnvelopeSmooth: *row.value = 2000.0f * v * v + 1.0f; break;

        case Conversion::portamentoMode:
        {
            const int mode = toInt (v + 0.5f);
            *row.integer = mode;
            *row.flag = mode != 0;
            break;
        }

        case Conversion::filterDrive:
        {
            // v = 0 gives drive 0.25 and inverse 4; v = 1 gives 1.25 and inverse 0.8.
            const float drive = (4.0f * v + 1.0f) * 0.25f;
            filterDrive = drive;
            filterDriveInverse = 1.0f / drive;
            break;
        }

        case Conversion::envelopeRate:
            // The raw value is stored first, because the update loop reads its input back from the
            // slot rather than from v.
            envelopeRateInput[row.slot].store (v, std::memory_order_relaxed);
            updateEnvelopeRate (row.slot);
            break;

        case Conversion::cutoff:
            cutoffInput[row.slot].store (v, std::memory_order_relaxed);
            updateCutoff (row.slot);
            break;

        case Conversion::lfoRate:
            lfoRateInput[row.slot].store (v, std::memory_order_relaxed);
            updateLfoRate (row.slot);
            break;

        case Conversion::lfoSync:
            // The flag is stored here, not through the flag case, so the LFO rate converts again
            // with the new sync state.
            row.flag->store (v > 0.5f);
            updateLfoRate (row.slot);
            break;
    }
}

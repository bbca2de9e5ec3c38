/*
 * Builds the engine's four parts, takes over the listened parameters, routes note and pedal
 * events, and renders one sample at a time. Listener calls from other threads only set fields, the
 * voice count or the two atomic request flags; `serviceRequests` acts on those flags at the start
 * of every note event, pedal change and sample on the audio thread. The pedal's held keys live in
 * two arrays kept in step: a flag per key and the flagged keys in the order they were first let
 * go. `processSample` services requests, updates smoothers, ticks the free envelope, runs or idles
 * the arpeggiator and sequencer, renders the voices, then fades the tail.
 */
#include "SynthEngine.h"

#include <cmath>
#include "ArpSeqController.h"
#include "FreeEnvelope.h"
#include "ParamIds.h"
#include "ParamListener.h"
#include "ParamRegistry.h"
#include "VoiceManager.h"

namespace
{
/** Listened to and taken over at construction, in this order. */
const juce::String* const listenedIds[] = {
    &ParamIds::freeEnvelopeTime, &ParamIds::freeEnvelopeOneShot, &ParamIds::freeEnvelopeStepMode,
    &ParamIds::freeEnvelopeFixTempo, &ParamIds::freeEnvelopeUnipolar, &ParamIds::numberOfVoices,
    &ParamIds::freeEnvelopeTimeSpecial
};

// NaN, Inf, zero and negative rates all fall back to 44100, so the exp in `setSampleRate` never
// divides by zero.
float validRate (float rate) noexcept
{
    return (std::isfinite (rate) && rate > 0.0f) ? rate : 44100.0f;
}

// `syncToHost` passes 0 when the host gives no tempo, so that case becomes 120 here.
float validTempo (float tempo) noexcept
{
    return (std::isfinite (tempo) && tempo > 0.0f) ? tempo : 120.0f;
}

// Guards every index into the 128-entry `heldByPedal` and `sustainedNotes` arrays.
bool isKey (int key) noexcept
{
    return key >= 0 && key <= 127;
}
} // namespace

SynthEngine::SynthEngine (float sampleRate, ParamRegistry& registry)
    : parameters (&registry)
{
    // Built in dependency order: the voice manager keeps references to the listener and the free
    // envelope, and the controller keeps one to the voice manager.
    paramListener = std::make_unique<ParamListener> (registry);
    freeEnvelope = std::make_unique<FreeEnvelope>();
    voiceManager = std::make_unique<VoiceManager> (*paramListener, *freeEnvelope);
    arpSeqController = std::make_unique<ArpSeqController> (registry, *voiceManager);

    arpSeqActive = false;
    sustainPedal = false;
    numSustainedNotes = 0;

    // Runs after all four parts exist, because it calls into each of them.
    setSampleRate (sampleRate);

    auto& state = registry.getValueTreeState();
    for (const auto* id : listenedIds)
    {
        // Ids the registry does not have get neither a listener nor a takeover.
        if (registry.getParameter (*id) == nullptr)
            continue;
        state.addParameterListener (*id, this);
        // Applies the current value at once. Taking over `numberOfVoices` also sets
        // `releaseAllRequested`, so the first note or sample runs one `releaseAll` while no voice
        // sounds.
        if (auto* value = state.getRawParameterValue (*id))
            parameterChanged (*id, value->load());
    }
}

SynthEngine::~SynthEngine()
{
    auto& state = parameters->getValueTreeState();
    for (auto* parameter : parameters->getParametersInOrder())
        state.removeParameterListener (parameter->getParameterID(), this);

    // The controller points at the voice manager and listens to parameters of its own: it goes
    // first, so no listener call can reach a voice manager that is gone.
    arpSeqController.reset();
    voiceManager.reset();
    numSustainedNotes = 0;
    freeEnvelope.reset();
    paramListener.reset();
}

Sequencer& SynthEngine::getSequencer() noexcept
{
    return arpSeqController->getSequencer();
}

//==============================================================================
void SynthEngine::parameterChanged (const juce::String& id, float x)
{
    // The switch parameters count as on above one half of their normalised value.
    const bool on = x > 0.5f;

    if (id == ParamIds::freeEnvelopeTime)
    {
        freeEnvelope->setTimeFactor ((int) x);
    }
    else if (id == ParamIds::freeEnvelopeTimeSpecial)
    {
        // Only choices 0, 1 and 2 change the factor; any other value keeps the previous one.
        switch ((int) x)
        {
            case 0: freeEnvelope->setTempoSyncFactor (1.0f); break;
            case 1: freeEnvelope->setTempoSyncFactor (0.6666667f); break;
            case 2: freeEnvelope->setTempoSyncFactor (0.75f); break;
            default: break;
        }
    }
    else if (id == ParamIds::freeEnvelopeOneShot)
    {
        freeEnvelope->oneShot = on;
    }
    else if (id == ParamIds::freeEnvelopeFixTempo)
    {
        // The envelope runs at 120 while the flag is on and keeps the host's tempo for when it
        // goes off again.
        freeEnvelope->fixTempo = on;
    }
    else if (id == ParamIds::freeEnvelopeStepMode)
    {
        freeEnvelope->changed = true;
        freeEnvelope->stepMode = on;
    }
    else if (id == ParamIds::freeEnvelopeUnipolar)
    {
        freeEnvelope->unipolar = on;
    }
    else if (id == ParamIds::numberOfVoices)
    {
        // Maps 0..1 to 1..12 voices, capped at `numVoices`. For example, x = 0.5 gives (int) 6.0 +
        // 1 = 7, and x = 1 gives (int) 11.5 + 1 = 12.
        const int voices = juce::jlimit (1, VoiceManager::numVoices, (int) (x * 11.0f + 0.5f) + 1);
        voiceManager->polyphony.store (voices, std::memory_order_relaxed);
        // The voices are the audio thread's: it releases them before its next note or sample.
        releaseAllRequested.store (true, std::memory_order_relaxed);
    }
}

//==============================================================================
void SynthEngine::serviceRequests() noexcept
{
    if (resetRequested.load (std::memory_order_relaxed))
        reset();

    // The plain load skips the read-modify-write on most samples. The exchange clears the flag, so
    // each request leads to one `releaseAll`.
    if (releaseAllRequested.load (std::memory_order_relaxed)
        && releaseAllRequested.exchange (false, std::memory_order_relaxed))
        voiceManager->releaseAll();

    arpSeqController->serviceRequests();
}

void SynthEngine::reset() noexcept
{
    // The flag is cleared before the work, so a request that arrives during the reset survives for
    // the next service call.
    resetRequested.store (false, std::memory_order_relaxed);

    paramListener->resetControllers();
    voiceManager->allNotesOff();
    arpSeqController->clearNotes();
    dropSustainedNotes();
    freeEnvelope->globalPhase = 0.0f;
    sustainPedal = false;
}

void SynthEngine::setSampleRate (float rate) noexcept
{
    rate = validRate (rate);
    // One-pole decay per sample. At 48000 Hz the time constant is 240 samples and the factor is
    // exp(-1/240) ≈ 0.99584; falling from 1 to `silenceLevel` takes about 13.8 time constants,
    // about 69 ms.
    tailFactor = std::exp (-1.0f / (tailFadeSeconds * rate));
    paramListener->setSampleRate (rate);
    voiceManager->setSampleRate (rate);
    freeEnvelope->setSampleRate (rate);
    arpSeqController->setSampleRate (rate);
}

void SynthEngine::setTempo (float beatsPerMinute) noexcept
{
    const float tempo = validTempo (beatsPerMinute);
    freeEnvelope->setTempo (tempo);
    paramListener->tempoChanged (tempo);
    arpSeqController->setTempo (tempo);
}

//==============================================================================
void SynthEngine::noteOn (int key, float velocity) noexcept
{
    // Checked before anything else, so an invalid key neither indexes the arrays nor services
    // requests.
    if (! isKey (key))
        return;
    serviceRequests();

    // The route is chosen only here, and `releaseKey` follows it, so a note off goes the way of
    // the last note on.
    arpSeqActive = arpSeqController->isArpOn() || arpSeqController->isSeqOn();

    if (arpSeqActive)
    {
        // Keys let go under the pedal leave the pattern once a new key comes.
        if (sustainPedal)
            for (int i = 0; i < numSustainedNotes; ++i)
                arpSeqController->noteOff (sustainedNotes[(size_t) i]);
        // The struck key leaves the hold list, so lifting the pedal will not release it.
        stopHoldingBack (key);
        arpSeqController->noteOn (key, velocity);
    }
    else
    {
        // The key is down again: the lift leaves it alone and takes only the voices of its
        // earlier strikes.
        if (stopHoldingBack (key))
            voiceManager->markLetGo (key);
        voiceManager->noteOn (key, velocity);
    }
}

void SynthEngine::noteOff (int key) noexcept
{
    if (! isKey (key))
        return;
    serviceRequests();

    // While the pedal is down, a note off only records the key.
    if (sustainPedal)
        holdBack (key);
    else
        releaseKey (key);
}

void SynthEngine::releaseKey (int key) noexcept
{
    // With fewer than two voices allowed, the mono note-off path is taken.
    if (arpSeqActive)
        arpSeqController->noteOff (key);
    else if (voiceManager->getPolyphony() < 2)
        voiceManager->noteOffMono (key);
    else
        voiceManager->noteOffPoly (key);
}

void SynthEngine::holdBack (int key) noexcept
{
    // A key let go again under the pedal is held already: the lift releases every voice of it.
    if (heldByPedal[(size_t) key])
        return;
    // Each key is flagged at most once, so the list holds at most 128 entries and this write stays
    // in bounds.
    heldByPedal[(size_t) key] = true;
    sustainedNotes[(size_t) numSustainedNotes++] = key;
}

bool SynthEngine::stopHoldingBack (int key) noexcept
{
    if (! heldByPedal[(size_t) key])
        return false;
    heldByPedal[(size_t) key] = false;
    // Compacts the list in place and keeps its order. For example, [60, 64, 67] without 64 becomes
    // [60, 67] with `kept` = 2.
    int kept = 0;
    for (int i = 0; i < numSustainedNotes; ++i)
        if (sustainedNotes[(size_t) i] != key)
            sustainedNotes[(size_t) kept++] = sustainedNotes[(size_t) i];
    numSustainedNotes = kept;
    return true;
}

void SynthEngine::dropSustainedNotes() noexcept
{
    // Clears exactly the flagged keys, since the list holds each of them once.
    for (int i = 0; i < numSustainedNotes; ++i)
        heldByPedal[(size_t) sustainedNotes[(size_t) i]] = false;
    numSustainedNotes = 0;
}

void SynthEngine::setSustainPedal (bool down) noexcept
{
    serviceRequests();
    sustainPedal = down;
    if (! down)
        releaseSustainedNotes();
}

void SynthEngine::releaseSustainedNotes() noexcept
{
    // Releases in the order the keys were first let go. After that, `releaseLetGo` takes the
    // voices that `markLetGo` set aside for re-struck keys.
    for (int i = 0; i < numSustainedNotes; ++i)
        releaseKey (sustainedNotes[(size_t) i]);
    dropSustainedNotes();
    voiceManager->releaseLetGo();
}

void SynthEngine::allNotesOff() noexcept
{
    serviceRequests();
    voiceManager->allNotesOff();
    arpSeqController->clearNotes();
    dropSustainedNotes();
    sustainPedal = false;
}

//==============================================================================
void SynthEngine::syncToHost (const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    arpSeqController->syncToHost (position);

    // While the free envelope is note-triggered, its global phase is neither synced to the host
    // nor ticked per sample.
    if (! paramListener->freeEnvelopeTrigger)
    {
        const auto bpm = position.getBpm();
        freeEnvelope->syncToHost (validTempo (bpm.hasValue() ? (float) *bpm : 0.0f), position, &freeEnvelope->globalPhase);
    }
}

void SynthEngine::recoverNonFinite() noexcept
{
    paramListener->recoverSmoothers();
    voiceManager->recoverNonFinite();
}

void SynthEngine::processSample (float& left, float& right) noexcept
{
    serviceRequests();

    paramListener->updateSmoothers();

    freeEnvelope->beginSample();
    if (! paramListener->freeEnvelopeTrigger)
        freeEnvelope->globalValue = freeEnvelope->tickInSample (&freeEnvelope->globalPhase);

    if (arpSeqActive)
        arpSeqController->processSample();
    else
        arpSeqController->idleSample();

    // The outputs are overwritten even when no voice sounds, as the contract in the header
    // requires.
    left = 0.0f;
    right = 0.0f;
    voiceManager->renderSample (left, right);
    freeEnvelope->endSample();

    // The last live value is kept so that the fade starts from where the output stood.
    if (voiceManager->getNumActiveVoices() > 0)
    {
        tailLeft = left;
        tailRight = right;
    }
    else if (tailLeft != 0.0f || tailRight != 0.0f)
    {
        fadeTail (left, right);
    }
}

void SynthEngine::fadeTail (float& left, float& right) noexcept
{
    // The voice manager falls silent at once when it lets its last voice go, while its output
    // filter may still be ringing out: the output fades from where it stood instead of stepping
    // to zero, and is exactly zero again once it is below -120 dBFS (or not a number).
    tailLeft *= tailFactor;
    tailRight *= tailFactor;
    const bool audible = std::abs (tailLeft) >= silenceLevel || std::abs (tailRight) >= silenceLevel;
    // The sum is not finite if either channel is NaN or Inf, so one test covers both.
    if (! audible || ! std::isfinite (tailLeft + tailRight))
    {
        tailLeft = 0.0f;
        tailRight = 0.0f;
    }
    left = tailLeft;
    right = tailRight;
}

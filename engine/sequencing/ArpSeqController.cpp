#include "ArpSeqController.h"

#include <algorithm>
#include <cmath>
#include "ParamIds.h"
#include "ParamRegistry.h"
#include "VoiceManager.h"

namespace
{
/** Listened to, in registration order. */
const juce::String* const listenedIds[] = {
    &ParamIds::arpOn, &ParamIds::seqOn, &ParamIds::arpSeqTempo, &ParamIds::arpSeqTempoSync,
    &ParamIds::arpSeqSyncMode, &ParamIds::arpSeqShuffle, &ParamIds::arpMode, &ParamIds::arpRange,
    &ParamIds::seqSteps, &ParamIds::arpSeqTempoSyncSpecial
};

/** Taken over at construction, in this order. The tempo-sync special mode is not: its factor
    stays 1 until the parameter changes. */
const juce::String* const initialIds[] = {
    &ParamIds::arpOn, &ParamIds::seqOn, &ParamIds::arpSeqTempoSync, &ParamIds::arpSeqTempo,
    &ParamIds::arpSeqSyncMode, &ParamIds::arpSeqShuffle, &ParamIds::arpMode, &ParamIds::arpRange,
    &ParamIds::seqSteps
};
} // namespace

ArpSeqController::ArpSeqController (ParamRegistry& registry, VoiceManager& vm)
    : voiceManager (&vm),
      parameters (&registry),
      clock (std::make_unique<ArpSeqClock>()),
      arpeggiator (std::make_unique<Arpeggiator> (&vm)),
      sequencer (std::make_unique<Sequencer> (&vm))
{
    auto& state = registry.getValueTreeState();
    tempoValue = state.getRawParameterValue (ParamIds::arpSeqTempo);
    tempoSyncValue = state.getRawParameterValue (ParamIds::arpSeqTempoSync);
    tempoSync = currentValue (tempoSyncValue) > 0.5f;

    for (const auto* id : listenedIds)
        if (registry.getParameter (*id) != nullptr)
            state.addParameterListener (*id, this);

    triggerNow = false;

    for (const auto* id : initialIds)
        if (auto* value = state.getRawParameterValue (*id))
            parameterChanged (*id, value->load());
}

ArpSeqController::~ArpSeqController()
{
    cancelPendingUpdate();
    auto& state = parameters->getValueTreeState();
    for (auto* parameter : parameters->getParametersInOrder())
        state.removeParameterListener (parameter->getParameterID(), this);
}

//==============================================================================
float ArpSeqController::currentValue (const std::atomic<float>* value) const noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
}

void ArpSeqController::settleSwitch (juce::RangedAudioParameter* parameter, bool playerOn)
{
    if (parameter == nullptr || (parameter->getValue() > 0.5f) == playerOn)
        return;
    // The switch's listeners, this controller among them, hear of it once the value is in place,
    // so this controller finds its player as it is.
    const float value = playerOn ? 1.0f : 0.0f;
    static_cast<juce::AudioProcessorParameter*> (parameter)->setValue (value);
    parameter->sendValueChangedMessageToListeners (value);
}

void ArpSeqController::switchPlayer (bool on, RelaxedAtomic<bool>& state, RelaxedAtomic<bool>& otherState)
{
    if (on == state)
        return;
    state = on;
    otherState = false;
    // The lists and the voices belong to the audio thread, which may be walking them right now.
    requestClearNotes();

    // The switch parameters follow from the message thread. Setting the other switch here, inside
    // the value tree state's callback for this one, would take the other switch's listener lock
    // while this one's is held; a second thread switching the other player at the same moment
    // takes the two in the opposite order, and both would wait for ever.
    triggerAsyncUpdate();
}

void ArpSeqController::settleSwitches()
{
    // Outside every parameter callback: the lock comes before any parameter's listener lock.
    const juce::ScopedLock lock (switchLock);
    cancelPendingUpdate();
    settleSwitch (parameters->getParameter (ParamIds::arpOn), arpOn);
    settleSwitch (parameters->getParameter (ParamIds::seqOn), seqOn);
}

void ArpSeqController::handleAsyncUpdate()
{
    settleSwitches();
}

void ArpSeqController::applyTempo() noexcept
{
    const float x = currentValue (tempoValue);
    if (tempoSync)
        clock->setSyncedRate (x, tempo);
    else
        clock->setFreeRate (x);
}

void ArpSeqController::parameterChanged (const juce::String& id, float x)
{
    if (id == ParamIds::arpOn)
    {
        switchPlayer (x > 0.5f, arpOn, seqOn);
    }
    else if (id == ParamIds::seqOn)
    {
        switchPlayer (x > 0.5f, seqOn, arpOn);
    }
    else if (id == ParamIds::arpSeqTempo)
    {
        tempoSync = currentValue (tempoSyncValue) > 0.5f;
        applyTempo();
    }
    else if (id == ParamIds::arpSeqTempoSyncSpecial)
    {
        switch ((int) (x + 0.5f))
        {
            case 0: clock->tempoSyncFactor = 1.0f; break;
            case 1: clock->tempoSyncFactor = 0.6666667f; break;
            case 2: clock->tempoSyncFactor = 0.75f; break;
            default: break;
        }
        applyTempo();
    }
    else if (id == ParamIds::arpSeqTempoSync)
    {
        tempoSync = x > 0.5f;
        // Position sync needs tempo sync: without it the clock must not keep skipping
        // boundaries for a host it no longer follows.
        clock->hostSyncActive = hostSync && tempoSync;
        applyTempo();
    }
    else if (id == ParamIds::arpSeqSyncMode)
    {
        tempoSync = currentValue (tempoSyncValue) > 0.5f;
        hostSync = (int) (x + 0.5f) >= 1;
        clock->hostSyncActive = hostSync && tempoSync;
        applyTempo();
    }
    else if (id == ParamIds::arpSeqShuffle)
    {
        shuffle = x * 0.25f;
    }
    else if (id == ParamIds::arpMode)
    {
        arpeggiator->mode = (int) x;
    }
    else if (id == ParamIds::arpRange)
    {
        arpeggiator->range = (int) (x + 0.5f);
    }
    else if (id == ParamIds::seqSteps)
    {
        sequencer->numSteps = juce::jlimit (1, Sequencer::numStepRecords, (int) (x * 15.0f + 0.5f + 1.0f));
        sequencer->changed = true;
    }
}

//==============================================================================
void ArpSeqController::setTempo (float beatsPerMinute) noexcept
{
    tempo = ArpSeqClock::validTempo (beatsPerMinute);
    applyTempo();
}

void ArpSeqController::setSampleRate (float rate) noexcept
{
    clock->setSampleRate (rate);
    applyTempo();
}

void ArpSeqController::clearNotes() noexcept
{
    arpeggiator->clearKeys();
    sequencer->clearKeys();
}

void ArpSeqController::serviceRequests() noexcept
{
    if (clearNotesRequested.load (std::memory_order_relaxed)
        && clearNotesRequested.exchange (false, std::memory_order_relaxed))
    {
        clearNotes();
        voiceManager->allNotesOff();
    }
}

void ArpSeqController::noteOn (int key, float velocity) noexcept
{
    if (key < 0 || key > 127)
        return;
    serviceRequests();

    if (arpeggiator->patternLength <= 0 && sequencer->heldNotes.empty())
    {
        // The first key of a phrase: its step plays on the next sample, without shuffle, and
        // the pattern starts from its beginning (it would otherwise go on from wherever the last
        // phrase stopped whenever no step came between the two).
        clock->restartForFirstKey();
        arpeggiator->position = 0;
        stepCounter = 1;
        triggerNow = true;
        if (arpeggiator->velocity < 0.0f)
            arpeggiator->velocity = (velocity > 0.0f && velocity <= 1.0f) ? velocity : 1.0f;
    }

    arpeggiator->addKey (key);
    sequencer->addKey (key);
}

void ArpSeqController::noteOff (int key) noexcept
{
    serviceRequests();
    arpeggiator->removeKey (key);
    sequencer->removeKey (key);
}

bool ArpSeqController::processSample() noexcept
{
    serviceRequests();

    // Odd counts come on the grid, even ones take the shuffle delay.
    const double delay = (stepCounter & 1) != 0 ? 0.0 : (double) shuffle.load();
    const bool due = clock->tick (delay);
    if (! (due || triggerNow))
        return false;

    stepCounter = (stepCounter & 0x3fffffff) + 1;   // keeps the parity, never overflows
    if (arpOn)
        arpeggiator->step();
    else if (seqOn)
        sequencer->step();
    triggerNow = false;
    return true;
}

void ArpSeqController::idleSample() noexcept
{
    clock->tick (0.0);
}

void ArpSeqController::syncToHost (const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    if (hostSync && tempoSync)
        clock->syncToHost (position);
}

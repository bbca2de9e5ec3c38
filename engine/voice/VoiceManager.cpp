#include "VoiceManager.h"

#include <cmath>

#include "FreeEnvelope.h"
#include "ParamListener.h"
#include "Voice.h"

VoiceManager::VoiceManager (ParamListener& p, FreeEnvelope& freeEnvelope)
    : params (&p),
      tables (std::make_unique<BlepTables> (128, 8)),
      matrix (std::make_unique<ModMatrix> (p))
{
    for (int i = 0; i < numVoices; ++i)
        voices[(size_t) i] = std::make_unique<Voice> (p, *matrix, freeEnvelope, i, *tables);
}

// The voices point into the matrix and the tables: they go first.
VoiceManager::~VoiceManager()
{
    for (auto& v : voices)
        v.reset();
    matrix.reset();
    tables.reset();
}

void VoiceManager::setSampleRate (float rate) noexcept
{
    if (! (rate > 0.0f && rate < 3.0e38f))
        rate = 44100.0f;
    for (auto& v : voices)
        v->setSampleRate (rate);
    dcFactor = std::fmin (1.0f, 44100.0f / rate);
}

void VoiceManager::setPolyphony (int count) noexcept
{
    polyphony.store (count < 1 ? 1 : (count > numVoices ? numVoices : count), std::memory_order_relaxed);
    requestReleaseAll();
}

//==============================================================================
bool VoiceManager::isSounding (const Voice& v) noexcept { return v.isSounding(); }

bool VoiceManager::isActive (const Voice* voice) const noexcept
{
    for (int i = 0; i < numActive; ++i)
        if (activeVoices[(size_t) i] == voice)
            return true;
    return false;
}

void VoiceManager::appendActive (Voice* v) noexcept
{
    // Each voice is in the list at most once, so twelve places always suffice.
    if (numActive < numVoices && ! isActive (v))
        activeVoices[(size_t) numActive++] = v;
}

void VoiceManager::moveToEnd (int index) noexcept
{
    Voice* const v = activeVoices[(size_t) index];
    for (int i = index; i < numActive - 1; ++i)
        activeVoices[(size_t) i] = activeVoices[(size_t) i + 1];
    activeVoices[(size_t) numActive - 1] = v;
}

void VoiceManager::pruneFinishedVoices() noexcept
{
    int kept = 0;
    for (int i = 0; i < numActive; ++i)
    {
        Voice* const v = activeVoices[(size_t) i];
        if (isSounding (*v))
            activeVoices[(size_t) kept++] = v;
    }
    for (int i = kept; i < numActive; ++i)
        activeVoices[(size_t) i] = nullptr;
    numActive = kept;
}

Voice* VoiceManager::allocateVoice() noexcept
{
    if (numActive == 0)
    {
        Voice* const v = voices[0].get();
        appendActive (v);
        return v;
    }

    const int count = getPolyphony();
    for (int i = 0; i < count; ++i)
    {
        Voice* const v = voices[(size_t) i].get();
        if (! isSounding (*v) && ! isActive (v))
        {
            appendActive (v);
            return v;
        }
    }

    // Steal: the oldest releasing voice, else the oldest voice.
    for (int i = 0; i < numActive; ++i)
    {
        if (! activeVoices[(size_t) i]->gate)
        {
            moveToEnd (i);
            return activeVoices[(size_t) numActive - 1];
        }
    }
    moveToEnd (0);
    return activeVoices[(size_t) numActive - 1];
}

void VoiceManager::pushMonoNote (int note) noexcept
{
    if (numMonoNotes == monoStackCapacity)
    {
        // Full: the oldest key goes.
        for (int i = 1; i < numMonoNotes; ++i)
            monoNotes[(size_t) i - 1] = monoNotes[(size_t) i];
        --numMonoNotes;
    }
    monoNotes[(size_t) numMonoNotes++] = note;
}

void VoiceManager::removeMonoNote (int note) noexcept
{
    int kept = 0;
    for (int i = 0; i < numMonoNotes; ++i)
        if (monoNotes[(size_t) i] != note)
            monoNotes[(size_t) kept++] = monoNotes[(size_t) i];
    numMonoNotes = kept;
}

void VoiceManager::start (Voice& v, int note, float velocity) noexcept
{
    letGo[(size_t) v.voiceIndex] = false;
    v.noteOn (note, velocity);
}

//==============================================================================
void VoiceManager::noteOn (int note, float velocity) noexcept
{
    note = Voice::clampNote (note);
    alternateSign = -alternateSign;
    pruneFinishedVoices();

    if (getPolyphony() > 1)
    {
        Voice* const v = allocateVoice();
        start (*v, note, velocity);
        v->alternateSign = alternateSign;
    }
    else
    {
        pushMonoNote (note);
        // Voice 0 may have been pruned, or still be missing after a switch from poly mode while
        // other voices release: it must be in the list to be rendered.
        Voice* const v = voices[0].get();
        appendActive (v);
        start (*v, note, velocity);
        v->alternateSign = alternateSign;
    }
}

void VoiceManager::noteOffPoly (int note) noexcept
{
    note = Voice::clampNote (note);
    removeMonoNote (note);
    for (int i = 0; i < numActive; ++i)
    {
        Voice* const v = activeVoices[(size_t) i];
        if (v->note == note && v->gate)
            v->release();
    }
}

void VoiceManager::noteOffMono (int note) noexcept
{
    note = Voice::clampNote (note);
    removeMonoNote (note);

    Voice* const v = voices[0].get();
    if (v->note != note)
        return;

    if (numMonoNotes > 0 && params->portamentoOn)
    {
        // Back to the newest held key; velocity 0 keeps the voice's velocity.
        appendActive (v);
        start (*v, monoNotes[(size_t) numMonoNotes - 1], 0.0f);
        return;
    }

    if (v->gate)
        v->release();
}

void VoiceManager::markLetGo (int note) noexcept
{
    note = Voice::clampNote (note);
    for (const auto& v : voices)
        if (v->gate && v->note == note)
            letGo[(size_t) v->voiceIndex] = true;
}

void VoiceManager::releaseLetGo() noexcept
{
    for (const auto& v : voices)
        if (letGo[(size_t) v->voiceIndex] && v->gate)
            v->release();
    letGo.fill (false);
}

void VoiceManager::releaseAll() noexcept
{
    for (auto& v : voices)
        if (v->gate)
            v->release();
    letGo.fill (false);
}

void VoiceManager::allNotesOff() noexcept
{
    releaseAll();
    numMonoNotes = 0;
}

void VoiceManager::serviceRequests() noexcept
{
    // exchange only when set, so that the common case is a plain load.
    if (allNotesOffRequested.load (std::memory_order_relaxed) && allNotesOffRequested.exchange (false, std::memory_order_relaxed))
    {
        releaseAllRequested.store (false, std::memory_order_relaxed);
        allNotesOff();
    }
    if (releaseAllRequested.load (std::memory_order_relaxed) && releaseAllRequested.exchange (false, std::memory_order_relaxed))
        releaseAll();
}

//==============================================================================
void VoiceManager::recoverNonFinite() noexcept
{
    // A voice that is not active starts its envelopes and smoother afresh with its next note.
    for (int i = 0; i < numActive; ++i)
        activeVoices[(size_t) i]->recoverNonFinite();

    if (! std::isfinite (dcPreviousLeft + dcStateLeft + dcPreviousRight + dcStateRight))
    {
        dcPreviousLeft = dcStateLeft = 0.0f;
        dcPreviousRight = dcStateRight = 0.0f;
    }
}

void VoiceManager::renderSample (float& left, float& right) noexcept
{
    serviceRequests();

    // Unsigned, so the count wraps instead of overflowing; 2^32 is a multiple of 16384.
    if ((sampleCounter++ & 16383u) == 0)
        pruneFinishedVoices();

    if (numActive == 0)
    {
        left = 0.0f;
        right = 0.0f;
        return;
    }

    // Each sounding voice up to its filters' inputs, then the resamplers and filters of all of
    // them together (their dependency chains overlap), then each voice's output, summed in list
    // order.
    Voice* sounding[numVoices];   // the first count entries are set
    MultiModeFilter* filters[numVoices];
    MultiModeFilter::Steps* steps[numVoices];
    int count = 0;
    matrix->loadTargetBases();
    // The oscillator settings, once for all voices. Every sounding voice followed them in its
    // last front (all of them render in every sample; one that starts follows them as it starts),
    // so while they stay the same the fronts need not compare them.
    const Voice::OscillatorSettings settings = Voice::OscillatorSettings::read (*params);
    const bool settingsChanged = ! settings.sameAs (followed);
    followed = settings;
    for (int i = 0; i < numActive; ++i)
    {
        Voice* const v = activeVoices[(size_t) i];
        if (isSounding (*v))
        {
            v->renderFront (settings, settingsChanged);
            sounding[count] = v;
            filters[count] = v->filter.get();
            steps[count] = &v->filterSteps;
            ++count;
        }
    }
    Voice::mixSources (sounding, count);
    Voice::prepareFilters (sounding, count);
    MultiModeFilter::processSteps (filters, steps, count);
    Voice::finishFilters (sounding, count);

    float sumLeft = 0.0f, sumRight = 0.0f;
    Voice::renderBacks (sounding, count, sumLeft, sumRight);

    const float r = 0.999f - params->highPass * dcFactor;

    const float yLeft = sumLeft - dcPreviousLeft + r * dcStateLeft;
    dcPreviousLeft = sumLeft;
    dcStateLeft = yLeft;

    const float yRight = sumRight - dcPreviousRight + r * dcStateRight;
    dcPreviousRight = sumRight;
    dcStateRight = yRight;

    left = yLeft * 0.6666666f;
    right = yRight * 0.6666666f;
}

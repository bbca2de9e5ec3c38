/*
 * Implements the modulation matrix: the constructor wires each target to its unmodulated parameter
 * and range, the editing and state methods change `connections` under `matrixLock` and end in
 * `publish`, and the audio thread picks the published copy up in `adoptPublishedRouting` before
 * `computeRow` reads it. Copies travel `pending` → `active` → `retired`, and the next `publish`
 * frees the retired one, so allocation and freeing stay on the editing side. A voice must set
 * `currentVoice` and its `sourceValues` before it calls `applyForVoice`.
 */
#include "ModMatrix.h"

#include <cmath>
#include "ParamListener.h"

namespace
{
// The constructor adds these in order, so the name at position i labels source i in `sourceNames`.
const char* const sourceNameList[ModMatrix::numSources] = {
    "ADSR AMP", "ADSR 1", "MOD Env", "LFO 1", "LFO 2", "Breath", "ModWheel", "PitchWheel",
    "Pressure", "SubOsc", "Velocity", "Alternate", "Random", "+1", "P 1", "P 2", "P 3", "P 4",
    "Noise", "+2", "ADSR 2", "Keytrack"
};

const char* const targetNameList[ModMatrix::numTargets] = {
    "Osc1Volume", "Osc1Pan", "Osc1Tune", "Osc1Pw", "Osc1Detune",
    "Osc2Volume", "Osc2Pan", "Osc2Tune", "Osc2Pw", "Osc2Detune",
    "SubOscVolume", "SubOscPan", "SubOscTune", "SubOscPw", "NoiseVolume",
    "Filter1Cutoff", "Filter1Resonance", "Filter1Envelope",
    "Filter2Cutoff", "Filter2Resonance", "Filter2Envelope", "FilterLink",
    "Lfo1Rate", "Lfo2Rate", "MasterVolume", "MasterTune", "MasterPan",
    "NoiseColor", "NoisePan", "FM", "RING"
};

// These names form the stored state; a renamed tag makes `readXml` find no matrix and load an
// empty list.
const juce::Identifier matrixTag ("matrix");
const juce::Identifier connectionTag ("connection");
const juce::Identifier sourceAttribute ("source");
const juce::Identifier targetAttribute ("target");
const juce::Identifier amountSourceAttribute ("amountsource");
const juce::Identifier intensityAttribute ("modIntensity");

/** Reads an integer attribute as juce::XmlElement::getIntAttribute does (leading white space,
    an optional minus, then digits; text that is no number reads as 0), but saturates instead
    of wrapping, so that a huge number can never come out as a small valid index. */
long long readIndex (const juce::XmlElement& e, const juce::Identifier& name, int defaultValue)
{
    if (! e.hasAttribute (name))
        return defaultValue;

    // White space is skipped first, so " -7" reads as -7; "12abc" reads as 12 and "-" alone as 0.
    auto text = e.getStringAttribute (name).getCharPointer().findEndOfWhitespace();
    const bool negative = *text == '-';
    if (negative)
        ++text;

    // Once v reaches the limit, further digits are consumed but ignored, so v stays below 10^13
    // and cannot overflow; a 20-digit number thus becomes a value that `readXml` rejects as out of
    // range.
    constexpr long long limit = 1000000000000LL;
    long long v = 0;
    for (;;)
    {
        // The terminating zero is a non-digit and ends the loop like any other.
        const auto c = text.getAndAdvance();
        if (c < '0' || c > '9')
            break;
        if (v < limit)
            v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
}
} // namespace

ModMatrix::ModMatrix (ParamListener& p)
    : params (&p)
{
    for (auto* name : sourceNameList)
        sourceNames.add (name);
    for (auto* name : targetNameList)
        targetNames.add (name);

    // Most targets are read by the voices through their per-sample smoothed copies, so that
    // a knob move and its modulation glide together.
    const RelaxedAtomic<float>* bases[numTargets] = {
        &p.osc1VolumeSmoothed, &p.osc1Pan, &p.osc1Tune, &p.osc1Pw, &p.osc1Detune,
        &p.osc2VolumeSmoothed, &p.osc2Pan, &p.osc2Tune, &p.osc2Pw, &p.osc2Detune,
        &p.subOscVolumeSmoothed, &p.subOscPan, &p.subOscTune, &p.subOscPw, &p.noiseVolume,
        &p.filter1CutoffSmoothed, &p.filter1Resonance, &p.filter1Envelope,
        &p.filter2CutoffSmoothed, &p.filter2Resonance, &p.filter2Envelope, &p.filterLinkSmoothed,
        &p.lfo1Rate, &p.lfo2Rate, &p.volumeSmoothed, &p.transpose, &p.pan,
        &p.noiseColor, &p.noisePan, &p.osc1Fm, &p.osc2Ring
    };

    // `bases` is written in target order, so `targetBase[t]` points at target t's value; a range
    // of 1 makes the depth equal to the amount.
    for (int t = 0; t < numTargets; ++t)
    {
        targetBase[t] = bases[t];
        targetRange[t] = 1.0f;
    }

    // Tunings swing by two octaves, pulse widths by half their range, LFO rates by 100 Hz.
    for (int t : { ModTarget::osc1Tune, ModTarget::osc2Tune, ModTarget::subOscTune, ModTarget::masterTune })
        targetRange[t] = 24.0f;
    for (int t : { ModTarget::osc1Pw, ModTarget::osc2Pw, ModTarget::subOscPw })
        targetRange[t] = 0.5f;
    // Example: intensity 0.75 gives f = 0.5 and amount 0.25, so the stored depth is 0.25 x 100 =
    // 25.
    targetRange[ModTarget::lfo1Rate] = 100.0f;
    targetRange[ModTarget::lfo2Rate] = 100.0f;

    // Only used for display; "+2" shows as 2 because its constant value in `sourceValues` is 2.
    for (auto& s : sourceScale)
        s = 1.0f;
    sourceScale[ModSource::plusTwo] = 2.0f;

    // Rows start at `noConnectionValue`, so every target reads its base value until a connection
    // exists.
    resetValues();
    // An empty list from the start lets the audio thread dereference `active` before any edit was
    // published.
    active = new Routing();
}

ModMatrix::~ModMatrix()
{
    // Nothing renders any more: every copy can go.
    delete pending.exchange (nullptr);
    // `active` is never also held in `pending` or `retired`, so the three deletes never free the
    // same copy twice.
    delete retired.exchange (nullptr);
    delete active;
}

//==============================================================================================
void ModMatrix::resetValues() noexcept
{
    for (auto& s : sourceValues)
        s = 0.0f;
    // The constants are restored here because no voice writes them.
    sourceValues[ModSource::plusOne] = 1.0f;
    sourceValues[ModSource::plusTwo] = 2.0f;

    for (auto& row : values)
        for (auto& v : row)
            v = noConnectionValue;
}

void ModMatrix::adoptPublishedRouting() noexcept
{
    // A cheap relaxed check keeps the common case, with nothing new published, free of
    // read-modify-write operations.
    if (pending.load (std::memory_order_relaxed) == nullptr)
        return;

    // The slot for the copy being replaced is still taken: the next edit empties it, and
    // until then the current copy stays in use.
    if (retired.load (std::memory_order_acquire) != nullptr)
        return;

    // The exchange empties the slot, so `publish` can never free the copy taken here.
    Routing* next = pending.exchange (nullptr, std::memory_order_acq_rel);
    if (next == nullptr)
        return;

    // From here on the old copy is never read again; the release store lets the editing
    // thread free it.
    retired.store (active, std::memory_order_release);
    active = next;
    // Callers compare this counter to notice that `connectedTargets` may have changed since they
    // last read it.
    ++adoptions;

    // The generation rather than a flag: if a clearing publish is replaced by a later non-clearing
    // one before adoption, the later copy still carries the raised generation, so the reset is not
    // lost.
    if (next->resetGeneration != appliedResetGeneration)
    {
        appliedResetGeneration = next->resetGeneration;
        for (auto& row : values)
            for (auto& v : row)
                v = noConnectionValue;
    }
}

void ModMatrix::applyForVoice() noexcept
{
    adoptPublishedRouting();
    applyAdoptedList();
}

void ModMatrix::computeRow() noexcept
{
    // `currentVoice` is a public field; a value outside the rows is ignored instead of writing
    // past `values`.
    if (currentVoice < 0 || currentVoice >= numVoices)
        return;

    const Routing& routing = *active;
    float* row = values[currentVoice];

    // Connected targets restart from their base each call, so contributions never accumulate from
    // sample to sample.
    for (const int32_t t : routing.connectedTargets)
        row[t] = targetBase[t]->load();

    // Example: intensity 0.75 on osc1Tune gives depth 0.25 x 24 = 6; a source of 0.5 with amount
    // source "+1" adds 3 to the base.
    for (const Route& r : routing.routes)
        row[r.target] += r.depth * sourceValues[r.source] * sourceValues[r.amountSource];
}

//==============================================================================================
int ModMatrix::indexOf (int source, int target, int occurrence) const noexcept
{
    if (occurrence < 0)
        return -1;

    for (int i = 0; i < connections.size(); ++i)
    {
        const auto& c = connections.getReference (i);
        // occurrence counts down over matches only: with occurrence 1 the first match is skipped
        // and the second returned.
        if (c.source == source && c.target == target && occurrence-- == 0)
            return i;
    }
    return -1;
}

void ModMatrix::publish (bool clearRows)
{
    // Raised only by clearing publishes; adoption compares it with the value the audio thread last
    // applied.
    if (clearRows)
        ++resetGeneration;

    auto* next = new Routing();
    next->resetGeneration = resetGeneration;
    next->routes.reserve ((size_t) connections.size());

    // Marks targets already listed so each appears once in `connectedTargets` however many
    // connections reach it.
    bool connected[numTargets] = {};
    for (const auto& c : connections)
    {
        // Only valid indices ever enter the list; checked again because the audio thread
        // indexes its arrays with them unchecked.
        if (! isValidSource (c.source) || ! isValidTarget (c.target) || ! isValidSource (c.amountSource))
            continue;

        next->routes.push_back ({ c.source, c.target, c.amountSource, c.amount * targetRange[c.target] });
        // Sources 0..21 fit in the 32-bit mask.
        next->usedSources |= (1u << c.source) | (1u << c.amountSource);
        if (! connected[c.target])
        {
            connected[c.target] = true;
            next->connectedTargets.push_back (c.target);
        }
    }

    // A copy still waiting in the pending slot was never seen by the audio thread.
    delete pending.exchange (next, std::memory_order_acq_rel);
    // The audio thread hands a copy back only after it stopped reading it.
    delete retired.exchange (nullptr, std::memory_order_acq_rel);
}

//==============================================================================================
void ModMatrix::getConnectionsForTarget (int target, juce::Array<ModConnection>& out) const
{
    // The lock keeps the copy consistent with `publish` and with `readXml`'s swap.
    const juce::ScopedLock sl (matrixLock);
    for (const auto& c : connections)
        if (c.target == target)
            out.add (c);
}

void ModMatrix::getAllConnections (juce::Array<ModConnection>& out) const
{
    const juce::ScopedLock sl (matrixLock);
    out.addArray (connections);
}

int ModMatrix::getNumConnections() const
{
    const juce::ScopedLock sl (matrixLock);
    return connections.size();
}

bool ModMatrix::hasConnectionForTarget (int target) const
{
    const juce::ScopedLock sl (matrixLock);
    for (const auto& c : connections)
        if (c.target == target)
            return true;
    return false;
}

ModConnection ModMatrix::setConnectionIntensity (int source, int target, float intensity, int occurrence)
{
    const juce::ScopedLock sl (matrixLock);
    const int index = indexOf (source, target, occurrence);
    if (index < 0)
        return {};

    auto& c = connections.getReference (index);
    c.setIntensity (std::isfinite (intensity) ? intensity : 0.5f);
    // A huge finite intensity can still overflow the square: 1e20 gives f = 2e20 and f x |f| =
    // inf, so the connection falls back to neutral.
    if (! std::isfinite (c.amount))
        c.setIntensity (0.5f);
    // No row reset: the set of connected targets is unchanged, so the stored row entries stay
    // meaningful.
    publish (false);
    return c;
}

ModConnection ModMatrix::setConnectionAmountSource (int source, int target, int amountSource, int occurrence)
{
    const juce::ScopedLock sl (matrixLock);
    const int index = indexOf (source, target, occurrence);
    if (index < 0)
        return {};

    auto& c = connections.getReference (index);
    // An unchanged amount source publishes nothing, so repeated menu picks allocate no copy.
    if (isValidSource (amountSource) && c.amountSource != amountSource)
    {
        c.amountSource = amountSource;
        publish (false);
    }
    return c;
}

void ModMatrix::addConnection (int source, int target)
{
    // Invalid indices are rejected before the lock, so they cost no waiting.
    if (! isValidSource (source) || ! isValidTarget (target))
        return;

    const juce::ScopedLock sl (matrixLock);
    // A pair that already exists is not added again; only a loaded state can hold duplicates.
    if (indexOf (source, target) >= 0 || connections.size() >= maxConnections)
        return;

    ModConnection c;
    c.source = source;
    c.target = target;
    connections.add (c);
    publish (false);
    // Intensity and amount-source changes leave `changed` alone; only the set of cables matters
    // for the repaint.
    changed.store (true, std::memory_order_relaxed);
}

void ModMatrix::removeConnection (int source, int target, int occurrence)
{
    const juce::ScopedLock sl (matrixLock);
    const int index = indexOf (source, target, occurrence);
    // `remove` shifts later entries, so the editor's occurrence numbers for this pair move down by
    // one.
    if (index >= 0)
        connections.remove (index);

    // The rows are cleared also when nothing matched.
    publish (true);

    if (index >= 0)
        changed.store (true, std::memory_order_relaxed);
}

//==============================================================================================
void ModMatrix::writeXml (juce::XmlElement& state) const
{
    // The element is built outside the lock; the lock covers only the walk over `connections`.
    auto* matrix = new juce::XmlElement (matrixTag);
    {
        const juce::ScopedLock sl (matrixLock);
        for (const auto& c : connections)
        {
            auto* e = matrix->createNewChildElement (connectionTag);
            e->setAttribute (sourceAttribute, (int) c.source);
            e->setAttribute (targetAttribute, (int) c.target);
            e->setAttribute (amountSourceAttribute, (int) c.amountSource);
            // Only the intensity is stored; `readXml` derives the depth again through
            // `setIntensity`.
            e->setAttribute (intensityAttribute, (double) c.intensity);
        }
    }
    state.addChildElement (matrix);
}

void ModMatrix::readXml (const juce::XmlElement& state)
{
    const juce::XmlElement* matrix = nullptr;
    for (auto* child : state.getChildIterator())
    {
        // The first matching child wins and the tag is compared without case, so "Matrix" is read
        // as well.
        if (child->getTagName().equalsIgnoreCase (matrixTag.toString()))
        {
            matrix = child;
            break;
        }
    }

    // Parsed before the lock is taken, so editing threads wait only for the swap.
    juce::Array<ModConnection> loaded;
    if (matrix != nullptr)
    {
        for (auto* e : matrix->getChildIterator())
        {
            // The cap also bounds the work on a state with many entries.
            if (loaded.size() >= maxConnections)
                break;
            if (e->isTextElement())   // text between the entries is no connection
                continue;

            ModConnection c;
            const auto source = readIndex (*e, sourceAttribute, 0);
            const auto target = readIndex (*e, targetAttribute, 0);
            // A missing amount source means "+1", so entries without it load unscaled; a missing
            // source or target reads as 0.
            const auto amountSource = readIndex (*e, amountSourceAttribute, ModSource::plusOne);

            // Indices the matrix cannot address would read outside its arrays: drop them.
            if (source < 0 || source >= numSources || target < 0 || target >= numTargets
                || amountSource < 0 || amountSource >= numSources)
                continue;

            c.source = (int32_t) source;
            c.target = (int32_t) target;
            c.amountSource = (int32_t) amountSource;

            // A missing intensity reads as 0.5, a connection with no effect.
            const float intensity = (float) e->getDoubleAttribute (intensityAttribute, 0.5);
            c.setIntensity (std::isfinite (intensity) ? intensity : 0.5f);
            if (! std::isfinite (c.amount))
                c.setIntensity (0.5f);

            loaded.add (c);
        }
    }
    // Trimming happens before the lock, keeping the locked part to the swap and publish.
    loaded.minimiseStorageOverheads();

    const juce::ScopedLock sl (matrixLock);
    // After the swap `loaded` holds the old list; it is destroyed after `sl`, so it is freed
    // outside the lock.
    connections.swapWith (loaded);
    // Clears the rows, since the new list may reach fewer targets than the old.
    publish (true);
    changed.store (true, std::memory_order_relaxed);
}

/*
 * Keeps the stereo delay's settings in atomics and lets the audio thread apply them to the two
 * lines at its next sample. Any thread's parameter changes go through parameterChanged. It
 * computes delay times at once and packs the left and right times into one 64-bit word. Filter
 * settings and buffer clears travel as flags, which process takes by exchange before it runs the
 * lines.
 */
#include "DelayEngine.h"

#include "NoteTables.h"
#include "ParamRegistry.h"

#include <cmath>
#include <cstring>

namespace
{
// The listeners are attached for these ids, and pushAllParameters replays them in this order.
const juce::String* const delayParameterIds[] = {
    &ParamIds::delayOn,        &ParamIds::delayDryWet,  &ParamIds::delayTime,
    &ParamIds::delaySync,      &ParamIds::delayTwiceLeft, &ParamIds::delayTwiceRight,
    &ParamIds::delayLowCut,    &ParamIds::delayHighCut, &ParamIds::delayFeedback,
};

// A time outside the buffer (or not a number, from an absurd tempo) is pinned to its ends.
float clampFraction (float f) noexcept
{
    // The negated test also sends NaN to the low end.
    if (! (f >= 0.01f))
        return 0.01f;
    return f > 1.0f ? 1.0f : f;
}
} // namespace

DelayEngine::DelayEngine (ParamRegistry& registry) : parameters (registry)
{
    auto& state = parameters.getValueTreeState();
    for (auto* id : delayParameterIds)
        state.addParameterListener (*id, this);
    pushAllParameters();
    // Makes sure the first processed sample starts from empty lines, even if delayOn had no raw
    // value to replay.
    clearPending.store (true, std::memory_order_relaxed);
}

DelayEngine::~DelayEngine()
{
    auto& state = parameters.getValueTreeState();
    for (auto* parameter : parameters.getParametersInOrder())
        state.removeParameterListener (parameter->getParameterID(), this);
}

void DelayEngine::pushAllParameters()
{
    auto& state = parameters.getValueTreeState();
    for (auto* id : delayParameterIds)
        if (auto* value = state.getRawParameterValue (*id))
            parameterChanged (*id, value->load());
}

void DelayEngine::parameterChanged (const juce::String& id, float x)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    // Switch parameters count as on above half of their normalised range.
    const bool isOnValue = x > 0.5f;

    if (id == ParamIds::delayOn)
    {
        // The buffers are emptied by the audio thread, before the next sample it runs.
        clearPending.store (true, std::memory_order_release);
        // The clear is stored before on, both with release. A thread that reads on with acquire
        // (isOn) therefore already sees the clear request.
        on.store (isOnValue, std::memory_order_release);
    }
    else if (id == ParamIds::delayDryWet)
    {
        // Squared taper: a knob at 0.5 gives a wet level of 0.25.
        wet.store (x * x, relaxed);
    }
    else if (id == ParamIds::delayTime)
    {
        updateDelayTime (x);
    }
    else if (id == ParamIds::delaySync)
    {
        sync.store (isOnValue, relaxed);
        // Sync and the halving switches only change the derived times, so the stored time is
        // recomputed with them.
        updateDelayTime (time.load (relaxed));
    }
    else if (id == ParamIds::delayTwiceLeft)
    {
        twiceLeft.store (isOnValue, relaxed);
        updateDelayTime (time.load (relaxed));
    }
    else if (id == ParamIds::delayTwiceRight)
    {
        twiceRight.store (isOnValue, relaxed);
        updateDelayTime (time.load (relaxed));
    }
    else if (id == ParamIds::delayHighCut)
    {
        highCut.store (x * x, relaxed);
        // The release pairs with the acquire exchange in applyPendingChanges, so the audio thread
        // sees the new value once it takes the flag.
        filtersChanged.store (true, std::memory_order_release);
    }
    else if (id == ParamIds::delayLowCut)
    {
        lowCut.store (x * x, relaxed);
        filtersChanged.store (true, std::memory_order_release);
    }
    else if (id == ParamIds::delayFeedback)
    {
        const float b = 2.0f * x - 1.0f;
        // Cubic around the knob's middle: x = 0 gives 0, x = 0.5 gives 1, x = 1 gives 2. It is
        // flat near 1 and steep towards the ends.
        feedback.store (b * b * b + 1.0f, relaxed);
        filtersChanged.store (true, std::memory_order_release);
    }
}

void DelayEngine::updateDelayTime (float x) noexcept
{
    time.store (x, std::memory_order_relaxed);
    // Bumped before computing, so a computation already running notices the change and repeats.
    timeInputs.fetch_add (1);
    publishTargetTimes();
}

void DelayEngine::publishTargetTimes() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    for (;;)
    {
        const auto inputs = timeInputs.load();
        const float x = time.load (relaxed);
        const bool synced = sync.load (relaxed);
        const float bpm = tempo.load (relaxed);
        const float left = targetTimeFor (x, synced, bpm, twiceLeft.load (relaxed));
        const float right = targetTimeFor (x, synced, bpm, twiceRight.load (relaxed));

        std::uint32_t leftBits, rightBits;
        std::memcpy (&leftBits, &left, sizeof (float));
        std::memcpy (&rightBits, &right, sizeof (float));
        // Left in the high 32 bits, right in the low. One store means the audio thread never pairs
        // halves from different computations.
        targetTimes.store ((std::uint64_t) leftBits << 32 | rightBits);

        if (timeInputs.load() == inputs)
            return;
    }
}

void DelayEngine::hostTempoChanged (float bpm) noexcept
{
    if (bpm == getTempo())
        return;
    setTempo (bpm);
    // A tempo outside this range is stored but keeps the previous times.
    if (bpm > 1.0f && bpm < 1000.0f)
        updateDelayTime (getTime());
}

float DelayEngine::targetTimeFor (float x, bool synced, float bpm, bool half) noexcept
{
    float f;
    if (synced)
        f = delaySyncLength (x) / bpm;   // a quarter note (15) lasts 15 / bpm of four seconds
    else
        f = ((float) std::exp (std::log (20.0) * (double) x) - 1.0f) / 19.0f * 0.99f + 0.01f;

    return clampFraction (half ? f / 2.0f : f);
}

void DelayEngine::setSampleRate (float rate) noexcept
{
    if (! (rate > 0.0f) || ! std::isfinite (rate))
        return;

    leftLine.setSampleRate (rate);
    rightLine.setSampleRate (rate);

    // The new lines start from their defaults; give them the current settings again.
    appliedTargetTimes = ~std::uint64_t { 0 };
    filtersChanged.store (true, std::memory_order_relaxed);
    applyPendingChanges();
}

void DelayEngine::applyPendingChanges() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;

    const auto times = targetTimes.load (relaxed);
    if (times != appliedTargetTimes)
    {
        appliedTargetTimes = times;
        const auto leftBits = (std::uint32_t) (times >> 32), rightBits = (std::uint32_t) times;
        float left, right;
        std::memcpy (&left, &leftBits, sizeof (float));
        std::memcpy (&right, &rightBits, sizeof (float));
        leftLine.setTargetTime (left);
        rightLine.setTargetTime (right);
    }

    // The relaxed load skips the read-modify-write on most samples, when nothing changed.
    if (filtersChanged.load (relaxed) && filtersChanged.exchange (false, std::memory_order_acquire))
    {
        const float c = lowCut.load (relaxed);
        const float h = highCut.load (relaxed);
        const float g = feedback.load (relaxed);
        for (auto* line : { &leftLine, &rightLine })
        {
            line->setLowPass (c);
            line->setHighPass (h);
            line->setFeedback (g);
        }
    }
}

void DelayEngine::recoverNonFinite() noexcept
{
    leftLine.recoverNonFinite();
    rightLine.recoverNonFinite();
}

void DelayEngine::process (float& left, float& right) noexcept
{
    const float w = wet.load (std::memory_order_relaxed);
    // With the wet level at 0 (or NaN) the lines are not run, and pending settings wait for a
    // later sample.
    if (! (w > 0.0f))
        return;

    applyPendingChanges();

    if (clearPending.load (std::memory_order_relaxed) && clearPending.exchange (false, std::memory_order_acquire))
    {
        leftLine.clear();
        rightLine.clear();
    }

    if (clearAllPending.load (std::memory_order_relaxed) && clearAllPending.exchange (false, std::memory_order_acquire))
    {
        leftLine.clearAll();
        rightLine.clearAll();
    }

    // Feeding a fifth and scaling the output by 5 keeps the level while the loop's soft clipper
    // works on smaller values.
    const float dl = leftLine.process (left * 0.2f);
    const float dr = rightLine.process (right * 0.2f);
    left = (1.0f - w) * left + 5.0f * dl * w;
    right = (1.0f - w) * right + w * 5.0f * dr;
}

/*
 * Parameter changes reach the audio thread only through the three atomics; each `process` call
 * first turns a changed switch into a fade direction, then sends the sample through each active
 * chorus's delay line and high-pass and mixes it with the dry input. A chorus whose fade is
 * inactive costs nothing, and when both are inactive the sample passes untouched. The constructor
 * must call `startFade` before any `switchFade`, since the latter keeps the position and rate.
 */
#include "ChorusEngine.h"

#include "ParamRegistry.h"

namespace
{
// Switching on marks the fade active; switching off leaves `active` as it was, so a chorus that is
// already idle stays idle.
void switchFade (Crossfader& fade, bool on) noexcept
{
    fade.direction = on ? 1.0f : -1.0f;
    fade.on = on;
    if (on)
        fade.active = true;
}

void startFade (Crossfader& fade) noexcept
{
    fade.rate = 0.001f;
    fade.active = false;
    fade.on = false;
    fade.direction = 1.0f;
    fade.position = 0.0f;
}
} // namespace

ChorusEngine::ChorusEngine (ParamRegistry& registry) : parameters (registry)
{
    startFade (fadeOne);
    startFade (fadeTwo);

    auto& state = parameters.getValueTreeState();
    // Reading each parameter's current value fills the atomics before any audio runs.
    for (auto* id : { &ParamIds::chorusOne, &ParamIds::chorusTwo, &ParamIds::chorusDryWet })
    {
        state.addParameterListener (*id, this);
        if (auto* value = state.getRawParameterValue (*id))
            parameterChanged (*id, value->load());
    }

    // No audio runs yet: the switches take effect at once, as a listener's would at the next
    // sample.
    switchFade (fadeOne, oneOn.load());
    switchFade (fadeTwo, twoOn.load());
}

ChorusEngine::~ChorusEngine()
{
    auto& state = parameters.getValueTreeState();
    for (auto* parameter : parameters.getParametersInOrder())
        state.removeParameterListener (parameter->getParameterID(), this);
}

void ChorusEngine::parameterChanged (const juce::String& id, float x)
{
    if (id == ParamIds::chorusOne)
        oneOn.store (x > 0.5f, std::memory_order_relaxed);
    else if (id == ParamIds::chorusTwo)
        twoOn.store (x > 0.5f, std::memory_order_relaxed);
    else if (id == ParamIds::chorusDryWet)
        wetTarget.store (x, std::memory_order_relaxed);
}

void ChorusEngine::setSampleRate (float rate) noexcept
{
    // The negated comparison also rejects NaN, since any comparison with NaN is false.
    if (! (rate > 0.0f) || ! std::isfinite (rate))
        return;

    for (auto& line : lines)
        line.setSampleRate (rate);
    wetSmoother.setSampleRate (rate);
}

void ChorusEngine::applySwitches() noexcept
{
    const bool one = oneOn.load (std::memory_order_relaxed);
    if (one != fadeOne.on)
        switchFade (fadeOne, one);

    const bool two = twoOn.load (std::memory_order_relaxed);
    if (two != fadeTwo.on)
        switchFade (fadeTwo, two);
}

void ChorusEngine::recoverNonFinite() noexcept
{
    // While both fades are idle, no line, high-pass or smoother state is read, so nothing needs
    // repair.
    if (! fadeOne.active && ! fadeTwo.active)
        return;

    wetSmoother.recover();
    for (auto& line : lines)
        line.recoverNonFinite();
    for (auto& h : highPasses)
        if (! std::isfinite (h.x1 + h.y1))
            h.x1 = h.y1 = 0.0f;
}

void ChorusEngine::process (float& left, float& right) noexcept
{
    applySwitches();
    if (! fadeOne.active && ! fadeTwo.active)
        return;

    const float w = wetSmoother.step (wetTarget.load (std::memory_order_relaxed));

    if (fadeOne.active)
    {
        const float hl = highPasses[0].process (lines[0].process (left));
        const float hr = highPasses[1].process (lines[1].process (right));
        // For example, with w = 0.5, hl = 0.2 and left = 0.4, the wet input is 0.2 × 1.4 × 0.5 +
        // 0.4 × 0.5 = 0.34.
        fadeOne.process (left, right,
                         hl * 1.4f * w + left * (1.0f - w),
                         hr * 1.4f * w + right * (1.0f - w),
                         left, right);
    }

    if (fadeTwo.active)
    {
        // Chorus II reads `left` and `right` after chorus I's fade has written them, which puts
        // the two in series.
        const float hl = highPasses[2].process (lines[2].process (left));
        const float hr = highPasses[3].process (lines[3].process (right));
        fadeTwo.process (left, right,
                         hl * 1.4f * w + left * (1.0f - w),
                         hr * 1.4f * w + right * (1.0f - w),
                         left, right);
    }
}

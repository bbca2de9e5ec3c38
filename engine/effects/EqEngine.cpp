/*
 * Connects four host parameters to a peaking biquad. Listener callbacks turn each raw value into
 * an atomic target. On the audio thread, process reads those targets every sample, drives the
 * crossfader's on state and, while the crossfader is active, filters the sample. The constructor
 * reads every parameter once before listening and once after.
 */
#include "EqEngine.h"

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
} // namespace

const juce::String& EqEngine::idOf (int param)
{
    // Any index other than the first three, numParams included, yields the Q identifier.
    switch (param)
    {
        case onParam: return ParamIds::eqOn;
        case amountParam: return ParamIds::eqAmount;
        case freqParam: return ParamIds::eqFreq;
        default: return ParamIds::eqQ;
    }
}

EqEngine::EqEngine (ParamRegistry& registry)
    : biquad (24, 22100.0f),
      parameters (registry)
{
    fade.rate = 0.001f;
    fade.active = false;
    fade.on = false;
    fade.direction = 1.0f;
    fade.position = 0.0f;

    biquad.setParameters (10000.0f, 1.0f, 0.0f);

    auto& state = parameters.getValueTreeState();
    // A parameter missing from the tree leaves a null pointer, which pushAllParameters skips.
    for (int i = 0; i < numParams; ++i)
        rawValues[(std::size_t) i] = state.getRawParameterValue (idOf (i));

    pushAllParameters();
    for (int i = 0; i < numParams; ++i)
        state.addParameterListener (idOf (i), this);
    // Catches a change made between the first read and the registration.
    pushAllParameters();
}

EqEngine::~EqEngine()
{
    auto& state = parameters.getValueTreeState();
    // Removes this listener from every parameter the registry lists, not only the four it
    // registered for.
    for (auto* param : parameters.getParametersInOrder())
        state.removeParameterListener (param->getParameterID(), this);
}

void EqEngine::parameterChanged (const juce::String& parameterID, float newValue)
{
    for (int i = 0; i < numParams; ++i)
    {
        if (parameterID == idOf (i))
        {
            apply (i, newValue);
            return;
        }
    }
}

void EqEngine::pushAllParameters() noexcept
{
    for (int i = 0; i < numParams; ++i)
        if (auto* raw = rawValues[(std::size_t) i])
            apply (i, raw->load (relaxed));
}

void EqEngine::apply (int param, float x) noexcept
{
    switch (param)
    {
        case onParam:
            onTarget.store (x > 0.5f, relaxed);
            break;
        case amountParam:
            gain.store (x, relaxed);
            break;
        case freqParam:
            // Quartic taper from 40 to 15000: x = 0.5 gives 0.0625 * 14960 + 40 = 975.
            frequency.store (x * x * x * x * 14960.0f + 40.0f, relaxed);
            break;
        case qParam:
            // Falls linearly from 2.0 at x = 0 to 0.1 at x = 1.
            bandwidth.store ((1.0f - x) * 1.9f + 0.1f, relaxed);
            break;
        default:
            break;
    }
}

void EqEngine::setSampleRate (float rate) noexcept
{
    // Written so that NaN fails too; the biquad and the targets then stay as they were.
    if (! (rate > 0.0f))
        return;
    biquad.setSampleRate (rate);
    biquad.setParameters (10000.0f, 1.0f, 0.0f);
    pushAllParameters();
}

void EqEngine::process (float& left, float& right) noexcept
{
    // The switch itself is applied here, on the audio thread that owns the crossfader.
    const bool wantOn = onTarget.load (relaxed);
    if (wantOn != fade.on)
        fade.setOn (wantOn);

    // Once the crossfader is inactive, the sample passes untouched and the biquad is not advanced.
    if (! fade.active)
        return;

    // Coefficients follow the atomics every sample, so a listener's change takes effect on the
    // next sample.
    biquad.setParameters (frequency.load (relaxed), bandwidth.load (relaxed), gain.load (relaxed));
    float yl = left;
    float yr = right;
    biquad.process (yl, yr);
    // The crossfader gets both the untouched and the filtered pair and writes its result back into
    // left and right.
    fade.process (left, right, yl, yr, left, right);
}

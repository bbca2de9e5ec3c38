#include "ReverbEngine.h"

#include <cmath>

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
} // namespace

const juce::String& ReverbEngine::idOf (int param)
{
    switch (param)
    {
        case onParam: return ParamIds::reverbOn;
        case dryWetParam: return ParamIds::reverbDryWet;
        case sizeParam: return ParamIds::reverbSize;
        case delayParam: return ParamIds::reverbDelay;
        case lowParam: return ParamIds::reverbLow;
        default: return ParamIds::reverbHigh;
    }
}

ReverbEngine::ReverbEngine (ParamRegistry& registry)
    : core (std::make_unique<ReverbCore> (maxSampleRate, 22100.0f)),
      parameters (registry)
{
    auto& state = parameters.getValueTreeState();
    for (int i = 0; i < numParams; ++i)
        rawValues[(std::size_t) i] = state.getRawParameterValue (idOf (i));

    pushAllParameters();
    for (int i = 0; i < numParams; ++i)
        state.addParameterListener (idOf (i), this);
    // Catches a change made between the first read and the registration.
    pushAllParameters();
    clearPending.store (true, relaxed);
}

ReverbEngine::~ReverbEngine()
{
    auto& state = parameters.getValueTreeState();
    for (auto* param : parameters.getParametersInOrder())
        state.removeParameterListener (param->getParameterID(), this);
}

void ReverbEngine::parameterChanged (const juce::String& parameterID, float newValue)
{
    for (int i = 0; i < numParams; ++i)
    {
        if (parameterID == idOf (i))
        {
            apply (i, newValue, false);
            return;
        }
    }
}

void ReverbEngine::pushAllParameters() noexcept
{
    for (int i = 0; i < numParams; ++i)
        if (auto* raw = rawValues[(std::size_t) i])
            apply (i, raw->load (relaxed), true);
}

void ReverbEngine::apply (int param, float x, bool fromPush) noexcept
{
    switch (param)
    {
        case onParam:
        {
            // A change of "reverbOn" empties the network before its next sample. Re-reading
            // an unchanged value (after a sample-rate change, which keeps the network when
            // the rate is unusable) must not cut a ringing tail.
            const bool nowOn = x > 0.5f;
            const bool wasOn = on.exchange (nowOn, relaxed);
            if (! fromPush || wasOn != nowOn)
                clearPending.store (true, relaxed);
            break;
        }
        case dryWetParam:
            wet.store (x * x, relaxed);
            break;
        case sizeParam:
        {
            // Exponential taper: most of the knob's travel goes to the larger rooms.
            const float taper = std::exp (2.9957323f * (1.0f - x)); // 20^(1 - x)
            size.store (1.0f - (taper - 1.0f) / 19.0f, relaxed);
            break;
        }
        case delayParam:
            preDelay.store (x * x, relaxed);
            break;
        case lowParam:
            lowCut.store (x * x * 0.9f + 0.1f, relaxed);
            break;
        case highParam:
            highCut.store (x * x, relaxed);
            break;
        default:
            break;
    }
}

void ReverbEngine::setSampleRate (float rate) noexcept
{
    core->setSampleRate (rate);
}

void ReverbEngine::recoverNonFinite() noexcept
{
    core->recoverNonFinite();
}

void ReverbEngine::process (float& left, float& right) noexcept
{
    float w = wet.load (relaxed);
    w = w < 1.0f ? w : 1.0f;
    if (! (w > 0.0f))
        return;

    core->roomSize = size.load (relaxed);
    core->preDelay = preDelay.load (relaxed);
    core->lowCut = lowCut.load (relaxed);
    core->highCut = highCut.load (relaxed);

    if (clearPending.load (relaxed) && clearPending.exchange (false, relaxed))
        core->clear();
    if (clearAllPending.load (relaxed) && clearAllPending.exchange (false, relaxed))
        core->clearAll();

    // Read both inputs first: in a mono layout left and right are the same sample.
    const float dryL = left;
    const float dryR = right;
    float wetL = dryL;
    float wetR = dryR;
    core->process (wetL, wetR);
    left = (1.0f - w) * dryL + w * wetL;
    right = (1.0f - w) * dryR + wetR * w;
}

#pragma once

#include <cmath>
#include <cstdint>
#include "ModSource.h"

/** One cable of the modulation matrix: a source drives a target with a signed depth, optionally
    scaled by a second source. A plain record, copied by value. */
struct ModConnection
{
    int32_t source = 0;
    int32_t target = 0;
    /** The source whose value scales the depth; "+1" (the default) means no scaling. */
    int32_t amountSource = ModSource::plusOne;
    /** Signed depth -1..+1, always derived from `intensity` (see `amountForIntensity`). */
    float amount = 0.0f;
    /** The user's setting 0..1; 0.5 is no modulation. */
    float intensity = 0.5f;

    /** The depth for a knob setting: quadratic around the centre, so small settings give fine
        control, and signed, so the lower half of the knob inverts the modulation. */
    static float amountForIntensity (float intensity) noexcept
    {
        const float f = (intensity - 0.5f) * 2.0f;
        return f * std::abs (f);
    }

    /** Sets the intensity and its depth together; nothing stores one without the other. */
    void setIntensity (float newIntensity) noexcept
    {
        intensity = newIntensity;
        amount = amountForIntensity (newIntensity);
    }

    bool operator== (const ModConnection& other) const noexcept
    {
        return source == other.source && target == other.target && amountSource == other.amountSource
            && amount == other.amount && intensity == other.intensity;
    }
    bool operator!= (const ModConnection& other) const noexcept { return ! (*this == other); }
};

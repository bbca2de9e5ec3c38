#pragma once

#include "Smoother.h"

/** The per-voice colour of the shared white noise: a one-pole low-pass whose time constant
    runs from 25 samples at 44100 Hz (colour 0, dark) to none (colour 1, white). The time is
    scaled with the sample rate like every smoother's, so the colour's cutoff in Hz stays put
    when the host rate changes.

    The colour is converted only when it changes; the first sample after construction always
    converts. Audio thread only. */
struct NoiseColour
{
    Smoother smoother { 10.0f };
    float lastColour = -10.0f;

    void setSampleRate (float rate) noexcept { smoother.setSampleRate (rate); }

    /** Base of the colour filter in samples at 44100 Hz for a colour value (clamped to 0..1;
        NaN counts as 0). */
    static float baseForColour (float colour) noexcept
    {
        const float c = colour > 0.0f ? (colour < 1.0f ? colour : 1.0f) : 0.0f;
        const float open = 1.0f - c;
        return 25.0f * open * open;
    }

    /** One coloured sample of the white value at the (modulated) colour. */
    float process (float colour, float white) noexcept
    {
        if (colour != lastColour)
        {
            lastColour = colour;
            smoother.setBase (baseForColour (colour));
        }
        return smoother.step (white);
    }
};

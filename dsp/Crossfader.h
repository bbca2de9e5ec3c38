#pragma once

/** Click-free on/off crossfade between a dry and a wet signal, used by effects that switch
    in and out while audio runs. The owner runs its effect only while `active` is set. */
struct Crossfader
{
    float rate = 0.001f;
    bool active = false;
    bool on = false;
    float direction = -1.0f;
    float position = 0.0f;

    /** Starts a fade toward wet (true) or dry (false). The owner calls it on the audio thread
        when its on/off parameter changes. */
    void setOn (bool shouldBeOn) noexcept
    {
        on = shouldBeOn;
        direction = shouldBeOn ? 1.0f : -1.0f;
        if (shouldBeOn)
            active = true;
    }

    void process (float dryLeft, float dryRight, float wetLeft, float wetRight,
                  float& outLeft, float& outRight) noexcept
    {
        if (! on && position <= 0.0f)
        {
            outLeft = dryLeft;
            outRight = dryRight;
            position = 0.0f;
            active = false;
        }
        else if (on && position >= 1.0f)
        {
            outLeft = wetLeft;
            outRight = wetRight;
            position = 1.0f;
        }
        else
        {
            outLeft = position * wetLeft + (1.0f - position) * dryLeft;
            outRight = position * wetRight + (1.0f - position) * dryRight;
            position += direction * rate;
            // Float steps of 0.001 add up to just under 1 after 1000 samples; settle a position
            // within half a step of an end on that end so the ramp lasts exactly 1 / rate samples.
            if (position > 1.0f - 0.5f * rate)
                position = 1.0f;
            else if (position < 0.5f * rate)
                position = 0.0f;
        }
    }
};

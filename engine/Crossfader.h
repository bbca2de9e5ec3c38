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
        }
    }
};

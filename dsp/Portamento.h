#pragma once

/** Pitch glide of a voice, also used as the output slew of an LFO.

    The glide runs at a speed in units per sample that is fixed when a target is set; `moveToward`
    then steps `current` toward the target without ever passing it. Speeds are defined at
    44100 Hz and divided by `rateFactor`, so a glide lasts the same time at every sample rate. */
struct Portamento
{
    float rateFactor = 1.0f;       // sample rate / 44100
    float current = 42.0f;         // current pitch in semitones
    float intensity = 0.0f;        // "portamentoIntensity" of the last target
    float speed = 0.0f;            // semitones per sample
    float distanceFactor = 1.0f;   // 1, or the distance-dependent factor in time mode
    float sampleRate = 44100.0f;

    Portamento() noexcept;

    /** Takes a new sample rate and keeps the glide's duration: the speed is recomputed from the
        stored intensity and distance factor. */
    void setSampleRate (float rate) noexcept;

    /** Starts a glide toward target. In time mode a longer distance glides faster, so the
        glide's duration grows far less than the distance. */
    void setTarget (float target, float intensity, bool timeMode) noexcept;

    /** One step of `speed` toward target; lands exactly on target when the step would reach or
        pass it. Returns the new `current`. */
    float moveToward (float target) noexcept
    {
        if (current < target)
            current = (target - current <= speed) ? target : current + speed;
        else if (current > target)
            current = (current - target <= speed) ? target : current - speed;
        else
            current = target;   // also settles a NaN current onto a valid target
        return current;
    }

private:
    void recomputeSpeed() noexcept;
};

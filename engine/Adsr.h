#pragma once

/** Stage of an `Adsr`. The voice starts attack and release by writing the stage. */
enum AdsrStage : int
{
    adsrAttack = 0,
    adsrDecay = 1,
    adsrSustain = 2,
    adsrRelease = 3,
    adsrIdle = 4
};

/** Curved four-stage envelope, one sample per `tick`.

    Every stage approaches its goal with a curve whose shape blends between "slowing down near
    the goal" (shape 0) and "speeding up near the goal" (shape 1). The rates are per-sample
    steps already scaled to the sample rate; `baseRate` adds a minimum speed so that every stage
    ends even at rate 0. */
struct Adsr
{
    int stage = adsrIdle;
    float value = 0.0f;
    float baseRate = 1.0f / (6.0f * 44100.0f);   // 1 / (6 x sample rate)

    void setSampleRate (float rate) noexcept { baseRate = 1.0f / (6.0f * rate); }

    /** Advances one sample and returns the envelope's output 0..1 (0 while idle). */
    float tick (float attackRate, float decayRate, float sustain, float releaseRate,
                float shapeAttack, float shapeDecay, float shapeRelease) noexcept;
};

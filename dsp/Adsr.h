#pragma once

#include "RelaxedAtomic.h"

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
                float shapeAttack, float shapeDecay, float shapeRelease) noexcept
    {
        return step (attackRate, decayRate, sustain, releaseRate, shapeAttack, shapeDecay, shapeRelease);
    }

    /** `tick` from the shared settings: only the settings of the current stage are read, so a
        held note reads one value instead of seven. */
    float tick (const RelaxedAtomic<float>& attackRate, const RelaxedAtomic<float>& decayRate,
                const RelaxedAtomic<float>& sustain, const RelaxedAtomic<float>& releaseRate,
                const RelaxedAtomic<float>& shapeAttack, const RelaxedAtomic<float>& shapeDecay,
                const RelaxedAtomic<float>& shapeRelease) noexcept
    {
        return step (attackRate, decayRate, sustain, releaseRate, shapeAttack, shapeDecay, shapeRelease);
    }

private:
    template <typename Setting>
    inline __attribute__ ((always_inline)) float step (const Setting& attackSetting, const Setting& decaySetting,
                                                       const Setting& sustainSetting, const Setting& releaseSetting,
                                                       const Setting& shapeAttackSetting,
                                                       const Setting& shapeDecaySetting,
                                                       const Setting& shapeReleaseSetting) noexcept;
};

template <typename Setting>
inline float Adsr::step (const Setting& attackSetting, const Setting& decaySetting, const Setting& sustainSetting,
                         const Setting& releaseSetting, const Setting& shapeAttackSetting,
                         const Setting& shapeDecaySetting, const Setting& shapeReleaseSetting) noexcept
{
    const float m = baseRate;
    float v = value;

    switch (stage)
    {
        case adsrAttack:
        {
            const float attackRate = attackSetting, shapeAttack = shapeAttackSetting;
            // Aim a little above 1 so the slowing curve still arrives in finite time.
            const float o = ((1.0f - v) * 2.0f + 0.12f) * m + (1.01f - v) * attackRate;
            if (shapeAttack > 0.0f)
                v = ((v * 2.0f + 0.12f) * m + (v + 0.01f) * attackRate) * shapeAttack
                    + (1.0f - shapeAttack) * o + v;
            else
                v = v + o;

            if (v >= 1.0f)
            {
                v = 1.0f;
                stage = adsrDecay;
            }
            break;
        }

        case adsrDecay:
        {
            const float decayRate = decaySetting, sustain = sustainSetting, shapeDecay = shapeDecaySetting;
            const float d = v - sustain;
            const float o = (d + 0.12f) * m + (d + 0.05f) * decayRate;
            if (shapeDecay > 0.0f)
                v -= ((1.0f - d + 0.12f) * m + (1.0f - d + 0.05f) * decayRate) * shapeDecay
                     + (1.0f - shapeDecay) * o;
            else
                v -= o;

            if (v <= sustain + 0.001f)
            {
                v = sustain;
                stage = adsrSustain;
            }
            break;
        }

        case adsrSustain:
            v = sustainSetting;
            break;

        case adsrRelease:
        {
            const float releaseRate = releaseSetting, shapeRelease = shapeReleaseSetting;
            const float o = (v * 2.0f + 0.12f) * m + (v + 0.001f) * releaseRate;
            if (shapeRelease > 0.0f)
                v -= (((1.0f - v) * 2.0f + 0.12f) * m + (1.001f - v) * releaseRate) * shapeRelease
                     + (1.0f - shapeRelease) * o;
            else
                v -= o;

            if (v <= 0.0001f)
            {
                v = 0.0f;
                stage = adsrIdle;
            }
            break;
        }

        default:
            return 0.0f;
    }

    value = v;
    return v;
}


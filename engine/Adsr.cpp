/*
 * Advances the envelope by one sample from the stored stage and value. Attack rises to 1, decay
 * falls to sustain, sustain holds, and release falls to 0. Each step adds the baseRate floor to
 * the stage's rate, both scaled by distance terms, with the shape parameter blending two curve
 * forms. At each goal the value snaps exactly and the stage moves on, and the result is written
 * back to value.
 */
#include "Adsr.h"

float Adsr::tick (float attackRate, float decayRate, float sustain, float releaseRate,
                  float shapeAttack, float shapeDecay, float shapeRelease) noexcept
{
    const float m = baseRate;
    float v = value;

    switch (stage)
    {
        case adsrAttack:
        {
            // Aim a little above 1 so the slowing curve still arrives in finite time.
            const float o = ((1.0f - v) * 2.0f + 0.12f) * m + (1.01f - v) * attackRate;
            // A shape above 0 weights a step that grows as v nears 1; with shape 0, v = 0 and
            // attackRate 0.1, o is about 0.101, so v becomes about 0.101.
            if (shapeAttack > 0.0f)
                v = ((v * 2.0f + 0.12f) * m + (v + 0.01f) * attackRate) * shapeAttack
                    + (1.0f - shapeAttack) * o + v;
            else
                v = v + o;

            // The value is clamped to exactly 1, and decay starts from the next sample.
            if (v >= 1.0f)
            {
                v = 1.0f;
                stage = adsrDecay;
            }
            break;
        }

        case adsrDecay:
        {
            const float d = v - sustain;
            // The 0.05 term keeps the step above zero as v nears sustain, so decay reaches it.
            const float o = (d + 0.12f) * m + (d + 0.05f) * decayRate;
            if (shapeDecay > 0.0f)
                v -= ((1.0f - d + 0.12f) * m + (1.0f - d + 0.05f) * decayRate) * shapeDecay
                     + (1.0f - shapeDecay) * o;
            else
                v -= o;

            // The 0.001 margin ends the decay just before the curve would crawl toward sustain.
            if (v <= sustain + 0.001f)
            {
                v = sustain;
                stage = adsrSustain;
            }
            break;
        }

        case adsrSustain:
            // Sustain follows the live sustain argument on every sample.
            v = sustain;
            break;

        case adsrRelease:
        {
            const float o = (v * 2.0f + 0.12f) * m + (v + 0.001f) * releaseRate;
            if (shapeRelease > 0.0f)
                v -= (((1.0f - v) * 2.0f + 0.12f) * m + (1.001f - v) * releaseRate) * shapeRelease
                     + (1.0f - shapeRelease) * o;
            else
                v -= o;

            // Below 0.0001 the value snaps to 0 and the envelope goes idle.
            if (v <= 0.0001f)
            {
                v = 0.0f;
                stage = adsrIdle;
            }
            break;
        }

        default:
            // An idle stage, or any unknown stage, outputs 0 and leaves value unchanged.
            return 0.0f;
    }

    value = v;
    return v;
}

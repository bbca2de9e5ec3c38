#include "Voice.h"

#include <xmmintrin.h>
#include "FastMath.h"
#include "ModMatrix.h"
#include "ModTarget.h"
#include "ParamListener.h"
#include "VoiceStages.h"

// The back of a voice: the amplifier with pan, velocity, takeover fade-out and crossfade, and the
// output. Four voices to a vector where none of them restarts, fades or crossfades; each voice on
// its own otherwise.

namespace
{
constexpr float pi = 3.14159265f;

using voicestages::clampTo;
using voicestages::nonNegative;
using voicestages::panLeft;
using voicestages::panRight;

/** The usual sample for four voices: none of them restarts, fades out or crossfades, and no list
    was adopted since their fronts. */
inline bool steady (Voice* const* v) noexcept
{
    bool steady = true;
    for (int j = 0; j < 4; ++j)
        steady = steady && v[j]->matrix->adoptions == v[j]->frame.adoptions && ! (v[j]->fadeOut > 0.0f)
                 && ! (v[j]->crossfade > 0.0f) && v[j]->restartCounter >= Voice::restartLength;
    return steady;
}

/** `Voice::renderBack` of four steady voices, four lanes at once, their outputs added to left and
    right in list order. */
inline void renderSteadyBacks (Voice* const* v, float& left, float& right) noexcept
{
    using Frame = Voice::Frame;
#define VESK_LANES(expression) _mm_setr_ps (v[0]->expression, v[1]->expression, v[2]->expression, v[3]->expression)
    const __m128 masterVolume = VESK_LANES (frame.masterVolume);
    const __m128 masterPan = VESK_LANES (frame.masterPan);
    const __m128 amp = VESK_LANES (frame.amp);
    const __m128 velocityGain = VESK_LANES (velocityGain);
    const __m128 inLeft = _mm_add_ps (VESK_LANES (frame.routed[Frame::bypassLeft]), VESK_LANES (frame.filteredLeft));
    const __m128 inRight = _mm_add_ps (VESK_LANES (frame.routed[Frame::bypassRight]), VESK_LANES (frame.filteredRight));
#undef VESK_LANES

    // 21. Amplifier: as `renderBack` without fade-out and crossfade. The pan clamp may give
    //     +0 where the scalar one gives -0; the pan law makes both the same factors.
    const __m128 a = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (_mm_max_ps (masterVolume, _mm_setzero_ps()), amp),
                                             _mm_set1_ps (4.0f)),
                                 velocityGain);
    const __m128 q = _mm_min_ps (_mm_max_ps (masterPan, _mm_setzero_ps()), _mm_set1_ps (1.0f));
    const __m128 ampLeft = _mm_mul_ps (panLeft (q), a);
    const __m128 ampRight = _mm_mul_ps (panRight (q), a);

    // 22. Output, added in list order.
    const __m128 driveInverse = _mm_set1_ps (v[0]->params->filterDriveInverse);
    alignas (16) float gains[2][4], out[2][4];
    _mm_store_ps (gains[0], ampLeft);
    _mm_store_ps (gains[1], ampRight);
    _mm_store_ps (out[0], _mm_mul_ps (_mm_mul_ps (inLeft, ampLeft), driveInverse));
    _mm_store_ps (out[1], _mm_mul_ps (_mm_mul_ps (inRight, ampRight), driveInverse));
    for (int j = 0; j < 4; ++j)
    {
        v[j]->ampLeft = gains[0][j];
        v[j]->ampRight = gains[1][j];
        left += out[0][j];
        right += out[1][j];
    }
}
} // namespace

void Voice::renderBacks (Voice* const* voices, int count, float& left, float& right) noexcept
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        Voice* const* v = voices + i;
        if (steady (v))
            renderSteadyBacks (v, left, right);
        else
            for (int j = 0; j < 4; ++j)
                v[j]->renderBack (left, right);
    }
    for (; i < count; ++i)
        voices[i]->renderBack (left, right);
}

void Voice::renderBack (float& left, float& right) noexcept
{
    setAmplifierGains();

    // 22. Output, except while restarting.
    const float driveInverse = params->filterDriveInverse;
    const float outLeft = (frame.routed[Frame::bypassLeft] + frame.filteredLeft) * ampLeft * driveInverse;
    const float outRight = (frame.routed[Frame::bypassRight] + frame.filteredRight) * ampRight * driveInverse;
    if (restartCounter < restartLength)
    {
        ++restartCounter;
        return;
    }
    left += outLeft;
    right += outRight;
}

inline void Voice::setAmplifierGains() noexcept
{
    // 21. Amplifier, takeover fade-out and crossfade.
    // A later voice's matrix step may have adopted a new list (and reset the rows) since this
    // voice's front: then the row is read again, as it is now.
    float masterVolume = frame.masterVolume, masterPan = frame.masterPan;
    if (matrix->adoptions != frame.adoptions)
    {
        masterVolume = target (ModTarget::masterVolume);
        masterPan = target (ModTarget::masterPan);
    }
    float a = nonNegative (masterVolume) * frame.amp * 4.0f * velocityGain;
    if (fadeOut > 0.0f)
    {
        fadeOut -= fadeOutStep;
        a *= nonNegative (fadeOut);
        if (fadeOut <= 0.0f)
            retrigger (wasGated);
    }
    const float q = clampTo (masterPan, 0.0f, 1.0f);
    ampLeft = panLeft (q) * a;
    ampRight = panRight (q) * a;
    if (crossfade > 0.0f)
    {
        // A cosine fall from 1 to 0 over the crossfade.
        const float x = (fastersinfull ((float) ((1.0f - crossfade) * pi) + pi * 0.5f) + 1.0f) * 0.5f;
        crossfade -= crossfadeStep;
        ampLeft = x * savedAmpLeft + (1.0f - x) * ampLeft;
        ampRight = x * savedAmpRight + (1.0f - x) * ampRight;
    }
}

/*
 * Designs both coefficient sets for the given transition, stores them in single precision, builds
 * the per-lane coefficient vectors the process steps use, and starts from silence.
 */
#include "HalfBandResampler.h"

#include "HalfBandDesigner.h"


HalfBandResampler::HalfBandResampler (float transition) noexcept
{
    double a[countA];
    double b[countB];
    HalfBandDesigner::computeCoefficients (a, countA, transition);
    HalfBandDesigner::computeCoefficients (b, countB, transition);

    for (int i = 0; i < countA; ++i)
        coefsA[i] = (float) a[i];
    for (int i = 0; i < countB; ++i)
        coefsB[i] = (float) b[i];

    laneCoefA1 = _mm_setr_ps (coefsA[0], coefsA[0], coefsA[1], coefsA[1]);
    laneCoefA2 = _mm_setr_ps (coefsA[2], coefsA[2], coefsA[3], coefsA[3]);
    laneCoefB = _mm_setr_ps (coefsB[0], coefsB[0], coefsB[1], coefsB[1]);

    // Every state starts at zero, so the first outputs are the filters' response starting from
    // silence.
    clear();
}

void HalfBandResampler::clear() noexcept
{
    const __m128 zero = _mm_setzero_ps();
    upFirst = { zero, zero, zero };
    upSecond = { zero, zero };
    downFirst = { zero, zero, zero };
    downSecond = { zero, zero };
}

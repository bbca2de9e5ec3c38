/*
 * Builds both oscillator correction tables at construction: makeStepTable integrates a
 * Blackman-windowed sinc into a step scaled to end at 1, and makeRampTable integrates a fresh step
 * again, scales it and subtracts the ideal ramp past the centre.
 */
#include "BlepTables.h"

#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
}

// Members initialise in declaration order, so tableLength is set before the vectors are sized; the
// defaults 128 and 8 give 2 x 8 x 128 + 1 = 2049 points, with the centre at index 1024.
BlepTables::BlepTables (int oversamplingToUse, int zeroCrossingsToUse)
    : oversampling (oversamplingToUse),
      zeroCrossings (zeroCrossingsToUse),
      tableLength (2 * zeroCrossingsToUse * oversamplingToUse + 1),
      stepTable ((size_t) tableLength),
      rampTable ((size_t) tableLength)
{
    makeStepTable (stepTable);
    makeRampTable (rampTable);
}

std::vector<double> BlepTables::blackmanWindow (int length)
{
    // Single-precision coefficients and cosines: the tables are part of the oscillator's sound,
    // so they are built the same way on every platform and compiler.
    std::vector<double> w ((size_t) length);
    const double last = (double) (length - 1);
    for (int i = 0; i < length; ++i)
    {
        const float angle1 = (float) (2.0 * pi * (double) i / last);
        const float angle2 = (float) (4.0 * pi * (double) i / last);
        w[(size_t) i] = (double) 0.42f - 0.5 * (double) std::cos (angle1) + (double) 0.08f * (double) std::cos (angle2);
    }
    return w;
}

void BlepTables::makeStepTable (std::vector<float>& table) const
{
    const int n = tableLength;
    const auto window = blackmanWindow (n);
    const double last = (double) (n - 1);

    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        // x runs from -zeroCrossings to +zeroCrossings; with the defaults, i = 0, 1024 and 2048
        // give -8, 0 and 8.
        const double x = -(double) zeroCrossings + 2.0 * (double) zeroCrossings * (double) i / last;
        double sinc = 1.0;
        // At the centre x is exactly 0, where the sinc takes its limit 1 instead of 0/0.
        if (x != 0.0)
        {
            const double arg = pi * x;
            sinc = (double) std::sin ((float) arg) / arg;
        }
        sum += sinc * window[(size_t) i];
        table[(size_t) i] = (float) sum;
    }

    const float end = table[(size_t) (n - 1)];
    for (auto& v : table)
        v = v / end;
}

void BlepTables::makeRampTable (std::vector<float>& table) const
{
    const int n = tableLength;
    std::vector<float> step ((size_t) n);
    // Builds its own step rather than reading stepTable, so the order of the constructor's two
    // calls does not matter.
    makeStepTable (step);

    std::vector<double> ramp ((size_t) n);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        sum += (double) step[(size_t) i];
        ramp[(size_t) i] = sum;
    }

    // Twice the integral in samples: oversampling / 2 table points per unit.
    const double scale = (double) oversampling * (double) zeroCrossings * 2.0 * 0.03125;
    for (auto& v : ramp)
        v /= scale;

    // Remove the ideal ramp from the centre on, so that the residual ends at 0.
    const int centre = (n - 1) / 2;
    // For the always odd n, (n - 1) / 2 equals n - 1 - centre, so at the last index the
    // subtraction leaves exactly 0.
    const double slope = ramp[(size_t) (n - 1)] / ((double) (n - 1) * 0.5);
    for (int i = centre; i < n; ++i)
        ramp[(size_t) i] -= slope * (double) (i - centre);

    for (int i = 0; i < n; ++i)
        table[(size_t) i] = (float) ramp[(size_t) i];
}

#include "HalfBandDesigner.h"

#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Every term of the theta series below this magnitude changes nothing in double precision.
constexpr double seriesTolerance = 1.0e-100;

// The series converge after a handful of terms (q is below 0.2 for any usable transition);
// the cap only guards against a runaway loop.
constexpr int maxSeriesTerms = 1000;

double integerPower (double base, int exponent) noexcept
{
    double result = 1.0;
    while (exponent > 0)
    {
        if ((exponent & 1) != 0)
            result *= base;
        base *= base;
        exponent >>= 1;
    }
    return result;
}

double numeratorSeries (double q, int c, int order) noexcept
{
    double sum = 0.0;
    for (int j = 0; j < maxSeriesTerms; ++j)
    {
        const double sign = (j & 1) != 0 ? -1.0 : 1.0;
        const double term = sign * integerPower (q, j * (j + 1)) * std::sin ((2 * j + 1) * c * pi / order);
        sum += term;
        if (! (std::fabs (term) > seriesTolerance))
            break;
    }
    return sum;
}

double denominatorSeries (double q, int c, int order) noexcept
{
    double sum = 0.5;
    for (int j = 1; j < maxSeriesTerms; ++j)
    {
        const double sign = (j & 1) != 0 ? -1.0 : 1.0;
        const double term = sign * integerPower (q, j * j) * std::cos (2 * j * c * pi / order);
        sum += term;
        if (! (std::fabs (term) > seriesTolerance))
            break;
    }
    return sum;
}
} // namespace

void HalfBandDesigner::computeCoefficients (double coefs[], int count, double transition) noexcept
{
    if (coefs == nullptr || count <= 0)
        return;

    // Outside (0, 0.5) the elliptic modulus degenerates (0/0 at the ends); NaN lands low.
    if (! (transition >= minTransition))
        transition = minTransition;
    if (transition > maxTransition)
        transition = maxTransition;

    const int order = 2 * count + 1;

    const double kRoot = std::tan ((1.0 - 2.0 * transition) * pi / 4.0);
    const double k = kRoot * kRoot;
    const double r = std::pow (1.0 - k * k, 0.25);
    const double e = 0.5 * (1.0 - r) / (1.0 + r);
    const double e4 = integerPower (e, 4);
    const double q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));
    const double qQuarter = std::pow (q, 0.25);

    for (int i = 0; i < count; ++i)
    {
        const int c = i + 1;
        const double num = numeratorSeries (q, c, order);
        const double den = denominatorSeries (q, c, order);
        const double ratio = num * qQuarter / den;
        const double w = ratio * ratio;
        const double m = std::sqrt ((1.0 - w * k) * (1.0 - w / k)) / (1.0 + w);
        coefs[i] = (1.0 - m) / (1.0 + m);
    }
}

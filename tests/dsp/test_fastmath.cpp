#include <gtest/gtest.h>

#include "FastMath.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Largest deviation of f from reference over n + 1 evenly spaced points of [lo, hi].
template <typename Approx, typename Reference>
double maxError (Approx f, Reference reference, double lo, double hi, int n)
{
    double worst = 0.0;
    for (int k = 0; k <= n; ++k)
    {
        const float x = (float) (lo + (hi - lo) * k / n);
        worst = std::max (worst, std::abs ((double) f (x) - reference ((double) x)));
    }
    return worst;
}

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

void toLanes (__m128 v, float (&lanes)[4]) { _mm_storeu_ps (lanes, v); }

bool isPrime (int m)
{
    if (m < 2)
        return false;
    for (int d = 2; d * d <= m; ++d)
        if (m % d == 0)
            return false;
    return true;
}
} // namespace

TEST (FastMath, SinesAndCosineStayWithinTheirBounds)
{
    constexpr int n = 200000;
    EXPECT_LT (maxError (fastsin, [] (double x) { return std::sin (x); }, -pi, pi, n), 4e-5);
    EXPECT_LT (maxError (fastersin, [] (double x) { return std::sin (x); }, -pi, pi, n), 9e-4);
    EXPECT_LT (maxError ([] (float x) { return fastercos (x); }, [] (double x) { return std::cos (x); }, -pi, pi, n), 7e-3);
    EXPECT_LT (maxError (fastcos, [] (double x) { return std::cos (x); }, -pi, pi, n), 4e-5);
}

// The full-range forms fold any argument into -pi..pi; the fold adds only a float's rounding
// of the argument, which grows with its size.
TEST (FastMath, FullRangeFormsFoldAnyArgument)
{
    constexpr int n = 400000;
    EXPECT_LT (maxError (fastsinfull, [] (double x) { return std::sin (x); }, -40.0, 40.0, n), 4e-5 + 1e-5);
    EXPECT_LT (maxError (fastersinfull, [] (double x) { return std::sin (x); }, -40.0, 40.0, n), 9e-4 + 1e-5);
    EXPECT_LT (maxError (fastercosfull, [] (double x) { return std::cos (x); }, -40.0, 40.0, n), 9e-4 + 1e-5);

    // Tangent: close to tan x away from the poles, large and finite right next to them.
    for (int k = -4000; k <= 4000; ++k)
    {
        const float x = (float) k * 0.01f;
        const double t = std::tan ((double) x);
        if (std::abs (std::cos ((double) x)) > 0.1)
            ASSERT_NEAR (fasttanfull (x), t, 1e-3 * std::max (1.0, std::abs (t))) << x;
    }
    for (float pole : { 1.5707964f, -1.5707964f, 4.712389f, -4.712389f })
    {
        // Within the cosine's own error (4e-5) of the pole the sign is a toss-up, and the float
        // nearest the pole itself may meet a cosine of exactly 0.
        for (float x : { pole - 0.001f, pole + 0.001f, pole - 0.0001f, pole + 0.0001f })
        {
            const float t = fasttanfull (x);
            EXPECT_TRUE (std::isfinite (t)) << x;
            EXPECT_GT (std::abs (t), 500.0f) << x;
            EXPECT_NEAR (t, std::tan ((double) x), 0.5 * std::abs (std::tan ((double) x))) << x;
            EXPECT_EQ (t > 0.0f, std::tan ((double) x) > 0.0) << x;
        }
    }
}

TEST (FastMath, PowersAndLogarithmStayWithinTheirBounds)
{
    double worstPow = 0.0, worstFaster = 0.0;
    for (int k = -500000; k <= 500000; ++k)
    {
        const float p = (float) k * 0.00025f; // -125 .. 125
        const double exact = std::exp2 ((double) p);
        worstPow = std::max (worstPow, std::abs (fastpow2 (p) / exact - 1.0));
        worstFaster = std::max (worstFaster, std::abs (fasterpow2 (p) / exact - 1.0));
    }
    EXPECT_LT (worstPow, 6e-5);
    EXPECT_LT (worstFaster, 0.04);

    double worstLog = 0.0;
    for (int k = -300000; k <= 300000; ++k)
    {
        const float x = (float) std::exp2 (k * 1e-4); // 2^-30 .. 2^30
        worstLog = std::max (worstLog, std::abs (fastlog2 (x) - std::log2 ((double) x)));
    }
    EXPECT_LT (worstLog, 1.5e-4);

    // The members built on them inherit the bounds (with their own constants' rounding).
    EXPECT_LT (maxError (fastexp, [] (double p) { return std::exp (p); }, -5.0, 5.0, 100000) / std::exp (5.0), 1e-4);
    EXPECT_LT (maxError (fastlog, [] (double x) { return std::log (x); }, 0.01, 100.0, 100000), 1.5e-4);
    EXPECT_NEAR (fastpow (3.0f, 2.5f), std::pow (3.0, 2.5), std::pow (3.0, 2.5) * 3e-4);
    EXPECT_NEAR (fastsinh (1.5f), std::sinh (1.5), 1e-3);
}

TEST (FastMath, KnownValues)
{
    // The reference values carry more digits than single precision resolves here: the bit
    // pattern of fastpow2 moves in steps of 2^-16 of the exponent (about 1e-5 relative), and
    // fastlog2 sums terms near 128 whose float step is 1.5e-5.
    EXPECT_NEAR (fastpow2 (0.0f), 0.99999887f, 2e-6);
    EXPECT_NEAR (fastpow2 (10.0f), 1023.9988f, 1024.0f * 2e-6);
    EXPECT_TRUE (sameBits (fastpow2 (-200.0f), fastpow2 (-126.0f)));
    EXPECT_TRUE (sameBits (fasterpow2 (-1000.0f), fasterpow2 (-126.0f)));
    EXPECT_NEAR (fasterpow2 (0.0f), 0.971348f, 5e-7);
    EXPECT_NEAR (fastlog2 (1.0f), -4.5e-6f, 3e-6);
    EXPECT_NEAR (fastlog2 (8.0f), 2.9999955f, 3e-6);
    EXPECT_LT (fastlog2 (1.0f), 0.0f);
    EXPECT_NEAR (fastsinfull (1000.0f), 0.82687f, 5e-6);
    EXPECT_NEAR (fastersinfull (1000.0f), 0.82732f, 5e-6);
    EXPECT_NEAR (fastercosfull (0.0f), 0.99942f, 5e-6);
    EXPECT_EQ (fastsin (0.0f), 0.0f);
    EXPECT_EQ (fastersin (0.0f), 0.0f);
}

TEST (FastMath, NextPrime)
{
    const int cases[][2] = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 5 }, { 24, 29 }, { 25, 29 }, { 97, 97 },
                             { 1000, 1009 }, { 7919, 7919 }, { 7920, 7927 }, { -1, -1 }, { -12, -12 } };
    for (const auto& c : cases)
        EXPECT_EQ (nextPrime (c[0]), c[1]) << c[0];

    // Up to the reverb's lengths and beyond, the result is the smallest prime not below n.
    int expected = 2;
    for (int n = 20000; n >= 2; --n)
    {
        if (isPrime (n))
            expected = n;
        if (n < 20000 && expected >= n && nextPrime (n) != expected)
        {
            ADD_FAILURE() << "nextPrime (" << n << ") = " << nextPrime (n) << ", expected " << expected;
            break;
        }
    }
}

// The four-lane forms compute in each lane exactly what the scalar forms compute.
TEST (FastMath, FourLaneFormsMatchScalarFormsLaneByLane)
{
    auto check = [] (auto vectorForm, auto scalarForm, double lo, double hi, int n, const char* name)
    {
        for (int k = 0; k <= n; k += 4)
        {
            float in[4], out[4];
            for (int lane = 0; lane < 4; ++lane)
                in[lane] = (float) (lo + (hi - lo) * (k + lane * 0.37) / n);
            toLanes (vectorForm (_mm_loadu_ps (in)), out);
            for (int lane = 0; lane < 4; ++lane)
            {
                const float expected = scalarForm (in[lane]);
                if (! sameBits (out[lane], expected))
                {
                    ADD_FAILURE() << name << " lane " << lane << " at " << in[lane] << ": " << out[lane] << " vs scalar " << expected;
                    return;
                }
            }
        }
    };

    constexpr int n = 400000;
    check ([] (__m128 x) { return vfastersin (x); }, [] (float x) { return fastersin (x); }, -pi, pi, n, "vfastersin");
    check ([] (__m128 x) { return fastercos (x); }, [] (float x) { return fastercos (x); }, -pi, pi, n, "fastercos");
    check ([] (__m128 x) { return vfastertan (x); }, [] (float x) { return fastersin (x) / fastercos (x); }, -1.5, 1.5, n, "vfastertan");
    check ([] (__m128 x) { return vfastpow2 (x); }, [] (float p) { return fastpow2 (p); }, -200.0, 127.0, n, "vfastpow2");

    // Zero and negative zero take the positive branch in both forms.
    float lanes[4];
    toLanes (vfastersin (_mm_setr_ps (0.0f, -0.0f, 1e-30f, -1e-30f)), lanes);
    EXPECT_TRUE (sameBits (lanes[0], fastersin (0.0f)));
    EXPECT_TRUE (sameBits (lanes[1], fastersin (-0.0f)));
    EXPECT_TRUE (sameBits (lanes[2], fastersin (1e-30f)));
    EXPECT_TRUE (sameBits (lanes[3], fastersin (-1e-30f)));
}

TEST (FastMath, MinOfPicksWhatStdFminPicks)
{
    // The per-sample code relies on the same result as std::fmin, NaN handling included.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = { -inf, -2.5f, -1.0e-30f, 0.0f, 0.5f, 1.0f, 3.0e38f, inf, nan };
    for (float a : values)
        for (float b : values)
        {
            const float expected = std::fmin (a, b);
            const float got = fastmath::minOf (a, b);
            if (std::isnan (expected))
                EXPECT_TRUE (std::isnan (got)) << a << " " << b;
            else
                EXPECT_EQ (got, expected) << a << " " << b;
        }
}

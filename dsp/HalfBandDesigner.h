#pragma once

/** Designs the allpass coefficients of a polyphase IIR half-band filter.

    The filter is the sum of two allpass paths in z^2; each coefficient belongs to one
    first-order allpass section. The design is the elliptic one: for a given number of
    coefficients and transition band it gives the highest stopband rejection, and the two
    paths are power complementary, so the passband ripple is the square of the stopband's. */
class HalfBandDesigner
{
public:
    /** Writes `count` coefficients, ascending, for a transition band `transition` given as a
        fraction of the (higher) sample rate, strictly between 0 and 0.5. A transition outside
        that range is pulled just inside it, so the result is always a stable filter. */
    static void computeCoefficients (double coefs[], int count, double transition) noexcept;

    /** The smallest and largest transition the design accepts. */
    static constexpr double minTransition = 1.0e-4;
    static constexpr double maxTransition = 0.5 - 1.0e-4;
};

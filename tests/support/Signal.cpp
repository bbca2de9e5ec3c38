/*
 * Builds cosine-sum windows, a radix-2 FFT and single-frequency DFTs, scaling magnitudes by the
 * window's sum so a sine reads at its amplitude. peakFrequency rests on amplitudeSpectrum, which
 * rests on makeWindow and fft, while toneAt uses the window directly. The rest makes test signals
 * and simple level and frequency measures, and ScopedFlushDenormals sets and restores the SSE
 * control register for a scope.
 */
#include "Signal.h"

#include <algorithm>
#include <random>
#include <stdexcept>
#include <xmmintrin.h>

namespace measure
{
namespace
{
constexpr double twoPi = 6.283185307179586476925;

std::vector<double> cosineSum (std::initializer_list<double> coefficients, std::size_t size)
{
    std::vector<double> w (size, 0.0);
    for (std::size_t n = 0; n < size; ++n)
    {
        // Dividing by size rather than size - 1 makes the window periodic: for size 4 the Hann
        // points are 0, 0.5, 1, 0.5.
        const double x = twoPi * (double) n / (double) size;
        double v = 0.0;
        int k = 0;
        for (double a : coefficients)
            v += a * std::cos (k++ * x);
        w[n] = v;
    }
    return w;
}
} // namespace

std::vector<double> makeWindow (Window window, std::size_t size)
{
    switch (window)
    {
        case Window::rectangular:
            return std::vector<double> (size, 1.0);
        case Window::hann:
            return cosineSum ({ 0.5, -0.5 }, size);
        case Window::blackmanHarris4:
            return cosineSum ({ 0.35875, -0.48829, 0.14128, -0.01168 }, size);
        case Window::blackmanHarris7:
            return cosineSum ({ 0.27105140069342, -0.43329793923448, 0.21812299954311, -0.06592544638803,
                                0.01081174209837, -0.00077658482522, 0.00001388721735 },
                              size);
    }
    return {};
}

double mainLobeHalfWidth (Window window)
{
    // Each value is the window's number of cosine terms, which is the bin distance of its main
    // lobe's first zero.
    switch (window)
    {
        case Window::hann: return 2.0;
        case Window::blackmanHarris4: return 4.0;
        case Window::blackmanHarris7: return 7.0;
        case Window::rectangular: break;
    }
    return 1.0;
}

void fft (std::vector<std::complex<double>>& data)
{
    const std::size_t n = data.size();
    // n & (n - 1) clears the lowest set bit, so it is zero only for a power of two: 8 & 7 is 0, 12
    // & 11 is 8.
    if (n == 0 || (n & (n - 1)) != 0)
        throw std::invalid_argument ("fft length must be a power of two");

    // Bit-reversal reorder: j is i with its bits reversed, stepped by a carry that runs from the
    // top bit down; for n = 8, i = 1 gives j = 4 and i = 3 gives j = 6.
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (data[i], data[j]);
    }

    // Each pass merges transforms of half the length into ones of `length` points, with twiddles
    // e^(-j 2 pi k / length).
    for (std::size_t length = 2; length <= n; length <<= 1)
    {
        const double angle = -twoPi / (double) length;
        for (std::size_t start = 0; start < n; start += length)
        {
            for (std::size_t k = 0; k < length / 2; ++k)
            {
                const std::complex<double> w = std::polar (1.0, angle * (double) k);
                const std::complex<double> even = data[start + k];
                const std::complex<double> odd = data[start + k + length / 2] * w;
                data[start + k] = even + odd;
                data[start + k + length / 2] = even - odd;
            }
        }
    }
}

std::vector<double> amplitudeSpectrum (const std::vector<float>& x, Window window)
{
    const std::size_t n = x.size();
    const std::vector<double> w = makeWindow (window, n);
    std::vector<std::complex<double>> data (n);
    double windowSum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        data[i] = (double) x[i] * w[i];
        windowSum += w[i];
    }
    // Throws std::invalid_argument when x's length is not a power of two, an empty x included.
    fft (data);

    const std::size_t half = n / 2;
    std::vector<double> spectrum (half + 1, 0.0);
    for (std::size_t k = 0; k <= half; ++k)
    {
        const double magnitude = std::abs (data[k]);
        // Bins 0 and N/2 have no mirror image, so only the others are doubled: a sine of amplitude
        // 1 on a bin gives a windowed sum of windowSum / 2, which reads as 1.
        spectrum[k] = (k == 0 || k == half) ? magnitude / windowSum : 2.0 * magnitude / windowSum;
    }
    return spectrum;
}

std::complex<double> toneAt (const std::vector<float>& x, double frequency, double sampleRate, Window window)
{
    const std::size_t n = x.size();
    const std::vector<double> w = makeWindow (window, n);
    const double omega = frequency * twoPi / sampleRate;
    std::complex<double> sum (0.0, 0.0);
    double windowSum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double phase = (double) i * omega;
        sum += (double) x[i] * w[i] * std::complex<double> (std::cos (phase), -std::sin (phase));
        windowSum += w[i];
    }
    // Doubled as in amplitudeSpectrum, since the correlation catches only the positive-frequency
    // half of a real sine.
    return 2.0 * sum / windowSum;
}

double peakFrequency (const std::vector<float>& x, double sampleRate, double low, double high, Window window)
{
    const std::vector<double> spectrum = amplitudeSpectrum (x, window);
    // 8192 samples at 48000 Hz give bins about 5.86 Hz apart.
    const double binWidth = sampleRate / (double) x.size();

    // Bin 0 is left out and the top is capped at the next-to-last bin, so best - 1 and best + 1
    // below stay valid indices.
    std::size_t first = (std::size_t) std::ceil (low / binWidth);
    if (first == 0)
        first = 1;
    const std::size_t last = std::min (spectrum.size() - 2, (std::size_t) std::floor (high / binWidth));

    std::size_t best = first;
    for (std::size_t k = first; k <= last; ++k)
        if (spectrum[k] > spectrum[best])
            best = k;

    // The tiny offset keeps the log finite when a bin is exactly zero.
    const double a = std::log (1.0e-300 + spectrum[best - 1]);
    const double b = std::log (1.0e-300 + spectrum[best]);
    const double c = std::log (1.0e-300 + spectrum[best + 1]);
    const double denominator = a - 2.0 * b + c;
    // Vertex of the parabola through (-1, a), (0, b), (1, c) in bins; a zero denominator, as with
    // three equal values, gives no offset.
    const double offset = denominator == 0.0 ? 0.0 : 0.5 * (a - c) / denominator;
    return ((double) best + offset) * binWidth;
}

double rms (const std::vector<float>& x)
{
    if (x.empty())
        return 0.0;
    double sum = 0.0;
    for (float v : x)
        sum += (double) v * (double) v;
    return std::sqrt (sum / (double) x.size());
}

double maxAbs (const std::vector<float>& x)
{
    double m = 0.0;
    for (float v : x)
        m = std::max ((double) std::fabs (v), m);
    return m;
}

bool allFinite (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
}

//==============================================================================
ScopedFlushDenormals::ScopedFlushDenormals() : saved (_mm_getcsr())
{
    _mm_setcsr (saved | 0x8040u);   // FTZ | DAZ
}

ScopedFlushDenormals::~ScopedFlushDenormals() { _mm_setcsr (saved); }

std::vector<float> noise (std::size_t count, float amplitude, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-amplitude, amplitude);
    std::vector<float> out (count);
    for (auto& v : out)
        v = distribution (generator);
    return out;
}

std::vector<float> sine (double frequency, double sampleRate, std::size_t count, double amplitude, double phase)
{
    std::vector<float> out (count);
    for (std::size_t n = 0; n < count; ++n)
        out[n] = (float) (amplitude * std::sin (twoPi * frequency * (double) n / sampleRate + phase));
    return out;
}

std::complex<double> dft (const std::vector<float>& x, double frequency, double sampleRate)
{
    const double omega = twoPi * frequency / sampleRate;
    std::complex<double> sum (0.0, 0.0);
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        const double phase = omega * (double) n;
        sum += (double) x[n] * std::complex<double> (std::cos (phase), -std::sin (phase));
    }
    // Unwindowed and unscaled, unlike toneAt: a sine of amplitude A over whole cycles gives about
    // A x count / 2.
    return sum;
}

std::vector<float> tail (const std::vector<float>& x, std::size_t start)
{
    if (start >= x.size())
        return {};
    return std::vector<float> (x.begin() + (std::ptrdiff_t) start, x.end());
}

double zeroCrossingFrequency (const std::vector<float>& x, double sampleRate)
{
    double first = -1.0;
    double last = -1.0;
    int periods = 0;
    for (std::size_t n = 1; n < x.size(); ++n)
    {
        if (x[n - 1] < 0.0f && x[n] >= 0.0f)
        {
            // Linear interpolation: -0.25 then 0.75 puts the crossing at n - 1 + 0.25.
            const double at = (double) (n - 1) + (double) x[n - 1] / (double) (x[n - 1] - x[n]);
            // The first crossing starts the count; each later one closes a period, so k crossings
            // give k - 1 periods.
            if (first < 0.0)
                first = at;
            else
                ++periods;
            last = at;
        }
    }
    // 10 periods across 480 samples at 48000 Hz give 1000 Hz; fewer than two crossings give 0.
    return periods == 0 ? 0.0 : sampleRate * periods / (last - first);
}
} // namespace measure

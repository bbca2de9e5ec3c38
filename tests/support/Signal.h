#pragma once

// Signal measurements for the DSP tests: windows, spectra, tone levels, peak frequency,
// level, finiteness, pitch and the signals that drive them.

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace measure
{
enum class Window
{
    rectangular,
    hann,
    blackmanHarris4,
    blackmanHarris7
};

/** Periodic window of `size` points (sum of cosines of 2 pi n / size). */
std::vector<double> makeWindow (Window window, std::size_t size);

/** Half width of the window's main lobe in bins. */
double mainLobeHalfWidth (Window window);

/** In-place forward FFT (e^-j); the length must be a power of two (else std::invalid_argument). */
void fft (std::vector<std::complex<double>>& data);

/** Amplitude spectrum of x (length a power of two) with `window`, bins 0 .. N/2, scaled so that
    a sine of amplitude A centred on a bin reads A. */
std::vector<double> amplitudeSpectrum (const std::vector<float>& x, Window window);

/** Windowed single-frequency DFT of the whole of x, scaled so that a sine of amplitude A at
    `frequency` gives magnitude A (when the window holds many cycles). */
std::complex<double> toneAt (const std::vector<float>& x, double frequency, double sampleRate, Window window);

/** Frequency of the largest spectrum bin between `low` and `high` Hz, refined by a parabola
    through the log amplitudes of it and its neighbours. */
double peakFrequency (const std::vector<float>& x, double sampleRate, double low, double high, Window window);

double rms (const std::vector<float>& x);
double maxAbs (const std::vector<float>& x);
bool allFinite (const std::vector<float>& x);

inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

//==============================================================================
/** Sets flush-to-zero and denormals-are-zero for its lifetime, as the audio thread runs. */
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals();
    ~ScopedFlushDenormals();
    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;

private:
    unsigned int saved;
};

/** `count` samples of white noise, uniform in -amplitude .. amplitude; the same seed gives the
    same samples. */
std::vector<float> noise (std::size_t count, float amplitude, unsigned seed);

/** amplitude x sin (2 pi f n / sampleRate + phase), n = 0 .. count - 1. */
std::vector<float> sine (double frequency, double sampleRate, std::size_t count, double amplitude = 1.0, double phase = 0.0);

/** Unwindowed DFT of x at one frequency: sum of x[n] e^(-j 2 pi f n / sampleRate). For an
    impulse response this is the frequency response (once the response has died away). */
std::complex<double> dft (const std::vector<float>& x, double frequency, double sampleRate);

/** The part of x from `start` on. */
std::vector<float> tail (const std::vector<float>& x, std::size_t start);

/** Frequency from the mean distance of the rising zero crossings of x (interpolated). */
double zeroCrossingFrequency (const std::vector<float>& x, double sampleRate);
} // namespace measure

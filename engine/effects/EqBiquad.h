#pragma once

/** Stereo peaking biquad (the Audio EQ Cookbook's peaking filter with the bandwidth given in
    octaves). Coefficients come from the fast approximations and are recomputed only when the
    frequency, bandwidth or gain change, or after a sample-rate change. */
class EqBiquad
{
public:
    static constexpr float minFrequency = 40.0f;
    static constexpr float maxFrequency = 15000.0f;
    /** Highest centre frequency as a fraction of the sample rate. Near Nyquist the bandwidth
        term blows up (sin w0 -> 0) and the filter turns unstable. */
    static constexpr float maxFrequencyRatio = 0.45f;

    explicit EqBiquad (int maxGainDb = 24, float sampleRate = 22100.0f) noexcept;

    /** A rate of 0 or below (or NaN) is ignored. Otherwise the coefficients are recomputed at
        the next `setParameters`, whatever its arguments. */
    void setSampleRate (float newSampleRate) noexcept;
    float getSampleRate() const noexcept { return sampleRate; }

    /** Centre frequency in Hz (40..15000, and at most 0.45 x the sample rate), bandwidth in
        octaves (0.1..2), gain 0..1 (0 = -maxGainDb, 0.5 = 0 dB, 1 = +maxGainDb). */
    void setParameters (float frequency, float bandwidth, float gain) noexcept;

    /** The centre frequency the coefficients were last computed for, in Hz. */
    float getEffectiveFrequency() const noexcept { return effectiveFrequency; }

    /** Zeroes both channels' states. */
    void reset() noexcept;

    void process (float& left, float& right) noexcept
    {
        left = processChannel (left, stateL);
        right = processChannel (right, stateR);
    }

private:
    struct State
    {
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };

    float processChannel (float x, State& s) const noexcept
    {
        float y = b0 * x + b1 * s.x1 + b2 * s.x2 - a1 * s.y1 - a2 * s.y2;
        // Adding and removing 0.1 flushes values too small for single precision to zero, so the
        // feedback never lingers in denormals.
        y += 0.1f;
        y -= 0.1f;
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        return y;
    }

    void computeCoefficients (float frequency, float bandwidth, float gain) noexcept;

    int maxGainDb;
    float sampleRate;

    float invA0 = 1.0f, a1 = 0.0f, a2 = 0.0f, b0 = 1.0f, b1 = 0.0f, b2 = 0.0f;
    State stateL, stateR;

    bool cacheValid = false;
    float cachedFrequency = 0.0f, cachedBandwidth = 0.0f, cachedGain = 0.0f;
    float effectiveFrequency = 0.0f;
};

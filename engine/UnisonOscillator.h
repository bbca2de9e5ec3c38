#pragma once

#include <array>
#include <vector>
#include <emmintrin.h>
#include "BlepOscillator.h"
#include "FastMath.h"

/** A bank of up to seven band-limited oscillators playing one waveform at slightly different
    rates, with spread start phases and left/right gains, summed into a stereo pair. Oscillator 0
    plays the voice's pitch; oscillators 1..6 are detuned by fixed weights times the voice's
    detune value, in pairs of opposite sign with decreasing spread.

    The oscillators compute what `BlepOscillator` computes, but side by side: their state is kept
    lane by lane (oscillator i in lane i of each array), their correction rings and naive delays
    are interleaved with one slot index and one delay position for all (they advance in lockstep
    and restart together), and a sample without an event in any lane runs as a handful of vector
    operations. Only lanes with a wrap, width point, peak or sync in the sample run the scalar
    event code, into their own column of the ring. Every lane does the same float operations in
    the same order as a single `BlepOscillator`, so the output is the same to the bit.

    The voice owns two banks and writes `waveform`, `stereo` and `mix` directly (running
    `updateGains` after changing the last two). Audio thread only; nothing allocates after
    construction. */
class UnisonOscillator
{
public:
    static constexpr int maxVoices = 7;
    /** Lanes of the state arrays: two vectors of four, the last lane never sounds. */
    static constexpr int lanes = 8;

    explicit UnisonOscillator (BlepTables& tables);
    UnisonOscillator (const UnisonOscillator&) = delete;   // ring and delay point into storage
    UnisonOscillator& operator= (const UnisonOscillator&) = delete;

    /** Sets the number of active oscillators (1..7) and oscillator 0's start phase. Returns at
        once when neither changed; otherwise sets the start phases and detune weights of the
        active oscillators, restarts them and recomputes the gains. Cheap enough to call every
        sample. */
    void setVoiceCount (int count, float phase) noexcept
    {
        // Counts outside 1..7 do not come from the snapshot; clamping keeps the bank within its
        // seven oscillators whatever arrives.
        count = count < 1 ? 1 : (count > maxVoices ? maxVoices : count);
        if (count != voiceCount || phase != phaseOffset)
            changeVoiceCount (count, phase);
    }

    /** Output gains of the active oscillators from `voiceCount`, `stereo` and `mix`. */
    void updateGains() noexcept;

    /** Restarts all seven oscillators at their start phases. */
    void reset() noexcept;

    /** One sample of the bank added into left and right. inc is the voice's phase increment,
        width the pulse width, detune the voice's detune value (the detune weights scale it). */
    inline __attribute__ ((always_inline)) void process (float inc, float& left, float& right, float width,
                                                         float detune) noexcept;

    /** As `process`, hard-synced to the master (the sub-oscillator) that wrapped in this sample.
        A sine bank ignores the sync. */
    void processSync (float inc, float& left, float& right, float masterPhase, float masterIncrement,
                      float width, float detune) noexcept;

    /** The rate factor of an oscillator with the given detune weight: detune x weight + 1, never
        below 0 (a factor below 0 would run the phase backwards: it would never wrap and the naive
        waveform would drift without bound). */
    static float detuneMultiplier (float detune, float weight) noexcept
    {
        const float m = detune * weight + 1.0f;
        return m > 0.0f ? m : 0.0f; // also maps NaN to 0
    }

    float phaseOf (int oscillator) const noexcept { return phase[oscillator]; }
    float gainLeftOf (int oscillator) const noexcept { return gainLeft[oscillator]; }
    float gainRightOf (int oscillator) const noexcept { return gainRight[oscillator]; }

    std::array<float, maxVoices - 1> detuneWeights;
    int voiceCount = 0;   // 0 until the first setVoiceCount
    BlepTables* tables;
    float phaseOffset = 0.0f; // start phase of oscillator 0
    float stereo = -1.0f;     // stereo spread 0..1 (-1 = not yet set)
    float mix = -1.0f;        // level of the detuned oscillators against oscillator 0 (-1 = not yet set)
    int waveform = 0;         // 0 off, 1 saw, 2 pulse, 3 triangle, 4 sine

private:
    /** One lane seen as an oscillator, for the shared event code in namespace blep. */
    struct Lane;

    /** `setVoiceCount` once something changed; count is clamped already. */
    void changeVoiceCount (int count, float phase) noexcept;

    /** The scalar event code for every lane whose bit is set in `events`. */
    void runEvents (int events, float width, float syncAt) noexcept;

    /** The pulse's width point for the vector test: the width, or never once it has passed. */
    void updateWidthEdge (int lane) noexcept
    {
        widthEdge[lane] = pulseHigh[lane] ? __builtin_inff() : pulseWidth[lane];
    }

    template <bool synced>
    inline __attribute__ ((always_inline)) void run (float inc, float& left, float& right, float masterPhase,
                                                     float masterIncrement, float width, float detune) noexcept;

    template <int vectors>
    inline __attribute__ ((always_inline)) void runLanes (float inc, float& left, float& right, float syncAt,
                                                          float width, float detune) noexcept;

    // Lane i belongs to oscillator i.
    alignas (16) float phase[lanes] {};
    alignas (16) float increment[lanes] {};   // of the last sample
    alignas (16) float startPhase[lanes] {};
    alignas (16) float detuneFactor[lanes] {};
    alignas (16) float gainLeft[lanes] {};
    alignas (16) float gainRight[lanes] {};
    alignas (16) float pulseValue[lanes] {};  // naive pulse level: +1 (heard as -0.5) or -1
    alignas (16) float pulseWidth[lanes] {};  // width of the current cycle
    alignas (16) float widthEdge[lanes] {};   // see updateWidthEdge
    alignas (16) float triangleDirection[lanes] {};
    alignas (16) float activeLanes[lanes] {}; // all bits set in the lanes below voiceCount
    bool pulseHigh[lanes] {};                 // the width point of the current cycle has passed
    int activeBits = 0;                       // bit i set for each active lane i

    // Ring of corrections (ringMask + 1 slots) and naive delay (delayLength slots), each slot one
    // float per lane.
    std::vector<float> storage;
    float* ring = nullptr;
    float* delayLine = nullptr;
    int ringMask = 0;
    int ringIndex = 0;       // slot of the current sample
    int delayLength = 0;
    int delayPosition = 0;
};

inline void UnisonOscillator::process (float inc, float& left, float& right, float width, float detune) noexcept
{
    run<false> (inc, left, right, -1.0f, 1.0f, width, detune);
}

inline void UnisonOscillator::processSync (float inc, float& left, float& right, float masterPhase, float masterIncrement,
                                    float width, float detune) noexcept
{
    run<true> (inc, left, right, masterPhase, masterIncrement, width, detune);
}

template <bool synced>
inline void UnisonOscillator::run (float inc, float& left, float& right, float masterPhase, float masterIncrement,
                            float width, float detune) noexcept
{
    // Every sample, so that a later reset or sync restart uses the current offset.
    startPhase[0] = phaseOffset < 1.0f ? phaseOffset : 1.0f;

    if (waveform < 1 || waveform > 4)
        return; // off: nothing is added

    const float syncAt = synced && waveform != 4 ? blep::syncTime (masterPhase, masterIncrement) : -1.0f;
    if (voiceCount > 4)
        runLanes<2> (inc, left, right, syncAt, width, detune);
    else
        runLanes<1> (inc, left, right, syncAt, width, detune);
}

template <int vectors>
inline void UnisonOscillator::runLanes (float inc, float& left, float& right, float syncAt, float width,
                                        float detune) noexcept
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 half = _mm_set1_ps (0.5f);
    const __m128 maxInc = _mm_set1_ps (BlepOscillator::maxIncrement);
    const __m128 voiceInc = _mm_set1_ps (inc);
    const __m128 voiceDetune = _mm_set1_ps (detune);
    const int wave = waveform;

    // Increments and phases, as startSample: inc x detuneMultiplier, then safeIncrement.
    __m128 ph[vectors];
    int events = 0;
    for (int v = 0; v < vectors; ++v)
    {
        __m128 m = _mm_add_ps (_mm_mul_ps (voiceDetune, _mm_load_ps (detuneFactor + 4 * v)), one);
        m = _mm_and_ps (m, _mm_cmpgt_ps (m, zero));
        __m128 x = _mm_mul_ps (voiceInc, m);
        const __m128 inRange = _mm_and_ps (_mm_cmpge_ps (x, zero), _mm_cmple_ps (x, maxInc));
        x = _mm_or_ps (_mm_and_ps (inRange, x), _mm_and_ps (_mm_cmpgt_ps (x, maxInc), maxInc));
        // Silent lanes stand still.
        x = _mm_and_ps (x, _mm_load_ps (activeLanes + 4 * v));
        _mm_store_ps (increment + 4 * v, x);
        ph[v] = _mm_add_ps (_mm_load_ps (phase + 4 * v), x);
        _mm_store_ps (phase + 4 * v, ph[v]);

        __m128 due;
        if (wave == 1)
            due = _mm_cmpge_ps (ph[v], one);
        else if (wave == 2)
            due = _mm_or_ps (_mm_cmpge_ps (ph[v], one), _mm_cmpge_ps (ph[v], _mm_load_ps (widthEdge + 4 * v)));
        else if (wave == 3)
        {
            // The next corner: the peak while rising, else the wrap.
            const __m128 rising = _mm_cmpgt_ps (_mm_load_ps (triangleDirection + 4 * v), zero);
            due = _mm_cmpge_ps (ph[v], _mm_sub_ps (one, _mm_and_ps (rising, half)));
        }
        else
            due = _mm_cmpge_ps (ph[v], one);
        events |= _mm_movemask_ps (due) << (4 * v);
    }

    __m128 out[vectors];
    if (wave == 4)
    {
        // The sine needs no corrections: its value at the advanced phase, then the wrap.
        for (int v = 0; v < vectors; ++v)
        {
            const __m128 x = _mm_mul_ps (_mm_set1_ps (6.2831855f), ph[v]);
            const __m128 k = _mm_cvtepi32_ps (_mm_cvttps_epi32 (_mm_mul_ps (x, _mm_set1_ps (0.15915494f))));
            const __m128 h = _mm_or_ps (half, _mm_and_ps (_mm_cmplt_ps (x, zero), _mm_set1_ps (-0.0f)));
            out[v] = vfastersin (_mm_sub_ps (_mm_mul_ps (_mm_add_ps (h, k), _mm_set1_ps (6.2831855f)), x));
        }
        for (events &= activeBits; events != 0; events &= events - 1)
        {
            const int lane = __builtin_ctz ((unsigned) events);
            phase[lane] = blep::reducePhase (phase[lane]);
        }
    }
    else
    {
        if (syncAt >= 0.0f)
            events = activeBits; // a sync restarts every oscillator
        events &= activeBits;
        if (events != 0)
        {
            runEvents (events, width, syncAt);
            for (int v = 0; v < vectors; ++v)
                ph[v] = _mm_load_ps (phase + 4 * v);
        }

        // The naive values into the delay, the delayed ones out; then the ring's slot of this
        // sample is cleared and the next one read, as in BlepOscillator::finishSample.
        float* const in = delayLine + lanes * delayPosition;
        if (++delayPosition >= delayLength)
            delayPosition = 0;
        const float* const delayedRow = delayLine + lanes * delayPosition;
        float* const slot = ring + lanes * ringIndex;
        ringIndex = (ringIndex + 1) & ringMask;
        const float* const nextSlot = ring + lanes * ringIndex;

        for (int v = 0; v < vectors; ++v)
        {
            __m128 naive;
            if (wave == 1)
                naive = _mm_sub_ps (ph[v], half);
            else if (wave == 2)
                naive = _mm_mul_ps (_mm_load_ps (pulseValue + 4 * v), half);
            else
            {
                const __m128 rising = _mm_cmpgt_ps (_mm_load_ps (triangleDirection + 4 * v), zero);
                naive = _mm_or_ps (_mm_and_ps (rising, ph[v]), _mm_andnot_ps (rising, _mm_sub_ps (one, ph[v])));
            }
            _mm_store_ps (in + 4 * v, naive);
            _mm_store_ps (slot + 4 * v, zero);
            const __m128 delayed = _mm_load_ps (delayedRow + 4 * v);
            const __m128 ringValue = _mm_load_ps (nextSlot + 4 * v);
            if (wave == 1)
                out[v] = _mm_add_ps (delayed, ringValue);
            else if (wave == 2)
                out[v] = _mm_sub_ps (ringValue, delayed);
            else
                out[v] = _mm_sub_ps (_mm_mul_ps (_mm_add_ps (delayed, ringValue), _mm_set1_ps (2.0f)), half);
        }
    }

    // Products side by side, sums one oscillator after the other (oscillator 0 first), as the
    // oscillators were once added in turn.
    alignas (16) float toLeft[4 * vectors], toRight[4 * vectors];
    for (int v = 0; v < vectors; ++v)
    {
        _mm_store_ps (toLeft + 4 * v, _mm_mul_ps (out[v], _mm_load_ps (gainLeft + 4 * v)));
        _mm_store_ps (toRight + 4 * v, _mm_mul_ps (out[v], _mm_load_ps (gainRight + 4 * v)));
    }
    float sumLeft = left;
    float sumRight = right;
    const int count = voiceCount;
    for (int i = 0; i < count; ++i)
    {
        sumLeft += toLeft[i];
        sumRight += toRight[i];
    }
    left = sumLeft;
    right = sumRight;
}

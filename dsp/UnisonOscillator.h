#pragma once

#include <array>
#include <vector>
#include <immintrin.h>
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
    /** Lanes of the state arrays: two vectors of four or one of eight, the last lane never sounds. */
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
        // The usual sample: nothing changed (voiceCount is 1..7 once set, 0 before).
        if (count == voiceCount && count != 0 && phase == phaseOffset)
            return;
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

    /** Whether banks of five to seven oscillators run in eight-lane AVX vectors (the default
        where the CPU has AVX) or in two four-lane vectors. Asking for AVX where the CPU lacks it
        keeps the four-lane form. Both give the same bits; tests run each. */
    void useAvx (bool wanted) noexcept;
    bool usesAvx() const noexcept { return renderTable == wideRenderers; }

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

    /** A sine bank's wrap: the phase of each lane whose bit is set in `wrapped` back into 0..1. */
    inline __attribute__ ((always_inline)) void wrapSines (int wrapped) noexcept
    {
        for (; wrapped != 0; wrapped &= wrapped - 1)
        {
            const int lane = __builtin_ctz ((unsigned) wrapped);
            phase[lane] = blep::reducePhase (phase[lane]);
        }
    }

    /** A sample's rows of the delay and the ring, each one float per lane. */
    struct Rows
    {
        float* in;              // takes this sample's naive values
        const float* delayed;   // the naive values of delayLength samples ago
        float* slot;            // this sample's corrections, cleared once read
        const float* next;      // the next sample's corrections
    };

    /** Steps the delay position and the ring's slot index by one sample. */
    inline __attribute__ ((always_inline)) Rows nextRows() noexcept
    {
        Rows rows;
        rows.in = delayLine + lanes * delayPosition;
        if (++delayPosition >= delayLength)
            delayPosition = 0;
        rows.delayed = delayLine + lanes * delayPosition;
        rows.slot = ring + lanes * ringIndex;
        ringIndex = (ringIndex + 1) & ringMask;
        rows.next = ring + lanes * ringIndex;
        return rows;
    }

    template <bool synced>
    inline __attribute__ ((always_inline)) void run (float inc, float& left, float& right, float masterPhase,
                                                     float masterIncrement, float width, float detune) noexcept;

    /** One sample of a bank of `count` oscillators playing waveform `wave`: returns left + the
        oscillators' left outputs and right + their right outputs in the first two lanes. */
    template <int wave, int count>
    __m128 render (float inc, float left, float right, float syncAt, float width, float detune) noexcept;

    /** Four-lane vectors that hold count oscillators. */
    static constexpr int vectorsFor (int count) noexcept { return count > 4 ? 2 : 1; }

    /** render's samples with events (the advanced phases and increments are stored): runs the
        event code, then finishes the sample. Apart from the rest so that the common sample saves
        no registers for a call. */
    template <int wave, int count>
    __attribute__ ((noinline)) __m128 renderEvents (float inc, float left, float right, float syncAt, float width,
                                                    int events) noexcept;

    /** render after the events: the naive values through the delay, the ring's corrections, and
        the outputs at the advanced phases ph summed into left and right. */
    template <int wave, int count>
    inline __attribute__ ((always_inline)) __m128 finish (const __m128* ph, float left, float right) noexcept;

    /** The outputs of count oscillators times their gains, added to left and right one after the
        other (oscillator 0 first), in lanes 0 and 1. */
    template <int count>
    inline __attribute__ ((always_inline)) __m128 sum (const __m128* out, float left, float right) noexcept;

    /** `render` for five to seven oscillators in one eight-lane vector. Only where the CPU has AVX. */
    template <int wave, int count>
    __attribute__ ((target ("avx"))) __m128 renderWide (float inc, float left, float right, float syncAt,
                                                        float width, float detune) noexcept;

    /** renderWide's samples with events (the advanced phases and increments are stored): runs the
        event code, then finishes the sample. Apart from the rest so that the common sample needs
        no call and no stack frame. */
    template <int wave, int count>
    __attribute__ ((target ("avx"), noinline)) __m128 renderWideEvents (float inc, float left, float right,
                                                                        float syncAt, float width,
                                                                        int events) noexcept;

    /** renderWide after the events: the naive values through the delay, the ring's corrections,
        and the outputs at the advanced phases ph summed into left and right. */
    template <int wave, int count>
    __attribute__ ((target ("avx"), always_inline)) inline __m128 finishWide (__m256 ph, float left,
                                                                               float right) noexcept;

    /** The outputs of five to seven oscillators times their gains, added to left and right one
        after the other (oscillator 0 first), in lanes 0 and 1. */
    template <int count>
    __attribute__ ((target ("avx"), always_inline)) inline __m128 sumWide (__m256 out, float left,
                                                                            float right) noexcept;

    /** The output of a bank of one oscillator: the scalar form of `render`'s steps, cheaper than
        a vector of lanes for a single one. */
    template <int wave>
    inline __attribute__ ((always_inline)) float single (float inc, float syncAt, float width, float detune) noexcept;

    using Renderer = __m128 (UnisonOscillator::*) (float, float, float, float, float, float) noexcept;
    /** render<wave, count> at (wave - 1) x maxVoices + count - 1. */
    static const Renderer renderers[4 * maxVoices];
    /** As renderers, with renderWide for five to seven oscillators. */
    static const Renderer wideRenderers[4 * maxVoices];
    const Renderer* renderTable = renderers;

    // Lane i belongs to oscillator i.
    alignas (32) float phase[lanes] {};
    alignas (32) float increment[lanes] {};   // of the last sample; written only for the event code
    alignas (32) float startPhase[lanes] {};
    alignas (32) float detuneFactor[lanes] {};
    alignas (32) float gainLeft[lanes] {};
    alignas (32) float gainRight[lanes] {};
    alignas (32) float pulseValue[lanes] {};  // naive pulse level: +1 (heard as -0.5) or -1
    alignas (32) float pulseWidth[lanes] {};  // width of the current cycle
    alignas (32) float widthEdge[lanes] {};   // see updateWidthEdge
    alignas (32) float triangleDirection[lanes] {};
    alignas (32) float activeLanes[lanes] {}; // all bits set in the lanes below voiceCount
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
    // (Oscillator 0's start phase follows `phaseOffset` in `setVoiceCount`, the only place that
    // changes it.)
    const int wave = waveform;
    if (voiceCount == 1)
    {
        // Inline in the voice, as a single oscillator was. A sine ignores the sync.
        const float syncAt = synced ? blep::syncTime (masterPhase, masterIncrement) : -1.0f;
        float out;
        switch (wave)
        {
            case 1: out = single<1> (inc, syncAt, width, detune); break;
            case 2: out = single<2> (inc, syncAt, width, detune); break;
            case 3: out = single<3> (inc, syncAt, width, detune); break;
            case 4: out = single<4> (inc, -1.0f, width, detune); break;
            default: return; // off: nothing is added
        }
        left = left + out * gainLeft[0];
        right = right + out * gainRight[0];
        return;
    }
    if (wave < 1 || wave > 4)
        return; // off: nothing is added

    const float syncAt = synced && wave != 4 ? blep::syncTime (masterPhase, masterIncrement) : -1.0f;
    const __m128 sums = (this->*renderTable[(wave - 1) * maxVoices + voiceCount - 1]) (inc, left, right, syncAt,
                                                                                      width, detune);
    left = _mm_cvtss_f32 (sums);
    right = _mm_cvtss_f32 (_mm_shuffle_ps (sums, sums, _MM_SHUFFLE (1, 1, 1, 1)));
}

template <int wave>
inline float UnisonOscillator::single (float inc, float syncAt, float width, float detune) noexcept
{
    const float x = blep::safeIncrement (inc * detuneMultiplier (detune, detuneFactor[0]));
    increment[0] = x;
    phase[0] += x;

    if constexpr (wave == 4)
    {
        const float out = fastersinfull (6.2831855f * phase[0]);
        if (phase[0] >= 1.0f)
            phase[0] = blep::reducePhase (phase[0]);
        return out;
    }
    else
    {
        bool due;
        if constexpr (wave == 1)
            due = phase[0] >= 1.0f;
        else if constexpr (wave == 2)
            due = phase[0] >= 1.0f || phase[0] >= widthEdge[0];
        else
            due = phase[0] >= (triangleDirection[0] > 0.0f ? 0.5f : 1.0f);
        if (due || syncAt >= 0.0f)
            runEvents (1, width, syncAt);

        float naive;
        if constexpr (wave == 1)
            naive = phase[0] - 0.5f;
        else if constexpr (wave == 2)
            naive = pulseValue[0] * 0.5f;
        else
            naive = blep::triangleLevel (phase[0], triangleDirection[0]);

        delayLine[lanes * delayPosition] = naive;
        if (++delayPosition >= delayLength)
            delayPosition = 0;
        const float delayed = delayLine[lanes * delayPosition];
        ring[lanes * ringIndex] = 0.0f;
        ringIndex = (ringIndex + 1) & ringMask;
        const float ringValue = ring[lanes * ringIndex];

        if constexpr (wave == 1)
            return delayed + ringValue;
        else if constexpr (wave == 2)
            return ringValue - delayed;
        else
            return (delayed + ringValue) * 2.0f - 0.5f;
    }
}

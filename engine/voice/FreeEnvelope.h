#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <atomic>
#include <cmath>
#include <vector>
#include "RelaxedAtomic.h"
#include "SplinePoint.h"

/** The drawable, tempo-synchronised modulation curve behind the matrix source "MOD Env".

    It plays either a curve through breakpoints (`SplinePoint`, each with two Bezier handles) or
    16 steps. One cycle spans numerator x denominator quarter notes divided by the time factor
    and the tempo-sync factor (4 bars in 4/4 at factor 1). The engine ticks one global phase per
    sample; in trigger mode each voice ticks its own phase instead.

    Threads. The audio thread evaluates the curve every sample and never waits. The editor (message
    thread) and the state reader (host or message thread) edit a working copy of the point list
    under `lock`, then publish a finished copy of what the evaluation needs into the one of two
    fixed buffers that no evaluation is reading, and switch an atomic index to it. An evaluation
    pins the buffer it reads with a reader count, so the writer only ever rewrites a buffer nobody
    is in; the writer (never the audio thread) is the one that waits, for at most one evaluation.
    Nothing is allocated or freed on the audio thread. Steps, mode flags and timing values are
    relaxed atomics: each read sees a complete value, at the latest a moment after it was written. */
class FreeEnvelope
{
public:
    /** Most points a curve can hold; further points are refused by the editor and dropped by the
        state reader. */
    static constexpr int maxPoints = 100;
    static constexpr int numSteps = 16;

    FreeEnvelope();

    //==============================================================================
    // Evaluation: audio thread (getValueAt also from the editor for drawing). No lock, no allocation.

    /** Curve value 0..1 at x (0..1). 0 where no segment contains x (fewer than two points, or x
        outside the points' range). */
    float getValueAt (float x) const noexcept;

    /** What tick returns at this phase: the step (-1..1) in step mode, else the curve value,
        0..1 when unipolar or -1..1 when bipolar. The voice uses it at phase 0 to preset its
        smoother when a note starts. */
    float outputAt (float phase) const noexcept;

    /** Advances the phase by one sample (wrapping, or stopping at 1 when one-shot) and returns the
        output there. A phase outside 0..1 (or NaN) restarts at 0.

        A single-precision phase cannot take the small steps of long cycles exactly: each step is
        rounded to the phase's precision, which makes an 8-bar cycle about 1 % short at 44100 Hz and
        up to about 10 % at 192 kHz, so it drifts against the host's bars. The double-precision
        overload keeps such cycles exact; the shared `globalPhase` uses it. */
    float tick (float* phase) noexcept;
    float tick (double* phase) noexcept;

    /** Audio thread, once per output sample before the first tick: the first tick within the
        sample holds the live curve and takes the timing and mode flags for the whole sample, so
        that the other ticks (the global one and one per voice in trigger mode) need neither the
        reader count nor the timing arithmetic. `endSample` lets the curve go again; an edit waits
        for at most one sample. */
    void beginSample() noexcept;
    void endSample() noexcept;
    /** Between `beginSample` and `endSample`. */
    bool isInSample() const noexcept { return sampleOpen; }
    /** `tick` between `beginSample` and `endSample`: the same result, with what the sample took. */
    float tickInSample (float* phase) noexcept;
    float tickInSample (double* phase) noexcept;

    /** Phase advance per sample for the current timing. */
    float getPhaseIncrement() const noexcept;

    /** Once per block with the host's tempo and position. While the host plays, takes over its
        tempo and time signature (0 or less counts as 4/4) and sets the phase from its position,
        also when that position is negative (count-in); a missing or non-finite position leaves
        the phase alone. While it does not play, only the tempo is taken over. */
    void syncToHost (float hostTempo, const juce::AudioPlayHead::PositionInfo& position, float* phase) noexcept;
    void syncToHost (float hostTempo, const juce::AudioPlayHead::PositionInfo& position, double* phase) noexcept;
    void syncToHost (float hostTempo, bool isPlaying, double ppqPosition,
                     int hostNumerator, int hostDenominator, float* phase) noexcept;
    void syncToHost (float hostTempo, bool isPlaying, double ppqPosition,
                     int hostNumerator, int hostDenominator, double* phase) noexcept;

    //==============================================================================
    // Timing. Samples per beat follow the stored tempo, the sample rate and fixTempo at once.

    /** A rate of 0 or below, or not finite, runs as 44100. */
    void setSampleRate (float rate) noexcept;
    /** Takes a positive, finite tempo; anything else keeps the last good one (120 at first), so
        samples per beat never become infinite or NaN. */
    void setTempo (float beatsPerMinute) noexcept;
    /** From "freeEnvelopeTime" (its value truncated): 0 -> 0.5, 1 -> 1, 2 -> 2, ... 7 -> 64; any
        other index -> 1. Sets `changed`. */
    void setTimeFactor (int index) noexcept;
    /** From "freeEnvelopeTimeSpecial": 1.0, 0.6666667 (triplet) or 0.75 (dotted). A factor that
        is not positive and finite is ignored. */
    void setTempoSyncFactor (float factor) noexcept;

    static float timeFactorForIndex (int index) noexcept;

    float getSampleRate() const noexcept { return sampleRate; }
    float getTempo() const noexcept { return tempo; }
    /** 60 / tempo x sampleRate, or that of 120 beats per minute (0.5 x sampleRate) with fixTempo. */
    float getSamplesPerBeat() const noexcept;
    float getTimeFactor() const noexcept { return timeFactor; }
    float getTempoSyncFactor() const noexcept { return tempoSyncFactor; }
    /** The host's time signature as last taken over (4/4 until the host plays). */
    float getNumerator() const noexcept { return numerator; }
    float getDenominator() const noexcept { return denominator; }

    //==============================================================================
    // Editing: message thread (and the state reader). Each edit works on the working copy under
    // `lock` and publishes the finished list before it returns. Point indices are positions in
    // the list, which is kept sorted: start point first, end point last, the others by x.

    /** Inserts a new point at (x, y) (handles 0.1 to either side), sorts, selects it alone and
        sets `changed`. Returns its index, or -1 when the list is full. */
    int insertPoint (float x, float y);
    /** Removes the point at index unless it is the start or end point. Sets `changed`. */
    bool removePoint (int index);
    /** Removes the selected point unless it is the start or end point. */
    bool removeSelectedPoint();
    /** Moves the point's centre (and its handles); its linked partner takes the same position
        (so only the height, for start and end) unless one-shot is on. Re-sorts, sets `changed`
        and returns the point's new index (-1 for an invalid index). */
    int movePoint (int index, float x, float y);
    /** Moves one handle of a point (clamped, kept on its side of the centre); sets `changed`. */
    bool moveControlPointLeft (int index, float x, float y);
    bool moveControlPointRight (int index, float x, float y);
    /** Step value, clamped to -1..1. False (nothing changes) for an index outside 0..15 or a value
        that is not finite. Sets `changed`. */
    bool setStep (int index, float value) noexcept;
    float getStep (int index) const noexcept;
    /** Back to the default pair (0, 0.5) - (1, 0.5), linked, and all steps 0. Sets `changed`. */
    void reset();
    /** Stable sort into the list order above, then publishes. */
    void sortPoints();

    // Selection (editor state kept in the points' flags; not seen by the audio thread).
    /** First point whose centre lies within its hit radius of (x, y), or -1. */
    int findPointAt (float x, float y) const;
    /** First selected point, or -1. */
    int getSelectedPoint() const;
    /** Deselects everything, then selects the point at index (none for -1). */
    void selectPoint (int index);
    void deselectAll();
    /** Selects the handle of the selected point under (x, y): the left one (not on the start
        point) first, else the right one (not on the end point). False when none is hit. */
    bool selectControlPointAt (float x, float y);

    /** A copy of the working list, for drawing. */
    std::vector<SplinePoint> getPoints() const;
    int getNumPoints() const;

    //==============================================================================
    // State: appends the children "envelope" and "steps" to the program element, and reads them
    // back. Reading drops points beyond maxPoints and steps beyond 16, treats non-finite numbers
    // as missing, clamps steps to -1..1 and falls back to the default pair when fewer than two
    // points remain. Never on the audio thread.
    void writeXml (juce::XmlElement& state) const;
    void readXml (const juce::XmlElement& state);

    //==============================================================================
    // Flags written by the parameter listeners and the editor, read per sample.

    /** "freeEnvelopeOneShot": the phase stops at the end instead of wrapping. */
    RelaxedAtomic<bool> oneShot { false };
    /** "freeEnvelopeFixTempo": run as at 120 beats per minute whatever the host says. Takes
        effect at the next sample; the stored tempo is kept for when it is switched off. */
    RelaxedAtomic<bool> fixTempo { false };
    /** "freeEnvelopeStepMode": play the 16 steps instead of the curve. */
    RelaxedAtomic<bool> stepMode { false };
    /** "freeEnvelopeUnipolar": curve output 0..1 instead of -1..1 (steps are always -1..1). */
    RelaxedAtomic<bool> unipolar { false };
    /** Set by every edit of points, steps or timing; the editor's timer clears it and repaints. */
    RelaxedAtomic<bool> changed { true };

    /** Step values -1..1. Prefer `setStep`, which validates. */
    std::array<RelaxedAtomic<float>, numSteps> steps;

    /** The shared phase (double precision, see `tick`) and the value of its last tick. Audio
        thread only (the engine resets the phase there as well). */
    double globalPhase = 0.0;
    float globalValue = 0.0f;

private:
    /** What an evaluation needs of one point. */
    struct CurveNode
    {
        float x = 0.0f, y = 0.0f, leftY = 0.0f, rightY = 0.0f;
    };

    /** One published, finished list. Rewritten only while no evaluation has it pinned. */
    struct Curve
    {
        int count = 0;
        std::array<CurveNode, maxPoints> nodes {};

        /** Every point and handle at one height, the points in order of x (an unedited curve):
            then `evaluate` gives `flatValue` for every x from `flatFrom` to `flatTo` (all its
            terms but the constant one are exactly 0) and 0 outside, which the per-voice tick
            takes without the division and the cubic. */
        bool flat = false;
        float flatValue = 0.0f, flatFrom = 0.0f, flatTo = 0.0f;

        /** Sets the four fields above from the nodes. */
        void findFlatness() noexcept;
    };

    template <typename Phase>
    float tickPhase (Phase* phase) noexcept;
    template <typename Phase>
    static Phase advancePhase (Phase p, float increment, bool stopAtEnd) noexcept;
    /** The step at phase (-1..1), for step mode. */
    float stepAt (float phase) const noexcept;
    template <typename Phase>
    void syncPhase (float hostTempo, bool isPlaying, double ppqPosition,
                    int hostNumerator, int hostDenominator, Phase* phase) noexcept;
    static double positionOf (const juce::AudioPlayHead::PositionInfo& position) noexcept;

    int pinCurve() const noexcept;
    void unpinCurve (int slot) const noexcept;
    static float evaluate (const Curve& curve, float x) noexcept;
    /** `evaluate`, taking the shortcut of a flat curve. */
    static float evaluateFast (const Curve& curve, float x) noexcept
    {
        if (curve.flat)
            return x >= curve.flatFrom && x <= curve.flatTo ? curve.flatValue : 0.0f;
        return evaluate (curve, x);
    }

    // Under `lock`.
    void publishLocked();
    int sortPointsLocked (int trackedIndex);
    void resetPointsLocked();
    static std::vector<SplinePoint> defaultPoints();

    std::array<Curve, 2> curves;

    /** The first tick of a sample: pins the curve, takes timing and flags. */
    void takeSample() noexcept;

    // What the first tick of a sample took (audio thread only); sampleSlot is -1 until then.
    bool sampleOpen = false;
    int sampleSlot = -1;
    float sampleIncrement = 0.0f;
    bool sampleOneShot = false, sampleStepMode = false, sampleUnipolar = false;
    std::atomic<int> liveCurve { 0 };
    mutable std::array<std::atomic<int>, 2> curveReaders;

    /** Serialises the editing threads (editor, state reader and writer). Never taken by the
        audio thread. */
    mutable juce::CriticalSection lock;
    std::vector<SplinePoint> points;   // working copy, under `lock`

    RelaxedAtomic<float> sampleRate { 44100.0f };
    RelaxedAtomic<float> tempo { 120.0f };
    RelaxedAtomic<float> timeFactor { 1.0f };
    RelaxedAtomic<float> tempoSyncFactor { 1.0f };
    RelaxedAtomic<float> numerator { 4.0f };
    RelaxedAtomic<float> denominator { 4.0f };

    JUCE_DECLARE_NON_COPYABLE (FreeEnvelope)
};

//==============================================================================
// The per-voice tick runs for every sounding voice in every sample: inline.

inline float FreeEnvelope::evaluate (const Curve& curve, float x) noexcept
{
    for (int i = 0; i + 1 < curve.count; ++i)
    {
        const CurveNode& a = curve.nodes[(size_t) i];
        const CurveNode& b = curve.nodes[(size_t) i + 1];

        // A value on a shared breakpoint belongs to the earlier segment.
        if (x >= a.x && x <= b.x)
        {
            float dx = b.x - a.x;
            if (dx == 0.0f)
                dx = 1e-11f;

            // The handles' x plays no part: t runs linearly over the segment and only the y of
            // the cubic Bezier is evaluated.
            const float t = (x - a.x) / dx;
            const float p0 = a.y, p1 = a.rightY, p2 = b.leftY, p3 = b.y;
            const float c = 3.0f * (p1 - p0);
            const float bq = 3.0f * (p2 - p1) - c;
            const float aq = p3 - p0 - c - bq;
            const float y = aq * t * t * t + bq * t * t + c * t + p0;
            return SplinePoint::clamp01 (y);
        }
    }
    return 0.0f;
}

template <typename Phase>
inline Phase FreeEnvelope::advancePhase (Phase p, float increment, bool stopAtEnd) noexcept
{
    if (! (p >= Phase (0) && p <= Phase (1)))
        p = Phase (0);

    p += (Phase) increment;
    if (p >= Phase (1))
    {
        if (stopAtEnd)
        {
            p = Phase (1);
        }
        else
        {
            p -= Phase (1);
            if (p >= Phase (1))   // only when one sample spans more than a cycle
                p -= std::floor (p);
        }
    }
    return p;
}

inline float FreeEnvelope::tickInSample (float* phase) noexcept
{
    if (sampleSlot < 0)
        takeSample();
    const float p = advancePhase (*phase, sampleIncrement, sampleOneShot);
    *phase = p;
    if (sampleStepMode)
        return stepAt (p);
    const float value = evaluateFast (curves[(size_t) sampleSlot], p);
    return sampleUnipolar ? value : 2.0f * value - 1.0f;
}

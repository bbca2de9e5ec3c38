#pragma once

#include <vector>
#include "BlepTables.h"

/** One band-limited oscillator: sawtooth, pulse with variable width, triangle or sine, each
    (except the sine) optionally hard-synced to a master.

    The naive waveform is delayed by zeroCrossings - 1 (7) samples; every jump adds a
    band-limited step residual and every corner a band-limited ramp residual, read from the
    shared `BlepTables` at the event's sub-sample time, into a ring of future samples. The sine
    needs no correction and runs 7 samples ahead of the other waveforms.

    Per-sample calls take the phase increment inc = frequency / sample rate; increments of 1 or
    more still terminate, negative ones and NaN count as 0 and huge ones as `maxIncrement`. Outputs: saw and triangle -0.5..0.5,
    pulse +-0.5, sine -1..1. Audio thread only; nothing here allocates after construction. */
class alignas (16) BlepOscillator
{
public:
    explicit BlepOscillator (BlepTables& tables);

    /** Restarts at `startPhase` with empty corrections and delay. */
    void reset() noexcept;

    // Free-running forms: one output sample per call.
    float processSaw (float inc) noexcept;
    float processPulse (float inc, float width) noexcept;
    float processTriangle (float inc) noexcept;
    float processSine (float inc) noexcept;

    // Synced forms, called only in a sample in which the master wrapped, with the master's phase
    // after its wrap and its increment: masterPhase / masterIncrement is the time since the
    // master's wrap in samples. A negative time means no sync event.
    float processSawSync (float inc, float masterPhase, float masterIncrement) noexcept;
    float processPulseSync (float inc, float width, float masterPhase, float masterIncrement) noexcept;
    float processTriangleSync (float inc, float masterPhase, float masterIncrement) noexcept;

    /** Waveform by number, as the voice's sub-oscillator plays it: 1 saw, 2 pulse, 3 triangle,
        4 sine. Any other number gives 0 and leaves the oscillator (and `wrapped`) untouched. */
    float processWaveform (int waveform, float inc, float width) noexcept;

    /** Correction primitives: t = time since the event in samples (0 <= t < 1). */
    void addBlep (float t, float amplitude) noexcept;
    void addBlamp (float t, float amplitude) noexcept;

    static constexpr int ringSize = 512;
    /** Increments are taken within 0..maxIncrement (NaN counts as 0). */
    static constexpr float maxIncrement = 4.0f;

    BlepTables* tables;
    int kernelLength;  // 2 x zeroCrossings x oversampling
    int oversampling;
    const float* stepTable;
    const float* rampTable;

    float phase = 0.0f;           // 0 <= phase < 1 after each sample
    int ringIndex = 0;            // slot of the current sample
    float pulseValue = 1.0f;      // naive pulse level: +1 (heard as -0.5) or -1
    float triangleDirection = 1.0f;
    bool wrapped = false;         // the phase wrapped in the last sample (saw, pulse, sine)
    float startPhase = 0.0f;      // phase after reset and after a sync restart
    float increment = 0.0f;       // increment of the last sample
    bool pulseHigh = false;       // the width point of the current cycle has passed
    float pulseWidth = 0.5f;      // width of the current cycle; a new width waits for the wrap
    float detuneFactor = 0.0f;    // unison detune weight, written by the unison bank
    float gainLeft = 0.0f, gainRight = 0.0f; // unison output gains, written by the unison bank

private:
    /** The naive waveform's delay of zeroCrossings - 1 samples. */
    struct Delay
    {
        std::vector<float> buffer;
        int position = 0;
    };

    void addCorrection (const float* table, float t, float amplitude, bool isStep) noexcept;

    /** Pushes the naive value and returns it as it was 7 samples ago; takes the ring's value of
        this sample into ringValue. */
    float finishSample (float naive, float& ringValue) noexcept;

    static float syncTime (float masterPhase, float masterIncrement) noexcept;
    static float reducePhase (float p) noexcept;
    static float safeIncrement (float inc) noexcept;

    float runSaw (float inc, float syncAt) noexcept;
    float runPulse (float inc, float width, float syncAt) noexcept;
    float runTriangle (float inc, float syncAt) noexcept;

    Delay delay;
    alignas (16) float ring[ringSize];
};

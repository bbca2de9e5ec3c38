#pragma once

#include <array>
#include <memory>
#include "BlepOscillator.h"

/** A bank of up to seven band-limited oscillators playing one waveform at slightly different
    rates, with spread start phases and left/right gains, summed into a stereo pair. Oscillator 0
    plays the voice's pitch; oscillators 1..6 are detuned by fixed weights times the voice's
    detune value, in pairs of opposite sign with decreasing spread.

    The voice owns two banks and writes `waveform`, `stereo` and `mix` directly (running
    `updateGains` after changing the last two). Audio thread only; nothing allocates after
    construction. */
class UnisonOscillator
{
public:
    static constexpr int maxVoices = 7;

    explicit UnisonOscillator (BlepTables& tables);

    /** Sets the number of active oscillators (1..7) and oscillator 0's start phase. Returns at
        once when neither changed; otherwise sets the start phases and detune weights of the
        active oscillators, restarts them and recomputes the gains. Cheap enough to call every
        sample. */
    void setVoiceCount (int count, float phase) noexcept;

    /** Output gains of the active oscillators from `voiceCount`, `stereo` and `mix`. */
    void updateGains() noexcept;

    /** Restarts all seven oscillators at their start phases. */
    void reset() noexcept;

    /** One sample of the bank added into left and right. inc is the voice's phase increment,
        width the pulse width, detune the voice's detune value (the detune weights scale it). */
    void process (float inc, float& left, float& right, float width, float detune) noexcept;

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

    std::array<std::unique_ptr<BlepOscillator>, maxVoices> oscillators;
    std::array<float, maxVoices - 1> detuneWeights;
    int voiceCount = 0;   // 0 until the first setVoiceCount
    BlepTables* tables;
    float phaseOffset = 0.0f; // start phase of oscillator 0
    float stereo = -1.0f;     // stereo spread 0..1 (-1 = not yet set)
    float mix = -1.0f;        // level of the detuned oscillators against oscillator 0 (-1 = not yet set)
    int waveform = 0;         // 0 off, 1 saw, 2 pulse, 3 triangle, 4 sine

private:
    template <bool synced>
    void run (float inc, float& left, float& right, float masterPhase, float masterIncrement, float width,
              float detune) noexcept;
};

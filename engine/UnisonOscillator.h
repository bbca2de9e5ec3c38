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

    std::array<std::unique_ptr<BlepOscillator>, maxVoices> oscillators;
    std::array<float, maxVoices - 1> detuneWeights;
    int voiceCount = 0;   // 0 until the first setVoiceCount
    BlepTables* tables;
    float phaseOffset = 0.0f; // start phase of oscillator 0
    float stereo = -1.0f;     // stereo spread 0..1 (-1 = not yet set)
    float mix = -1.0f;        // level of the detuned oscillators against oscillator 0 (-1 = not yet set)
    int waveform = 0;         // 0 off, 1 saw, 2 pulse, 3 triangle, 4 sine

private:
    /** `setVoiceCount` once something changed; count is clamped already. */
    void changeVoiceCount (int count, float phase) noexcept;

    template <bool synced>
    inline __attribute__ ((always_inline)) void run (float inc, float& left, float& right, float masterPhase, float masterIncrement, float width,
              float detune) noexcept;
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
    oscillators[0]->startPhase = phaseOffset < 1.0f ? phaseOffset : 1.0f;

    if (waveform < 1 || waveform > 4)
        return; // off: nothing is added

    // Summed in locals: through the references, every oscillator's stores might change them,
    // and the sums would go through memory once per oscillator.
    float sumLeft = left;
    float sumRight = right;
    const int count = voiceCount;
    for (int i = 0; i < count; ++i)
    {
        auto& o = *oscillators[(size_t) i];
        const float oscInc = inc * detuneMultiplier (detune, o.detuneFactor);
        float out;
        switch (waveform)
        {
            case 1: out = synced ? o.processSawSync (oscInc, masterPhase, masterIncrement) : o.processSaw (oscInc); break;
            case 2:
                out = synced ? o.processPulseSync (oscInc, width, masterPhase, masterIncrement)
                             : o.processPulse (oscInc, width);
                break;
            case 3:
                out = synced ? o.processTriangleSync (oscInc, masterPhase, masterIncrement) : o.processTriangle (oscInc);
                break;
            default: out = o.processSine (oscInc); break; // a sine never syncs
        }
        sumLeft += out * o.gainLeft;
        sumRight += out * o.gainRight;
    }
    left = sumLeft;
    right = sumRight;
}


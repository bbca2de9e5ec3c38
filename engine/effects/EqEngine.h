#pragma once

#include <array>
#include <atomic>
#include "Crossfader.h"
#include "EqBiquad.h"
#include "ParamRegistry.h"

/** The one-band peaking EQ at the head of the effects chain and the listener of its four
    parameters. Switching it on or off crossfades over 1000 samples; once faded out the
    biquad stops and the signal passes untouched.

    Listeners only store targets in atomics; the crossfader and the biquad belong to the audio
    thread. */
class EqEngine : public juce::AudioProcessorValueTreeState::Listener
{
public:
    explicit EqEngine (ParamRegistry& registry);
    ~EqEngine() override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** Re-reads the current value of each of the four parameters. Safe on the audio thread. */
    void pushAllParameters() noexcept;

    /** Audio thread: takes a new host rate (the biquad's rate, its neutral setting, then the
        current parameters). A rate of 0 or below keeps the previous settings. */
    void setSampleRate (float rate) noexcept;

    /** Audio thread: one stereo sample in place. */
    void process (float& left, float& right) noexcept;

    EqBiquad& getBiquad() noexcept { return biquad; }

    /** Audio thread: whether the filter still runs (on, or fading out). */
    bool isActive() const noexcept { return fade.active; }

private:
    enum Param
    {
        onParam,
        amountParam,
        freqParam,
        qParam,
        numParams
    };

    static const juce::String& idOf (int param);
    void apply (int param, float x) noexcept;

    EqBiquad biquad;
    Crossfader fade;
    ParamRegistry& parameters;
    std::array<std::atomic<float>*, numParams> rawValues {};

    std::atomic<bool> onTarget { false };
    std::atomic<float> gain { 0.5f };
    std::atomic<float> frequency { 10000.0f };
    std::atomic<float> bandwidth { 1.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqEngine)
};

#pragma once

#include <array>
#include <atomic>
#include <memory>
#include "ParamRegistry.h"
#include "ReverbCore.h"

/** The stereo reverb of the effects chain and the listener of its six parameters.

    Parameter listeners run on whatever thread changes a parameter; they only store targets in
    atomics. The network itself (its buffers, filters and modulators) is touched only by the
    audio thread, through `process` and `setSampleRate`. */
class ReverbEngine : public juce::AudioProcessorValueTreeState::Listener
{
public:
    /** Highest host rate the network is allocated for; faster rates keep its line lengths. */
    static constexpr float maxSampleRate = 192000.0f;

    explicit ReverbEngine (ParamRegistry& registry);
    ~ReverbEngine() override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** Re-reads the current value of each of the six parameters. Safe on the audio thread.
        Unlike a change of "reverbOn", re-reading an unchanged on state does not empty the
        network. */
    void pushAllParameters() noexcept;

    /** Audio thread. Re-tunes the network for the rate; a rate of 0 or below keeps the
        previous network. Never allocates. */
    void setSampleRate (float rate) noexcept;

    /** Audio thread: one stereo sample in place. The caller runs it only while `isOn`. */
    void process (float& left, float& right) noexcept;

    /** Any thread: the whole network (pre-delay, filters, combs, allpasses) is emptied before
        the next sample `process` runs (a host that starts playing again must not hear the last
        playback). */
    void requestClear() noexcept { clearAllPending.store (true, std::memory_order_relaxed); }

    /** Audio thread, once per block: a network whose state stopped being finite starts over. */
    void recoverNonFinite() noexcept;

    /** "reverbOn". */
    bool isOn() const noexcept { return on.load (std::memory_order_relaxed); }

    /** Room size 0..1 as derived from "reverbSize". */
    float getSize() const noexcept { return size.load (std::memory_order_relaxed); }

    const ReverbCore& getCore() const noexcept { return *core; }

private:
    enum Param
    {
        onParam,
        dryWetParam,
        sizeParam,
        delayParam,
        lowParam,
        highParam,
        numParams
    };

    static const juce::String& idOf (int param);
    void apply (int param, float x, bool fromPush) noexcept;

    std::unique_ptr<ReverbCore> core;
    ParamRegistry& parameters;
    std::array<std::atomic<float>*, numParams> rawValues {};

    std::atomic<float> wet { 0.0f };
    std::atomic<bool> clearPending { true };
    std::atomic<bool> clearAllPending { false };
    std::atomic<float> size { 0.5f };
    std::atomic<bool> on { false };
    std::atomic<float> preDelay { 0.0f };
    std::atomic<float> lowCut { 0.0f };
    std::atomic<float> highCut { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbEngine)
};

#pragma once

#include "DelayLine.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <cstdint>

class ParamRegistry;

/** The stereo feedback delay of the effects chain: one `DelayLine` per channel, a free time
    (40 ms to 4 s) or a note value at the host tempo, either channel switchable to half the time.

    Threads: `parameterChanged` runs on whichever thread changes a parameter. It only stores
    values in atomics and raises flags; the audio thread (`process`, `setSampleRate`) turns
    them into line settings at its next sample and is the only one that touches the lines, so
    a parameter change can never meet a line that is being reset. The buffers are allocated in
    the constructor, never while audio runs. */
class DelayEngine : public juce::AudioProcessorValueTreeState::Listener
{
public:
    explicit DelayEngine (ParamRegistry& registry);
    ~DelayEngine() override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** Calls `parameterChanged` with the current value of each of the delay's parameters. */
    void pushAllParameters();

    /** Audio thread. Starts both lines over for the rate; a rate of 0 or below (or not a
        number) leaves the lines and their settings as they were. */
    void setSampleRate (float rate) noexcept;

    /** Sets the normalised delay time and computes both lines' times from it with the current
        sync, halving and tempo settings; the lines take them at the next sample. */
    void updateDelayTime (float x) noexcept;

    /** The tempo the synced times are computed with, in beats per minute. */
    float getTempo() const noexcept { return tempo.load (std::memory_order_relaxed); }
    void setTempo (float bpm) noexcept { tempo.store (bpm, std::memory_order_relaxed); }

    /** The last normalised "delayTime" value. */
    float getTime() const noexcept { return time.load (std::memory_order_relaxed); }

    /** The processor's tempo hand-over: when bpm differs from the stored tempo it is stored,
        and when it lies strictly between 1 and 1000 the delay time is recomputed for it. A
        tempo outside that range is kept but leaves the time as it was. */
    void hostTempoChanged (float bpm) noexcept;

    /** "delayOn": the processor runs `process` only while this is set. */
    bool isOn() const noexcept { return on.load (std::memory_order_acquire); }

    /** Audio thread: one stereo sample, in place. */
    void process (float& left, float& right) noexcept;

    /** Any thread: both lines and their feedback filters are emptied before the next sample
        `process` runs (a host that starts playing again must not hear the last playback). */
    void requestClear() noexcept { clearAllPending.store (true, std::memory_order_release); }

    /** Audio thread, once per block: lines whose state stopped being finite start over. */
    void recoverNonFinite() noexcept;

    /** Delay time as a fraction of the buffer (0.01..1) for a normalised time x: a note length
        at tempo when synced, else (20^x - 1) / 19 x 0.99 + 0.01; halved when half is set. */
    static float targetTimeFor (float x, bool synced, float bpm, bool half) noexcept;

private:
    void publishTargetTimes() noexcept;
    void applyPendingChanges() noexcept;

    ParamRegistry& parameters;
    DelayLine leftLine { 22100.0f };
    DelayLine rightLine { 22100.0f };

    // Written by the listeners (any thread), read by the audio thread.
    std::atomic<bool> on { false };
    std::atomic<bool> sync { false };
    std::atomic<bool> twiceLeft { false };
    std::atomic<bool> twiceRight { false };
    std::atomic<float> time { 0.5f };
    std::atomic<float> wet { 0.0f };
    std::atomic<float> tempo { 120.0f };
    std::atomic<float> lowCut { 0.0f };     // squared knob value
    std::atomic<float> highCut { 0.0f };    // squared knob value
    std::atomic<float> feedback { 0.5f };

    // The delay times of both lines, computed where the time changes, as one value so that the
    // audio thread never pairs a left time with a right time of another change. Every change
    // of an input of the times bumps timeInputs before it computes, and a computation whose
    // inputs changed meanwhile runs again, so the last one stored saw the latest inputs.
    std::atomic<std::uint64_t> targetTimes { 0 };
    std::atomic<std::uint32_t> timeInputs { 0 };
    std::uint64_t appliedTargetTimes = ~std::uint64_t { 0 };   // audio thread

    // Requests carried out by the audio thread at its next sample.
    std::atomic<bool> clearPending { true };
    std::atomic<bool> clearAllPending { false };
    std::atomic<bool> filtersChanged { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayEngine)
};

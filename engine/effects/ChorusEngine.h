#pragma once

#include "ChorusHighPass.h"
#include "ChorusLine.h"
#include "Crossfader.h"
#include "Smoother.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

class ParamRegistry;

/** Two stereo choruses in series (chorus II takes chorus I's output), each switched in and out
    with a click-free crossfade and mixed with the dry signal by one common dry/wet amount.

    Threads: `parameterChanged` runs on whichever thread changes a parameter and only stores
    the switch states and the dry/wet target in atomics; the audio thread starts or ends the
    crossfades at its next sample and alone touches the lines, fades and smoother. */
class ChorusEngine : public juce::AudioProcessorValueTreeState::Listener
{
public:
    explicit ChorusEngine (ParamRegistry& registry);
    ~ChorusEngine() override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** Audio thread. Starts the four lines over for the rate and gives the dry/wet smoother the
        rate (its state back to 0). A rate of 0 or below (or not a number) leaves everything as
        it was. */
    void setSampleRate (float rate) noexcept;

    /** Audio thread: one stereo sample, in place. Passes the signal untouched while both
        choruses are off and faded out. */
    void process (float& left, float& right) noexcept;

    /** Audio thread, once per block: while a chorus runs, a dry/wet smoother, line or
        high-pass whose state stopped being finite starts again from zero. */
    void recoverNonFinite() noexcept;

    /** Chorus I left, chorus I right, chorus II left, chorus II right. */
    const ChorusLine& getLine (int index) const noexcept { return lines[index]; }

private:
    void applySwitches() noexcept;

    ParamRegistry& parameters;

    ChorusLine lines[4] {
        ChorusLine (44100.0f, true, 0.5f, 7.0f),
        ChorusLine (44100.0f, false, 0.5f, 7.0f),
        ChorusLine (44100.0f, false, 0.83f, 7.0f),
        ChorusLine (44100.0f, true, 0.83f, 7.0f),
    };
    ChorusHighPass highPasses[4];
    Crossfader fadeOne;
    Crossfader fadeTwo;
    Smoother wetSmoother { 2000.0f, 44100.0f };

    // Written by the listeners (any thread), read by the audio thread.
    std::atomic<bool> oneOn { false };
    std::atomic<bool> twoOn { false };
    std::atomic<float> wetTarget { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChorusEngine)
};

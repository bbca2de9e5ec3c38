#pragma once

// A small test host for the whole instrument: it creates the instance through
// createPluginFilter as a plug-in client does, gives it a bus layout, a sample rate and a block
// size, prepares it and plays it in host-sized blocks with MIDI events at given sample positions
// and an optional play head, collecting the output. Plus the checks every rendered signal gets.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Signal.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

class VeskAudioProcessor;

namespace render
{
/** One rendered stereo signal. A mono layout renders into `left` and copies it to `right`. */
struct Stereo
{
    std::vector<float> left, right;

    std::size_t size() const noexcept { return left.size(); }
    void append (const Stereo& other);
};

/** The bus layout, rate and block size the host plays the instance with. */
struct PlayConfig
{
    double sampleRate = 44100.0;
    int blockSize = 512;
    int numInputs = 2;
    int numOutputs = 2;
};

class RenderHarness
{
public:
    RenderHarness();
    explicit RenderHarness (const PlayConfig& config);
    ~RenderHarness();

    juce::AudioProcessor& processor() noexcept { return *instance; }
    /** The instance as our own class (the harness always creates one). */
    VeskAudioProcessor& vesk() noexcept;
    const PlayConfig& config() const noexcept { return playConfig; }

    /** Stops and starts again with another layout, rate or block size, as a host does when its
        settings change: releaseResources, new play config, prepareToPlay. The render position
        and the queued events stay. */
    void reconfigure (const PlayConfig& config);

    //==============================================================================
    // Events at absolute sample positions counted from the first rendered sample. They are
    // delivered in the block that holds their position.
    void addMidi (std::int64_t samplePosition, const juce::MidiMessage& message);
    void noteOn (std::int64_t samplePosition, int note, int velocity = 100, int channel = 1);
    void noteOff (std::int64_t samplePosition, int note, int channel = 1);
    void controller (std::int64_t samplePosition, int number, int value, int channel = 1);

    /** Sets a parameter by ID to a normalised value as a host's automation does. False when no
        parameter has the ID. */
    bool setParameter (const juce::String& id, float normalisedValue);
    /** Normalised value of the parameter, or -1 when no parameter has the ID. */
    float getParameter (const juce::String& id) const;
    juce::AudioProcessorParameter* findParameter (const juce::String& id) const;

    //==============================================================================
    /** Installs a play head that reports this position (every field optional, as hosts give
        them). While it is playing, the ppq position, time in samples and time in seconds that it
        holds move on with every block at the reported tempo, as a host's transport does. */
    void setPosition (const juce::AudioPlayHead::PositionInfo& position);
    /** Installs a play head whose getPosition gives nothing. */
    void setPlayHeadWithoutPosition();
    /** No play head at all (the state after construction). */
    void removePlayHead();

    //==============================================================================
    /** Plays numSamples in blocks of the configured size (the last one may be shorter). The input
        buses carry silence. */
    Stereo render (int numSamples);
    Stereo renderSeconds (double seconds);
    /** Plays exactly one block of this many samples. */
    Stereo renderBlock (int numSamples);

    /** Plays one block with the host's own buffer and MIDI buffer, as they come back from the
        instance. The queued events that fall into the block are added to `midi` first. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    /** Samples rendered so far. */
    std::int64_t getSamplePosition() const noexcept { return position; }

private:
    class ScriptedPlayHead;

    void prepare();
    void advancePlayHead (int numSamples);

    // Created first and destroyed last: the instance's settings and timers need a message manager.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    PlayConfig playConfig;
    std::unique_ptr<juce::AudioProcessor> instance;
    std::unique_ptr<ScriptedPlayHead> playHead;
    std::vector<std::pair<std::int64_t, juce::MidiMessage>> pending;
    std::int64_t position = 0;
};
} // namespace render

// Checks for rendered signals, on top of the measurements in Signal.h.
namespace render
{
/** Subnormal floats in x, found from the bits (a float compare would see zero under DAZ). */
std::size_t countDenormals (const std::vector<float>& x);

/** Every sample finite and none subnormal. */
bool isClean (const std::vector<float>& x);
bool isClean (const Stereo& x);

/** Largest magnitude of either channel. */
double peak (const Stereo& x);
/** RMS over both channels. */
double rms (const Stereo& x);

/** Fundamental frequency of a periodic signal in x[start .. start + count) (count 0: to the end)
    by the cumulative mean normalised difference of the signal with itself (YIN), searched
    between minFrequency and maxFrequency; periods longer than half the stretch are not
    searched. Robust against strong harmonics, where zero crossings are not. 0 when no clear
    period is found (noise, silence, a stretch too short for the period). */
double estimatePitch (const std::vector<float>& x, double sampleRate, std::size_t start = 0,
                      std::size_t count = 0, double minFrequency = 30.0, double maxFrequency = 4000.0);

/** Frequency of a MIDI note at A4 = 440 Hz. */
inline double noteToFrequency (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }
} // namespace render

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <memory>
#include "ParamRegistry.h"
#include "UserSettings.h"

class ChorusEngine;
class DelayEngine;
class EqEngine;
class FreeEnvelope;
class ReverbEngine;
class Sequencer;
class SynthEngine;

/** The plug-in instance a host creates: owns the parameters and the engines, turns MIDI into
    engine calls and learned parameter changes, and renders sample by sample. */
class VeskAudioProcessor : public juce::AudioProcessor
{
public:
    VeskAudioProcessor();
    ~VeskAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    /** Empties the delay and reverb lines before their next sample (what VST3 calls when the host
        stops processing), so that no echo of the last playback sounds into the next one. */
    void reset() override;
    /** A mono or stereo output, with the input off, mono or stereo: the layouts that play. */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** The host's bypass: the MIDI still reaches the engine, so that no note off of the bypassed
        stretch is lost; the audio is JUCE's bypass (the input passed on, other outputs silent). */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    /** Makes an instance's editor. The editor sits in the layer above the processor, so the
        processor only holds this hook: the program's entry point (createPluginFilter, beside
        the format targets) installs it, and createEditor calls it. */
    using EditorFactory = juce::AudioProcessorEditor* (*) (VeskAudioProcessor&);
    static void setEditorFactory (EditorFactory factory) noexcept;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    ParamRegistry& getParamRegistry() noexcept { return *paramRegistry; }


    /** Switches the compatibility mode; rescales the two cutoffs when the mode changes. Message thread. */
    void setLegacyMode (bool on);
    bool isLegacyMode() const noexcept { return legacyMode.load (std::memory_order_relaxed); }

    /** How often the sample rate has been handed to the engines (the constructor counts). */
    int getSampleRatePushCount() const noexcept { return sampleRatePushCount; }
    /** The tempo last handed to the engines, -1 before the first block. Audio thread. */
    float getHostTempo() const noexcept { return lastTempo; }

    //==============================================================================
    // State: the program element is both the host's state chunk and a preset file.
    std::unique_ptr<juce::XmlElement> createStateXml();
    void setStateFromXml (const juce::XmlElement* element);
    /** Writes a preset file; false when it could not be written (the old file is then intact). */
    bool savePreset (const juce::File& file);
    /** What became of a preset load; true when the preset loaded. */
    struct PresetLoad
    {
        enum Outcome
        {
            loaded,
            noProgram, // read, or looked at, and no program: not XML, another root element, too large, not a regular file
            notRead    // nothing could be read of it: gone, refused, an I/O error
        };

        Outcome outcome;

        explicit operator bool() const noexcept { return outcome == loaded; }
    };

    /** Loads a preset file. A file that holds no program or could not be read changes nothing at
        all, neither the sound nor the current preset; the caller lets the user know which. */
    PresetLoad loadPreset (const juce::File& file);

    /** Identity tuning, no tuning file. Message thread. */
    void resetTuning();
    /** Retunes from a ".tun" file; a file without a usable section leaves the identity. Message thread. */
    void loadTuning (const juce::File& file);

    SynthEngine& getSynthEngine() noexcept { return *synthEngine; }
    EqEngine& getEqEngine() noexcept { return *eqEngine; }
    ChorusEngine& getChorusEngine() noexcept { return *chorusEngine; }
    DelayEngine& getDelayEngine() noexcept { return *delayEngine; }
    ReverbEngine& getReverbEngine() noexcept { return *reverbEngine; }
    Sequencer& getSequencer() noexcept;
    FreeEnvelope& getFreeEnvelope() noexcept;

    //==============================================================================
    // MIDI learn and the controller map. The map is kept as one parameter index per
    // controller number so that the audio thread reads and writes it without a lock or
    // an allocation; the lock only serialises whole-map work on other threads.
    static constexpr int midiMapSize = 256;

    /** Arms learning for the parameter with this ID (empty or unknown: no target). Message thread. */
    void setMidiLearnTarget (const juce::String& parameterId);
    juce::String getMidiLearnTarget() const;

    void clearMidiMap();
    /** Binds a controller number (0..255) to a parameter ID; an unknown ID removes the binding. */
    void setMidiMapping (int controller, const juce::String& parameterId);
    /** Parameter ID bound to a controller, or empty. */
    juce::String getMidiMapping (int controller) const;

    std::atomic<bool> midiLearnOn { false };
    std::atomic<bool> keepMidiMapping { false };
    std::atomic<bool> fxLocked { false };
    std::atomic<bool> arpSeqLocked { false };
    std::atomic<bool> freeEnvelopeLocked { false };
    std::atomic<bool> tuningLocked { false };

    /** Per-user settings, presets folder and factory bank; built before anything else. */
    UserSettings settings;

    // Names shown by the editor. A state load on the host's thread rewrites them while the
    // editor reads them on the message thread, so they are only reached through these copies.
    juce::String getPresetName() const;
    void setPresetName (const juce::String& name);
    // The preset file last loaded or saved, as its path was given; empty when none was, or when a
    // state restored since (which holds the preset's name only) named the preset.
    juce::String getPresetPath() const;
    void setPresetPath (const juce::String& path);
    juce::String getTuningFileName() const;
    void setTuningFileName (const juce::String& name);

    // Told on the message thread soon after the preset name changed, whichever thread changed it,
    // and once soon after registering, so that a view shows the name without polling for it. One
    // message per burst of changes; a listener removed before the message arrives is not called.
    struct PresetNameListener
    {
        virtual ~PresetNameListener() = default;
        virtual void presetNameChanged() = 0;
    };

    // Message thread.
    void addPresetNameListener (PresetNameListener* listener);
    void removePresetNameListener (PresetNameListener* listener);

    juce::CriticalSection midiMapLock;

private:
    void pushSampleRate();
    void pushTempo (float tempo);
    void handleMidiEvent (const juce::MidiMessageMetadata& event);
    void clearEffectLines() noexcept;
    void renderSample (float& left, float& right) noexcept;
    int parameterIndexOf (const juce::String& parameterId) const;
    void runMigrations (int version, bool fx, bool arpSeq, bool freeEnvelope);

    std::unique_ptr<ParamRegistry> paramRegistry;
    std::unique_ptr<ReverbEngine> reverbEngine;
    std::unique_ptr<DelayEngine> delayEngine;
    std::unique_ptr<ChorusEngine> chorusEngine;
    std::unique_ptr<EqEngine> eqEngine;
    std::unique_ptr<SynthEngine> synthEngine;

    float sampleRate = 44100.0f;
    int sampleRatePushCount = 0;
    float lastTempo = -1.0f;
    std::atomic<bool> legacyMode { false };

    juce::String readName (const juce::String& name) const;
    // Whether the name changed.
    bool writeName (juce::String& name, const juce::String& newName);

    juce::CriticalSection namesLock;
    juce::String presetPath;
    juce::String presetName { "Default" };
    juce::String tuningFileName;

    class PresetNameNotifier;
    std::unique_ptr<PresetNameNotifier> presetNameNotifier;

    std::atomic<int> midiLearnTargetIndex { -1 };
    std::array<std::atomic<int>, midiMapSize> midiMap;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskAudioProcessor)
};

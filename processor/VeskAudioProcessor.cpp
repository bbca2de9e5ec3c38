#include "VeskAudioProcessor.h"

#include "ArpSeqController.h"
#include "AtomicFileWriter.h"
#include "ChorusEngine.h"
#include "DelayEngine.h"
#include "EqEngine.h"
#include "FreeEnvelope.h"
#include "ModMatrix.h"
#include "ParamListener.h"
#include "PresetFiles.h"
#include "PresetFormat.h"
#include "ReverbEngine.h"
#include "SampleClamp.h"
#include "Sequencer.h"
#include "SynthEngine.h"
#include "TuningFile.h"
#include "Utf8Bytes.h"
#include "VoiceManager.h"

#include <algorithm>
#include <cmath>
#include <vector>

// The listeners are touched on the message thread only; a change on another thread (a state load
// on the host's thread) only posts the message. It is posted only while someone listens, which
// also means a message loop exists to deliver it. A listener that registers while a change is
// made on another thread misses nothing: it is told once after registering, and the counter and
// the name's lock order the two so that either the change posts or the registration's message
// reads the new name.
class VeskAudioProcessor::PresetNameNotifier : private juce::AsyncUpdater
{
public:
    ~PresetNameNotifier() override { cancelPendingUpdate(); }

    void add (PresetNameListener* listener)
    {
        if (listener == nullptr || isListening (listener))
            return;

        listeners.push_back (listener);
        numListeners.fetch_add (1);
        triggerAsyncUpdate();
    }

    void remove (PresetNameListener* listener)
    {
        if (! isListening (listener))
            return;

        listeners.erase (std::find (listeners.begin(), listeners.end(), listener));
        numListeners.fetch_sub (1);
    }

    void nameChanged()
    {
        if (numListeners.load() > 0)
            triggerAsyncUpdate();
    }

private:
    bool isListening (PresetNameListener* listener) const
    {
        return std::find (listeners.begin(), listeners.end(), listener) != listeners.end();
    }

    void handleAsyncUpdate() override
    {
        // A listener told may remove itself or another one (an editor that closes).
        const auto toTell = listeners;

        for (auto* listener : toTell)
            if (isListening (listener))
                listener->presetNameChanged();
    }

    std::vector<PresetNameListener*> listeners;
    std::atomic<int> numListeners { 0 };
};

VeskAudioProcessor::VeskAudioProcessor()
    // Both buses enabled by default. A host may still switch the input off (a MIDI track with
    // nothing connected to it); the instrument renders either way.
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      presetNameNotifier (std::make_unique<PresetNameNotifier>())
{
    // The Standalone is an instrument on its own: it opens no input device and shows no
    // feedback warning for an input it never uses. The plug-in formats keep their buses.
    if (wrapperType == wrapperType_Standalone)
        if (auto* input = getBus (true, 0))
            input->enable (false);

    for (auto& entry : midiMap)
        entry.store (-1, std::memory_order_relaxed);

    paramRegistry = std::make_unique<ParamRegistry> (*this);

    reverbEngine = std::make_unique<ReverbEngine> (*paramRegistry);
    delayEngine = std::make_unique<DelayEngine> (*paramRegistry);
    chorusEngine = std::make_unique<ChorusEngine> (*paramRegistry);
    eqEngine = std::make_unique<EqEngine> (*paramRegistry);

    sampleRate = 44100.0f;
    synthEngine = std::make_unique<SynthEngine> (sampleRate, *paramRegistry);
    pushSampleRate();

    setPresetName ("Default");
    setLegacyMode (false);

    const auto defaultPreset = PresetFiles::findDefaultPreset (juce::File (settings.getPresetsDirectory()));
    if (defaultPreset != juce::File())
        loadPreset (defaultPreset);

    lastTempo = -1.0f;
}

VeskAudioProcessor::~VeskAudioProcessor()
{
    // Every listener goes before the parameter set it listens to.
    synthEngine.reset();
    eqEngine.reset();
    chorusEngine.reset();
    delayEngine.reset();
    reverbEngine.reset();
    paramRegistry.reset();
}

//==============================================================================
const juce::String VeskAudioProcessor::getName() const { return "VESK Kel"; }
double VeskAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool VeskAudioProcessor::acceptsMidi() const { return true; }
bool VeskAudioProcessor::producesMidi() const { return false; }
bool VeskAudioProcessor::hasEditor() const { return true; }
int VeskAudioProcessor::getNumPrograms() { return 1; }
int VeskAudioProcessor::getCurrentProgram() { return 0; }
void VeskAudioProcessor::setCurrentProgram (int) {}
const juce::String VeskAudioProcessor::getProgramName (int) { return "default"; }
void VeskAudioProcessor::changeProgramName (int, const juce::String&) {}
void VeskAudioProcessor::releaseResources() {}


// Set once by the entry point, read by any instance on the message thread.
static std::atomic<VeskAudioProcessor::EditorFactory> editorFactory { nullptr };

void VeskAudioProcessor::setEditorFactory (EditorFactory factory) noexcept
{
    editorFactory.store (factory, std::memory_order_release);
}

juce::AudioProcessorEditor* VeskAudioProcessor::createEditor()
{
    const auto factory = editorFactory.load (std::memory_order_acquire);
    return factory != nullptr ? factory (*this) : nullptr;
}

void VeskAudioProcessor::prepareToPlay (double, int)
{
    // The rate is taken from the first block.
    synthEngine->reset();
    synthEngine->setSustainPedal (false);
    clearEffectLines();
}

void VeskAudioProcessor::reset()
{
    clearEffectLines();
}

void VeskAudioProcessor::clearEffectLines() noexcept
{
    // Asked for, not done here: the lines are the audio thread's, which empties them before the
    // next sample it runs through them.
    delayEngine->requestClear();
    reverbEngine->requestClear();
}

bool VeskAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // The instrument ignores its input; a layout it cannot render into is refused, so that a host
    // falls back to one that plays rather than keeping an instance that stays silent.
    const auto monoOrStereo = [] (const juce::AudioChannelSet& set)
    { return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo(); };

    const auto input = layouts.getMainInputChannelSet();
    return monoOrStereo (layouts.getMainOutputChannelSet()) && (input.isDisabled() || monoOrStereo (input));
}

Sequencer& VeskAudioProcessor::getSequencer() noexcept { return synthEngine->getSequencer(); }
FreeEnvelope& VeskAudioProcessor::getFreeEnvelope() noexcept { return synthEngine->getFreeEnvelope(); }

void VeskAudioProcessor::resetTuning()
{
    const auto identity = TuningFile::identity();
    synthEngine->getParamListener().setTuningTable (identity.data());
    setTuningFileName ({});
}

void VeskAudioProcessor::loadTuning (const juce::File& file)
{
    const auto result = TuningFile::load (file);
    synthEngine->getParamListener().setTuningTable (result.table.data());
    setTuningFileName (Utf8Bytes::shown (file.getFileName()));

    // Also a path whose bytes are not UTF-8: the settings text carries it as Utf8Bytes does.
    settings.setTuningDirectory (file);
}

//==============================================================================
juce::String VeskAudioProcessor::readName (const juce::String& name) const
{
    const juce::ScopedLock lock (namesLock);
    return name;
}

bool VeskAudioProcessor::writeName (juce::String& name, const juce::String& newName)
{
    const juce::ScopedLock lock (namesLock);

    if (name == newName)
        return false;

    name = newName;
    return true;
}

void VeskAudioProcessor::addPresetNameListener (PresetNameListener* listener) { presetNameNotifier->add (listener); }
void VeskAudioProcessor::removePresetNameListener (PresetNameListener* listener) { presetNameNotifier->remove (listener); }

juce::String VeskAudioProcessor::getPresetName() const { return readName (presetName); }

void VeskAudioProcessor::setPresetName (const juce::String& name)
{
    if (writeName (presetName, name))
        presetNameNotifier->nameChanged();
}
juce::String VeskAudioProcessor::getPresetPath() const { return readName (presetPath); }
void VeskAudioProcessor::setPresetPath (const juce::String& path) { writeName (presetPath, path); }
juce::String VeskAudioProcessor::getTuningFileName() const { return readName (tuningFileName); }
void VeskAudioProcessor::setTuningFileName (const juce::String& name) { writeName (tuningFileName, name); }

//==============================================================================
std::unique_ptr<juce::XmlElement> VeskAudioProcessor::createStateXml()
{
    // A switch that the other one turned off is saved as off, not as the value it had a moment
    // ago: the saved state is what the host reads back after restoring it.
    synthEngine->getArpSeqController().settleSwitches();

    auto element = std::make_unique<juce::XmlElement> (PresetFormat::programTag);
    element->setAttribute ("version", PresetFormat::currentVersion);
    element->setAttribute ("legacymode", isLegacyMode() ? 1 : 0);
    element->setAttribute ("presetName", getPresetName());
    element->setAttribute ("tuningFileName", getTuningFileName());

    for (auto* parameter : paramRegistry->getParametersInOrder())
        element->setAttribute (parameter->getParameterID(), (double) parameter->getValue());

    const juce::ScopedLock lock (midiMapLock);
    auto* midiMapElement = element->createNewChildElement ("midimap");
    for (int c = 0; c < midiMapSize; ++c)
    {
        const auto id = getMidiMapping (c);
        if (id.isNotEmpty())
        {
            auto* map = midiMapElement->createNewChildElement ("map");
            map->setAttribute ("param", id);
            map->setAttribute ("controllernumber", c);
        }
    }

    synthEngine->getVoiceManager().getMatrix().writeXml (*element);
    synthEngine->getFreeEnvelope().writeXml (*element);
    synthEngine->getSequencer().writeXml (*element);

    TuningFile::Table tuning;
    synthEngine->getParamListener().copyTuningTable (tuning.data());
    TuningFile::writeXml (*element, tuning);
    return element;
}

void VeskAudioProcessor::runMigrations (int version, bool fx, bool arpSeq, bool freeEnvelope)
{
    // A locked parameter keeps the value the user locked, so no migration touches it either:
    // otherwise every load of an old preset would shift it again.
    auto unlocked = [&] (const juce::String& id) { return ! PresetFormat::isInLockedGroup (id, fx, arpSeq, freeEnvelope); };
    auto migrate = [&] (const juce::String& id, auto&& convert)
    {
        if (auto* parameter = paramRegistry->getParameter (id); parameter != nullptr && unlocked (id))
            parameter->setValueNotifyingHost (convert (parameter->getValue()));
    };

    if (version == 1)
        for (const auto* id : { &ParamIds::filter1KeyFollow, &ParamIds::filter2KeyFollow })
            migrate (*id, [] (float v) { return v * 0.5f + 0.5f; });

    if (version <= 2)
        migrate (ParamIds::arpMode, [] (float v) { return (float) (int) (v * 6.0f + 0.5f) / 10.0f; });

    const juce::String* const envelopeTimes[] = {
        &ParamIds::ampAttack, &ParamIds::ampDecay, &ParamIds::ampRelease,
        &ParamIds::adsr1Attack, &ParamIds::adsr1Decay, &ParamIds::adsr1Release,
        &ParamIds::adsr2Attack, &ParamIds::adsr2Decay, &ParamIds::adsr2Release
    };

    // Envelope times and arpeggiator modes are in no lock group.
    if (version <= 3)
        for (const auto* id : envelopeTimes)
            paramRegistry->scaleParameter (*id, 1.3333334f);

    if (version <= 4)
        for (const auto* id : envelopeTimes)
            paramRegistry->remapEnvelopeTime (*id);

    if (version <= 5)
        for (const auto* id : { &ParamIds::filter1Cutoff, &ParamIds::filter2Cutoff })
            migrate (*id, [] (float v) { return (float) ((double) v * 0.961538461538462); });
}

void VeskAudioProcessor::setStateFromXml (const juce::XmlElement* element)
{
    // Setting "arpOn" and "seqOn" switches the players at once; the switch parameters are settled
    // before the load returns (a state holding both switches on ends with the sequencer on, the
    // later of the two), so nothing rewrites them after the host has read them back. The lock
    // keeps the message thread's settling out of the load's middle.
    auto& players = synthEngine->getArpSeqController();
    const juce::ScopedLock switchLock (players.getSwitchLock());
    const juce::ScopeGuard settleSwitches { [&players] { players.settleSwitches(); } };

    const bool fx = fxLocked.load();
    const bool arpSeq = arpSeqLocked.load();
    const bool freeEnvelope = freeEnvelopeLocked.load();

    paramRegistry->resetUnlockedToDefaults (fx, arpSeq, freeEnvelope);

    if (! PresetFormat::isProgram (element))
        return;

    // The document names the preset but not its file: the editor finds the file by the name.
    setPresetName (element->getStringAttribute ("presetName", "Default"));
    setPresetPath ({});
    const int version = element->getIntAttribute ("version", 1);

    const bool legacy = element->getBoolAttribute ("legacymode", false);
    legacyMode.store (legacy);
    paramRegistry->legacyMode.store (legacy);
    synthEngine->getParamListener().setLegacyMode (legacy);

    for (auto* parameter : paramRegistry->getParametersInOrder())
    {
        const auto& id = parameter->getParameterID();
        if (! PresetFormat::isInLockedGroup (id, fx, arpSeq, freeEnvelope))
            parameter->setValueNotifyingHost (PresetFormat::readNormalisedAttribute (*element, id, parameter->getValue()));
    }

    runMigrations (version, fx, arpSeq, freeEnvelope);

    if (! keepMidiMapping.load())
    {
        if (auto* midiMapElement = element->getChildByName ("midimap"))
        {
            const juce::ScopedLock lock (midiMapLock);
            for (auto* map : midiMapElement->getChildIterator())
            {
                const int c = map->getIntAttribute ("controllernumber", 0);
                if (c >= 0 && c < midiMapSize)
                    midiMap[(size_t) c].store (parameterIndexOf (map->getStringAttribute ("param")), std::memory_order_relaxed);
            }
        }
    }

    synthEngine->getVoiceManager().getMatrix().readXml (*element);

    if (! freeEnvelope)
        synthEngine->getFreeEnvelope().readXml (*element);

    if (! arpSeq)
        synthEngine->getSequencer().readXml (*element);

    if (! tuningLocked.load())
    {
        // From the current table: a document without a tuning table keeps it, and one with fewer
        // than 128 entries keeps the entries it does not name.
        TuningFile::Table tuning;
        synthEngine->getParamListener().copyTuningTable (tuning.data());
        TuningFile::readXml (*element, tuning);
        synthEngine->getParamListener().setTuningTable (tuning.data());
        setTuningFileName (element->getStringAttribute ("tuningFileName"));
    }
}

void VeskAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto element = createStateXml())
        copyXmlToBinary (*element, destData);
}

void VeskAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    // Only a program of ours: another plug-in's document (a host may hand any chunk over) changes
    // nothing, as bytes that are no document at all change nothing.
    const auto element = PresetFormat::readHostState (data, sizeInBytes);
    if (PresetFormat::isProgram (element.get()))
        setStateFromXml (element.get());
}

bool VeskAudioProcessor::savePreset (const juce::File& file)
{
    const auto element = createStateXml();
    // The name as the user reads it: a name that is not UTF-8 is kept in the text as bytes no
    // document holds (Utf8Bytes).
    const auto shownName = Utf8Bytes::shown (file.getFileNameWithoutExtension());
    element->setAttribute ("presetName", shownName);

    if (! AtomicFileWriter::replaceWithText (file, PresetFormat::toPresetText (*element)))
        return false;

    setPresetName (shownName);
    setPresetPath (file.getFullPathName());
    return true;
}

VeskAudioProcessor::PresetLoad VeskAudioProcessor::loadPreset (const juce::File& file)
{
    bool couldNotBeRead = false;
    const auto element = PresetFormat::readDocumentFile (file, &couldNotBeRead);

    if (! PresetFormat::isProgram (element.get()))
        return { couldNotBeRead ? PresetLoad::notRead : PresetLoad::noProgram };

    setStateFromXml (element.get());
    setPresetPath (file.getFullPathName());
    setPresetName (Utf8Bytes::shown (file.getFileNameWithoutExtension()));
    synthEngine->requestReset();
    return { PresetLoad::loaded };
}

//==============================================================================
void VeskAudioProcessor::pushSampleRate()
{
    // The synthesizer parts cannot run at a rate of 0 or below; the effects get the host's
    // value itself and keep their settings for it.
    ++sampleRatePushCount;
    const float s = sampleRate;
    const float r = s > 0.0f ? s : 44100.0f;

    synthEngine->setSampleRate (r);

    delayEngine->setSampleRate (s);
    chorusEngine->setSampleRate (s);
    reverbEngine->setSampleRate (s);
    reverbEngine->pushAllParameters();
    eqEngine->setSampleRate (s);
}

void VeskAudioProcessor::pushTempo (float tempo)
{
    lastTempo = tempo;
    synthEngine->setTempo (tempo);
    delayEngine->hostTempoChanged (tempo);
}

void VeskAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Flush-to-zero and denormals-are-zero for the block; the host's thread gets its mode back.
    const juce::ScopedNoDenormals noDenormals;

    // Compared in float, as stored: a host rate a float cannot hold exactly must not count as
    // a change on every block (each push resets the smoothers).
    const double hostRate = getSampleRate();
    if (std::isnan (sampleRate) || std::isnan (hostRate) || sampleRate != (float) hostRate)
    {
        sampleRate = (float) hostRate;
        pushSampleRate();
    }

    float tempo = 120.0f;
    if (auto* playHead = getPlayHead())
    {
        if (const auto position = playHead->getPosition())
        {
            synthEngine->syncToHost (*position);
            if (const auto bpm = position->getBpm())
                tempo = (float) *bpm;
        }
    }
    if (! std::isfinite (tempo) || tempo <= 0.0f)
        tempo = 120.0f;
    if (tempo != lastTempo)
        pushTempo (tempo);

    // A state that a value that was not a number once reached stays without a value for good
    // unless something puts it back: checked here once per block rather than in every sample,
    // and for an effect only while it runs (one switched on again is put right after a block).
    synthEngine->recoverNonFinite();
    chorusEngine->recoverNonFinite();
    if (delayEngine->isOn())
        delayEngine->recoverNonFinite();
    if (reverbEngine->isOn())
        reverbEngine->recoverNonFinite();

    const int ins = getTotalNumInputChannels();
    const int outs = getTotalNumOutputChannels();
    const int numSamples = buffer.getNumSamples();

    for (int channel = ins; channel < outs; ++channel)
        buffer.clear (channel, 0, numSamples);

    // An instrument renders into a stereo or mono output whatever its input: a host switches off
    // the input bus of a MIDI track that has nothing connected to it, or offers a mono one.
    const bool stereo = outs == 2 && ins <= 2;
    const bool mono = outs == 1 && ins <= 2;

    auto event = midi.cbegin();
    const auto end = midi.cend();

    if ((stereo || mono) && numSamples > 0)
    {
        float* left = buffer.getWritePointer (0);
        float* right = stereo ? buffer.getWritePointer (1) : left;

        for (int i = 0; i < numSamples; ++i)
        {
            while (event != end && (*event).samplePosition <= i)
            {
                handleMidiEvent (*event);
                ++event;
            }

            // In the mono layout every stage gets the same sample as its left and right.
            renderSample (left[i], right[i]);
        }
    }

    // Events at or past the block's end, and every event of a call without samples, come after
    // the block's last sample: a note off there must not be lost, nor a note on.
    for (; event != end; ++event)
        handleMidiEvent (*event);

    midi.clear();
}

void VeskAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;

    for (const auto event : midi)
        handleMidiEvent (event);
    midi.clear();

    juce::AudioProcessor::processBlockBypassed (buffer, midi);
}

void VeskAudioProcessor::renderSample (float& left, float& right) noexcept
{
    synthEngine->processSample (left, right);
    left = clampEngineSample (left);
    right = clampEngineSample (right);

    eqEngine->process (left, right);
    chorusEngine->process (left, right);

    if (legacyMode.load (std::memory_order_relaxed))
    {
        if (reverbEngine->isOn())
            reverbEngine->process (left, right);
        if (delayEngine->isOn())
            delayEngine->process (left, right);
    }
    else
    {
        if (delayEngine->isOn())
            delayEngine->process (left, right);
        if (reverbEngine->isOn())
            reverbEngine->process (left, right);
    }
}

//==============================================================================
void VeskAudioProcessor::handleMidiEvent (const juce::MidiMessageMetadata& event)
{
    // Read from the buffer's own bytes: building a juce::MidiMessage allocates for a message
    // longer than eight bytes (a sysex), which the audio thread must never do.
    const auto* data = event.data;
    if (data == nullptr || event.numBytes < 1)
        return;

    // Data bytes are seven bits; a host's buffer may carry any byte there, which must not take a
    // key, velocity, controller or bend past its range.
    const int status = data[0] & 0xF0;
    const int d1 = event.numBytes > 1 ? data[1] & 0x7F : 0;
    const int d2 = event.numBytes > 2 ? data[2] & 0x7F : 0;

    if (status == 0xB0)
    {
        const int target = midiLearnTargetIndex.load (std::memory_order_relaxed);
        if (midiLearnOn.load (std::memory_order_relaxed) && target >= 0)
            midiMap[(size_t) d1].store (target, std::memory_order_relaxed);

        const int mapped = midiMap[(size_t) d1].load (std::memory_order_relaxed);
        if (mapped >= 0)
            if (auto* parameter = paramRegistry->getParametersInOrder()[mapped])
                parameter->setValueNotifyingHost ((float) d2 / 127.0f);

        if (d1 == 1)
            synthEngine->getParamListener().modWheel = (float) d2 / 127.0f;
    }

    if (status == 0x80 || (status == 0x90 && d2 == 0))
        synthEngine->noteOff (d1);

    if (status == 0x90 && d2 != 0)
        synthEngine->noteOn (d1, (float) d2 * 0.007874016f);

    if (status == 0xB0 && d1 == 123)
        synthEngine->allNotesOff();

    if (status == 0xE0)
        synthEngine->getParamListener().pitchBend = ((float) (d2 * 128 + d1) - 8192.0f) / 8191.5f;

    if (status == 0xB0 && d1 == 2)
        synthEngine->getParamListener().breath = (float) d2 / 127.0f;

    if (status == 0xB0 && d1 == 64)
        synthEngine->setSustainPedal (d2 >= 64);

    if (status == 0xD0)
        synthEngine->getParamListener().channelPressure = (float) d1 / 127.0f;
}

//==============================================================================
void VeskAudioProcessor::setLegacyMode (bool on)
{
    paramRegistry->legacyMode.store (on, std::memory_order_relaxed);
    synthEngine->getParamListener().setLegacyMode (on);
    if (on == legacyMode.load (std::memory_order_relaxed))
        return;

    legacyMode.store (on, std::memory_order_relaxed);
    const float factor = on ? 1.04f : 0.96153843f;
    for (const auto* id : { &ParamIds::filter1Cutoff, &ParamIds::filter2Cutoff })
        if (auto* parameter = paramRegistry->getParameter (*id))
            parameter->setValueNotifyingHost (parameter->getValue() * factor);
}

int VeskAudioProcessor::parameterIndexOf (const juce::String& parameterId) const
{
    if (auto* parameter = paramRegistry->getParameter (parameterId))
        return parameter->getParameterIndex();
    return -1;
}

void VeskAudioProcessor::setMidiLearnTarget (const juce::String& parameterId)
{
    midiLearnTargetIndex.store (parameterIndexOf (parameterId), std::memory_order_relaxed);
}

juce::String VeskAudioProcessor::getMidiLearnTarget() const
{
    const int index = midiLearnTargetIndex.load (std::memory_order_relaxed);
    if (auto* parameter = paramRegistry->getParametersInOrder()[index])
        return parameter->getParameterID();
    return {};
}

void VeskAudioProcessor::clearMidiMap()
{
    const juce::ScopedLock lock (midiMapLock);
    for (auto& entry : midiMap)
        entry.store (-1, std::memory_order_relaxed);
}

void VeskAudioProcessor::setMidiMapping (int controller, const juce::String& parameterId)
{
    if (controller < 0 || controller >= midiMapSize)
        return;
    const juce::ScopedLock lock (midiMapLock);
    midiMap[(size_t) controller].store (parameterIndexOf (parameterId), std::memory_order_relaxed);
}

juce::String VeskAudioProcessor::getMidiMapping (int controller) const
{
    if (controller < 0 || controller >= midiMapSize)
        return {};
    const int index = midiMap[(size_t) controller].load (std::memory_order_relaxed);
    if (auto* parameter = paramRegistry->getParametersInOrder()[index])
        return parameter->getParameterID();
    return {};
}

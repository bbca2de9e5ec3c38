#include "FuzzHost.h"

#include "ParamRegistry.h"
#include "PresetFormat.h"
#include "VeskAudioProcessor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{
juce::File makeTemporaryHome()
{
    // mkdtemp rather than JUCE's temporary folder: the folder must exist, be ours alone and be
    // made before anything reads HOME.
    const char* base = std::getenv ("TMPDIR");
    juce::String pattern = juce::String (base != nullptr && *base != 0 ? base : "/tmp") + "/vesk-fuzz-XXXXXX";
    juce::HeapBlock<char> path (pattern.getNumBytesAsUTF8() + 1, true);
    pattern.copyToUTF8 (path.get(), pattern.getNumBytesAsUTF8() + 1);

    if (mkdtemp (path.get()) == nullptr)
    {
        std::perror ("mkdtemp");
        std::abort();
    }
    return juce::File (juce::String::fromUTF8 (path.get()));
}

juce::File temporaryHomeToDelete;

void deleteTemporaryHome()
{
    if (temporaryHomeToDelete.isDirectory())
        temporaryHomeToDelete.deleteRecursively();
}
} // namespace

FuzzHost& FuzzHost::get()
{
    static FuzzHost* host = new FuzzHost();
    return *host;
}

FuzzHost::FuzzHost()
{
    // Settings, the presets folder and the factory bank all go under this folder, never into the
    // real home.
    home = makeTemporaryHome();
    const auto config = home.getChildFile (".config");
    config.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    temporaryHomeToDelete = home;
    std::atexit (deleteTemporaryHome);

    scratch = home.getChildFile ("scratch");
    scratch.createDirectory();

    juceInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    instance = std::make_unique<VeskAudioProcessor>();
    instance->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);

    // The state right after construction, kept as a preset file: loading it back is the one call
    // that restores every parameter and engine child and also resets the voices.
    baselinePreset = home.getChildFile ("baseline.veskkel");
    if (! instance->savePreset (baselinePreset))
    {
        std::fprintf (stderr, "fuzz host: cannot write %s\n", baselinePreset.getFullPathName().toRawUTF8());
        std::abort();
    }
    // The same state as an element, without the parameters at their defaults: a load sets every
    // parameter it does not name to its default, and reads the named ones by a search through the
    // element's attributes, so the restore of a target that does not render costs little.
    baselineState = instance->createStateXml();
    for (auto* parameter : instance->getParamRegistry().getParametersInOrder())
        if (parameter->getValue() == parameter->getDefaultValue())
            baselineState->removeAttribute (parameter->getParameterID());
    restoreBaseline();
}

void FuzzHost::restoreBaseline()
{
    // Nothing a state load reads can set the lock flags; they stay off.
    instance->clearMidiMap();
    instance->loadPreset (baselinePreset);
    loadedSinceBaseline = false;
}

void FuzzHost::loadProgram (const juce::XmlElement* element)
{
    if (element == nullptr || ! element->getTagName().equalsIgnoreCase (PresetFormat::programTag))
        return;

    if (loadedSinceBaseline)
    {
        instance->clearMidiMap();
        instance->setStateFromXml (baselineState.get());
    }
    instance->setStateFromXml (element);
    loadedSinceBaseline = true;
}

void FuzzHost::renderAndCheck (std::initializer_list<int> keys)
{
    juce::MidiBuffer on, off;
    for (int key : keys)
    {
        on.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
        off.addEvent (juce::MidiMessage::noteOff (1, key), blockSize / 2);
    }
    renderBlock (on, "note-on block");
    renderBlock (off, "note-off block");
}

void FuzzHost::renderBlock (const juce::MidiBuffer& events, const char* what)
{
    buffer.clear();
    juce::MidiBuffer midi (events);
    instance->processBlock (buffer, midi);

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const float* samples = buffer.getReadPointer (channel);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            if (! std::isfinite (samples[i]))
            {
                std::fprintf (stderr, "fuzz host: %s: channel %d sample %d is %f\n", what, channel, i, (double) samples[i]);
                std::abort();
            }
        }
    }
}

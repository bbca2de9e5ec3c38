// Writes the seed inputs of the fuzz targets with the program's own writers, so that the seeds
// follow the current state format: a real host state (binary chunk and XML text), a preset with
// every engine child, and a few ".tun" files; besides, the largest document the program writes
// and large documents of the kinds whose cost once grew faster than their size (references,
// processing instructions, deep nesting).
//
//   fuzz_seeds <folder>   writes <folder>/state, <folder>/preset and <folder>/tuning

#include "FreeEnvelope.h"
#include "ModMatrix.h"
#include "ModSource.h"
#include "ModTarget.h"
#include "ParamListener.h"
#include "PresetFormat.h"
#include "Sequencer.h"
#include "StateDocuments.h"
#include "TuningFile.h"
#include "VeskAudioProcessor.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{
void write (const juce::File& file, const void* data, size_t size)
{
    file.getParentDirectory().createDirectory();
    if (! file.replaceWithData (data, size))
    {
        std::fprintf (stderr, "fuzz_seeds: cannot write %s\n", file.getFullPathName().toRawUTF8());
        std::exit (1);
    }
}

void writeText (const juce::File& file, const juce::String& text)
{
    write (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// Replaces the engine children with ones that hold something, whether or not the processor
// writes them yet: the seeds should reach every reader with content.
void addEngineChildren (VeskAudioProcessor& processor, juce::XmlElement& program)
{
    for (auto tag : { "matrix", "envelope", "steps", "sequencer", "tuningtable" })
        program.deleteAllChildElementsWithTagName (tag);

    ParamListener params (processor.getParamRegistry());
    ModMatrix matrix (params);
    matrix.addConnection (ModSource::lfo1, ModTarget::osc1Volume);
    matrix.addConnection (ModSource::velocity, ModTarget::osc1Volume);
    matrix.setConnectionIntensity (ModSource::velocity, ModTarget::osc1Volume, 0.8f);
    matrix.setConnectionAmountSource (ModSource::lfo1, ModTarget::osc1Volume, ModSource::modWheel);
    matrix.writeXml (program);

    FreeEnvelope envelope;
    envelope.insertPoint (0.3f, 0.9f);
    envelope.insertPoint (0.7f, 0.1f);
    envelope.setStep (0, 1.0f);
    envelope.setStep (5, -0.5f);
    envelope.writeXml (program);

    Sequencer sequencer (nullptr);
    sequencer.getStep (1).noteoffset = 7;
    sequencer.getStep (2).pause = true;
    sequencer.getStep (3).slide = true;
    sequencer.getStep (3).velocity = 0.9f;
    sequencer.writeXml (program);

    auto table = TuningFile::identity();
    table[60] = 60.5f;
    table[61] = 61.25f;
    TuningFile::writeXml (program, table);
}

void writeStateAndPresetSeeds (const juce::File& folder)
{
    VeskAudioProcessor processor;
    auto& registry = processor.getParamRegistry();
    for (auto [id, value] : { std::pair<const char*, float> { "filter1Cutoff", 0.3f }, { "reverbOn", 1.0f },
                              { "delayOn", 1.0f }, { "arpOn", 1.0f }, { "numberOfVoices", 0.5f } })
        if (auto* parameter = registry.getParameter (id))
            parameter->setValueNotifyingHost (value);
    processor.setMidiMapping (1, "filter1Cutoff");
    processor.setMidiMapping (74, "filter1Resonance");
    processor.setTuningFileName ("quarter.tun");

    auto program = processor.createStateXml();
    addEngineChildren (processor, *program);

    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (*program, chunk);
    write (folder.getChildFile ("state/host-state.bin"), chunk.getData(), chunk.getSize());
    writeText (folder.getChildFile ("state/host-state.xml"), program->toString());

    writeText (folder.getChildFile ("preset/with-children.veskkel"), PresetFormat::toPresetText (*program));

    // An old-format preset: no version, so every migration runs on load.
    juce::XmlElement old (PresetFormat::programTag);
    old.setAttribute ("ampAttack", 0.9);
    old.setAttribute ("arpMode", 0.5);
    old.setAttribute ("filter1KeyFollow", 0.2);
    writeText (folder.getChildFile ("preset/version-1.veskkel"), PresetFormat::toPresetText (old));
}

void writeLargestStateSeeds (const juce::File& folder)
{
    VeskAudioProcessor processor;
    const auto program = StateDocuments::largestState (processor);
    writeText (folder.getChildFile ("preset/largest.veskkel"), PresetFormat::toPresetText (*program));

    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (*program, chunk);
    write (folder.getChildFile ("state/largest.bin"), chunk.getData(), chunk.getSize());
}

// Documents of the kinds that are costly to read, large for a fuzzer (tens of kilobytes).
void writeCostlyKindSeeds (const juce::File& folder)
{
    const juce::String root = "<VESK-Sola version=\"6\" volume=\"0.5\">";
    const juce::String end = "<midimap><map param=\"pan\" controllernumber=\"7\"/></midimap></VESK-Sola>";
    const int n = 1 << 12;

    writeText (folder.getChildFile ("state/references-in-text.xml"),
               root + "<notes>" + juce::String::repeatedString ("a&lt;&#x41;", n) + "</notes>" + end);
    writeText (folder.getChildFile ("state/references-in-attribute.xml"),
               "<VESK-Sola version=\"6\" presetName=\"" + juce::String::repeatedString ("ab&amp;", n) + "\"/>");
    writeText (folder.getChildFile ("state/instructions.xml"),
               root + juce::String::repeatedString ("<?a?>", n) + end);
    writeText (folder.getChildFile ("preset/instructions-and-comments.veskkel"),
               root + juce::String::repeatedString ("<?a?><!-- c -->\r\n", n) + end);

    juce::String deep;
    for (int i = 0; i < PresetFormat::maxNesting - 1; ++i)
        deep << "<e>";
    deep << juce::String::repeatedString ("<x a=\"1\"/>", n / 8);
    for (int i = 0; i < PresetFormat::maxNesting - 1; ++i)
        deep << "</e>";
    writeText (folder.getChildFile ("preset/deep-and-wide.veskkel"), root + deep + end);

    juce::String tuning = "[Exact Tuning]\n";
    for (int i = 0; i < n; ++i)
        tuning << "note " << (i % 128) << " = " << (i % 128) * 100 + i % 7 << "\n";
    writeText (folder.getChildFile ("tuning/many-lines.tun"), tuning);
}

// Documents that declare entities or refer to them: entities of text and of markup, used in text
// and in values, parameter entities, undeclared names. Small, so that mutations stay quick.
void writeEntitySeeds (const juce::File& folder)
{
    const juce::String root = "<VESK-Sola version=\"6\" volume=\"0.5\"";
    const juce::String end = "<midimap><map param=\"pan\" controllernumber=\"7\"/></midimap></VESK-Sola>";
    const juce::String markup = juce::String::repeatedString ("<a>", 20) + "<b c=\"1\"/>" + juce::String::repeatedString ("</a>", 20);

    writeText (folder.getChildFile ("state/entity-of-markup.xml"),
               "<!DOCTYPE VESK-Sola [<!ENTITY e " + markup + ">]>" + root + ">&e;" + end);
    writeText (folder.getChildFile ("state/entity-in-value.xml"),
               "<!DOCTYPE VESK-Sola [<!ENTITY e \"" + juce::String::repeatedString ("x", 64) + "\">]>" + root
                   + " presetName=\"&e;&e;&amp;&#x41;\">" + end);
    writeText (folder.getChildFile ("preset/parameter-entity.veskkel"),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE VESK-Sola [\r\n  <!ENTITY % p \"<!ENTITY e 'x&#37;'>\">\r\n  %p;\r\n"
                   "  <!ENTITY f \"&e;&e;\">\r\n]>\r\n" + root + " presetName=\"&f;\">&e;" + end);
    writeText (folder.getChildFile ("preset/undeclared-entity.veskkel"),
               "<!DOCTYPE VESK-Sola [<!ELEMENT VESK-Sola ANY>]>" + root + " presetName=\"&e;\"><notes>&lt;&e;&gt;</notes>" + end);
}

void writeTuningSeeds (const juce::File& folder)
{
    juce::String twelve = "; twelve-tone equal temperament with note 60 a quarter tone sharp\r\n[Exact Tuning]\r\n";
    for (int n = 0; n < 128; ++n)
        twelve << "note " << n << " = " << (n == 60 ? 6050.0 : n * 100.0) << "\r\n";
    writeText (folder.getChildFile ("tuning/exact-crlf.tun"), twelve);

    writeText (folder.getChildFile ("tuning/plain-section.tun"),
               "[Scale Begin]\nFormat= \"AnaMark-TUN\"\n[Tuning]\nnote 0=0\nnote 69=6900.5\nnote 127=12700\n");

    writeText (folder.getChildFile ("tuning/both-sections.tun"),
               "[Tuning]\nnote 60=6100\n[Exact Tuning]\nnote 60=6050.25\n; comment\nnote 61 = 6150\n[Info]\nnote 62=1\n");

    writeText (folder.getChildFile ("tuning/rejected-lines.tun"),
               "[EXACT TUNING]\nNote 60=6050\nnote 128=12800\nnote -1=0\nnote 60=-100\nnote 60\nnote 61=inf\nnote 62=nan\n");
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));

    // The processor writes settings and unpacks presets: keep that out of the real home.
    char homePattern[] = "/tmp/vesk-fuzz-seeds-XXXXXX";
    if (mkdtemp (homePattern) == nullptr)
        return 1;
    const juce::File home (homePattern);
    setenv ("HOME", homePattern, 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        writeStateAndPresetSeeds (folder);
        writeLargestStateSeeds (folder);
        writeCostlyKindSeeds (folder);
        writeEntitySeeds (folder);
        writeTuningSeeds (folder);
    }

    home.deleteRecursively();
    return 0;
}

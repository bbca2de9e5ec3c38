#include "FactoryPresetExport.h"

#include "AtomicFileWriter.h"
#include "PresetFiles.h"
#include "PresetFormat.h"

juce::String getFactoryPresetPath (const juce::File& presetsFolder, const juce::File& presetFile)
{
    if (! presetFile.isAChildOf (presetsFolder))
        return {};

    // Built from the parts rather than with getRelativePathFrom: the bank always uses "/",
    // whatever the platform that exports or unpacks it.
    juce::StringArray parts;

    for (auto f = presetFile; f != presetsFolder && f != juce::File(); f = f.getParentDirectory())
    {
        parts.insert (0, f.getFileName());

        if (f.getParentDirectory() == f)
            return {};
    }

    return parts.joinIntoString ("/");
}

juce::Array<juce::File> findFactoryPresetFiles (const juce::File& presetsFolder)
{
    struct Entry
    {
        juce::String path;
        juce::File file;
    };

    std::vector<Entry> entries;

    // The walk every preset list uses: each real folder once, never a pseudo file system.
    for (const auto& file : PresetFiles::findPresetFiles (presetsFolder, true))
        if (auto path = getFactoryPresetPath (presetsFolder, file); path.isNotEmpty())
            entries.push_back ({ path, file });

    // Natural order first ("Pad 2" before "Pad 10"), the exact text only to break ties between
    // paths that differ in case, so the order never depends on the directory walk.
    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b)
    {
        if (const int natural = a.path.compareNatural (b.path, false); natural != 0)
            return natural < 0;

        return a.path.compare (b.path) < 0;
    });

    juce::Array<juce::File> files;

    for (const auto& e : entries)
        files.add (e.file);

    return files;
}

std::unique_ptr<juce::XmlElement> collectFactoryPresets (const juce::File& presetsFolder)
{
    auto programs = std::make_unique<juce::XmlElement> ("programs");

    for (const auto& file : findFactoryPresetFiles (presetsFolder))
    {
        auto program = PresetFormat::readDocumentFile (file);

        if (program == nullptr)
            continue;

        program->setAttribute ("presetName", file.getFileNameWithoutExtension());

        // "path" must be the last attribute, also for a file that already carries one (every
        // unpacked factory program does) somewhere else.
        program->removeAttribute ("path");
        program->setAttribute ("path", getFactoryPresetPath (presetsFolder, file));

        programs->addChildElement (program.release());
    }

    return programs;
}

bool exportFactoryPresets (const juce::File& presetsFolder, const juce::File& outputFile)
{
    const auto programs = collectFactoryPresets (presetsFolder);

    // The preset files' text (declaration with encoding "UTF-8", CR LF line ends); a failed
    // export leaves an older bank intact.
    return AtomicFileWriter::replaceWithText (outputFile, PresetFormat::toPresetText (*programs));
}

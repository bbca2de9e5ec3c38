#include "FactoryPresetUnpack.h"

#include "AtomicFileWriter.h"
#include "DiskSync.h"
#include "FileIdentity.h"
#include "FolderPath.h"
#include "PresetFiles.h"

#include <memory>
#include <vector>

namespace
{
// Programs written to their temporary files, waiting for the disk before they take their names.
using FinishedPrograms = std::vector<std::unique_ptr<AtomicFileWriter>>;

// Renames each program over its target. Returns how many.
int commitAll (FinishedPrograms& programs)
{
    int committed = 0;

    for (auto& program : programs)
        if (program->commitFinished())
            ++committed;

    return committed;
}
} // namespace

juce::File FactoryPresetUnpack::resolveBankPath (const juce::File& presetsFolder, const juce::String& relativePath)
{
    if (presetsFolder == juce::File() || relativePath.isEmpty() || juce::File::isAbsolutePath (relativePath))
        return {};

    juce::StringArray parts;
    parts.addTokens (relativePath, "/\\", "");

    // Joined as text: File::getChildFile would resolve ".." and take a part beginning with '~'
    // for a home folder.
    auto path = presetsFolder.getFullPathName();

    for (const auto& part : parts)
    {
        if (part.isEmpty() || part == "." || part == "..")
            return {};

        path << juce::File::getSeparatorString() << part;
    }

    const juce::File target (path);
    return target.isAChildOf (presetsFolder) ? target : juce::File();
}

int FactoryPresetUnpack::unpack (const juce::File& presetsFolder, const BankSource& factoryBank)
{
    if (PresetFiles::hasTopLevelPresetFile (presetsFolder) || factoryBank == nullptr)
        return 0;

    const auto bank = juce::parseXML (factoryBank());

    if (bank == nullptr || ! bank->getTagName().equalsIgnoreCase ("programs"))
        return 0;

    FinishedPrograms below, top;
    // Every program of the bank is in place (written now, or there already).
    bool complete = true;

    for (auto* program : bank->getChildIterator())
    {
        const auto target = resolveBankPath (presetsFolder, program->getStringAttribute ("path", unnamedProgramPath));

        // A path that would leave the folder is the bank's fault, and no start would write it.
        if (target == juce::File())
            continue;

        const auto folder = target.getParentDirectory();
        FolderPath::create (folder);

        // Existing files are the user's: never replaced, whatever they hold.
        if (FileIdentity::of (target).exists)
            continue;

        // Whole or not at all: a program cut short by a full disk would be listed as a preset.
        auto writer = std::make_unique<AtomicFileWriter> (target);
        program->writeTo (*writer, juce::XmlElement::TextFormat());

        if (! writer->finish())
        {
            complete = false;
            continue;
        }

        (folder == presetsFolder ? top : below).push_back (std::move (writer));
    }

    if (below.empty() && top.empty())
        return 0;

    // Every program's bytes on the disk before any of them takes its name: a cut-off start
    // leaves whole programs or none. Our files only: what other programs left to be written on
    // this file system is not waited for.
    std::vector<AtomicFileWriter*> writers;
    for (auto* programs : { &below, &top })
        for (auto& program : *programs)
            writers.push_back (program.get());

    AtomicFileWriter::waitForFinished (writers);

    int written = commitAll (below);
    complete = complete && written == (int) below.size();

    // Without the whole bank below it, no program takes the top, so that the next start
    // completes the bank; the temporary files of the top-level ones go with their writers.
    if (complete)
        written += commitAll (top);

    // A journalling file system (ext4, XFS) makes names and sizes last in the order they were
    // given, so a top-level program never lasts without the bank below it. One flush makes them
    // last now: the commit it waits for holds every name given before the folder's last one.
    if (written > 0)
        DiskSync::syncFolder (presetsFolder);

    return written;
}

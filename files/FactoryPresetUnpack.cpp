#include "FactoryPresetUnpack.h"

#include "AtomicFileWriter.h"
#include "DiskSync.h"
#include "FolderPath.h"
#include "PresetFiles.h"
#include "RegularFile.h"

#include <memory>
#include <vector>

namespace
{
// A program written to its temporary file, waiting for the flush before it takes its name.
struct FinishedProgram
{
    juce::File folder;
    std::unique_ptr<AtomicFileWriter> writer;
};

// Renames each program over its target; adds the folders of those renamed. Returns how many.
int commitAll (std::vector<FinishedProgram>& programs, bool flushed, juce::Array<juce::File>& folders)
{
    int committed = 0;

    for (auto& program : programs)
    {
        if (program.writer->commitFinished (flushed))
        {
            ++committed;
            folders.addIfNotAlreadyThere (program.folder);
        }
    }

    return committed;
}

// Makes the names given in these folders last: one flush of the file system, or where that
// fails, one of each folder.
void syncNames (const juce::File& presetsFolder, bool fileSystemFlushes, const juce::Array<juce::File>& folders)
{
    if (folders.isEmpty())
        return;

    if (fileSystemFlushes && DiskSync::syncFileSystem (presetsFolder) == 0)
        return;

    for (const auto& folder : folders)
        DiskSync::syncFolder (folder);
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

    std::vector<FinishedProgram> below, top;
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
        if (RegularFile::identify (target).exists)
            continue;

        // Whole or not at all: a program cut short by a full disk would be listed as a preset.
        auto writer = std::make_unique<AtomicFileWriter> (target);
        program->writeTo (*writer, juce::XmlElement::TextFormat());

        if (! writer->finish())
        {
            complete = false;
            continue;
        }

        (folder == presetsFolder ? top : below).push_back ({ folder, std::move (writer) });
    }

    if (below.empty() && top.empty())
        return 0;

    // Every program's bytes on the disk before any of them takes its name: a cut-off start
    // leaves whole programs or none.
    const bool flushed = DiskSync::syncFileSystem (presetsFolder) == 0;

    juce::Array<juce::File> folders;
    int written = commitAll (below, flushed, folders);
    complete = complete && written == (int) below.size();

    // The names below the top last before a top-level program appears.
    syncNames (presetsFolder, flushed, folders);

    // Without the whole bank below it, no program takes the top, so that the next start
    // completes the bank; the temporary files of the top-level ones go with their writers.
    if (! complete)
        return written;

    juce::Array<juce::File> topFolder;
    written += commitAll (top, flushed, topFolder);

    for (const auto& folder : topFolder)
        DiskSync::syncFolder (folder);

    return written;
}

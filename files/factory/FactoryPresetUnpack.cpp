#include "FactoryPresetUnpack.h"

#include "AtomicFileWriter.h"
#include "DiskSync.h"
#include "FileIdentity.h"
#include "FileReader.h"
#include "FolderPath.h"
#include "PresetFiles.h"
#include "PresetFormat.h"
#include "Utf8Bytes.h"

#include <memory>
#include <sys/stat.h>
#include <vector>

namespace
{
// A top-level preset marks a finished unpack only when it reads as a program: one that a power
// cut left empty or cut does not.
bool isWholeProgram (const juce::File& file)
{
    return PresetFormat::isProgram (PresetFormat::readDocumentFile (file).get());
}

// What lies at a bank program's path.
enum class Found
{
    nothing,  // no file (a dangling link is written through, as any missing file)
    cut,      // what a write of this program cut off may have left
    whole,    // the program's own bytes
    usersOwn  // anything else: never replaced
};

// A write cut off (a power cut, a full disk) leaves under the name no more bytes than the
// program's, each either the program's own or a zero (a block sized but never written). A file
// the user saved there, edited or not a program at all, differs in a byte that is not zero or is
// longer; a link, a folder or a file that cannot be read is the user's too.
Found lookAt (const juce::File& target, const juce::MemoryBlock& program)
{
    if (! FileIdentity::of (target).exists)
        return Found::nothing;

    struct stat info {};
    if (::lstat (Utf8Bytes::pathOf (target).c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
        return Found::usersOwn;

    const auto contents = FileReader::read (target, (juce::int64) program.getSize());
    if (contents.status != FileReader::Status::read)
        return Found::usersOwn;

    const auto* found = static_cast<const char*> (contents.bytes.getData());
    const auto* wanted = static_cast<const char*> (program.getData());
    bool same = contents.bytes.getSize() == program.getSize();

    for (size_t i = 0; i < contents.bytes.getSize(); ++i)
    {
        if (found[i] == wanted[i])
            continue;
        if (found[i] != 0)
            return Found::usersOwn;
        same = false;
    }

    return same ? Found::whole : Found::cut;
}

// A program written to its temporary file, waiting to be flushed and take its name.
struct FinishedProgram
{
    std::unique_ptr<AtomicFileWriter> writer;
    juce::File folder;
};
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
    if (factoryBank == nullptr || PresetFiles::hasTopLevelPresetFile (presetsFolder, isWholeProgram))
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

        juce::MemoryOutputStream bytes;
        program->writeTo (bytes, juce::XmlElement::TextFormat());

        // A whole program needs nothing; a file of the user's is never replaced, whatever it holds.
        if (const auto found = lookAt (target, bytes.getMemoryBlock()); found == Found::whole || found == Found::usersOwn)
            continue;

        // Whole or not at all: a program cut short by a full disk would be listed as a preset.
        auto writer = std::make_unique<AtomicFileWriter> (target);

        if (! writer->write (bytes.getData(), bytes.getDataSize()) || ! writer->finish())
        {
            complete = false;
            continue;
        }

        (folder == presetsFolder ? top : below).push_back ({ std::move (writer), folder });
    }

    // Each program is flushed before it takes its name, and each folder after the names in it:
    // the plain form that lasts on every file system. All the programs are on their way to the
    // disk by now (finish), so each flush mostly finds its data written, and the flushes are made
    // together, so that the disk commits many in one wait.
    std::vector<char> committed (below.size(), 0);
    DiskSync::syncTogether (below.size(), [&] (size_t i) { committed[i] = below[i].writer->commitFinished(); });

    int written = 0;
    juce::Array<juce::File> namedIn;

    for (size_t i = 0; i < below.size(); ++i)
    {
        if (! committed[i])
        {
            complete = false;
            continue;
        }

        ++written;

        // The folders up to the top, which hold the new folders' names.
        for (auto folder = below[i].folder; folder != presetsFolder && folder.isAChildOf (presetsFolder);
             folder = folder.getParentDirectory())
            namedIn.addIfNotAlreadyThere (folder);

        namedIn.addIfNotAlreadyThere (presetsFolder);
    }

    DiskSync::syncTogether ((size_t) namedIn.size(), [&] (size_t i) { DiskSync::syncFolder (namedIn.getReference ((int) i)); });

    // The top-level programs last, over a bank that lasts: a top-level program that lasted
    // without the bank below it would keep the next start from completing it. Without the whole
    // bank, none is written, so that the next start completes it; the temporary files go with
    // their writers.
    if (complete && ! top.empty())
    {
        for (auto& program : top)
            if (program.writer->commitFinished())
                ++written;

        DiskSync::syncFolder (presetsFolder);
    }

    return written;
}

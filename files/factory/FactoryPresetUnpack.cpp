#include "FactoryPresetUnpack.h"

#include "AtomicFileWriter.h"
#include "DiskSync.h"
#include "FileIdentity.h"
#include "FileReader.h"
#include "FolderEntries.h"
#include "FolderPath.h"
#include "PresetFiles.h"
#include "PresetFormat.h"
#include "Utf8Bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace
{
// The bytes the unpack writes for a program: the document XmlElement::writeTo makes of it.
juce::MemoryBlock writtenBytes (const juce::XmlElement& program)
{
    juce::MemoryOutputStream bytes;
    program.writeTo (bytes, juce::XmlElement::TextFormat());
    return bytes.getMemoryBlock();
}

// What writeTo writes before the element of every program: the XML declaration and its line ends.
const juce::MemoryBlock& writtenDeclaration()
{
    static const auto declaration = []
    {
        const auto text = writtenBytes (juce::XmlElement ("p")).toString().upToLastOccurrenceOf ("<p", false, false);
        return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }();
    return declaration;
}

// Whether each of the size bytes found is the one at its place in wanted or a zero: all that a
// write of wanted cut off (a power cut, a full disk) may leave, as far as found goes (a block
// sized but never written holds zeros).
bool mayBeCutFrom (const void* found, size_t size, const void* wanted)
{
    const auto* bytes = static_cast<const char*> (found);
    const auto* original = static_cast<const char*> (wanted);

    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != original[i] && bytes[i] != 0)
            return false;

    return true;
}

// What lies at a bank program's path.
enum class Found
{
    nothing,  // no file
    cut,      // what a write of this program cut off may have left
    whole,    // the program's own bytes
    usersOwn  // anything else: never replaced
};

// Reads the regular file at a bank program's path, at most maxBytes of it. False, with found set,
// when there is nothing there (no name at all) or the user's: a link (a dangling one too), a
// folder, a file that cannot be read or is larger.
bool readToLookAt (const juce::File& target, juce::int64 maxBytes, FileReader::Contents& contents, Found& found)
{
    struct stat info {};
    if (::lstat (Utf8Bytes::pathOf (target).c_str(), &info) != 0)
        found = errno == ENOENT ? Found::nothing : Found::usersOwn;
    else if (! S_ISREG (info.st_mode))
        found = Found::usersOwn;
    else if (contents = FileReader::read (target, maxBytes); contents.status == FileReader::Status::missing)
        found = Found::nothing;
    else if (contents.status != FileReader::Status::read)
        found = Found::usersOwn;
    else
        return true;

    return false;
}

// A write cut off leaves under the name no more bytes than the program's, each either the
// program's own or a zero. A file the user saved there, edited or not a program at all, differs in
// a byte that is not zero or is longer. The identity of a file found is kept in identity.
Found lookAt (const juce::File& target, const juce::MemoryBlock& program, FileIdentity& identity)
{
    FileReader::Contents contents;
    Found found = Found::nothing;

    if (! readToLookAt (target, (juce::int64) program.getSize(), contents, found))
        return found;

    identity = contents.identity;

    if (! mayBeCutFrom (contents.bytes.getData(), contents.bytes.getSize(), program.getData()))
        return Found::usersOwn;

    return contents.bytes == program ? Found::whole : Found::cut;
}

// Whether the file at the default preset's path shows, without the bank, that no write of a
// program cut it off: the user's as lookAt tells it, larger than any program of ours, different
// from the declaration every program begins with in a byte that is not zero, or a document just as
// writeTo makes it (what a cut-off write leaves never is one: its text ends before the element
// does, and a document's element and its line end finish the text). Reads at most
// maxProgramBytes, and nothing of a file that holds more.
bool showsNoCutOff (const juce::File& file)
{
    FileReader::Contents contents;
    Found found = Found::nothing;

    if (! readToLookAt (file, FactoryPresetUnpack::maxProgramBytes, contents, found))
        return found == Found::usersOwn;

    const auto& declaration = writtenDeclaration();

    if (! mayBeCutFrom (contents.bytes.getData(), juce::jmin (contents.bytes.getSize(), declaration.getSize()), declaration.getData()))
        return true;

    const auto document = PresetFormat::readDocument (contents.bytes.getData(), contents.bytes.getSize());
    return document != nullptr && writtenBytes (*document) == contents.bytes;
}

// Whether the bank's text may give a program this name at the top: it holds the name as writeTo
// writes an attribute's value (quoted, escaped). A name it does not hold is none of its paths.
bool mayBeNamedIn (const juce::String& bankText, const juce::String& name)
{
    juce::XmlElement attribute ("p");
    attribute.setAttribute ("path", name);
    const auto quoted = attribute.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                            .fromFirstOccurrenceOf ("=", false, false)
                            .upToLastOccurrenceOf ("/>", false, false);
    return std::strstr (bankText.toRawUTF8(), quoted.toRawUTF8()) != nullptr;
}

// A program of the bank: where it goes, its bytes, and what lies there.
struct Program
{
    juce::File target;
    juce::MemoryBlock bytes;
    Found found = Found::nothing;
    FileIdentity identity; // of the file found there, if any
    bool lookedAt = false;
};

// A program written to its temporary file, waiting to be flushed and take its name.
struct FinishedProgram
{
    std::unique_ptr<AtomicFileWriter> writer;
    FileIdentity found; // what lay at its path: taken only while it is still there
};

// Gives each program its name (AtomicFileWriter::commitFinished), the flushes made together.
// Returns how many were written; complete is cleared where one failed. A name that another
// process filled meanwhile is left to it.
int commitTogether (std::vector<FinishedProgram>& programs, bool& complete)
{
    std::vector<AtomicFileWriter::Commit> commits (programs.size(), AtomicFileWriter::Commit::failed);
    DiskSync::syncTogether (programs.size(), [&] (size_t i) { commits[i] = programs[i].writer->commitFinished (programs[i].found); });

    int written = 0;

    for (const auto commit : commits)
    {
        written += commit == AtomicFileWriter::Commit::made ? 1 : 0;
        complete = complete && commit != AtomicFileWriter::Commit::failed;
    }

    return written;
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
    if (factoryBank == nullptr)
        return 0;

    const auto topNames = PresetFiles::getTopLevelPresetNames (presetsFolder);
    const auto defaultName = PresetFiles::defaultPresetFileName();

    // The default preset is the bank's mark, written last: found whole (or as no cut-off write
    // leaves it), it stops the unpack before the bank is even read. Were it none of the bank's
    // paths, it would stop the unpack by its existence all the same.
    if (topNames.contains (defaultName) && showsNoCutOff (FolderEntries::childOf (presetsFolder, defaultName)))
        return 0;

    const auto bankText = factoryBank();

    // Any other top-level preset stops the unpack by its existence, unread.
    for (const auto& name : topNames)
        if (! mayBeNamedIn (bankText, name))
            return 0;

    const auto bank = juce::parseXML (bankText);

    if (bank == nullptr || ! bank->getTagName().equalsIgnoreCase ("programs"))
        return 0;

    std::vector<Program> programs;

    for (auto* element : bank->getChildIterator())
    {
        const auto target = resolveBankPath (presetsFolder, element->getStringAttribute ("path", unnamedProgramPath));

        // A path that would leave the folder is the bank's fault, and no start would write it.
        if (target != juce::File())
            programs.push_back ({ target, writtenBytes (*element), Found::nothing, {}, false });
    }

    // A top-level preset stops it unless it lies at a top-level path of the bank and is missing
    // or cut there: the user's own file, a program or not, stops it as a whole program does.
    for (const auto& name : topNames)
    {
        const auto program = std::find_if (programs.begin(), programs.end(), [&] (const Program& p)
                                           { return p.target.getParentDirectory() == presetsFolder && p.target.getFileName() == name; });

        if (program == programs.end())
            return 0;

        program->found = lookAt (program->target, program->bytes, program->identity);
        program->lookedAt = true;

        if (program->found == Found::whole || program->found == Found::usersOwn)
            return 0;
    }

    std::vector<FinishedProgram> below, top;
    // Every program of the bank is in place (written now, or there already).
    bool complete = true;
    // Every folder that holds a name of the bank, the top among them (it holds the folders').
    juce::Array<juce::File> namedIn { presetsFolder };

    for (auto& program : programs)
    {
        const auto folder = program.target.getParentDirectory();
        FolderPath::create (folder);

        for (auto named = folder; named != presetsFolder && named.isAChildOf (presetsFolder); named = named.getParentDirectory())
            namedIn.addIfNotAlreadyThere (named);

        if (! program.lookedAt)
            program.found = lookAt (program.target, program.bytes, program.identity);

        // A whole program needs nothing; a file of the user's is never replaced, whatever it holds.
        if (program.found == Found::whole || program.found == Found::usersOwn)
            continue;

        // Whole or not at all: a program cut short by a full disk would be listed as a preset.
        auto writer = std::make_unique<AtomicFileWriter> (program.target);

        if (! writer->write (program.bytes.getData(), program.bytes.getSize()) || ! writer->finish())
        {
            complete = false;
            continue;
        }

        (folder == presetsFolder ? top : below).push_back ({ std::move (writer), program.found == Found::cut ? program.identity : FileIdentity() });
    }

    // Each program is flushed before it takes its name, and each folder after the names in it:
    // the plain form that lasts on every file system. All the programs are on their way to the
    // disk by now (finish), so each flush mostly finds its data written, and the flushes are made
    // together, so that the disk commits many in one wait.
    int written = commitTogether (below, complete);

    // Every folder of the bank, whether its programs were written now or found whole (a start
    // killed before its flushes leaves names that a power cut may still take), so that no
    // top-level program lasts without the bank below it. A folder whose flush failed leaves the
    // bank unfinished: the next start completes it.
    if (written > 0 || ! top.empty())
    {
        std::vector<char> flushed ((size_t) namedIn.size(), 0);
        DiskSync::syncTogether (flushed.size(), [&] (size_t i) { flushed[i] = DiskSync::syncFolder (namedIn.getReference ((int) i)); });
        complete = complete && std::find (flushed.begin(), flushed.end(), 0) == flushed.end();
    }

    // The top-level programs last, over a bank that lasts: a top-level program that lasted
    // without the bank below it would keep the next start from completing it. Without the whole
    // bank, none is written, so that the next start completes it; the temporary files go with
    // their writers.
    if (complete && ! top.empty())
    {
        written += commitTogether (top, complete);
        DiskSync::syncFolder (presetsFolder);
    }

    return written;
}

/*
 * Keeps the changes a closing instance could not write in files beside the settings file, and
 * brings them back later. find lists those files by name. takeIn reads each new or changed one,
 * hands its values to the caller and records its identity in takenIn. leave and removeTakenIn
 * unlink the recorded files once their changes are held elsewhere, so takeIn must come first for
 * them to remove anything.
 */
#include "LeftChangeFiles.h"

#include "AtomicFileWriter.h"
#include "FileReader.h"
#include "FolderEntries.h"
#include "FolderPath.h"
#include "PresetFormat.h"
#include "Utf8Bytes.h"

#include <algorithm>
#include <cstdint>
#include <unistd.h>

namespace
{
const juce::String leftChangesExtension { ".unwritten" };
} // namespace

LeftChangeFiles::LeftChangeFiles (const juce::File& file)
    : settingsFile (file)
{
}

juce::Array<juce::File> LeftChangeFiles::find() const
{
    juce::Array<juce::File> found;
    const auto folder = settingsFile.getParentDirectory();
    FolderEntries reader (folder);

    // Only names that isLeftChangesName accepts are kept, so the settings file itself and any
    // other siblings are skipped.
    while (reader.next())
        if (isLeftChangesName (settingsFile, reader.getName()))
            found.add (FolderEntries::childOf (folder, reader.getName()));

    return found;
}

juce::Array<juce::File> LeftChangeFiles::takeIn (const juce::Array<juce::File>& files, const std::function<void (const SettingsValues&)>& take)
{
    juce::Array<juce::File> read;

    for (const auto& file : files)
    {
        const auto known = std::find_if (takenIn.begin(), takenIn.end(), [&file] (const TakenIn& t) { return t.file == file; });

        // The same path with the same identity as when last read counts as read, without being
        // read or handed to take again.
        if (known != takenIn.end() && FileIdentity::of (file) == known->identity)
        {
            read.add (file);
            continue;
        }

        auto contents = FileReader::read (file, PresetFormat::maxDocumentBytes);

        // One that could not be read stays for a later writer.
        if (contents.status != FileReader::Status::read)
            continue;

        // A file that is read but not parsed as ours is still recorded here, so removeTakenIn
        // removes it too.
        read.add (file);

        if (known != takenIn.end())
            known->identity = contents.identity;
        else
            takenIn.push_back ({ file, contents.identity });

        SettingsValues left;

        if (SettingsValues::parse (contents, left) == SettingsValues::FileKind::ours)
            take (left);
    }

    return read;
}

void LeftChangeFiles::removeTakenIn()
{
    for (const auto& t : takenIn)
        ::unlink (Utf8Bytes::pathOf (t.file).c_str());

    takenIn.clear();
}

bool LeftChangeFiles::leave (const SettingsValues& changes)
{
    FolderPath::create (settingsFile.getParentDirectory());
    AtomicFileWriter out (makeFile (settingsFile));
    changes.makeDocument().writeTo (out, {});

    // The taken-in files are removed only after the new file is committed, so a failed write
    // leaves their changes in place.
    if (! out.commit())
        return false;

    removeTakenIn();
    return true;
}

juce::File LeftChangeFiles::makeFile (const juce::File& settingsFile)
{
    // juce::Random rather than std::random_device, which throws where the system gives it no
    // source, and this runs in a close. Seeded from the clock's ticks; the process id keeps two
    // processes closing in the same tick apart.
    juce::Random random;
    // The process id lands in the upper 32 bits, so two processes that draw the same number still
    // get names that differ in that half.
    const auto drawn = (std::uint64_t) random.nextInt64() ^ ((std::uint64_t) ::getpid() << 32);
    return settingsFile.getSiblingFile (settingsFile.getFileName() + "." + juce::String::toHexString ((juce::int64) drawn).paddedLeft ('0', 16)
                                        + leftChangesExtension);
}

bool LeftChangeFiles::isLeftChangesName (const juce::File& settingsFile, const juce::String& name)
{
    const auto prefix = settingsFile.getFileName() + ".";
    const auto digits = name.substring (prefix.length(), name.length() - leftChangesExtension.length());

    // For example, settings.xml gives the prefix "settings.xml." (13 characters), then 16 digits
    // and ".unwritten" (10), 39 in all. Only lowercase hexadecimal digits pass.
    return name.length() == prefix.length() + 16 + leftChangesExtension.length()
           && name.startsWith (prefix) && name.endsWith (leftChangesExtension)
           && digits.containsOnly ("0123456789abcdef");
}

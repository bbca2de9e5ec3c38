#include "PresetFiles.h"

#include "FileIdentity.h"
#include "FolderEntries.h"
#include "FolderPath.h"
#include "NaturalOrder.h"
#include "ParamIds.h"
#include "PresetFolderListing.h"
#include "PresetTreeWalk.h"
#include "Utf8Bytes.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

juce::String PresetFiles::dottedExtension()
{
    return "." + ParamIds::presetExtension;
}

juce::String PresetFiles::defaultPresetFileName()
{
    return "default" + dottedExtension();
}

bool PresetFiles::hasPresetExtension (const juce::String& fileName)
{
    // Made once: a walk of a large tree asks for every name in it.
    static const juce::String dotted = dottedExtension();
    return fileName.endsWithIgnoreCase (dotted);
}

bool PresetFiles::isNameTooLong (const juce::File& file)
{
    // The limit belongs to the file system of the folder; ask the nearest folder that exists,
    // as a name may be typed into a folder that is yet to be made.
    const auto folder = FolderPath::nearestExisting (file.getParentDirectory());

    long limit = pathconf (Utf8Bytes::pathOf (folder).c_str(), _PC_NAME_MAX);
    if (limit <= 0)
        limit = NAME_MAX;

    return (long) Utf8Bytes::toBytes (file.getFileName()).size() > limit;
}

bool PresetFiles::isPresetFile (const juce::File& file)
{
    return hasPresetExtension (file.getFileName()) && FileIdentity::of (file).isRegularFile();
}

juce::Array<juce::File> PresetFiles::findPresetFiles (const juce::File& folder, bool recursive)
{
    if (! FileIdentity::of (folder).isFolder())
        return {};

    return PresetTreeWalk (folder, recursive ? maxWalkedFolders : 0, PresetFolderListing::FileOrder::asListed).getPresetFiles();
}

juce::Array<juce::File> PresetFiles::findPresetFolders (const juce::File& folder, bool recursive)
{
    if (! FileIdentity::of (folder).isFolder())
        return {};

    return PresetTreeWalk (folder, recursive ? maxWalkedFolders : 0, PresetFolderListing::FileOrder::asListed).getSubFolders();
}

namespace
{
// Calls each with the name of every preset file directly in the folder until it returns false.
void forEachTopLevelPresetName (const juce::File& folder, const std::function<bool (const juce::String&)>& each)
{
    if (! FileIdentity::of (folder).isFolder())
        return;

    // Anything but a folder counts, links as what they lead to (a dangling one as a file).
    FolderEntries entries (folder);

    while (entries.next())
    {
        if (! PresetFiles::hasPresetExtension (entries.getName()) || entries.getKind() == FolderEntries::Kind::folder)
            continue;

        struct stat info;

        if ((entries.getKind() == FolderEntries::Kind::regularFile || ! entries.lookAt (info) || ! S_ISDIR (info.st_mode))
            && ! each (entries.getName()))
            return;
    }
}
} // namespace

bool PresetFiles::hasTopLevelPresetFile (const juce::File& folder)
{
    bool found = false;
    forEachTopLevelPresetName (folder, [&found] (const juce::String&) { return ! (found = true); });
    return found;
}

juce::StringArray PresetFiles::getTopLevelPresetNames (const juce::File& folder)
{
    juce::StringArray names;
    forEachTopLevelPresetName (folder, [&names] (const juce::String& name) { names.add (name); return true; });
    return names;
}

namespace
{
// The default preset directly in the folder, read with one pass over the folder's names: only a
// name that matches is looked at more closely, so a top level of many thousand files costs a few
// milliseconds, where a listing that inspects and sorts every entry would cost far more.
juce::File findTopLevelDefaultPreset (const juce::File& folder)
{
    const auto wanted = PresetFiles::defaultPresetFileName();
    juce::Array<juce::File> found;

    FolderEntries entries (folder);

    while (entries.next())
    {
        if (entries.getName().equalsIgnoreCase (wanted))
        {
            const auto file = FolderEntries::childOf (folder, entries.getName());

            if (FileIdentity::of (file).isRegularFile())
                found.add (file);
        }
    }

    // Several spellings may lie side by side: the same order as the tree walk below.
    juce::File::NaturalFileComparator byPath (false);
    found.sort (byPath);
    return found.isEmpty() ? juce::File() : found.getFirst();
}
} // namespace

juce::File PresetFiles::findDefaultPreset (const juce::File& folder)
{
    if (! FileIdentity::of (folder).isFolder() || PresetFolderListing::isOnPseudoFileSystem (folder))
        return {};

    // The smallest depth wins, so one at the top settles it without walking the tree; that is
    // where the factory bank puts it, and every new instance asks.
    if (auto top = findTopLevelDefaultPreset (folder); top != juce::File())
        return top;

    // The nearest the top wins, then the first in path order: the walk reads the folders level
    // by level, but the links out of the tree after the folders reached by real names, so every
    // level it read is looked at.
    const auto wanted = defaultPresetFileName();
    const PresetTreeWalk tree (folder, maxWalkedFolders, PresetFolderListing::FileOrder::asListed);
    juce::Array<juce::File> found;
    int nearest = -1;

    for (const auto& read : tree.getFolders())
    {
        for (const auto& file : read.presetFiles)
        {
            if (! file.name.equalsIgnoreCase (wanted) || (nearest >= 0 && read.depth > nearest))
                continue;

            if (read.depth != nearest)
                found.clearQuick();

            nearest = read.depth;
            found.add (file.getFile());
        }
    }

    NaturalOrder::sortByPath (found, folder);
    return found.isEmpty() ? juce::File() : found.getFirst();
}

bool PresetFiles::showInFileManager (const juce::File& folder)
{
    if (! FileIdentity::of (folder).isFolder())
        return false;

    // Everything the children need is prepared before fork: only async-signal-safe calls follow.
    std::string program ("xdg-open");
    std::string path (Utf8Bytes::pathOf (folder));
    char* const argv[] = { program.data(), path.data(), nullptr };

    // Fork twice so that the file manager is not our child: nobody in the host would reap it,
    // and it must not keep the host's open files (audio devices, project files) either.
    const pid_t middle = fork();

    if (middle < 0)
        return false;

    if (middle == 0)
    {
        const long maxFd = sysconf (_SC_OPEN_MAX);

       #ifdef SYS_close_range
        if (syscall (SYS_close_range, 3u, ~0u, 0u) != 0)
       #endif
            for (long fd = 3; fd < (maxFd > 0 && maxFd < 65536 ? maxFd : 65536); ++fd)
                close ((int) fd);

        pid_t opener = 0;
        const int error = posix_spawnp (&opener, argv[0], nullptr, nullptr, argv, environ);
        _exit (error == 0 ? 0 : 1);
    }

    int status = 0;

    while (waitpid (middle, &status, 0) < 0)
        if (errno != EINTR)
            return errno == ECHILD; // the host reaps children itself: the spawn's result is unknown

    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

#include "FolderContents.h"

#include "FolderListing.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

juce::Array<FolderContents::Entry> FolderContents::read (const juce::File& folder,
                                                         const std::function<bool (const juce::File&)>& acceptFile,
                                                         bool includeHidden)
{
    const auto path = folder.getFullPathName();
    DIR* dir = ::opendir (path.toRawUTF8());

    if (dir == nullptr)
        return {};

    const int handle = ::dirfd (dir);
    const auto prefix = juce::File::addTrailingSeparator (path);
    std::vector<std::pair<std::string, Entry>> keyed;

    while (const auto* found = ::readdir (dir))
    {
        // The name as JUCE reads it, and looked at by that name, as JUCE looks at it by full path.
        const juce::String name (juce::CharPointer_UTF8 (found->d_name));

        if (name.containsOnly (".") || (! includeHidden && name.startsWithChar ('.')))
            continue;

        struct stat info;
        const bool known = ::fstatat (handle, name.toRawUTF8(), &info, 0) == 0;

        Entry entry;
        entry.name = name;
        entry.isDirectory = known && S_ISDIR (info.st_mode);
        entry.size = known ? (juce::int64) info.st_size : 0;
        entry.modified = juce::Time (known ? (juce::int64) info.st_mtime * 1000 : 0);

        if (! entry.isDirectory && ! acceptFile (juce::File::createFileWithoutCheckingPath (prefix + name)))
            continue;

        keyed.emplace_back (FolderListing::naturalSortKey (name), std::move (entry));
    }

    ::closedir (dir);

    // Names the order holds equal ("a" and "A") follow each other by their bytes, so the same
    // folder lists the same way every time.
    std::sort (keyed.begin(), keyed.end(), [] (const auto& a, const auto& b)
    {
        return a.first != b.first ? a.first < b.first : a.second.name.compare (b.second.name) < 0;
    });

    // Two names can read as one when their bytes are not valid UTF-8: shown once, as JUCE does.
    juce::Array<Entry> entries;
    entries.ensureStorageAllocated ((int) keyed.size());

    for (auto& item : keyed)
        if (entries.isEmpty() || entries.getReference (entries.size() - 1).name != item.second.name)
            entries.add (std::move (item.second));

    return entries;
}

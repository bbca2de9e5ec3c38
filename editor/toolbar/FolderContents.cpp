#include "FolderContents.h"

#include "FolderListing.h"
#include "FolderReader.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

juce::Array<FolderContents::Entry> FolderContents::read (const juce::File& folder,
                                                         const std::function<bool (const juce::File&)>& acceptFile,
                                                         bool includeHidden)
{
    FolderReader reader (folder);

    if (! reader.isOpen())
        return {};

    std::vector<std::pair<std::string, Entry>> keyed;

    while (reader.next())
    {
        const auto& name = reader.getName();

        if (! includeHidden && name.startsWithChar ('.'))
            continue;

        struct stat info;
        const bool known = reader.lookAt (info);

        Entry entry;
        entry.name = name;
        entry.isDirectory = known && S_ISDIR (info.st_mode);
        entry.size = known ? (juce::int64) info.st_size : 0;
        entry.modified = juce::Time (known ? (juce::int64) info.st_mtime * 1000 : 0);

        if (! entry.isDirectory && ! acceptFile (FolderReader::childOf (folder, name)))
            continue;

        keyed.emplace_back (FolderListing::naturalSortKey (name), std::move (entry));
    }

    // Names the order holds equal ("a" and "A") follow each other by their bytes, so the same
    // folder lists the same way every time.
    std::sort (keyed.begin(), keyed.end(), [] (const auto& a, const auto& b)
    {
        return a.first != b.first ? a.first < b.first : a.second.name.compare (b.second.name) < 0;
    });

    // Names that decode alike are shown once, as JUCE shows them.
    juce::Array<Entry> entries;
    entries.ensureStorageAllocated ((int) keyed.size());

    for (auto& item : keyed)
        if (entries.isEmpty() || entries.getReference (entries.size() - 1).name != item.second.name)
            entries.add (std::move (item.second));

    return entries;
}

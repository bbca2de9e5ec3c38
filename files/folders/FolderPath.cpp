#include "FolderPath.h"

#include "Utf8Bytes.h"

#include <cerrno>
#include <sys/stat.h>

bool FolderPath::isFolder (const juce::File& folder)
{
    struct stat info;
    return folder != juce::File() && ::stat (Utf8Bytes::pathOf (folder).c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

bool FolderPath::create (const juce::File& folder)
{
    if (folder == juce::File() || isFolder (folder))
        return folder != juce::File();

    const auto parent = folder.getParentDirectory();

    if (parent != folder && ! create (parent))
        return false;

    // Made meanwhile by another process counts as made.
    return ::mkdir (Utf8Bytes::pathOf (folder).c_str(), 0777) == 0 || (errno == EEXIST && isFolder (folder));
}

juce::File FolderPath::nearestExisting (const juce::File& path)
{
    auto folder = path;

    while (! isFolder (folder) && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();

    return folder;
}

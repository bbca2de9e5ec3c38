/*
 * Makes and finds folders by the path's own bytes: FileIdentity tells whether a path is a folder,
 * and mkdir makes one, parents first by recursion up to the root.
 */
#include "FolderPath.h"

#include "FileIdentity.h"
#include "Utf8Bytes.h"

#include <cerrno>
#include <sys/stat.h>

bool FolderPath::create (const juce::File& folder)
{
    // An empty File gives false, an existing folder true, neither calling mkdir.
    if (folder == juce::File() || FileIdentity::of (folder).isFolder())
        return folder != juce::File();

    const auto parent = folder.getParentDirectory();

    // The parent equals the folder only at the root, where the recursion stops.
    if (parent != folder && ! create (parent))
        return false;

    // Made meanwhile by another process counts as made.
    return ::mkdir (Utf8Bytes::pathOf (folder).c_str(), 0777) == 0 || (errno == EEXIST && FileIdentity::of (folder).isFolder());
}

juce::File FolderPath::nearestExisting (const juce::File& path)
{
    auto folder = path;

    // Climbs until a folder or the root is reached; the root is returned even if it is not a
    // folder.
    while (! FileIdentity::of (folder).isFolder() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();

    return folder;
}

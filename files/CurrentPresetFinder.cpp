#include "CurrentPresetFinder.h"

#include "FolderListing.h"
#include "Utf8Bytes.h"

#include <sys/stat.h>

namespace
{
// The device and inode of the folder a file lies in, links followed.
bool identifyFolder (const juce::File& file, dev_t& device, ino_t& inode)
{
    struct stat info;

    if (::stat (Utf8Bytes::pathOf (file.getParentDirectory()).c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
        return false;

    device = info.st_dev;
    inode = info.st_ino;
    return true;
}
} // namespace

CurrentPresetFinder::CurrentPresetFinder (const juce::String& presetPath, const juce::String& presetName)
    : path (presetPath), name (presetName)
{
    if (juce::File::isAbsolutePath (path))
    {
        fileName = juce::File (path).getFileName();
        folderKnown = identifyFolder (juce::File (path), device, inode);
    }
}

CurrentPresetFinder::Match CurrentPresetFinder::matchOf (const juce::File& listed) const
{
    if (path.isNotEmpty())
    {
        const auto& listedPath = listed.getFullPathName();

        if (listedPath == path)
            return byPath;

        // Only a file of the same name can be the same file of the same folder.
        if (! folderKnown || ! listedPath.endsWith (fileName) || listed.getFileName() != fileName)
            return none;

        dev_t listedDevice = 0;
        ino_t listedInode = 0;
        return identifyFolder (listed, listedDevice, listedInode) && listedDevice == device && listedInode == inode ? byFolder : none;
    }

    // The name is kept as shown: a file name that is not UTF-8 reads so only through Utf8Bytes.
    return name.isNotEmpty() && Utf8Bytes::shown (listed.getFileNameWithoutExtension()) == name ? byName : none;
}

void CurrentPresetFinder::offer (const juce::File& listed)
{
    if (foundBy == byPath)
        return;

    const auto match = matchOf (listed);

    if (match == none || match < foundBy)
        return;

    if (match == foundBy && FolderListing::compareNaturally (listed.getFullPathName(), found.getFullPathName()) >= 0)
        return;

    found = listed;
    foundBy = match;
}

#include "FolderReader.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

FolderReader::FolderReader (int folderHandle)
{
    // The stream reads through its own copy of the handle, which closedir closes.
    const int streamHandle = folderHandle >= 0 ? ::dup (folderHandle) : -1;

    if (streamHandle < 0)
        return;

    dir = ::fdopendir (streamHandle);

    if (dir == nullptr)
        ::close (streamHandle);
}

FolderReader::FolderReader (const juce::File& folder)
    : dir (::opendir (folder.getFullPathName().toRawUTF8()))
{
}

FolderReader::~FolderReader()
{
    if (dir != nullptr)
        ::closedir (dir);
}

bool FolderReader::next()
{
    if (dir == nullptr)
        return false;

    while ((entry = ::readdir (dir)) != nullptr)
    {
        // A name whose bytes are not UTF-8 opens by no path: juce::String reads them as other
        // characters, and a lead byte at the end makes it read past the end of the name.
        if (! juce::CharPointer_UTF8::isValidString (entry->d_name, (int) std::strlen (entry->d_name)))
            continue;

        name = juce::String (juce::CharPointer_UTF8 (entry->d_name));

        if (! name.containsOnly ("."))
            return true;
    }

    name.clear();
    return false;
}

bool FolderReader::isNameExact() const noexcept
{
    return std::strcmp (name.toRawUTF8(), entry->d_name) == 0;
}

bool FolderReader::lookAt (struct stat& info) const
{
    return ::fstatat (::dirfd (dir), name.toRawUTF8(), &info, 0) == 0;
}

bool FolderReader::isLink() const
{
    struct stat self;
    return ::fstatat (::dirfd (dir), name.toRawUTF8(), &self, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK (self.st_mode);
}

juce::File FolderReader::childOf (const juce::File& folder, const juce::String& name)
{
    return juce::File::createFileWithoutCheckingPath (juce::File::addTrailingSeparator (folder.getFullPathName()) + name);
}

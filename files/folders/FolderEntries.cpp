/*
 * Lists one folder's entries through POSIX dirent calls, opened either from a copy of a caller's
 * handle or from the path's own bytes. next() moves to an entry and turns its raw name into text;
 * getKind, lookAt and isLink then ask about that entry, so each needs a prior next() that returned
 * true. forEach wraps this loop and checks a cancel flag now and then.
 */
#include "FolderEntries.h"

#include "Utf8Bytes.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

FolderEntries::FolderEntries (int folderHandle)
{
    // The stream reads through its own copy of the handle, which closedir closes.
    const int streamHandle = folderHandle >= 0 ? ::dup (folderHandle) : -1;

    if (streamHandle < 0)
        return;

    // When fdopendir fails the copy is still ours and must be closed here or it leaks; on success
    // closedir closes it later.
    dir = ::fdopendir (streamHandle);

    if (dir == nullptr)
        ::close (streamHandle);
}

FolderEntries::FolderEntries (const juce::File& folder)
    : dir (::opendir (Utf8Bytes::pathOf (folder).c_str()))
{
}

FolderEntries::~FolderEntries()
{
    if (dir != nullptr)
        ::closedir (dir);
}

bool FolderEntries::next()
{
    if (dir == nullptr)
        return false;

    while ((entry = ::readdir (dir)) != nullptr)
    {
        // strspn equals strlen only when every byte is '.', so ".", ".." and any longer run of
        // dots are skipped.
        if (std::strspn (entry->d_name, ".") == std::strlen (entry->d_name))
            continue;

        name = Utf8Bytes::fromName (entry->d_name);
        return true;
    }

    name.clear();
    return false;
}

FolderEntries::Kind FolderEntries::getKind() const noexcept
{
    // entry is only valid after next() returned true; a link or an untold type maps to unknown, as
    // the folder says nothing of what lies behind it.
    switch (entry->d_type)
    {
        case DT_DIR:
            return Kind::folder;
        case DT_REG:
            return Kind::regularFile;
        case DT_LNK:
        case DT_UNKNOWN:
            return Kind::unknown;
        default:
            return Kind::other;
    }
}

bool FolderEntries::lookAt (struct stat& info) const
{
    // The look is relative to the open folder and by the raw d_name bytes, not a rebuilt path;
    // flags 0 follows links.
    return ::fstatat (::dirfd (dir), entry->d_name, &info, 0) == 0;
}

bool FolderEntries::isLink() const
{
    struct stat self;
    return ::fstatat (::dirfd (dir), entry->d_name, &self, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK (self.st_mode);
}

juce::File FolderEntries::childOf (const juce::File& folder, const juce::String& name)
{
    return juce::File::createFileWithoutCheckingPath (juce::File::addTrailingSeparator (folder.getFullPathName()) + name);
}

bool FolderEntries::forEach (int folderHandle, const std::function<void (const FolderEntries&)>& each,
                             const std::atomic<bool>* cancelled)
{
    FolderEntries entries (folderHandle);

    if (! entries.isOpen())
        return false;

    for (int count = 0; entries.next(); ++count)
    {
        // count & 255 is 0 at 0, 256, 512 and so on, so the flag is read once per 256 entries, the
        // first time before any entry is handled.
        if (cancelled != nullptr && (count & 255) == 0 && cancelled->load (std::memory_order_relaxed))
            return false;

        each (entries);
    }

    return true;
}

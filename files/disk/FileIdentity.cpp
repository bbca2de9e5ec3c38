/*
 * Turns a path or a stat result into a FileIdentity and compares two of them: a path is looked up
 * by its own bytes through Utf8Bytes, and equality treats every missing file as one and the same
 * identity.
 */
#include "FileIdentity.h"

#include "Utf8Bytes.h"

FileIdentity FileIdentity::of (const juce::File& path)
{
    struct stat info {};
    // File() and any stat failure give the default identity, which does not exist.
    if (path == juce::File() || ::stat (Utf8Bytes::pathOf (path).c_str(), &info) != 0)
        return {};
    return of (info);
}

FileIdentity FileIdentity::of (const struct stat& info)
{
    FileIdentity identity;
    identity.exists = true;
    identity.device = (std::uint64_t) info.st_dev;
    identity.inode = (std::uint64_t) info.st_ino;
    identity.size = (std::int64_t) info.st_size;
    identity.modifiedSeconds = (std::int64_t) info.st_mtim.tv_sec;
    identity.modifiedNanoseconds = (std::int64_t) info.st_mtim.tv_nsec;
    identity.mode = (std::uint32_t) info.st_mode;
    return identity;
}

bool FileIdentity::isFolder() const noexcept
{
    return exists && S_ISDIR (mode);
}

bool FileIdentity::isRegularFile() const noexcept
{
    return exists && S_ISREG (mode);
}

bool FileIdentity::operator== (const FileIdentity& other) const noexcept
{
    // Two missing identities are equal, while a missing one never equals an existing one, whatever
    // its other fields hold.
    if (! exists || ! other.exists)
        return exists == other.exists;

    return device == other.device && inode == other.inode && size == other.size
           && modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds
           && mode == other.mode;
}

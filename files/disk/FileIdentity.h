#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <sys/stat.h>

// Which file a path names and which version of it: another file put in its place (a new inode),
// the same one rewritten (size, modification time) or given other permissions (mode) gives
// another identity. Looked at by the path's own bytes (Utf8Bytes): juce::File's own checks
// re-encode a name that is not UTF-8 and look at another path.
class FileIdentity
{
public:
    bool exists = false;
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0, modifiedSeconds = 0, modifiedNanoseconds = 0;
    std::uint32_t mode = 0;

    // What the path names now, links followed, without opening it; not existing for File() and
    // when nothing can be looked at there (missing, a dangling link, refused).
    static FileIdentity of (const juce::File& path);

    // What stat or fstat told of an existing file.
    static FileIdentity of (const struct stat& info);

    bool isFolder() const noexcept;
    // Not a folder, a FIFO, a device or a socket: opening it for reading never waits for a
    // writer and never makes a device act.
    bool isRegularFile() const noexcept;

    bool operator== (const FileIdentity& other) const noexcept;
    bool operator!= (const FileIdentity& other) const noexcept { return ! operator== (other); }
};

#pragma once

#include <juce_core/juce_core.h>

#include <dirent.h>
#include <sys/stat.h>

// The names of one folder, read one entry at a time, without JUCE's directory iteration (which
// makes a juce::String of any bytes, and overruns its buffer on an overlong UTF-8 form): each name
// made into text by Utf8Bytes, so that a name that is not UTF-8 is listed too and its text gives
// its own bytes back, names made only of dots skipped. Every look at an entry is made relative to
// the open folder by the entry's own bytes.
class FolderEntries
{
public:
    // Reads the folder of an open handle, through a copy of the handle; the handle stays the caller's.
    explicit FolderEntries (int folderHandle);
    // Opens the folder by its path (made of the bytes Utf8Bytes keeps in it).
    explicit FolderEntries (const juce::File& folder);
    ~FolderEntries();

    // Whether the folder could be opened for reading.
    bool isOpen() const noexcept { return dir != nullptr; }

    // Moves to the next entry; false at the end (or when not open).
    bool next();

    // The entry's name (Utf8Bytes::fromName of its bytes).
    const juce::String& getName() const noexcept { return name; }
    // The entry's type as the folder gives it (DT_DIR, DT_REG, DT_LNK, DT_UNKNOWN ...): of the
    // entry itself, a link not followed.
    unsigned char getType() const noexcept { return entry->d_type; }

    // Looks at the entry through links; false when it cannot be looked at (a dangling link, gone).
    bool lookAt (struct stat& info) const;
    // Whether the entry is a symbolic link.
    bool isLink() const;

    // The file of that name in the folder: a name is only ever a name, never read as a path
    // (juce::File::getChildFile reads a leading '~' as a home folder). The path keeps the bytes of
    // a name that is not UTF-8 as Utf8Bytes keeps them.
    static juce::File childOf (const juce::File& folder, const juce::String& name);

private:
    DIR* dir = nullptr;
    const dirent* entry = nullptr;
    juce::String name;

    JUCE_DECLARE_NON_COPYABLE (FolderEntries)
};

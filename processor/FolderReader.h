#pragma once

#include <juce_core/juce_core.h>

#include <dirent.h>
#include <sys/stat.h>

// The names of one folder, read one entry at a time, as JUCE reads them: each name decoded as
// UTF-8 the way juce::File decodes a name, names made only of dots skipped, and names whose bytes
// are not UTF-8 skipped too (no path in a juce::String names them, and decoding one can read past
// its end). Every look at an entry is made relative to the open folder by that decoded name, as
// JUCE would look at it by its full path.
class FolderReader
{
public:
    // Reads the folder of an open handle, through a copy of the handle; the handle stays the caller's.
    explicit FolderReader (int folderHandle);
    // Opens the folder by its path.
    explicit FolderReader (const juce::File& folder);
    ~FolderReader();

    // Whether the folder could be opened for reading.
    bool isOpen() const noexcept { return dir != nullptr; }

    // Moves to the next entry; false at the end (or when not open).
    bool next();

    // The entry's name as JUCE reads it.
    const juce::String& getName() const noexcept { return name; }
    // Whether that name, encoded back, gives the entry's own bytes (they are valid UTF-8).
    bool isNameExact() const noexcept;
    // The entry's type as the folder gives it (DT_DIR, DT_REG, DT_LNK, DT_UNKNOWN ...): of the
    // entry itself, a link not followed.
    unsigned char getType() const noexcept { return entry->d_type; }

    // Looks at the entry through links; false when it cannot be looked at (a dangling link, gone).
    bool lookAt (struct stat& info) const;
    // Whether the entry is a symbolic link.
    bool isLink() const;

    // The file of that name in the folder: a name is only ever a name, never read as a path
    // (juce::File::getChildFile reads a leading '~' as a home folder).
    static juce::File childOf (const juce::File& folder, const juce::String& name);

private:
    DIR* dir = nullptr;
    const dirent* entry = nullptr;
    juce::String name;

    JUCE_DECLARE_NON_COPYABLE (FolderReader)
};

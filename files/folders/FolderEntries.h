#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <dirent.h>
#include <functional>
#include <sys/stat.h>

// The names of one folder, read one entry at a time, without JUCE's directory iteration (which
// makes a juce::String of any bytes, and overruns its buffer on an overlong UTF-8 form): each name
// made into text by Utf8Bytes, so that a name that is not UTF-8 is listed too and its text gives
// its own bytes back, names made only of dots skipped. Every look at an entry is made relative to
// the open folder by the entry's own bytes.
class FolderEntries
{
public:
    // What the folder tells of an entry, without a look at it.
    enum class Kind
    {
        folder,
        regularFile,
        unknown, // a symbolic link, or a file system that does not tell: a look says what it is
        other    // a pipe, socket or device
    };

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
    // The entry's kind as the folder gives it: of the entry itself, a link not followed.
    Kind getKind() const noexcept;

    // Looks at the entry through links; false when it cannot be looked at (a dangling link, gone).
    bool lookAt (struct stat& info) const;
    // Whether the entry is a symbolic link.
    bool isLink() const;

    // The file of that name in the folder: a name is only ever a name, never read as a path
    // (juce::File::getChildFile reads a leading '~' as a home folder). The path keeps the bytes of
    // a name that is not UTF-8 as Utf8Bytes keeps them.
    static juce::File childOf (const juce::File& folder, const juce::String& name);

    // The loop over the entries of an open folder that every listing of one makes: each entry in
    // the order the folder gives them, looks at it made relative to the folder. Stops early when
    // cancelled is set (looked at every 256 entries). False when the folder cannot be read or the
    // read was cancelled.
    static bool forEach (int folderHandle, const std::function<void (const FolderEntries&)>& each,
                         const std::atomic<bool>* cancelled = nullptr);

private:
    DIR* dir = nullptr;
    const dirent* entry = nullptr;
    juce::String name;

    JUCE_DECLARE_NON_COPYABLE (FolderEntries)
};

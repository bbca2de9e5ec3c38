#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <sys/types.h>

// One folder of the presets tree, read once: its preset files and its sub-folders, each in
// natural, case-insensitive full-path order (the order of PresetFiles::findPresetFiles), with
// what PresetFiles counts: only regular files (links count as what they point to) with the
// preset extension, and every folder, links to folders included. Names made only of dots are
// skipped, as JUCE's directory iterator skips them.
//
// The folder stays open while the object lives. A folder read with the listing of the folder
// that holds it is opened, and its entries inspected, relative to that one: the cost of reading
// a folder then does not grow with its depth, where every call by full path makes the system
// walk the whole path again (a 2,000-deep chain of folders costs the square of its depth).
// When no handle is left the folder is opened by its path instead.
class FolderListing
{
public:
    // An entry by its name and full path (the folder's path, a separator and the name: already
    // in the form juce::File gives it, so no File is made for entries nobody asks about).
    struct Entry
    {
        juce::String name, path;
        bool isLink = false; // a symbolic link (to a folder, for the folders)

        // The path is already in the form juce::File keeps (a folder's full path, one separator,
        // a name without separators that is not made of dots only), so it is taken as it stands:
        // parsing it again would cost a scan of the whole path, which in a deep tree is long.
        juce::File getFile() const { return juce::File::createFileWithoutCheckingPath (path); }

        // The name without its last extension, as juce::File::getFileNameWithoutExtension.
        juce::String getNameWithoutExtension() const;
    };

    // Whether the preset files are sorted: a walk that sorts the files of the whole tree at the
    // end spares sorting them folder by folder first.
    enum class FileOrder
    {
        sorted,
        asListed
    };

    // Reads the folder; parent, when given, must be the listing of the folder that holds it, and
    // name, when given, the folder's name in it (its entry's name, which spares finding the name
    // in a long path again). The folders are sorted in any case.
    explicit FolderListing (const juce::File& folder, const FolderListing* parent = nullptr,
                            const juce::String& name = {}, FileOrder fileOrder = FileOrder::sorted);
    ~FolderListing();

    // Whether the folder could be opened (it exists and is a folder, or a link to one).
    bool isOpen() const noexcept { return handle >= 0; }

    // The folder's device, inode and modification time when it was opened, read before its names.
    bool getIdentity (dev_t& device, ino_t& inode, long long& modifiedNs) const noexcept;

    const juce::File& getFolder() const noexcept { return folder; }
    const juce::Array<Entry>& getPresetFiles() const noexcept { return presetFiles; }
    const juce::Array<Entry>& getFolders() const noexcept { return folders; }

    // Sorts by full path in natural, case-insensitive order. All files must lie in base or
    // below it: the common start of their paths is skipped, which gives the same order faster.
    static void sortByPath (juce::Array<juce::File>& files, const juce::File& base);

    // The sign of a.compareNatural (b) without regard to case, the comparison the order above
    // uses: the comparison of the two texts' sort keys.
    static int compareNaturally (const juce::String& a, const juce::String& b);

    // Bytes that compare (as unsigned bytes, the shorter first when one starts the other) as
    // the text compares naturally without regard to case, ties included: made once per text, so
    // that a sort compares plain bytes instead of decoding and classifying the texts again in
    // every comparison. Sorting by these keys gives exactly the order sorting by the
    // comparison itself gives.
    static std::string naturalSortKey (const juce::String& text);

private:
    static void sortByName (juce::Array<Entry>& entries);

    juce::File folder;
    int handle = -1;
    dev_t device = 0;
    ino_t inode = 0;
    long long modifiedNs = 0;
    juce::Array<Entry> presetFiles, folders;

    JUCE_DECLARE_NON_COPYABLE (FolderListing)
};

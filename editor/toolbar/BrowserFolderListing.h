#pragma once

#include <juce_core/juce_core.h>

#include "FolderLookups.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

// One folder as the file browser lists it: its folders and the files the browser accepts, hidden
// names (starting with a dot) left out unless asked for, names that are not UTF-8 kept as
// Utf8Bytes keeps them (FolderEntries), in the order of JUCE's own directory list (natural,
// without regard to case, folders among the files).
//
// Each entry holds what a row shows, read as JUCE reads it: through links, to the second; an
// entry that cannot be looked at (a dangling link) is a file of no size from 1970.
//
// A folder is read in two steps, on one thread at a time: its names first, a few look-ups
// however many entries it holds, which give every row in its place (but an entry whose kind the
// folder does not tell, a link, that the filter refuses: a folder only once looked at), then one
// look at each entry for its row's kind, size and date. On a network share each look waits for
// the server. Every look goes through FolderLookups.
class BrowserFolderListing
{
public:
    struct Entry
    {
        juce::String name;
        bool isDirectory = false;
        juce::int64 size = 0; // bytes
        juce::Time modified;
        bool lookedAt = false; // kind, size and date read; before that no size or date is shown
    };

    // Decides on each file (never on a folder) by its name alone: called with the entry's file, on
    // the reading thread, and on the window's for the names of an earlier read (listNamesRead).
    using Accept = std::function<bool (const juce::File&)>;

    // An entry as the folder gave it, before any is left out.
    struct Name
    {
        juce::String name;
        FolderEntries::Kind kind = FolderEntries::Kind::unknown;
    };
    using Names = std::vector<Name>;

    BrowserFolderListing (const juce::File& folder, Accept acceptFile, bool includeHidden);
    ~BrowserFolderListing();

    // Opens the folder and reads its identity (FolderLookups::identify); false when it cannot be opened.
    bool open();
    // Reads the names of the opened folder; stops early once cancelled is set. False when they
    // cannot be read or the read was cancelled.
    bool readNames (const std::atomic<bool>& cancelled);
    // Looks at the next entry (the ones whose row depends on it first, then the rows in order);
    // false once every entry is looked at.
    bool lookAtNext();

    // Every name readNames read, hidden ones and files refused too.
    const Names& getNames() const noexcept { return names; }
    // Lists the names an earlier read of the folder read (its getNames, whatever it accepted), in
    // place of readNames and without a look-up, with the kind, size and date of each entry that
    // read's rows (its getEntries) had looked at.
    void listNamesRead (const Names& namesRead, const juce::Array<Entry>& rowsRead);

    // The rows so far, in order.
    juce::Array<Entry> getEntries() const;
    const FolderLookups::Identity& getIdentity() const noexcept { return identity; }

    // The whole folder, read on the calling thread. Empty when the folder cannot be read.
    static juce::Array<Entry> read (const juce::File& folder, const Accept& acceptFile, bool includeHidden);

private:
    struct Item
    {
        std::string key; // NaturalOrder::key of the name
        Entry entry;
        bool shown = false;
    };

    // Makes the rows of the names read.
    void listNames();

    juce::File folder;
    Accept accept;
    bool includeHidden = false;
    int handle = -1;
    FolderLookups::Identity identity;
    Names names;
    std::vector<Item> items; // in the order of the rows, shown or not
    std::vector<size_t> lookOrder;
    size_t looked = 0;

    JUCE_DECLARE_NON_COPYABLE (BrowserFolderListing)
};

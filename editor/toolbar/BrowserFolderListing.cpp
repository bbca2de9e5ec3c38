/*
 * Lists one folder in stages. readNames gathers every raw name with the kind the folder reported.
 * listNames turns those names into sorted items and a look order. Each lookAtNext call then looks
 * at one entry to fill in its kind, size and date. An item whose kind is unknown and that the
 * filter refused stays hidden until a look shows it is a folder; getEntries returns only the shown
 * items, in sorted order. listNamesRead rebuilds the same items from an earlier read, and read
 * runs every step on the calling thread.
 */
#include "BrowserFolderListing.h"

#include "FolderEntries.h"
#include "NaturalOrder.h"

#include <algorithm>
#include <unordered_map>
#include <unistd.h>
#include <utility>

BrowserFolderListing::BrowserFolderListing (const juce::File& folderToRead, Accept acceptFile, bool includeHiddenNames)
    : folder (folderToRead), accept (std::move (acceptFile)), includeHidden (includeHiddenNames)
{
}

BrowserFolderListing::~BrowserFolderListing()
{
    // The handle stays -1 unless open ran, so only a handle open produced is closed.
    if (handle >= 0)
        ::close (handle);
}

bool BrowserFolderListing::open()
{
    handle = FolderLookups::open (-1, {}, folder);
    identity = FolderLookups::identify (handle);
    // Success depends on the identity's exists flag, not on the handle value.
    return identity.exists;
}

bool BrowserFolderListing::readNames (const std::atomic<bool>& cancelled)
{
    const bool read = FolderLookups::readNames (handle, [this] (const FolderEntries& entry)
    {
        names.push_back ({ entry.getName(), entry.getKind() });
    }, &cancelled);

    if (! read)
        return false;

    listNames();
    return true;
}

void BrowserFolderListing::listNames()
{
    for (const auto& [name, kind] : names)
    {
        if (! includeHidden && name.startsWithChar ('.'))
            continue;

        // The kind the folder gives spares a look to decide on the row, but it names the entry
        // itself: a link, or a file system that gives none, is a folder only once looked at.
        const bool folderEntry = kind == FolderEntries::Kind::folder;
        const bool mayBeFolder = kind == FolderEntries::Kind::unknown;
        // The filter is asked only about entries not known to be folders, so a folder is never
        // offered to it.
        const bool accepted = ! folderEntry && accept (FolderEntries::childOf (folder, name));

        // An entry is dropped only when its kind is known, it is not a folder and the filter
        // refused it; with an unknown kind it is kept hidden, since a look may still show a
        // folder.
        if (! folderEntry && ! accepted && ! mayBeFolder)
            continue;

        Item item;
        item.key = NaturalOrder::key (name);
        item.entry.name = name;
        item.entry.isDirectory = folderEntry;
        item.shown = folderEntry || accepted;
        items.push_back (std::move (item));
    }

    // Names the order holds equal ("a" and "A") follow each other by their bytes, so the same
    // folder lists the same way every time.
    std::sort (items.begin(), items.end(), [] (const Item& a, const Item& b)
    {
        return a.key != b.key ? a.key < b.key : a.entry.name.compare (b.entry.name) < 0;
    });

    // The entries that may still add a row are looked at first, then the rows from the top.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].shown == (pass == 1))
                lookOrder.push_back (i);
}

void BrowserFolderListing::listNamesRead (const Names& namesRead, const juce::Array<Entry>& rowsRead)
{
    names = namesRead;
    listNames();

    // Only rows that were looked at are taken over; the others keep the defaults listNames gave
    // them.
    std::unordered_map<juce::String, const Entry*> looks;
    for (const auto& row : rowsRead)
        if (row.lookedAt)
            looks.emplace (row.name, &row);

    for (auto& item : items)
    {
        if (const auto look = looks.find (item.entry.name); look != looks.end())
        {
            item.entry = *look->second;
            // An earlier look that found a folder makes the row shown, while one that found a file
            // leaves a refused entry hidden.
            item.shown = item.shown || item.entry.isDirectory;
        }
    }
}

bool BrowserFolderListing::lookAtNext()
{
    if (looked >= lookOrder.size())
        return false;

    // The counter advances before the look, so a failing look is never retried.
    auto& item = items[lookOrder[looked++]];
    struct stat info;
    const bool known = FolderLookups::lookAt (handle, item.entry.name, info);

    // When the look fails, the entry becomes a file of size 0 with a time of 0.
    item.entry.isDirectory = known && S_ISDIR (info.st_mode);
    item.entry.size = known ? (juce::int64) info.st_size : 0;
    item.entry.modified = juce::Time (known ? (juce::int64) info.st_mtime * 1000 : 0);
    item.entry.lookedAt = true;
    // Once shown, a row is never hidden again.
    item.shown = item.shown || item.entry.isDirectory;
    return true;
}

juce::Array<BrowserFolderListing::Entry> BrowserFolderListing::getEntries() const
{
    juce::Array<Entry> entries;
    entries.ensureStorageAllocated ((int) items.size());

    for (const auto& item : items)
        if (item.shown)
            entries.add (item.entry);

    return entries;
}

juce::Array<BrowserFolderListing::Entry> BrowserFolderListing::read (const juce::File& folder, const Accept& acceptFile,
                                                                     bool includeHidden)
{
    BrowserFolderListing contents (folder, acceptFile, includeHidden);
    // This flag is never set, so readNames runs to the end.
    const std::atomic<bool> never { false };

    if (! contents.open() || ! contents.readNames (never))
        return {};

    // Every entry is looked at before the rows are returned.
    while (contents.lookAtNext())
    {
    }

    return contents.getEntries();
}

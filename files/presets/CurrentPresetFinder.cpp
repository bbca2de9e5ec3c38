/*
 * Ranks listed files against the preset as a path, same-folder or name match and keeps the best.
 * offer settles path and name matches at once and only collects same-name candidates; getFound
 * checks those once, after all offers, against the offered folders' identities.
 */
#include "CurrentPresetFinder.h"

#include "NaturalOrder.h"
#include "Utf8Bytes.h"

CurrentPresetFinder::CurrentPresetFinder (const juce::String& presetPath, const juce::String& presetName)
    : path (presetPath), name (presetName)
{
    // A relative path leaves fileName empty, so no folders or same-name candidates are collected.
    if (juce::File::isAbsolutePath (path))
        fileName = juce::File (path).getFileName();
}

void CurrentPresetFinder::offerFolder (const juce::File& folder, const FolderLookups::Identity& identity)
{
    if (fileName.isNotEmpty() && identity.exists)
        folders.push_back ({ folder, identity.device, identity.inode });
}

void CurrentPresetFinder::offer (const juce::File& listed)
{
    // Nothing outranks a path match, so later offers change nothing.
    if (foundBy == byPath)
        return;

    if (path.isNotEmpty())
    {
        const auto& listedPath = listed.getFullPathName();

        if (listedPath == path)
            consider (listed, byPath);
        // Only a file of the same name can be the same file of the same folder.
        else if (fileName.isNotEmpty() && listedPath.endsWith (fileName) && listed.getFileName() == fileName)
            sameName.add (listed);

        // A known path rules out name matching, even when no listed file matches it.
        return;
    }

    // The name is kept as shown: a file name that is not UTF-8 reads so only through Utf8Bytes.
    if (name.isNotEmpty() && Utf8Bytes::shown (listed.getFileNameWithoutExtension()) == name)
        consider (listed, byName);
}

const juce::File& CurrentPresetFinder::getFound()
{
    if (foundBy == byPath || sameNameMatched || sameName.isEmpty())
        return found;

    // Set before the look-up, so a missing preset folder is never looked up twice.
    sameNameMatched = true;
    const auto preset = FolderLookups::identify (juce::File (path).getParentDirectory());

    if (! preset.exists)
        return found;

    for (const auto& offered : folders)
    {
        if (offered.device != preset.device || offered.inode != preset.inode)
            continue;

        for (const auto& listed : sameName)
            if (listed.getParentDirectory() == offered.folder)
                consider (listed, byFolder);
    }

    return found;
}

void CurrentPresetFinder::consider (const juce::File& listed, Match match)
{
    if (match < foundBy)
        return;

    // Ties keep the naturally earlier path: with a/c found first, a/b replaces it.
    if (match == foundBy && NaturalOrder::compare (listed.getFullPathName(), found.getFullPathName()) >= 0)
        return;

    found = listed;
    foundBy = match;
}

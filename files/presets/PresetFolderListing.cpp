#include "PresetFolderListing.h"

#include "FolderEntries.h"
#include "FolderLookups.h"
#include "FolderPath.h"
#include "PresetFiles.h"
#include "Utf8Bytes.h"
#include "VisitedFolders.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
// File systems the kernel makes up as they are read. (devtmpfs reports itself as tmpfs, which
// holds real files, so it cannot be told apart; it holds device nodes and folders only.)
bool isPseudoFileSystemType (long type)
{
    constexpr long configFsMagic = 0x62656570, fuseControlMagic = 0x65735543, mqueueMagic = 0x19800202;

    switch (type)
    {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case DEVPTS_SUPER_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
        case SELINUX_MAGIC:
        case SMACK_MAGIC:
        case BPF_FS_MAGIC:
        case PSTOREFS_MAGIC:
        case EFIVARFS_MAGIC:
        case BINFMTFS_MAGIC:
        case NSFS_MAGIC:
        case configFsMagic:
        case fuseControlMagic:
        case mqueueMagic:
            return true;
        default:
            return false;
    }
}

bool liesOnPseudoFileSystem (int handle)
{
    FolderLookups::lookUp();
    struct statfs info;
    return ::fstatfs (handle, &info) == 0 && isPseudoFileSystemType ((long) info.f_type);
}
} // namespace

bool PresetFolderListing::isOnPseudoFileSystem (const juce::File& folderToCheck)
{
    const auto existing = FolderPath::nearestExisting (folderToCheck);
    struct statfs info;
    return ::statfs (Utf8Bytes::pathOf (existing).c_str(), &info) == 0 && isPseudoFileSystemType ((long) info.f_type);
}

PresetFolderListing::PresetFolderListing (const juce::File& folderToRead, const PresetFolderListing* parent, const juce::String& name,
                              FileOrder fileOrder, VisitedFolders* visits)
    : folder (folderToRead)
{
    const bool relative = parent != nullptr && parent->handle >= 0;
    handle = FolderLookups::open (relative ? parent->handle : -1, relative && name.isEmpty() ? folder.getFileName() : name, folder);

    if (handle < 0)
        return;

    const auto identity = FolderLookups::identify (handle);

    if (! identity.exists)
        return;

    device = identity.device;
    inode = identity.inode;
    modifiedNs = identity.modifiedNs;

    // A folder on the device of the folder that holds it lies on the same file system.
    const bool sameFileSystem = relative && parent->device == device;

    if ((! sameFileSystem && liesOnPseudoFileSystem (handle)) || (visits != nullptr && ! visits->enter (device, inode)))
        return;

    FolderLookups::lookUp(); // its names
    FolderEntries entries (handle);

    if (! entries.isOpen())
        return;

    const auto prefix = juce::File::addTrailingSeparator (folder.getFullPathName());

    while (entries.next())
    {
        // A name that is not UTF-8 is kept as Utf8Bytes keeps it, so that its path opens the file.
        const auto& name = entries.getName();
        const auto type = entries.getType();
        bool isFolder = false, isLink = false, isRegular = false;

        // The type the folder's entry gives spares a look at the file, but it names the entry
        // itself: a link, or a file system that gives none, is looked at.
        if (type == DT_DIR)
            isFolder = true;
        else if (type == DT_REG)
            isRegular = true;
        else if (type != DT_LNK && type != DT_UNKNOWN)
            continue; // a pipe, socket or device
        else
        {
            struct stat target;

            if (! entries.lookAt (target))
                continue; // a dangling link, or gone already: neither a preset nor a folder

            isFolder = S_ISDIR (target.st_mode);
            isRegular = S_ISREG (target.st_mode);
            isLink = entries.isLink();
        }

        if (isFolder)
            folders.add ({ name, prefix + name, isLink });
        else if (isRegular && PresetFiles::hasPresetExtension (name))
            presetFiles.add ({ name, prefix + name, isLink });
    }

    listed = true;

    if (fileOrder == FileOrder::sorted)
        sortByName (presetFiles);

    sortByName (folders);
}

juce::String PresetFolderListing::Entry::getNameWithoutExtension() const
{
    const int lastDot = name.lastIndexOfChar ('.');
    return lastDot > 0 ? name.substring (0, lastDot) : name;
}

PresetFolderListing::~PresetFolderListing()
{
    if (handle >= 0)
        ::close (handle);
}

bool PresetFolderListing::getIdentity (dev_t& deviceOut, ino_t& inodeOut, long long& modifiedNsOut) const noexcept
{
    if (handle < 0)
        return false;

    deviceOut = device;
    inodeOut = inode;
    modifiedNsOut = modifiedNs;
    return true;
}

namespace
{
// What the natural comparison asks of a character.
struct CharClass
{
    juce::juce_wchar upper = 0;
    bool space = false, digit = false, upperIsAlphaNum = false;
};

CharClass classify (juce::juce_wchar c)
{
    CharClass ch;
    ch.upper = juce::CharacterFunctions::toUpperCase (c);
    ch.space = juce::CharacterFunctions::isWhitespace (c);
    ch.digit = juce::CharacterFunctions::isDigit (c);
    ch.upperIsAlphaNum = juce::CharacterFunctions::isLetterOrDigit (ch.upper);
    return ch;
}

const std::array<CharClass, 128>& asciiClasses()
{
    // Names are mostly ASCII: those characters are classified once (by the same calls), as the
    // library's look-ups cost more than the rest of building a key.
    static const auto table = []
    {
        std::array<CharClass, 128> classes {};
        for (juce::juce_wchar i = 0; i < 128; ++i)
            classes[(size_t) i] = classify (i);
        return classes;
    }();

    return table;
}

// Byte codes of the key. Ordered as juce::String::compareNatural without regard to case orders:
// the end of the text before a run of white space, that before every other character; among the
// others, those whose capital is no letter or digit first, by capital; then the digit runs; then
// the letters and digits by capital. A digit run compares against a character by its first digit,
// and no other character has a digit for its capital, so the runs sit where the digits sit.
enum : unsigned char
{
    endCode = 0x00,
    spaceCode = 0x01,
    symbolBase = 0x02,       // + an ASCII capital
    wideSymbolCode = 0x82,   // then the capital in three bytes
    zeroRunCode = 0x83,      // a run that starts with 0: then its digits and endCode
    numberRunCode = 0x84,    // any other run: then its length, then its digits
    alphaNumBase = 0x83,     // + an ASCII capital - '0' (the digits' own places are the runs')
    wideAlphaNumCode = 0xce  // then the capital in three bytes
};

void appendWide (std::string& key, unsigned char code, juce::juce_wchar upper)
{
    // A decoded character fits in 22 bits (four UTF-8 bytes at most).
    const auto u = (uint32_t) upper;
    key.push_back ((char) code);
    key.push_back ((char) (u >> 16));
    key.push_back ((char) (u >> 8));
    key.push_back ((char) u);
}

void appendNaturalKey (std::string& key, juce::String::CharPointerType p, bool withLeadingSeparator)
{
    // The comparison skips white space at the start, takes any run of it later as one, compares
    // runs of digits whole (a run that starts with a zero digit by digit, as a fraction; any other
    // by its length first), and the rest character by character by capital.
    const auto& ascii = asciiClasses();
    const auto classOf = [&ascii] (juce::juce_wchar c) { return c >= 0 && c < 128 ? ascii[(size_t) c] : classify (c); };
    bool atStart = true;

    if (withLeadingSeparator)
    {
        key.push_back ((char) (symbolBase + '/'));
        atStart = false;
    }

    for (;;)
    {
        const auto c = *p;

        if (c == 0)
        {
            key.push_back ((char) endCode);
            return;
        }

        const auto ch = classOf (c);

        if (ch.space)
        {
            while (classOf (*p).space)
                ++p;

            if (! atStart)
                key.push_back ((char) spaceCode);
        }
        else if (ch.digit)
        {
            const auto first = p;
            size_t length = 0;

            while (classOf (*p).digit)
            {
                ++p;
                ++length;
            }

            if (c == '0')
            {
                key.push_back ((char) zeroRunCode);
                for (auto d = first; d != p; ++d)
                    key.push_back ((char) *d);
                key.push_back ((char) endCode);
            }
            else
            {
                key.push_back ((char) numberRunCode);

                if (length < 0xff)
                {
                    key.push_back ((char) length);
                }
                else
                {
                    key.push_back ((char) 0xff);
                    for (int shift = 56; shift >= 0; shift -= 8)
                        key.push_back ((char) ((uint64_t) length >> shift));
                }

                for (auto d = first; d != p; ++d)
                    key.push_back ((char) *d);
            }
        }
        else
        {
            ++p;

            if (! ch.upperIsAlphaNum)
            {
                if (ch.upper < 0x80)
                    key.push_back ((char) (symbolBase + ch.upper));
                else
                    appendWide (key, wideSymbolCode, ch.upper);
            }
            else
            {
                if (ch.upper < 0x80)
                    key.push_back ((char) (alphaNumBase + ch.upper - '0'));
                else
                    appendWide (key, wideAlphaNumCode, ch.upper);
            }
        }

        atStart = false;
    }
}
} // namespace

std::string PresetFolderListing::naturalSortKey (const juce::String& text)
{
    std::string key;
    appendNaturalKey (key, text.getCharPointer(), false);
    return key;
}

int PresetFolderListing::compareNaturally (const juce::String& a, const juce::String& b)
{
    const int result = naturalSortKey (a).compare (naturalSortKey (b));
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

namespace
{
template <typename Item>
void sortByKey (std::vector<std::pair<std::string, Item>>& keyed, juce::Array<Item>& items)
{
    std::sort (keyed.begin(), keyed.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    items.clearQuick();
    for (auto& entry : keyed)
        items.add (std::move (entry.second));
}

template <typename Item>
std::pair<std::string, Item> keyedBy (juce::String::CharPointerType text, bool withLeadingSeparator, const Item& item)
{
    std::pair<std::string, Item> keyed { {}, item };
    appendNaturalKey (keyed.first, text, withLeadingSeparator);
    return keyed;
}
} // namespace

void PresetFolderListing::sortByName (juce::Array<Entry>& entries)
{
    // All lie in one folder: comparing the separator and the name gives the comparison of the
    // full paths, without walking the folder's path again and again.
    std::vector<std::pair<std::string, Entry>> keyed;
    keyed.reserve ((size_t) entries.size());

    for (const auto& entry : entries)
        keyed.push_back (keyedBy (entry.name.getCharPointer(), true, entry));

    sortByKey (keyed, entries);
}

void PresetFolderListing::sortByPath (juce::Array<juce::File>& files, const juce::File& base)
{
    // Every path starts with the base folder's path and a separator: comparing from that
    // separator on gives the comparison of the full paths.
    const auto basePath = base.getFullPathName();
    const int skip = basePath.endsWithChar ('/') ? basePath.length() - 1 : basePath.length();
    std::vector<std::pair<std::string, juce::File>> keyed;
    keyed.reserve ((size_t) files.size());

    for (const auto& file : files)
        keyed.push_back (keyedBy (file.getFullPathName().getCharPointer() + skip, false, file));

    sortByKey (keyed, files);
}

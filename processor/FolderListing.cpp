#include "FolderListing.h"

#include "PresetFiles.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

FolderListing::FolderListing (const juce::File& folderToRead, const FolderListing* parent, const juce::String& name,
                              FileOrder fileOrder)
    : folder (folderToRead)
{
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

    if (parent != nullptr && parent->handle >= 0)
        handle = ::openat (parent->handle, (name.isNotEmpty() ? name : folder.getFileName()).toRawUTF8(), flags);

    if (handle < 0)
        handle = ::open (folder.getFullPathName().toRawUTF8(), flags);

    if (handle < 0)
        return;

    struct stat info;

    if (::fstat (handle, &info) == 0)
    {
        device = info.st_dev;
        inode = info.st_ino;
        modifiedNs = (long long) info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
    }

    // The stream reads through its own copy of the handle, which closedir closes.
    const int streamHandle = ::dup (handle);
    DIR* dir = streamHandle >= 0 ? ::fdopendir (streamHandle) : nullptr;

    if (dir == nullptr)
    {
        if (streamHandle >= 0)
            ::close (streamHandle);
        return;
    }

    const auto prefix = juce::File::addTrailingSeparator (folder.getFullPathName());

    while (const auto* entry = ::readdir (dir))
    {
        // The name as JUCE reads it; every check uses it in that form too, as a check by full
        // path would, so a name that is not valid UTF-8 behaves here as it does everywhere else.
        const juce::String name (juce::CharPointer_UTF8 (entry->d_name));

        if (name.containsOnly ("."))
            continue;

        const auto* encoded = name.toRawUTF8();
        const bool sameBytes = std::strcmp (encoded, entry->d_name) == 0;
        bool isFolder = false, isLink = false, isRegular = false;

        // The type the folder's entry gives spares a look at the file, but it names the entry
        // itself: a link, or a file system that gives none, is looked at.
        if (sameBytes && entry->d_type == DT_DIR)
            isFolder = true;
        else if (sameBytes && entry->d_type == DT_REG)
            isRegular = true;
        else if (sameBytes && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
            continue; // a pipe, socket or device
        else
        {
            struct stat target;

            if (::fstatat (handle, encoded, &target, 0) != 0)
                continue; // a dangling link, or gone already: neither a preset nor a folder

            isFolder = S_ISDIR (target.st_mode);
            isRegular = S_ISREG (target.st_mode);

            struct stat self;
            isLink = ::fstatat (handle, encoded, &self, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK (self.st_mode);
        }

        if (isFolder)
            folders.add ({ name, prefix + name, isLink });
        else if (isRegular && PresetFiles::hasPresetExtension (name))
            presetFiles.add ({ name, prefix + name, isLink });
    }

    ::closedir (dir);

    if (fileOrder == FileOrder::sorted)
        sortByName (presetFiles);

    sortByName (folders);
}

juce::String FolderListing::Entry::getNameWithoutExtension() const
{
    const int lastDot = name.lastIndexOfChar ('.');
    return lastDot > 0 ? name.substring (0, lastDot) : name;
}

FolderListing::~FolderListing()
{
    if (handle >= 0)
        ::close (handle);
}

bool FolderListing::getIdentity (dev_t& deviceOut, ino_t& inodeOut, long long& modifiedNsOut) const noexcept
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
// A text decoded once for natural comparison: each character with what the comparison asks of
// it, so that sorting thousands of names does not decode and classify every character again
// in every one of its comparisons. The comparison below follows juce::String::compareNatural
// without regard to case step by step, and so gives the same order.
struct NaturalKey
{
    struct Char
    {
        juce::juce_wchar c = 0, upper = 0;
        bool space = false, digit = false, upperIsAlphaNum = false;
    };

    explicit NaturalKey (const juce::String& text, bool withLeadingSeparator = false)
        : NaturalKey (text.getCharPointer(), withLeadingSeparator)
    {
    }

    explicit NaturalKey (juce::String::CharPointerType text, bool withLeadingSeparator = false)
    {
        if (withLeadingSeparator)
            add ('/');

        for (auto p = text;;)
        {
            const auto c = p.getAndAdvance();
            add (c);

            if (c == 0)
                break;
        }
    }

    static Char classify (juce::juce_wchar c)
    {
        Char ch;
        ch.c = c;
        ch.upper = juce::CharacterFunctions::toUpperCase (ch.c);
        ch.space = juce::CharacterFunctions::isWhitespace (ch.c);
        ch.digit = juce::CharacterFunctions::isDigit (ch.c);
        ch.upperIsAlphaNum = juce::CharacterFunctions::isLetterOrDigit (ch.upper);
        return ch;
    }

    void add (juce::juce_wchar c)
    {
        // Names are mostly ASCII: those characters are classified once (by the same calls), as
        // the library's look-ups cost more than the rest of building a key.
        static const auto ascii = []
        {
            std::array<Char, 128> table {};
            for (juce::juce_wchar i = 0; i < 128; ++i)
                table[(size_t) i] = classify (i);
            return table;
        }();

        chars.push_back (c >= 0 && c < 128 ? ascii[(size_t) c] : classify (c));
    }

    std::vector<Char> chars; // ends with the terminating zero
};

int compareDigitsRight (const NaturalKey::Char* s1, const NaturalKey::Char* s2) noexcept
{
    for (int bias = 0;; ++s1, ++s2)
    {
        if (! (s1->digit || s2->digit)) return bias;
        if (! s1->digit)                return -1;
        if (! s2->digit)                return 1;

        if (s1->c != s2->c && bias == 0)
            bias = s1->c < s2->c ? -1 : 1;
    }
}

int compareDigitsLeft (const NaturalKey::Char* s1, const NaturalKey::Char* s2) noexcept
{
    for (;; ++s1, ++s2)
    {
        if (! (s1->digit || s2->digit)) return 0;
        if (! s1->digit)                return -1;
        if (! s2->digit)                return 1;
        if (s1->c < s2->c)              return -1;
        if (s1->c > s2->c)              return 1;
    }
}

int compareNatural (const NaturalKey& a, const NaturalKey& b) noexcept
{
    const auto* s1 = a.chars.data();
    const auto* s2 = b.chars.data();

    for (bool firstLoop = true;; firstLoop = false)
    {
        if (! firstLoop && (s1->space != s2->space))
        {
            if (s1->c == 0) return -1;
            if (s2->c == 0) return 1;
            return s2->space ? 1 : -1;
        }

        while (s1->space) ++s1;
        while (s2->space) ++s2;

        if (s1->digit && s2->digit)
        {
            const int result = (s1->c == '0' || s2->c == '0') ? compareDigitsLeft (s1, s2) : compareDigitsRight (s1, s2);

            if (result != 0)
                return result;
        }

        const auto& c1 = *s1++;
        const auto& c2 = *s2++;

        if (c1.c == c2.c)
        {
            if (c1.c == 0)
                return 0;

            continue;
        }

        if (c1.upper == c2.upper)
        {
            if (c1.upper == 0)
                return 0;

            continue;
        }

        if (c2.upperIsAlphaNum && ! c1.upperIsAlphaNum) return -1;
        if (c1.upperIsAlphaNum && ! c2.upperIsAlphaNum) return 1;

        return c1.upper < c2.upper ? -1 : 1;
    }
}
} // namespace

int FolderListing::compareNaturally (const juce::String& a, const juce::String& b)
{
    return compareNatural (NaturalKey (a), NaturalKey (b));
}

namespace
{
template <typename Item>
void sortByKey (std::vector<std::pair<NaturalKey, Item>>& keyed, juce::Array<Item>& items)
{
    std::sort (keyed.begin(), keyed.end(), [] (const auto& a, const auto& b) { return compareNatural (a.first, b.first) < 0; });

    items.clearQuick();
    for (auto& entry : keyed)
        items.add (std::move (entry.second));
}
} // namespace

void FolderListing::sortByName (juce::Array<Entry>& entries)
{
    // All lie in one folder: comparing the separator and the name gives the comparison of the
    // full paths, without walking the folder's path again and again.
    std::vector<std::pair<NaturalKey, Entry>> keyed;
    keyed.reserve ((size_t) entries.size());

    for (const auto& entry : entries)
        keyed.emplace_back (NaturalKey (entry.name, true), entry);

    sortByKey (keyed, entries);
}

void FolderListing::sortByPath (juce::Array<juce::File>& files, const juce::File& base)
{
    // Every path starts with the base folder's path and a separator: comparing from that
    // separator on gives the comparison of the full paths.
    const auto basePath = base.getFullPathName();
    const int skip = basePath.endsWithChar ('/') ? basePath.length() - 1 : basePath.length();
    std::vector<std::pair<NaturalKey, juce::File>> keyed;
    keyed.reserve ((size_t) files.size());

    for (const auto& file : files)
        keyed.emplace_back (NaturalKey (file.getFullPathName().getCharPointer() + skip), file);

    sortByKey (keyed, files);
}

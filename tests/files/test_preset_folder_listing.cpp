// One folder read through its handle: the same presets and folders, in the same order, as the
// listing by full paths finds, whatever names and kinds of entries the folder holds; the walk of
// a whole tree built on it, against JUCE's walk; and the natural comparison it sorts with,
// against JUCE's own on random names.

#include "NaturalOrder.h"
#include "PresetFiles.h"
#include "PresetFolderListing.h"
#include "PresetListCache.h"
#include "ScopedTempHome.h"
#include "Utf8Bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
// The paths JUCE's walk can name too: a path with bytes that are not UTF-8 is left out here (JUCE
// names it as another) and looked for by the tests themselves.
juce::StringArray paths (const juce::Array<juce::File>& files)
{
    juce::StringArray result;
    for (const auto& file : files)
        if (! Utf8Bytes::holdsRawBytes (file.getFullPathName()))
            result.add (file.getFullPathName());
    return result;
}

// The paths as juce::File gives them (as above), and each entry's name and link flag as the file
// says.
juce::StringArray paths (const juce::Array<PresetFolderListing::Entry>& entries)
{
    juce::StringArray result;
    for (const auto& entry : entries)
    {
        const auto file = entry.getFile();
        if (Utf8Bytes::holdsRawBytes (entry.path))
            continue;
        result.add (file.getFullPathName());
        EXPECT_EQ (entry.path, file.getFullPathName());
        EXPECT_EQ (entry.name, file.getFileName());
        EXPECT_EQ (entry.getNameWithoutExtension(), file.getFileNameWithoutExtension()) << entry.path;
        EXPECT_EQ (entry.isLink, file.isSymbolicLink()) << entry.path;
    }
    return result;
}

bool isUtf8 (const juce::String& path)
{
    return juce::CharPointer_UTF8::isValidString (path.toRawUTF8(), (int) std::strlen (path.toRawUTF8()));
}

// What JUCE's own directory walk finds (regular preset files, or every folder), sorted as the
// preset lists are: the reference the walks on handles are held to. JUCE lists a name whose bytes
// are not UTF-8 under a path that juce::String reads as another, so such names are left out here.
juce::Array<juce::File> juceWalk (const juce::File& folder, bool recursive, bool wantFolders)
{
    juce::Array<juce::File> result;

    if (folder.isDirectory())
        for (const auto& entry : juce::RangedDirectoryIterator (folder, recursive, "*",
                                                                wantFolders ? juce::File::findDirectories : juce::File::findFiles,
                                                                juce::File::FollowSymlinks::noCycles))
            if ((wantFolders || PresetFiles::isPresetFile (entry.getFile())) && isUtf8 (entry.getFile().getFullPathName()))
                result.add (entry.getFile());

    juce::File::NaturalFileComparator byPath (false);
    result.sort (byPath);
    return result;
}
} // namespace

TEST (PresetFolderListing, SameEntriesAndOrderAsTheListingByPath)
{
    const ScopedTempHome home;
    const auto root = home.getHome().getChildFile ("presets");
    const auto inner = root.getChildFile ("Inner");
    ASSERT_TRUE (inner.createDirectory());

    const char* const files[] = {
        "A 10.veskkel", "A 2.veskkel", "a 3.VESKKEL", " lead.veskkel", "lead.veskkel", "b\nc.veskkel",
        "\"q\".veskkel", "bad\xff.veskkel", "x.veskkel.bak", "notes.txt", ".hidden.veskkel", "A 02.veskkel",
        "\xc3\xa9t\xc3\xa9.veskkel", "...", "....veskkel", "Z\t1.veskkel", ".veskkel", "x.y.veskkel",
    };

    for (const auto* name : files)
        for (const auto& folder : { root, inner })
        {
            const auto path = folder.getFullPathName().toStdString() + "/" + name;
            std::fclose (std::fopen (path.c_str(), "w"));
        }

    for (const auto* name : { "Bass", "bass2", "Bass 10", "Bass 9", "folder.veskkel", " pads", ".dot" })
        ASSERT_TRUE (root.getChildFile (name).createDirectory());

    ASSERT_EQ (::mkfifo (root.getChildFile ("pipe.veskkel").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (root.getChildFile ("gone").createSymbolicLink (root.getChildFile ("dangling.veskkel"), true));
    ASSERT_TRUE (root.getChildFile ("A 2.veskkel").createSymbolicLink (root.getChildFile ("linked.veskkel"), true));
    ASSERT_TRUE (inner.createSymbolicLink (root.getChildFile ("Linked folder"), true));
    ASSERT_TRUE (root.createSymbolicLink (inner.getChildFile ("up"), true));

    for (const auto& folder : { root, inner })
    {
        SCOPED_TRACE (folder.getFullPathName());
        const PresetFolderListing parent (folder.getParentDirectory());
        const PresetFolderListing byPath (folder);
        const PresetFolderListing relative (folder, &parent);

        for (const auto* listing : { &byPath, &relative })
        {
            ASSERT_TRUE (listing->isOpen());
            EXPECT_EQ (paths (listing->getPresetFiles()), paths (juceWalk (folder, false, false)));
            EXPECT_EQ (paths (listing->getFolders()), paths (juceWalk (folder, false, true)));

            // The name that is not UTF-8 is listed, under a path that opens it.
            const auto raw = std::count_if (listing->getPresetFiles().begin(), listing->getPresetFiles().end(),
                                            [] (const auto& entry) { return Utf8Bytes::toBytes (entry.name) == "bad\xff.veskkel"; });
            EXPECT_EQ (raw, 1);
        }
    }

    const PresetFolderListing missing (root.getChildFile ("missing"));
    EXPECT_FALSE (missing.isOpen());
    EXPECT_TRUE (missing.getPresetFiles().isEmpty());
    const PresetFolderListing file (root.getChildFile ("A 2.veskkel"));
    EXPECT_FALSE (file.isOpen());
}

// The preset list's walk (and the searches on the same walk) against JUCE's directory walk on a
// tree made to trip it up: odd names
// at several depths, folders whose names end in a dot or hold digits, a deep chain, pipes,
// dangling links, links to files, links out of the tree and back into it, and loops. (Which of two
// ways into one folder JUCE keeps depends on the order the disk lists them, so that is left out.) The same files in the same order, each folder entered as JUCE's walk enters it.
TEST (PresetFolderListing, TreeWalkFindsWhatJucesWalkFinds)
{
    const ScopedTempHome home;
    const auto root = home.getHome().getChildFile ("presets");
    const auto outside = home.getHome().getChildFile ("outside");
    const auto touch = [] (const juce::File& folder, const char* name)
    {
        ASSERT_TRUE (folder.createDirectory());
        const auto path = folder.getFullPathName().toStdString() + "/" + name;
        std::fclose (std::fopen (path.c_str(), "w"));
    };

    const char* const names[] = { "A 10.veskkel", "A 2.veskkel", "a 3.VESKKEL", "b\nc.veskkel", "bad\xff.veskkel",
                                  ".hidden.veskkel", "\xc3\xa9t\xc3\xa9.veskkel", "....veskkel", "x.veskkel.bak" };
    const char* const folders[] = { "Bass", "bass2", "Bass 10", "Bass 9", "ends in a dot.", ".dot", " pads",
                                    "folder.veskkel", "Bass/Sub 2", "Bass/Sub 10" };

    for (const auto* name : names)
        touch (root, name);

    for (const auto* folder : folders)
    {
        const auto path = root.getFullPathName().toStdString() + "/" + folder;
        ::mkdir (path.c_str(), 0700);
        for (const auto* name : { "p.veskkel", "P 10.veskkel", "bad\xff.veskkel" })
            std::fclose (std::fopen ((path + "/" + name).c_str(), "w"));
    }

    auto deep = root.getChildFile ("chain");
    for (int level = 0; level < 300; ++level)
    {
        deep = deep.getChildFile (level % 2 == 0 ? "n" : "n.");
        if (level % 100 == 0)
            touch (deep, "on the way.veskkel");
    }
    touch (deep, "z.veskkel");

    touch (outside.getChildFile ("Shared"), "s.veskkel");
    ASSERT_EQ (::mkfifo (root.getChildFile ("pipe.veskkel").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (root.getChildFile ("gone").createSymbolicLink (root.getChildFile ("dangling.veskkel"), true));
    ASSERT_TRUE (root.getChildFile ("A 2.veskkel").createSymbolicLink (root.getChildFile ("Bass/linked.veskkel"), true));
    ASSERT_TRUE (root.createSymbolicLink (root.getChildFile ("Bass/Sub 2/to the top"), true));
    ASSERT_TRUE (outside.getChildFile ("Shared").createSymbolicLink (deep.getChildFile ("Shared too"), true));
    ASSERT_TRUE (root.getChildFile ("chain/n").createSymbolicLink (deep.getChildFile ("back up"), true));
    ASSERT_EQ (::symlink ("../..", root.getChildFile ("Bass/Sub 10/relative up").getFullPathName().toRawUTF8()), 0);

    const auto expected = paths (juceWalk (root, true, false));
    ASSERT_TRUE (expected.contains (deep.getChildFile ("z.veskkel").getFullPathName()));
    ASSERT_TRUE (expected.contains (deep.getChildFile ("Shared too/s.veskkel").getFullPathName()));

    PresetListCache list;
    EXPECT_EQ (paths (list.get (root)), expected);
    const auto found = PresetFiles::findPresetFiles (root, true);
    EXPECT_EQ (paths (found), expected);

    // Besides, the name that is not UTF-8 in the top and in each of the folders.
    const auto raw = std::count_if (found.begin(), found.end(), [] (const juce::File& file)
                                    { return Utf8Bytes::toBytes (file.getFileName()) == "bad\xff.veskkel"; });
    EXPECT_EQ (raw, 1 + (int) std::size (folders));

    // JUCE's walk lists a link back up as a folder it does not enter; the walk leaves such links out.
    auto expectedFolders = paths (juceWalk (root, true, true));
    for (const auto& up : { root.getChildFile ("Bass/Sub 2/to the top"), root.getChildFile ("Bass/Sub 10/relative up"),
                            deep.getChildFile ("back up") })
    {
        ASSERT_TRUE (expectedFolders.contains (up.getFullPathName())) << up.getFullPathName();
        expectedFolders.removeString (up.getFullPathName());
    }
    EXPECT_EQ (paths (PresetFiles::findPresetFolders (root, true)), expectedFolders);
}

TEST (NaturalOrder, ComparesAsJuceNaturalComparisonDoes)
{
    // Spaces and tabs, zeros and other digits, both cases, letters whose capitals lie elsewhere
    // (long s, sharp s, Kelvin sign), punctuation and the separator.
    const juce::juce_wchar alphabet[] = { ' ', '\t', '0', '1', '2', '9', 'a', 'A', 'b', 'B', 'k', 'K', 's', 'S',
                                          '_', '-', '.', '/', '~', 0x17f, 0xdf, 0x212a, 0xe9, 0xc9 };
    juce::Random random (20261214);

    const auto randomText = [&]
    {
        juce::String text;
        const int length = random.nextInt (8);
        for (int i = 0; i < length; ++i)
            text << juce::String::charToString (alphabet[random.nextInt ((int) std::size (alphabet))]);
        return text;
    };

    const std::pair<const char*, const char*> fixed[] = {
        { "A 2", "A 10" }, { "a 2", "A 10" }, { "A 02", "A 2" }, { " x", "x" }, { "x ", "x" }, { "Bass/x", "bass2/y" },
        { "Bass/x", "Bass 2/y" }, { "", "a" }, { "007", "7" }, { "1 0", "10" }, { "a1b", "a01b" },
    };

    for (const auto& [a, b] : fixed)
    {
        EXPECT_EQ (NaturalOrder::compare (a, b), juce::String (a).compareNatural (b, false)) << a << " | " << b;
        EXPECT_EQ (NaturalOrder::compare (b, a), juce::String (b).compareNatural (a, false)) << b << " | " << a;
    }

    for (int i = 0; i < 200000; ++i)
    {
        const auto a = randomText(), b = random.nextBool() ? a + randomText() : randomText();
        const int expected = a.compareNatural (b, false);
        ASSERT_EQ (NaturalOrder::compare (a, b), expected) << "\"" << a << "\" | \"" << b << "\"";
    }
}

// The sort keys stand in for the comparison in every sort of the walk: they must order every pair
// exactly as JUCE's comparison does (ties included), then a sort by them gives the very order a
// sort with the comparison gives. Names here are built to reach each part of the key: runs of
// white space of every kind (at the start, inside, at the end), digit runs with and without
// leading zeros and longer than a length byte holds, control characters, characters whose capital
// is ASCII (dotless i, long s) or lies elsewhere (Kelvin sign, sharp s), and the hostile folder's
// own kinds of names and paths.
TEST (NaturalOrder, SortKeysOrderAsJuceNaturalComparisonDoes)
{
    // Digit runs are ASCII digits only; the keys take every digit as one byte.
    for (juce::juce_wchar c = 1; c < 0x30000; ++c)
        if (juce::CharacterFunctions::isDigit (c))
            ASSERT_TRUE (c >= '0' && c <= '9') << (int) c;

    const juce::String pieces[] = {
        " ", "  ", "\t", "\n", juce::String::charToString (0x2003), juce::String::charToString (0xa0), "0", "00", "007", "1",
        "2", "10", "09", "99", juce::String::repeatedString ("7", 300), "0" + juce::String::repeatedString ("3", 260),
        "a", "A", "b", "z", "Z", "_", "-", ".", "/", "~", "!", "\x01", "\x1f", "\x7f",
        juce::String::charToString (0x131), juce::String::charToString (0x17f), juce::String::charToString (0xdf),
        juce::String::charToString (0x212a), juce::String::charToString (0xe9), juce::String::charToString (0xc9),
        juce::String::charToString (0x4e2d), juce::String::charToString (0x1f600), "Generated ", ".veskkel", "n/",
    };
    juce::Random random (20261215);

    const auto randomText = [&]
    {
        juce::String text;
        const int length = random.nextInt (7);
        for (int i = 0; i < length; ++i)
            text << pieces[random.nextInt ((int) std::size (pieces))];
        return text;
    };

    const auto sign = [] (int x) { return x < 0 ? -1 : (x > 0 ? 1 : 0); };

    std::vector<juce::String> texts;
    for (int i = 0; i < 20000; ++i)
        texts.push_back ("/Generated " + juce::String (i) + ".veskkel");
    for (int i = 0; i < 4000; ++i)
        texts.push_back (randomText());
    for (int i = 0; i < 2000; ++i)
        texts.push_back (juce::String::repeatedString ("/n", random.nextInt (60)) + "/" + randomText());

    for (int i = 0; i < 400000; ++i)
    {
        const auto& a = texts[(size_t) random.nextInt ((int) texts.size())];
        const auto b = random.nextBool() ? a + randomText() : texts[(size_t) random.nextInt ((int) texts.size())];
        const int expected = a.compareNatural (b, false);
        ASSERT_EQ (sign (NaturalOrder::key (a).compare (NaturalOrder::key (b))), expected)
            << "\"" << a << "\" | \"" << b << "\"";
    }

    // The same sort over the same list, by keys and by JUCE's comparison: the same order, the
    // order of texts that tie (case, white space) included.
    std::vector<juce::String> shuffled (texts.begin() + 19000, texts.end());
    for (int i = 0; i < 300; ++i)
        shuffled.push_back (shuffled[(size_t) random.nextInt ((int) shuffled.size())].toUpperCase() + (random.nextBool() ? " " : ""));

    auto byJuce = shuffled;
    std::sort (byJuce.begin(), byJuce.end(), [] (const juce::String& a, const juce::String& b) { return a.compareNatural (b, false) < 0; });

    juce::Array<juce::File> files;
    for (const auto& text : shuffled)
        files.add (juce::File ("/base").getChildFile ("x" + text.replaceCharacter ('/', '|')));
    auto filesByJuce = files;
    std::sort (filesByJuce.begin(), filesByJuce.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareNatural (b.getFullPathName(), false) < 0; });
    NaturalOrder::sortByPath (files, juce::File ("/base"));
    EXPECT_EQ (paths (files), paths (filesByJuce));

    auto byKeys = shuffled;
    std::sort (byKeys.begin(), byKeys.end(), [] (const juce::String& a, const juce::String& b)
               { return NaturalOrder::key (a) < NaturalOrder::key (b); });
    EXPECT_TRUE (byKeys == byJuce);
}

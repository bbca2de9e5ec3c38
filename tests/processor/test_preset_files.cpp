#include "FakeFileManager.h"
#include "FolderListing.h"
#include "ParamIds.h"
#include "PresetFileList.h"
#include "PresetFiles.h"
#include "ScopedTempHome.h"
#include "UserSettings.h"
#include "VeskAudioProcessor.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
class PresetFilesTest : public ::testing::Test
{
protected:
    juce::File make (const juce::String& relativePath, bool folder = false) const
    {
        const auto file = root().getChildFile (relativePath);

        if (folder)
            file.createDirectory();
        else
            file.create();

        return file;
    }

    juce::File root() const { return home.getHome().getChildFile ("presets"); }

    juce::File elsewhere() const { return home.getHome().getChildFile ("elsewhere"); }

    static void setModified (const juce::File& folder, timespec when)
    {
        const timespec times[2] = { when, when };
        ASSERT_EQ (::utimensat (AT_FDCWD, folder.getFullPathName().toRawUTF8(), times, 0), 0) << folder.getFullPathName();
    }

    static timespec modified (const juce::File& folder)
    {
        struct stat info {};
        ::stat (folder.getFullPathName().toRawUTF8(), &info);
        return info.st_mtim;
    }

    // As a folder the user filled an hour ago looks: every folder's time well in the past.
    void settle() const
    {
        const timespec hourAgo { (time_t) juce::Time::currentTimeMillis() / 1000 - 3600, 0 };

        for (const auto& top : { root(), elsewhere() })
        {
            if (! top.isDirectory())
                continue;

            setModified (top, hourAgo);
            for (const auto& entry : juce::RangedDirectoryIterator (top, true, "*", juce::File::findDirectories))
                setModified (entry.getFile(), hourAgo);
        }
    }

    static juce::StringArray relativePaths (const juce::Array<juce::File>& files, const juce::File& base)
    {
        juce::StringArray paths;
        for (const auto& file : files)
            paths.add (file.getRelativePathFrom (base));
        return paths;
    }

    // The files' paths with every link resolved, sorted: what each listed file really is.
    static juce::StringArray realPaths (const juce::Array<juce::File>& files)
    {
        juce::StringArray paths;
        for (const auto& file : files)
        {
            char resolved[PATH_MAX];
            paths.add (::realpath (file.getFullPathName().toRawUTF8(), resolved) != nullptr ? resolved : "?");
        }
        paths.sort (false);
        return paths;
    }

    ScopedTempHome home;
};
} // namespace

TEST_F (PresetFilesTest, PresetNamesMatchTheExtensionInAnyCase)
{
    struct Case
    {
        const char* name;
        bool preset;
    };

    const Case cases[] = {
        { "Bass.veskkel", true },  { "Bass.VESKKEL", true },     { "Bass.VeskKel", true },  { ".veskkel", true },
        { "a.b.veskkel", true },   { "Bass.veskkel.bak", false }, { "Bass.tun", false },     { "veskkel", false },
        { "Bassveskkel", false },  { "Bass.veskke", false },     { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PresetFiles::hasPresetExtension (c.name), c.preset) << c.name;

    EXPECT_TRUE (PresetFiles::isPresetFile (make ("Lead.VeskKel")));
    EXPECT_FALSE (PresetFiles::isPresetFile (make ("Folder.veskkel", true)));
    EXPECT_FALSE (PresetFiles::isPresetFile (root().getChildFile ("missing.veskkel")));
    EXPECT_EQ (PresetFiles::defaultPresetFileName(), "default.veskkel");
}

TEST_F (PresetFilesTest, FindsPresetFilesTopLevelOrRecursiveInNaturalOrder)
{
    make ("b10.veskkel");
    make ("B2.VESKKEL");
    make (".hidden.veskkel");
    make ("notes.txt");
    make ("Folder.veskkel", true);
    make ("Pads/Warm.veskkel");
    make ("Pads/deep/Low.veskkel");
    make ("Pads/readme.md");

    EXPECT_EQ (relativePaths (PresetFiles::findPresetFiles (root(), false), root()),
               juce::StringArray ({ ".hidden.veskkel", "B2.VESKKEL", "b10.veskkel" }));

    EXPECT_EQ (relativePaths (PresetFiles::findPresetFiles (root(), true), root()),
               juce::StringArray ({ ".hidden.veskkel", "B2.VESKKEL", "b10.veskkel", "Pads/deep/Low.veskkel", "Pads/Warm.veskkel" }));

    EXPECT_TRUE (PresetFiles::hasTopLevelPresetFile (root()));
    EXPECT_TRUE (PresetFiles::findPresetFiles (root().getChildFile ("missing"), true).isEmpty());
    EXPECT_FALSE (PresetFiles::hasTopLevelPresetFile (root().getChildFile ("missing")));
    EXPECT_FALSE (PresetFiles::hasTopLevelPresetFile (root().getChildFile ("Pads/deep/Low.veskkel")));
}

TEST_F (PresetFilesTest, OnlySubFolderPresetsAreNotTopLevel)
{
    make ("Pads/Warm.veskkel");
    make ("Folder.veskkel", true);
    make ("default.txt");
    EXPECT_FALSE (PresetFiles::hasTopLevelPresetFile (root()));
}

TEST_F (PresetFilesTest, SymlinkCyclesDoNotHangTheSearch)
{
    make ("A/One.veskkel");
    ASSERT_TRUE (root().createSymbolicLink (root().getChildFile ("A/loop"), true));

    const auto found = PresetFiles::findPresetFiles (root(), true);
    EXPECT_TRUE (found.contains (root().getChildFile ("A/One.veskkel")));
    EXPECT_LE (found.size(), 2);
}

// Links that lead back into the tree, written so that their text never repeats: the system reads
// a link's ".." after following the link, so "A/link/link" (A/link -> ../B, B/link -> ../A) is A
// again, though by its text it would be A/A. Every walk finishes, enters each real folder once
// and lists each real preset once; the default preset is found at its real, nearest place.
TEST_F (PresetFilesTest, LinkCyclesListEachRealPresetOnce)
{
    struct Link
    {
        const char* at;
        juce::String target;
    };

    struct Case
    {
        const char* shape;
        std::vector<Link> links;
    };

    const Case cases[] = {
        { "one link each way", { { "A/link", "../B" }, { "B/link", "../A" } } },
        { "two links each way", { { "A/l1", "../B" }, { "A/l2", "../B/" }, { "B/l1", "../A" }, { "B/l2", "./../A" } } },
        { "links to ancestors", { { "A/Deep/up", "../.." }, { "B/top", root().getFullPathName() }, { "A/Deep/self", "." } } },
        { "links between depths", { { "A/Deep/l", "../../B" }, { "B/l", "../A/Deep" }, { "B/m", "../A" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shape);
        root().deleteRecursively();
        const juce::Array<juce::File> real { make ("A/a.veskkel"), make ("A/Deep/d.veskkel"), make ("B/b.veskkel"),
                                             make ("B/default.veskkel"), make ("top.veskkel") };

        for (const auto& link : c.links)
            ASSERT_EQ (::symlink (link.target.toRawUTF8(), root().getChildFile (link.at).getFullPathName().toRawUTF8()), 0);

        const auto expected = realPaths (real);
        PresetFileList list;
        EXPECT_EQ (realPaths (list.get (root())), expected);
        EXPECT_EQ (realPaths (PresetFiles::findPresetFiles (root(), true)), expected);

        // Three real folders: each is listed by its own name and every link by its own, never more.
        EXPECT_LE (PresetFiles::findPresetFolders (root(), true).size(), 3 + (int) c.links.size());
        EXPECT_EQ (PresetFiles::findDefaultPreset (root()), root().getChildFile ("B/default.veskkel"));
    }
}

// Every new instance waits for the default preset search: it reads no more folders than the
// preset menu does, level by level, so a default preset past that many folders is not found.
TEST_F (PresetFilesTest, DefaultPresetSearchStopsAtTheFolderBound)
{
    for (int i = 0; i < PresetFiles::maxWalkedFolders; ++i)
        make ("F" + juce::String (i).paddedLeft ('0', 4), true);

    // The presets folder and the first thousand folders below it are read; "Z" would be next.
    const auto beyond = make ("Z/default.veskkel");
    EXPECT_EQ (PresetFiles::findDefaultPreset (root()), juce::File());

    const auto within = make ("F0999/default.veskkel");
    EXPECT_EQ (PresetFiles::findDefaultPreset (root()), within);
    within.deleteFile();
    beyond.getParentDirectory().moveFileTo (root().getChildFile ("E"));
    EXPECT_EQ (PresetFiles::findDefaultPreset (root()), root().getChildFile ("E/default.veskkel"));
}

// Kernel trees (/proc, /sys) are made up as they are read and do not end: /proc/self/task/N/root
// leads back to the top of the system. No walk reads one, whether a link leads there or the
// presets folder is set to one, and such a folder is never taken as the presets folder.
TEST_F (PresetFilesTest, PseudoFileSystemsAreNeverWalked)
{
    if (! juce::File ("/proc/sys").isDirectory())
        GTEST_SKIP() << "no /proc on this system";

    make ("Z/default.veskkel");
    ASSERT_EQ (::symlink ("/proc/sys", root().getChildFile ("A kernel").getFullPathName().toRawUTF8()), 0);

    EXPECT_EQ (relativePaths (PresetFiles::findPresetFolders (root(), true), root()), juce::StringArray ({ "A kernel", "Z" }));
    PresetFileList list;
    EXPECT_EQ (relativePaths (list.get (root()), root()), juce::StringArray ({ "Z/default.veskkel" }));
    EXPECT_EQ (PresetFiles::findDefaultPreset (root()), root().getChildFile ("Z/default.veskkel"));
    EXPECT_FALSE (FolderListing::isOnPseudoFileSystem (root()));
    EXPECT_TRUE (UserSettings::isUsableSpecialFolder (root().getFullPathName()));

    for (const auto* path : { "/proc", "/proc/sys", "/proc/self/task", "/sys", "/sys/kernel" })
    {
        const juce::File folder (path);
        if (! folder.isDirectory())
            continue;

        SCOPED_TRACE (path);
        const FolderListing listing (folder);
        EXPECT_TRUE (listing.isOpen());
        EXPECT_FALSE (listing.isListed());
        EXPECT_TRUE (listing.getFolders().isEmpty());
        EXPECT_TRUE (FolderListing::isOnPseudoFileSystem (folder));
        EXPECT_FALSE (UserSettings::isUsableSpecialFolder (path));
        EXPECT_TRUE (PresetFiles::findPresetFolders (folder, true).isEmpty());
        EXPECT_EQ (PresetFiles::findDefaultPreset (folder), juce::File());
    }
}

// The presets folder set to /proc in the settings file: a new instance starts, with the presets
// folder every account falls back to and the default preset found there.
TEST_F (PresetFilesTest, AnInstanceWithThePresetsFolderSetToProcStarts)
{
    if (! juce::File ("/proc/self/task").isDirectory())
        GTEST_SKIP() << "no /proc on this system";

    const auto settingsFile = UserSettings::getDefaultSettingsFile();
    juce::XmlElement doc ("PROPERTIES");
    auto* value = doc.createNewChildElement ("VALUE");
    value->setAttribute ("name", ParamIds::specialPresetsDirectory);
    value->setAttribute ("val", "/proc");
    ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (doc.writeTo (settingsFile));

    const juce::ScopedJuceInitialiser_GUI gui;
    VeskAudioProcessor vesk;
    const juce::File presets (vesk.settings.getPresetsDirectory());
    EXPECT_FALSE (FolderListing::isOnPseudoFileSystem (presets)) << presets.getFullPathName();
    EXPECT_TRUE (presets.isAChildOf (home.getHome())) << presets.getFullPathName();
    EXPECT_EQ (vesk.getPresetPath(), presets.getChildFile (PresetFiles::defaultPresetFileName()).getFullPathName());
}

TEST_F (PresetFilesTest, FindsFoldersInNaturalOrderAndEntersNoCycle)
{
    make ("bass2", true);
    make ("Bass/Sub 10", true);
    make ("Bass/Sub 2", true);
    make (".hidden", true);
    make ("Lead.veskkel");
    ASSERT_TRUE (root().createSymbolicLink (root().getChildFile ("Bass/Sub 2/up"), true));
    const auto elsewhere = home.getHome().getChildFile ("elsewhere/Pads");
    ASSERT_TRUE (elsewhere.createDirectory());
    ASSERT_TRUE (elsewhere.getParentDirectory().createSymbolicLink (root().getChildFile ("bass2/shared"), true));

    EXPECT_EQ (relativePaths (PresetFiles::findPresetFolders (root(), false), root()),
               juce::StringArray ({ ".hidden", "Bass", "bass2" }));

    // Both links are listed; the one to a folder outside is walked, the one back to the top is not.
    const auto all = relativePaths (PresetFiles::findPresetFolders (root(), true), root());
    EXPECT_EQ (all, juce::StringArray ({ ".hidden", "Bass", "Bass/Sub 2", "Bass/Sub 2/up", "Bass/Sub 10", "bass2",
                                         "bass2/shared", "bass2/shared/Pads" }))
        << all.joinIntoString (", ");
    EXPECT_TRUE (PresetFiles::findPresetFolders (root().getChildFile ("Lead.veskkel"), true).isEmpty());
}

TEST_F (PresetFilesTest, DefaultPresetNearestTheTopInAnyCase)
{
    EXPECT_EQ (PresetFiles::findDefaultPreset (root()), juce::File());

    const auto deep = make ("A/B/default.veskkel");
    make ("A/B/undefault.veskkel");
    EXPECT_EQ (PresetFiles::findDefaultPreset (root()), deep);

    const auto z = make ("Z/Default.veskkel");
    const auto a = make ("a/DEFAULT.VESKKEL");
    EXPECT_EQ (PresetFiles::findDefaultPreset (root()), a);
    a.deleteFile();
    EXPECT_EQ (PresetFiles::findDefaultPreset (root()), z);

    const auto top = make ("Default.VeskKel");
    EXPECT_EQ (PresetFiles::findDefaultPreset (root()), top);
}

// Whatever lies at the top beside or in place of the default preset: only a regular file (or a
// link to one) named so counts there; otherwise the one nearest the top below wins, as before.
TEST_F (PresetFilesTest, DefaultPresetAtTheTopOnlyWhenItIsAFile)
{
    struct Case
    {
        const char* top; // what is made at the top
        const char* expected; // relative to the presets folder
    };

    const Case cases[] = {
        { "pipe", "Sub/default.veskkel" },
        { "folder", "Sub/default.veskkel" },
        { "dangling link", "Sub/default.veskkel" },
        { "link to a file", "DEFAULT.veskkel" },
        { "file", "DEFAULT.veskkel" },
        { "odd names only", "Sub/default.veskkel" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.top);
        root().deleteRecursively();
        make ("Sub/default.veskkel");
        make ("A/B/default.veskkel");
        const auto top = root().getChildFile ("DEFAULT.veskkel");
        const juce::String kind (c.top);

        // Names a byte-wise or careless match could take: newlines, quotes, invalid UTF-8.
        for (const std::string odd : { "default.veskkel\n", "\"default.veskkel\"", "default.veskkel\xff", "\xff\xfe", "default.veskke" })
        {
            const auto path = root().getFullPathName().toStdString() + "/" + odd;
            std::fclose (std::fopen (path.c_str(), "w"));
        }

        if (kind == "pipe")
            ASSERT_EQ (::mkfifo (top.getFullPathName().toRawUTF8(), 0600), 0);
        else if (kind == "folder")
            ASSERT_TRUE (top.createDirectory());
        else if (kind == "dangling link")
            ASSERT_TRUE (home.getHome().getChildFile ("gone.veskkel").createSymbolicLink (top, true));
        else if (kind == "link to a file")
        {
            const auto target = home.getHome().getChildFile ("kept.veskkel");
            ASSERT_TRUE (target.create());
            ASSERT_TRUE (target.createSymbolicLink (top, true));
        }
        else if (kind == "file")
            make ("DEFAULT.veskkel");

        EXPECT_EQ (PresetFiles::findDefaultPreset (root()).getFullPathName(), root().getChildFile (c.expected).getFullPathName());
    }

    EXPECT_EQ (PresetFiles::findDefaultPreset (root().getChildFile ("missing")), juce::File());
    EXPECT_EQ (PresetFiles::findDefaultPreset (root().getChildFile ("Sub/default.veskkel")), juce::File());
}

// The preset list kept between arrow clicks: it is handed out again only while it is what a
// new walk would find, after any change anywhere in the tree (deep folders, links to folders
// outside, pipes, renames), and after a change the folder's clock could not tell apart.
TEST_F (PresetFilesTest, KeptPresetListFollowsEveryChangeInTheTree)
{
    struct Case
    {
        const char* change;
        std::function<void()> apply;
    };

    const Case cases[] = {
        { "a preset added three folders down", [&] { make ("Bass/Deep/Er/new.veskkel"); } },
        { "a preset removed at the top", [&] { root().getChildFile ("A.veskkel").deleteFile(); } },
        { "a preset renamed", [&] { root().getChildFile ("Bass/x.veskkel").moveFileTo (root().getChildFile ("Bass/w.veskkel")); } },
        { "a folder renamed", [&] { root().getChildFile ("Pads").moveFileTo (root().getChildFile ("Zpads")); } },
        { "a preset replaced by a pipe", [&] {
              const auto file = root().getChildFile ("Bass/Deep/y.veskkel");
              file.deleteFile();
              ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
          } },
        { "a folder replaced by a link to another", [&] {
              root().getChildFile ("Pads").deleteRecursively();
              ASSERT_TRUE (elsewhere().getChildFile ("More").createSymbolicLink (root().getChildFile ("Pads"), true));
          } },
        { "a preset added in a linked folder outside", [&] { elsewhere().getChildFile ("Shared/s2.veskkel").create(); } },
        { "a preset removed from a folder outside, linked in", [&] { elsewhere().getChildFile ("Shared/s1.veskkel").deleteFile(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.change);
        root().deleteRecursively();
        elsewhere().deleteRecursively();
        make ("A.veskkel");
        make ("Bass/x.veskkel");
        make ("Bass/Deep/y.veskkel");
        make ("Bass/Deep/Er/z.veskkel");
        make ("Pads/p.veskkel");
        elsewhere().getChildFile ("Shared/s1.veskkel").create();
        elsewhere().getChildFile ("More/m.veskkel").create();
        ASSERT_TRUE (elsewhere().getChildFile ("Shared").createSymbolicLink (root().getChildFile ("Bass/Shared"), true));
        settle();

        PresetFileList list;
        const auto before = relativePaths (list.get (root()), root());
        ASSERT_EQ (before, relativePaths (PresetFiles::findPresetFiles (root(), true), root()));
        EXPECT_TRUE (list.isCurrent (root()));

        c.apply();

        const auto after = relativePaths (PresetFiles::findPresetFiles (root(), true), root());
        ASSERT_NE (after, before);
        EXPECT_FALSE (list.isCurrent (root()));
        EXPECT_EQ (relativePaths (list.get (root()), root()), after);
    }
}

// File systems stamp folders from a coarse clock: a preset added moments after the walk read its
// folder can leave the folder's time as it was. A list whose folders changed that recently is
// not kept, so such a change shows on the next call all the same.
TEST_F (PresetFilesTest, KeptPresetListSeesAChangeInTheClockTickOfItsWalk)
{
    make ("Bass/x.veskkel");
    const auto bass = root().getChildFile ("Bass");

    PresetFileList list;
    EXPECT_EQ (relativePaths (list.get (root()), root()), juce::StringArray ({ "Bass/x.veskkel" }));

    const auto walkedTime = modified (bass);
    make ("Bass/y.veskkel");
    setModified (bass, walkedTime);

    EXPECT_FALSE (list.isCurrent (root()));
    EXPECT_EQ (relativePaths (list.get (root()), root()), juce::StringArray ({ "Bass/x.veskkel", "Bass/y.veskkel" }));
}

TEST_F (PresetFilesTest, KeptPresetListWalksAnotherFolderOrAfterForget)
{
    make ("One/a.veskkel");
    const auto other = home.getHome().getChildFile ("other");
    other.getChildFile ("b.veskkel").create();
    settle();
    setModified (other, { 1000, 0 });

    PresetFileList list;
    EXPECT_EQ (relativePaths (list.get (root()), root()), juce::StringArray ({ "One/a.veskkel" }));
    EXPECT_FALSE (list.isCurrent (other));
    EXPECT_EQ (relativePaths (list.get (other), other), juce::StringArray ({ "b.veskkel" }));
    EXPECT_TRUE (list.isCurrent (other));

    list.forget();
    EXPECT_FALSE (list.isCurrent (other));

    // A presets folder that is missing lists nothing, until it appears.
    const auto missing = home.getHome().getChildFile ("missing");
    EXPECT_TRUE (list.get (missing).isEmpty());
    missing.getChildFile ("c.veskkel").create();
    EXPECT_EQ (relativePaths (list.get (missing), missing), juce::StringArray ({ "c.veskkel" }));
}

// The folder may come from the settings file: it must reach the file manager as one argument,
// with no shell to interpret it.
TEST_F (PresetFilesTest, ShowInFileManagerPassesThePathAsOneArgument)
{
    const FakeFileManager fileManager (home.getHome());
    ASSERT_TRUE (fileManager.isInstalled());

    const auto marker = home.getHome().getChildFile ("pwned");
    const auto folder = root().getChildFile ("my presets; touch " + marker.getFullPathName() + " $(touch " + marker.getFullPathName() + ")");
    ASSERT_TRUE (folder.createDirectory());

    EXPECT_FALSE (PresetFiles::showInFileManager (root().getChildFile ("does not exist")));
    EXPECT_TRUE (PresetFiles::showInFileManager (folder));

    EXPECT_EQ (fileManager.waitForArguments(), "1|" + folder.getFullPathName());
    EXPECT_FALSE (marker.exists());
}

#include "FakeFileManager.h"
#include "FolderLookups.h"
#include "NaturalOrder.h"
#include "ParamIds.h"
#include "PresetFiles.h"
#include "PresetFolderListing.h"
#include "PresetListCache.h"
#include "PresetTreeWalk.h"
#include "PresetsFolderChoice.h"
#include "ScopedTempHome.h"
#include "UserSettings.h"
#include "Utf8Bytes.h"
#include "VeskAudioProcessor.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <pthread.h>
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

    // A chain of folders, each named name inside the one before, made from the top down relative to
    // the folder above (so it can pass the longest path the system takes); the files are made at
    // the levels given (1 is the first folder).
    static void makeChain (const juce::File& top, const std::string& name, int levels,
                           const std::vector<std::pair<int, const char*>>& files)
    {
        int handle = ::open (top.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE (handle, 0);

        for (int level = 1; level <= levels; ++level)
        {
            ASSERT_EQ (::mkdirat (handle, name.c_str(), 0700), 0) << level;
            const int next = ::openat (handle, name.c_str(), O_RDONLY | O_DIRECTORY);
            ::close (handle);
            handle = next;
            ASSERT_GE (handle, 0) << level;

            for (const auto& [at, file] : files)
                if (at == level)
                    ::close (::openat (handle, file, O_WRONLY | O_CREAT, 0600));
        }

        ::close (handle);
    }

    // Removes such a chain without recursion and without long paths: the folder below the first
    // is lifted beside it, the emptied first folder goes, and the lifted one takes its name.
    static void removeChain (const juce::File& top, const std::string& name, const std::vector<const char*>& files)
    {
        const int handle = ::open (top.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);

        for (int first; handle >= 0 && (first = ::openat (handle, name.c_str(), O_RDONLY | O_DIRECTORY)) >= 0;)
        {
            for (const auto* file : files)
                ::unlinkat (first, file, 0);

            const bool deeper = ::renameat (first, name.c_str(), handle, "lifted") == 0;
            ::close (first);
            ::unlinkat (handle, name.c_str(), AT_REMOVEDIR);

            if (! deeper || ::renameat (handle, "lifted", handle, name.c_str()) != 0)
                break;
        }

        if (handle >= 0)
            ::close (handle);
    }

    // The paths relative to the presets folder, in the order every walk gives.
    juce::StringArray inWalkOrder (const juce::StringArray& paths) const
    {
        juce::Array<juce::File> sorted;
        for (const auto& path : paths)
            sorted.add (root().getChildFile (path));
        NaturalOrder::sortByPath (sorted, root());
        return relativePaths (sorted, root());
    }

    // Puts the presets folder in memory where the machine has a memory file system, for trees of
    // tens of thousands of folders: removing that many from a disk can take a minute. Removed
    // with the fixture.
    void presetsInMemory()
    {
        const juce::File shm ("/dev/shm");

        if (! shm.isDirectory() || ! shm.hasWriteAccess())
            return;

        memory = shm.getNonexistentChildFile ("vesk-presets-", "", false);
        ASSERT_TRUE (memory.createDirectory());
        ASSERT_TRUE (memory.createSymbolicLink (root(), true));
    }

    ~PresetFilesTest() override
    {
        if (memory != juce::File())
            memory.deleteRecursively();
    }

    ScopedTempHome home;
    juce::File memory;
};

// Runs the function on a thread with a stack of the given size, as a host may give its threads.
void runOnStackOf (size_t bytes, std::function<void()> function)
{
    pthread_attr_t attributes;
    ASSERT_EQ (::pthread_attr_init (&attributes), 0);
    ASSERT_EQ (::pthread_attr_setstacksize (&attributes, bytes), 0);
    pthread_t thread;
    const auto run = [] (void* f) -> void*
    {
        (*static_cast<std::function<void()>*> (f))();
        return nullptr;
    };
    ASSERT_EQ (::pthread_create (&thread, &attributes, run, &function), 0);
    ::pthread_join (thread, nullptr);
    ::pthread_attr_destroy (&attributes);
}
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

// Links as users write them: a favourites link to a folder of the tree (sorting before or after
// it), links out of the tree (a shared bank), one that leads back in from there, and cycles whose
// text never repeats (the system reads a link's ".." after following the link, so "A/link/link"
// with A/link -> ../B and B/link -> ../A is A again). Every real folder shows its presets under
// its own path; a link is followed only out of the tree, where its presets show under the link's
// path; every other link is left out. The default preset is found at its real, nearest place.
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
        juce::StringArray extraFiles, extraFolders; // beside the real tree's, under the links' paths
    };

    const auto bank = elsewhere().getChildFile ("Bank");

    const Case cases[] = {
        { "no link", {}, {}, {} },
        { "a link sorting before its target", { { "0 Favourites", "B" } }, {}, {} },
        { "a link sorting after its target", { { "Z", "A/Deep" }, { "A/Zz", "Deep" } }, {}, {} },
        { "one link each way", { { "A/link", "../B" }, { "B/link", "../A" } }, {}, {} },
        { "two links each way", { { "A/l1", "../B" }, { "A/l2", "../B/" }, { "B/l1", "../A" }, { "B/l2", "./../A" } }, {}, {} },
        { "links to ancestors", { { "A/Deep/up", "../.." }, { "B/top", root().getFullPathName() }, { "A/Deep/self", "." } }, {}, {} },
        { "links between depths", { { "A/Deep/l", "../../B" }, { "B/l", "../A/Deep" }, { "B/m", "../A" } }, {}, {} },
        { "a link out of the tree", { { "Shared", bank.getFullPathName() } },
          { "Shared/s.veskkel", "Shared/Sub/t.veskkel" }, { "Shared", "Shared/Sub" } },
        { "links out of the tree that lead back in",
          { { "A/Shared", bank.getFullPathName() }, { "../elsewhere/Bank/back", "../../presets/B" },
            { "../elsewhere/Bank/Sub/deep", root().getChildFile ("A/Deep").getFullPathName() },
            { "../elsewhere/Bank/Sub/loop", ".." } },
          { "A/Shared/s.veskkel", "A/Shared/Sub/t.veskkel" }, { "A/Shared", "A/Shared/Sub" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shape);
        root().deleteRecursively();
        elsewhere().deleteRecursively();
        for (const auto* path : { "A/a.veskkel", "A/Deep/d.veskkel", "B/b.veskkel", "B/default.veskkel", "top.veskkel" })
            make (path);
        ASSERT_TRUE (bank.getChildFile ("s.veskkel").create());
        ASSERT_TRUE (bank.getChildFile ("Sub/t.veskkel").create());

        for (const auto& link : c.links)
            ASSERT_EQ (::symlink (link.target.toRawUTF8(), root().getChildFile (link.at).getFullPathName().toRawUTF8()), 0) << link.at;

        juce::StringArray files { "A/a.veskkel", "A/Deep/d.veskkel", "B/b.veskkel", "B/default.veskkel", "top.veskkel" };
        juce::StringArray folders { "A", "A/Deep", "B" };
        files.addArray (c.extraFiles);
        folders.addArray (c.extraFolders);
        PresetListCache list;
        EXPECT_EQ (relativePaths (list.get (root()), root()), inWalkOrder (files));
        EXPECT_EQ (relativePaths (PresetFiles::findPresetFiles (root(), true), root()), inWalkOrder (files));
        EXPECT_EQ (relativePaths (PresetFiles::findPresetFolders (root(), true), root()), inWalkOrder (folders));
        EXPECT_EQ (PresetFiles::findDefaultPreset (root()), root().getChildFile ("B/default.veskkel"));
    }
}

// Every new instance waits for the default preset search: it reads no more folders than the
// preset menu does, level by level, so a default preset past that many folders is not found.
TEST_F (PresetFilesTest, DefaultPresetSearchStopsAtTheFolderBound)
{
    presetsInMemory();
    for (int i = 0; i < PresetFiles::maxWalkedFolders; ++i)
        make ("F" + juce::String (i).paddedLeft ('0', 5), true);

    // The presets folder and the first 10,000 folders below it are read; "Z" would be next.
    const auto beyond = make ("Z/default.veskkel");
    EXPECT_EQ (PresetFiles::findDefaultPreset (root()), juce::File());

    const auto within = make ("F" + juce::String (PresetFiles::maxWalkedFolders - 1).paddedLeft ('0', 5) + "/default.veskkel");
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
    PresetListCache list;
    EXPECT_EQ (relativePaths (list.get (root()), root()), juce::StringArray ({ "Z/default.veskkel" }));
    EXPECT_EQ (PresetFiles::findDefaultPreset (root()), root().getChildFile ("Z/default.veskkel"));
    EXPECT_FALSE (PresetFolderListing::isOnPseudoFileSystem (root()));
    EXPECT_TRUE (PresetsFolderChoice::isUsableSpecialFolder (root().getFullPathName()));

    for (const auto* path : { "/proc", "/proc/sys", "/proc/self/task", "/sys", "/sys/kernel" })
    {
        const juce::File folder (path);
        if (! folder.isDirectory())
            continue;

        SCOPED_TRACE (path);
        const PresetFolderListing listing (folder);
        EXPECT_TRUE (listing.isOpen());
        EXPECT_FALSE (listing.isListed());
        EXPECT_TRUE (listing.getFolders().isEmpty());
        EXPECT_TRUE (PresetFolderListing::isOnPseudoFileSystem (folder));
        EXPECT_FALSE (PresetsFolderChoice::isUsableSpecialFolder (path));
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
    EXPECT_FALSE (PresetFolderListing::isOnPseudoFileSystem (presets)) << presets.getFullPathName();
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

    // The link to a folder outside is walked and listed; the one back to the top is left out.
    const auto all = relativePaths (PresetFiles::findPresetFolders (root(), true), root());
    EXPECT_EQ (all, juce::StringArray ({ ".hidden", "Bass", "Bass/Sub 2", "Bass/Sub 10", "bass2",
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

        PresetListCache list;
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

    PresetListCache list;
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

    PresetListCache list;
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

// The arrows' list reads no more folders than the menu: the presets folder and the first 10,000
// below it. A later call checks only those folders; one beyond the bound changes nothing listed,
// while a new folder that sorts first takes a place within the bound and is listed.
TEST_F (PresetFilesTest, KeptPresetListWalksWithinTheFolderBound)
{
    const int bound = PresetFiles::maxWalkedFolders;
    const auto folder = [] (int i) { return "F" + juce::String (i).paddedLeft ('0', 5); };
    presetsInMemory();

    for (int i = 0; i <= bound; ++i)
        make (folder (i) + "/p.veskkel");
    settle();

    PresetListCache list;
    auto listed = relativePaths (list.get (root()), root());
    EXPECT_EQ (listed.size(), bound);
    EXPECT_EQ (listed[listed.size() - 1], folder (bound - 1) + "/p.veskkel");
    EXPECT_EQ (listed, relativePaths (PresetFiles::findPresetFiles (root(), true), root()));

    make (folder (bound) + "/q.veskkel");
    EXPECT_TRUE (list.isCurrent (root()));

    make ("E/e.veskkel");
    EXPECT_FALSE (list.isCurrent (root()));
    listed = relativePaths (list.get (root()), root());
    EXPECT_EQ (listed.size(), bound);
    EXPECT_EQ (listed[0], "E/e.veskkel");
    EXPECT_EQ (listed[listed.size() - 1], folder (bound - 2) + "/p.veskkel");
}

// On a network share every look at a folder waits for the server. The check before a step looks
// at the top and at the current preset's folder only: as few look-ups under four hundred folders
// as under twenty, where the full check looks at every folder read.
TEST_F (PresetFilesTest, AStepLooksAtAFixedNumberOfFolders)
{
    long long lookUps[2] {};
    const int packs[2] { 2, 40 };

    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (packs[i]);
        root().deleteRecursively();

        for (int pack = 1; pack <= packs[i]; ++pack)
            for (int category = 1; category <= 10; ++category)
                make ("Pack " + juce::String (pack) + "/Cat " + juce::String (category) + "/p.veskkel");

        const auto current = root().getChildFile ("Pack 2/Cat 10/p.veskkel").getFullPathName();
        settle();

        PresetListCache list;
        const auto walked = relativePaths (list.getForStep (root(), current), root());
        ASSERT_EQ (walked.size(), packs[i] * 10);

        const auto before = FolderLookups::count();
        EXPECT_EQ (relativePaths (list.getForStep (root(), current), root()), walked);
        lookUps[i] = FolderLookups::count() - before;
        EXPECT_EQ (relativePaths (list.getForStep (root(), {}), root()), walked);
    }

    EXPECT_EQ (lookUps[1], lookUps[0]);
    EXPECT_LE (lookUps[1], 4);
}

// What the check before a step sees at once: any change at the top and in the folder of the
// current preset (where a preset the user saves lies), a folder added there included. A preset
// added elsewhere shows once the tree is walked again in full, as the preset menu does.
TEST_F (PresetFilesTest, AStepSeesChangesAtTheTopAndInTheCurrentFolder)
{
    struct Case
    {
        const char* change;
        std::function<void()> apply;
        juce::StringArray listedAfter; // by the check before a step; none when it need not see the change
    };

    const Case cases[] = {
        { "a preset saved beside the current one", [&] { make ("Bass/Deep/y2.veskkel"); },
          { "A.veskkel", "Bass/Deep/y.veskkel", "Bass/Deep/y2.veskkel", "Bass/x.veskkel", "Pads/p.veskkel" } },
        { "the current preset removed", [&] { root().getChildFile ("Bass/Deep/y.veskkel").deleteFile(); },
          { "A.veskkel", "Bass/x.veskkel", "Pads/p.veskkel" } },
        { "a preset added at the top", [&] { make ("B.veskkel"); },
          { "A.veskkel", "B.veskkel", "Bass/Deep/y.veskkel", "Bass/x.veskkel", "Pads/p.veskkel" } },
        { "a folder added beside the current preset", [&] { make ("Bass/Deep/New/n.veskkel"); },
          { "A.veskkel", "Bass/Deep/New/n.veskkel", "Bass/Deep/y.veskkel", "Bass/x.veskkel", "Pads/p.veskkel" } },
        { "a folder removed at the top", [&] { root().getChildFile ("Pads").deleteRecursively(); },
          { "A.veskkel", "Bass/Deep/y.veskkel", "Bass/x.veskkel" } },
        { "a preset added elsewhere", [&] { make ("Pads/q.veskkel"); }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.change);
        root().deleteRecursively();
        for (const auto* path : { "A.veskkel", "Bass/x.veskkel", "Bass/Deep/y.veskkel", "Pads/p.veskkel" })
            make (path);
        const auto current = root().getChildFile ("Bass/Deep/y.veskkel").getFullPathName();
        settle();

        PresetListCache list;
        list.getForStep (root(), current);
        c.apply();

        const auto listed = relativePaths (list.getForStep (root(), current), root());
        if (! c.listedAfter.isEmpty())
            EXPECT_EQ (listed, inWalkOrder (c.listedAfter));

        list.take (PresetTreeWalk (root(), PresetFiles::maxWalkedFolders, PresetFolderListing::FileOrder::sorted));
        EXPECT_EQ (relativePaths (list.getForStep (root(), current), root()),
                   relativePaths (PresetFiles::findPresetFiles (root(), true), root()));
    }
}

// A chain of folders deeper than any path the system opens, walked on a thread with a small
// stack: every walk keeps its own queue, reads the chain down to the last preset that opens by
// its path (each level takes two bytes of it, so no chain reaches the folder bound) and no
// further, and returns.
TEST_F (PresetFilesTest, ADeepChainIsWalkedWithinTheBoundOnASmallStack)
{
    ASSERT_TRUE (root().createDirectory());
    // The deepest level whose "/p.veskkel" (10 bytes) keeps the path under PATH_MAX.
    const int bound = (PATH_MAX - 1 - 10 - (int) root().getFullPathName().getNumBytesAsUTF8()) / 2;
    ASSERT_LT (bound, PresetFiles::maxWalkedFolders);
    makeChain (root(), "n", bound + 100, { { 1, "p.veskkel" }, { bound, "p.veskkel" }, { bound - 3, "default.veskkel" },
                                           { bound + 1, "p.veskkel" }, { bound + 100, "p.veskkel" } });

    juce::String down, defaultDown;
    for (int level = 1; level <= bound; ++level)
        down << "n/";
    defaultDown = down.dropLastCharacters (6);
    const auto expected = inWalkOrder ({ "n/p.veskkel", down + "p.veskkel", defaultDown + "default.veskkel" });

    juce::StringArray listed, found;
    juce::File defaultPreset;
    runOnStackOf (64 * 1024, [&]
    {
        PresetListCache list;
        listed = relativePaths (list.get (root()), root());
        found = relativePaths (PresetFiles::findPresetFiles (root(), true), root());
        defaultPreset = PresetFiles::findDefaultPreset (root());
    });

    EXPECT_EQ (listed, expected);
    EXPECT_EQ (found, expected);
    EXPECT_EQ (defaultPreset, root().getChildFile (defaultDown + "default.veskkel"));
    removeChain (root(), "n", { "p.veskkel", "default.veskkel" });
}

// Only what opens by its listed path is listed, and all of that. A name whose bytes are not UTF-8
// is listed by its own bytes (a name that ends in such a byte after the extension is no preset;
// a folder "Pads" + 0xF0 and a Latin-1 "Menue" are folders of their own); a path of PATH_MAX
// bytes or more is refused by the system, though the walk reads each folder relative to the one
// above, and is left out with what lies in such a folder, so no listed preset fails to load.
TEST_F (PresetFilesTest, OnlyPresetsThatOpenByTheirListedPathAreListed)
{
    make ("b.veskkel");
    make ("Pads/z.veskkel");
    const auto raw = [this] (const char* name, bool folder)
    {
        const int top = ::open (root().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
        if (folder)
        {
            ASSERT_EQ (::mkdirat (top, name, 0700), 0);
            const int inside = ::openat (top, name, O_RDONLY | O_DIRECTORY);
            ::close (::openat (inside, "w.veskkel", O_WRONLY | O_CREAT, 0600));
            ::close (inside);
        }
        else
        {
            ::close (::openat (top, name, O_WRONLY | O_CREAT, 0600));
        }
        ::close (top);
    };
    raw ("b.veskkel\xf0", false);
    raw ("c.veskkel\xf8", false);
    raw ("Pads\xf0", true);
    raw ("Men\xfc", true);

    // Long names: the path passes the limit a few levels before the chain ends.
    const std::string longName (200, 'L');
    std::vector<std::pair<int, const char*>> files;
    for (int level = 1; level <= 25; ++level)
        files.push_back ({ level, "p.veskkel" });
    makeChain (root(), longName, 25, files);

    const auto pads = Utf8Bytes::fromName ("Pads\xf0"), menu = Utf8Bytes::fromName ("Men\xfc");
    juce::StringArray expected { "b.veskkel", "Pads/z.veskkel", pads + "/w.veskkel", menu + "/w.veskkel" },
        folders { "Pads", pads, menu };
    juce::String path;
    int refused = 0;

    for (int level = 1; level <= 25; ++level)
    {
        path << longName << "/";
        const auto bytes = root().getChildFile (path + "p.veskkel").getFullPathName().getNumBytesAsUTF8();
        if (bytes < PATH_MAX)
            expected.add (path + "p.veskkel");
        else
            ++refused;
        if (root().getChildFile (path).getFullPathName().getNumBytesAsUTF8() < PATH_MAX)
            folders.add (path.dropLastCharacters (1));
    }
    ASSERT_GT (refused, 2);
    expected = inWalkOrder (expected);

    PresetListCache list;
    const auto listed = relativePaths (list.get (root()), root());
    EXPECT_EQ (listed, expected) << listed.joinIntoString ("\n");
    EXPECT_EQ (relativePaths (PresetFiles::findPresetFiles (root(), true), root()), expected);
    const auto foundFolders = relativePaths (PresetFiles::findPresetFolders (root(), true), root());
    EXPECT_EQ (foundFolders, inWalkOrder (folders)) << foundFolders.joinIntoString ("\n");

    for (const auto& file : list.get (root()))
    {
        const int handle = ::open (Utf8Bytes::pathOf (file).c_str(), O_RDONLY);
        EXPECT_GE (handle, 0) << file.getFullPathName();
        ::close (handle);
    }

    removeChain (root(), longName, { "p.veskkel" });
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

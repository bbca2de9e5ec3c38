// The preset list kept between arrow clicks: it is handed out again only while it is what a
// new walk would find, after any change anywhere in the tree (deep folders, links to folders
// outside, pipes, renames), and after a change the folder's clock could not tell apart.

#include "PresetFileList.h"
#include "PresetFiles.h"
#include "ScopedTempHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{
class PresetFileListTest : public ::testing::Test
{
protected:
    juce::File make (const juce::String& relativePath) const
    {
        const auto file = root().getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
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

    static juce::StringArray names (const juce::Array<juce::File>& files, const juce::File& base)
    {
        juce::StringArray result;
        for (const auto& file : files)
            result.add (file.getRelativePathFrom (base));
        return result;
    }

    ScopedTempHome home;
};
} // namespace

TEST_F (PresetFileListTest, KeptListFollowsEveryChangeInTheTree)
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
        const auto before = names (list.get (root()), root());
        ASSERT_EQ (before, names (PresetFiles::findPresetFiles (root(), true), root()));
        EXPECT_TRUE (list.isCurrent (root()));

        c.apply();

        const auto after = names (PresetFiles::findPresetFiles (root(), true), root());
        ASSERT_NE (after, before);
        EXPECT_FALSE (list.isCurrent (root()));
        EXPECT_EQ (names (list.get (root()), root()), after);
    }
}

// File systems stamp folders from a coarse clock: a preset added moments after the walk read its
// folder can leave the folder's time as it was. A list whose folders changed that recently is
// not kept, so such a change shows on the next call all the same.
TEST_F (PresetFileListTest, ChangeInTheSameClockTickAsTheWalkIsSeen)
{
    make ("Bass/x.veskkel");
    const auto bass = root().getChildFile ("Bass");

    PresetFileList list;
    EXPECT_EQ (names (list.get (root()), root()), juce::StringArray ({ "Bass/x.veskkel" }));

    const auto walkedTime = modified (bass);
    make ("Bass/y.veskkel");
    setModified (bass, walkedTime);

    EXPECT_FALSE (list.isCurrent (root()));
    EXPECT_EQ (names (list.get (root()), root()), juce::StringArray ({ "Bass/x.veskkel", "Bass/y.veskkel" }));
}

TEST_F (PresetFileListTest, AnotherFolderOrAForgottenListIsWalkedAgain)
{
    make ("One/a.veskkel");
    const auto other = home.getHome().getChildFile ("other");
    other.getChildFile ("b.veskkel").create();
    settle();
    setModified (other, { 1000, 0 });

    PresetFileList list;
    EXPECT_EQ (names (list.get (root()), root()), juce::StringArray ({ "One/a.veskkel" }));
    EXPECT_FALSE (list.isCurrent (other));
    EXPECT_EQ (names (list.get (other), other), juce::StringArray ({ "b.veskkel" }));
    EXPECT_TRUE (list.isCurrent (other));

    list.forget();
    EXPECT_FALSE (list.isCurrent (other));

    // A presets folder that is missing lists nothing, until it appears.
    const auto missing = home.getHome().getChildFile ("missing");
    EXPECT_TRUE (list.get (missing).isEmpty());
    missing.getChildFile ("c.veskkel").create();
    EXPECT_EQ (names (list.get (missing), missing), juce::StringArray ({ "c.veskkel" }));
}

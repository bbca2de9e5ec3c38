#include "AtomicFileWriter.h"
#include "ScopedFileSizeLimit.h"
#include "ScopedTempHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// size bytes that differ from one offset to the next and from another fill.
juce::MemoryBlock pattern (size_t size, char fill)
{
    juce::MemoryBlock block (size);
    for (size_t i = 0; i < size; ++i)
        block[i] = (char) (fill + (char) (i % 23));
    return block;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

struct stat linkInfo (const juce::File& file)
{
    struct stat info {};
    ::lstat (file.getFullPathName().toRawUTF8(), &info);
    return info;
}

class AtomicFileWriterTest : public ::testing::Test
{
protected:
    juce::File folder() const { return home.getHome().getChildFile ("files"); }

    void SetUp() override { ASSERT_TRUE (folder().createDirectory()); }

    // Every entry of the folder, hidden ones too: what a write left behind.
    juce::StringArray entries() const
    {
        juce::StringArray names;
        for (const auto& f : folder().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    // The temporary files in the folder, by name.
    juce::StringArray temporaryFiles() const
    {
        juce::StringArray names;
        for (const auto& name : entries())
            if (name.startsWith (".veskkel-save-"))
                names.add (name);
        return names;
    }

    // Sets the entry's modification time this many seconds back (a link itself, not its target).
    void age (const juce::String& name, int seconds) const
    {
        struct timeval now {};
        ::gettimeofday (&now, nullptr);
        now.tv_sec -= seconds;
        const struct timeval times[2] { now, now };
        ASSERT_EQ (::lutimes (folder().getChildFile (name).getFullPathName().toRawUTF8(), times), 0) << name;
    }

    static bool replace (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        return AtomicFileWriter::replace (file, bytes.getData(), bytes.getSize());
    }

    ScopedTempHome home;
};
} // namespace

// A disk with room for only part of the new file: the kernel takes part of a write, then refuses
// the rest. The old file keeps every byte and no temporary file stays; a file that just fits is
// written whole.
TEST_F (AtomicFileWriterTest, AWriteCutShortByAFullDiskReplacesNothing)
{
    const auto target = folder().getChildFile ("Pad.veskkel");
    const auto old = pattern (9900, 'a');
    const auto next = pattern (10100, 'k');

    for (const rlim_t room : { (rlim_t) 4096, (rlim_t) 8192, (rlim_t) 10099 })
    {
        for (const bool exists : { true, false })
        {
            SCOPED_TRACE (juce::String (room) + (exists ? " bytes over an old file" : " bytes, new file"));
            target.deleteFile();
            if (exists)
                ASSERT_TRUE (target.replaceWithData (old.getData(), old.getSize()));

            {
                const ScopedFileSizeLimit limit (room);
                ASSERT_TRUE (limit.isActive());
                EXPECT_FALSE (replace (target, next));
            }

            EXPECT_EQ (target.existsAsFile(), exists);
            if (exists)
                EXPECT_TRUE (bytesOf (target) == old);
            EXPECT_EQ (entries(), exists ? juce::StringArray { "Pad.veskkel" } : juce::StringArray());
        }
    }

    const ScopedFileSizeLimit limit (next.getSize());
    ASSERT_TRUE (limit.isActive());
    EXPECT_TRUE (replace (target, next));
    EXPECT_TRUE (bytesOf (target) == next);
    EXPECT_EQ (entries(), juce::StringArray { "Pad.veskkel" });
}

// Writers that go back to fill in a header (a WAV file's lengths) write at the stream's position.
// A write that failed is remembered: a later one that succeeds (the header, which fits) does not
// make the file whole again.
TEST_F (AtomicFileWriterTest, AStreamWritesAtItsPositionAndRemembersAFailedWrite)
{
    const auto target = folder().getChildFile ("out.wav");
    const auto header = pattern (44, 'h');
    const auto data = pattern (12000, 'd');

    const auto writeAll = [&] (AtomicFileWriter& out)
    {
        out.write (juce::MemoryBlock (header.getSize(), true).getData(), header.getSize());
        out.write (data.getData(), data.getSize());
        EXPECT_TRUE (out.setPosition (0));
        return out.write (header.getData(), header.getSize());
    };

    ASSERT_TRUE (target.replaceWithText ("old"));
    {
        const ScopedFileSizeLimit limit (8192);
        ASSERT_TRUE (limit.isActive());
        AtomicFileWriter out (target);
        ASSERT_TRUE (out.openedOk());
        EXPECT_FALSE (writeAll (out));
        EXPECT_FALSE (out.commit());
    }
    EXPECT_EQ (target.loadFileAsString(), "old");
    EXPECT_EQ (entries(), juce::StringArray { "out.wav" });

    AtomicFileWriter out (target);
    EXPECT_TRUE (writeAll (out));
    EXPECT_TRUE (out.commit());
    juce::MemoryBlock expected (header);
    expected.append (data.getData(), data.getSize());
    EXPECT_TRUE (bytesOf (target) == expected);

    // Once committed, nothing more is written or committed.
    EXPECT_FALSE (out.write ("x", 1));
    EXPECT_FALSE (out.commit());
    EXPECT_TRUE (bytesOf (target) == expected);
}

// A writer that is given up before its commit (an exception, a failed step of the caller) leaves
// the target as it was and nothing beside it.
TEST_F (AtomicFileWriterTest, AWriteGivenUpLeavesNothing)
{
    const auto target = folder().getChildFile ("Keep.veskkel");
    ASSERT_TRUE (target.replaceWithText ("old"));
    {
        AtomicFileWriter out (target);
        ASSERT_TRUE (out.write ("new", 3));
    }
    EXPECT_EQ (target.loadFileAsString(), "old");
    EXPECT_EQ (entries(), juce::StringArray { "Keep.veskkel" });

    // A folder that does not exist holds no temporary file either.
    AtomicFileWriter missing (folder().getChildFile ("gone/New.veskkel"));
    EXPECT_FALSE (missing.openedOk());
    EXPECT_FALSE (missing.write ("new", 3));
    EXPECT_FALSE (missing.commit());
}

// An existing file keeps its permission bits and its owner; one whose owner may not write it is
// not replaced, even by root, who could. A new file takes the umask.
TEST_F (AtomicFileWriterTest, ModesAreKeptAndAFileTheOwnerMayNotWriteIsNotReplaced)
{
    struct Case
    {
        mode_t mode;
        bool replaced;
    };
    const Case cases[] = {
        { 0600, true }, { 0640, true }, { 0644, true }, { 0755, true }, { 0604, true }, { 0200, true },
        { 0444, false }, { 0400, false }, { 0044, false }, { 0066, false }, { 0000, false },
    };

    const auto target = folder().getChildFile ("Mode.veskkel");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::formatted ("%04o", (unsigned) c.mode));
        target.deleteFile();
        ASSERT_TRUE (target.replaceWithText ("old"));
        ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), c.mode), 0);

        EXPECT_EQ (AtomicFileWriter::replaceWithText (target, "new"), c.replaced);

        EXPECT_EQ (linkInfo (target).st_mode & 07777, c.mode);
        ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0600), 0);
        EXPECT_EQ (target.loadFileAsString(), c.replaced ? "new" : "old");
        EXPECT_EQ (entries(), juce::StringArray { "Mode.veskkel" });
    }

    // Root rewriting another user's file gives it back to that user.
    if (::geteuid() == 0)
    {
        target.deleteFile();
        ASSERT_TRUE (target.replaceWithText ("old"));
        ASSERT_EQ (::chown (target.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        EXPECT_TRUE (AtomicFileWriter::replaceWithText (target, "new"));
        EXPECT_EQ (linkInfo (target).st_uid, (uid_t) 65534);
        EXPECT_EQ (linkInfo (target).st_gid, (gid_t) 65534);
    }

    for (const mode_t mask : { 022, 027, 077, 0 })
    {
        SCOPED_TRACE ("umask " + juce::String::formatted ("%04o", (unsigned) mask));
        target.deleteFile();
        const mode_t saved = ::umask (mask);
        EXPECT_TRUE (AtomicFileWriter::replaceWithText (target, "new"));
        ::umask (saved);
        EXPECT_EQ (linkInfo (target).st_mode & 07777, 0666 & ~mask);
    }
}

// The path given is what is replaced: a link there gives way to the new file (with the mode of a
// new one) and its target is never written; a folder or a FIFO in the way is never replaced.
TEST_F (AtomicFileWriterTest, ALinkIsReplacedAndNothingButAFileOrALinkIsReplaced)
{
    const auto outside = home.getHome().getChildFile ("outside.veskkel");
    ASSERT_TRUE (outside.replaceWithText ("theirs"));
    ASSERT_EQ (::chmod (outside.getFullPathName().toRawUTF8(), 0600), 0);

    const auto link = folder().getChildFile ("Link.veskkel");
    const auto dangling = folder().getChildFile ("Dangling.veskkel");
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("nowhere", dangling.getFullPathName().toRawUTF8()), 0);

    const mode_t saved = ::umask (022);
    EXPECT_TRUE (AtomicFileWriter::replaceWithText (link, "ours"));
    EXPECT_TRUE (AtomicFileWriter::replaceWithText (dangling, "ours"));
    ::umask (saved);

    for (const auto& file : { link, dangling })
    {
        EXPECT_TRUE (S_ISREG (linkInfo (file).st_mode));
        EXPECT_EQ (linkInfo (file).st_mode & 07777, 0644);
        EXPECT_EQ (file.loadFileAsString(), "ours");
    }
    EXPECT_EQ (outside.loadFileAsString(), "theirs");
    EXPECT_FALSE (folder().getChildFile ("nowhere").exists());

    const auto inTheWay = folder().getChildFile ("Folder.veskkel");
    const auto fifo = folder().getChildFile ("Fifo.veskkel");
    ASSERT_TRUE (inTheWay.createDirectory());
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);

    EXPECT_FALSE (AtomicFileWriter::replaceWithText (inTheWay, "ours"));
    EXPECT_FALSE (AtomicFileWriter::replaceWithText (fifo, "ours"));
    EXPECT_TRUE (inTheWay.isDirectory());
    EXPECT_TRUE (S_ISFIFO (linkInfo (fifo).st_mode));
    EXPECT_EQ (entries(), juce::StringArray ({ "Dangling.veskkel", "Fifo.veskkel", "Folder.veskkel", "Link.veskkel" }));
}

// A writer killed before its commit leaves its temporary file; the next write into the folder
// removes it once it is stale. Never the file of a writer that still lives, however old (another
// process stopped in a debugger), nor one just written (a writer between its start and its lock),
// nor anything that is not such a file.
TEST_F (AtomicFileWriterTest, AKilledWritersFileIsRemovedByTheNextWriteAndALiveOnesIsNot)
{
    const auto target = folder().getChildFile ("Saved.veskkel");
    const int stale = AtomicFileWriter::staleSeconds + 60;

    // Killed with its file written and not committed.
    const auto killed = ::fork();
    ASSERT_GE (killed, 0);
    if (killed == 0)
    {
        AtomicFileWriter writer (target);
        writer.write ("cut off", 7);
        writer.flush();
        ::kill (::getpid(), SIGKILL);
        ::_exit (1);
    }
    int status = 0;
    ASSERT_EQ (::waitpid (killed, &status, 0), killed);
    ASSERT_TRUE (WIFSIGNALED (status));
    const auto deadFiles = temporaryFiles();
    ASSERT_EQ (deadFiles.size(), 1);

    // Alive, waiting before its commit until the pipe is closed.
    int started[2], resume[2];
    ASSERT_EQ (::pipe (started), 0);
    ASSERT_EQ (::pipe (resume), 0);
    const auto live = ::fork();
    ASSERT_GE (live, 0);
    if (live == 0)
    {
        ::close (resume[1]);
        AtomicFileWriter writer (target);
        const bool wrote = writer.write ("alive", 5);
        char byte = 1;
        [[maybe_unused]] const auto told = ::write (started[1], &byte, 1);
        [[maybe_unused]] const auto waited = ::read (resume[0], &byte, 1);
        ::_exit (wrote && writer.commit() ? 0 : 1);
    }
    ::close (resume[0]);
    char byte = 0;
    ASSERT_EQ (::read (started[0], &byte, 1), 1);
    auto liveFiles = temporaryFiles();
    for (const auto& name : deadFiles)
        liveFiles.removeString (name);
    ASSERT_EQ (liveFiles.size(), 1);

    // Decoys: just written by another killed writer, or not such a file.
    const juce::StringArray fresh { ".veskkel-save-0badf00d.tmp" };
    const juce::StringArray others { ".veskkel-save-.tmp", ".veskkel-save-12345678.veskkel", "notes.tmp",
                                     ".veskkel-save-folder.tmp", ".veskkel-save-link.tmp" };
    ASSERT_TRUE (folder().getChildFile (fresh[0]).replaceWithText ("fresh"));
    ASSERT_TRUE (folder().getChildFile (others[0]).replaceWithText ("x"));
    ASSERT_TRUE (folder().getChildFile (others[1]).replaceWithText ("x"));
    ASSERT_TRUE (folder().getChildFile (others[2]).replaceWithText ("x"));
    ASSERT_TRUE (folder().getChildFile (others[3]).createDirectory());
    ASSERT_EQ (::symlink ("Saved.veskkel", folder().getChildFile (others[4]).getFullPathName().toRawUTF8()), 0);

    for (const auto& name : deadFiles)
        age (name, stale);
    for (const auto& name : liveFiles)
        age (name, stale);
    for (const auto& name : others)
        age (name, stale);

    EXPECT_TRUE (AtomicFileWriter::replaceWithText (target, "now"));

    for (const auto& name : deadFiles)
        EXPECT_FALSE (folder().getChildFile (name).exists()) << name;
    for (const auto& list : { liveFiles, fresh, others })
        for (const auto& name : list)
            EXPECT_TRUE (folder().getChildFile (name).existsAsFile() || folder().getChildFile (name).isDirectory()
                         || folder().getChildFile (name).isSymbolicLink())
                << name;

    // The live writer still commits its file.
    ::close (resume[1]);
    ASSERT_EQ (::waitpid (live, &status, 0), live);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << status;
    EXPECT_EQ (target.loadFileAsString(), "alive");
    ::close (started[0]);
    ::close (started[1]);
}

// Only a name of the form a writer makes is a dead writer's file: a user's file that merely looks
// like one stays, however old and unlocked.
TEST_F (AtomicFileWriterTest, OnlyTheWritersOwnNamesAreRemovedAsStale)
{
    struct Case
    {
        const char* name;
        bool removed;
    };
    const Case cases[] = {
        { ".veskkel-save-0.tmp", true },
        { ".veskkel-save-7.tmp", true },
        { ".veskkel-save-badf00d.tmp", true },
        { ".veskkel-save-1a2b3c4d.tmp", true },
        { ".veskkel-save-ffffffff.tmp", true },
        { ".veskkel-save-notes.tmp", false },
        { ".veskkel-save-1A2B3C4D.tmp", false },
        { ".veskkel-save-123456789.tmp", false },
        { ".veskkel-save-12 34.tmp", false },
        { ".veskkel-save--1.tmp", false },
        { ".veskkel-save-0x1f.tmp", false },
        { ".veskkel-save-1234.tmp.tmp", false },
        { ".veskkel-save-cafe.TMP", false },
        { ".veskkel-save-cafe.tmp~", false },
        { ".Veskkel-save-cafe.tmp", false },
        { "x.veskkel-save-cafe.tmp", false },
        { ".veskkel-save-.tmp", false },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (folder().getChildFile (c.name).replaceWithText ("the user's"));
        age (c.name, AtomicFileWriter::staleSeconds + 60);
    }

    EXPECT_TRUE (AtomicFileWriter::replaceWithText (folder().getChildFile ("Saved.veskkel"), "now"));

    for (const auto& c : cases)
        EXPECT_EQ (folder().getChildFile (c.name).existsAsFile(), ! c.removed) << c.name;
}

// A file system that keeps no modes (FAT through FUSE) refuses the temporary file's change of mode:
// the save over an existing preset goes on there, while a refusal that would change the file's
// mode, or any other failure, still fails the save, and a read-only preset is still refused.
TEST_F (AtomicFileWriterTest, AFileSystemWithoutModesStillTakesASaveOverAPreset)
{
    struct Case
    {
        int error;
        mode_t mode; // the existing preset's
        bool replaced;
    };
    // The temporary file is made 0644 under the umask below.
    const Case cases[] = {
        { ENOSYS, 0600, true },   { ENOTSUP, 0600, true }, { ENOSYS, 0644, true },
        { EPERM, 0644, true },    { EPERM, 0600, false },  { EPERM, 0664, false },
        { EIO, 0644, false },     { EROFS, 0644, false },  { EACCES, 0644, false },
        { ENOSYS, 0444, false },  { ENOTSUP, 0400, false }, { EPERM, 0444, false },
    };

    struct Reset
    {
        const mode_t savedMask = ::umask (022);
        ~Reset()
        {
            AtomicFileWriter::setModeChangeErrorForTest (0);
            ::umask (savedMask);
        }
    } reset;
    const auto target = folder().getChildFile ("Mode.veskkel");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (std::strerror (c.error)) + juce::String::formatted (", %04o", (unsigned) c.mode));
        target.deleteFile();
        ASSERT_TRUE (target.replaceWithText ("old"));
        ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), c.mode), 0);

        AtomicFileWriter::setModeChangeErrorForTest (c.error);
        EXPECT_EQ (AtomicFileWriter::replaceWithText (target, "new"), c.replaced);
        AtomicFileWriter::setModeChangeErrorForTest (0);

        EXPECT_EQ (linkInfo (target).st_mode & 07777, c.replaced ? 0644 : c.mode);
        ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0600), 0);
        EXPECT_EQ (target.loadFileAsString(), c.replaced ? "new" : "old");
        EXPECT_EQ (entries(), juce::StringArray { "Mode.veskkel" });
    }
}

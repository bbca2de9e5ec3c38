// The factory bank's unpack on a first start: cut short (a full disk, a killed process, a power cut
// that left empty programs) it is completed by the next instance around the user's files, and it
// waits for its own files only, flushing them together.

#include "DiskSync.h"
#include "FactoryBank.h"
#include "FactoryPresetUnpack.h"
#include "PresetFiles.h"
#include "ScopedFileSizeLimit.h"
#include "ScopedTempHome.h"
#include "UserSettings.h"
#include "VeskAudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <map>
#include <memory>
#include <optional>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// The bytes of one program as the unpack writes it.
size_t writtenSize (const juce::XmlElement& program)
{
    juce::MemoryOutputStream out;
    program.writeTo (out, juce::XmlElement::TextFormat());
    return out.getDataSize();
}

// Whether some of the file's bytes wait in memory for the system to write them (a delayed
// allocation, as ext4, XFS and btrfs keep it); nothing when the file system does not tell.
std::optional<bool> hasUnwrittenData (const juce::File& file)
{
    constexpr unsigned maxExtents = 64;
    std::vector<char> request (sizeof (fiemap) + maxExtents * sizeof (fiemap_extent));
    auto* map = reinterpret_cast<fiemap*> (request.data());
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_extent_count = maxExtents;

    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    const int mapped = ::ioctl (descriptor, FS_IOC_FIEMAP, map);
    ::close (descriptor);
    if (mapped != 0)
        return std::nullopt;

    for (unsigned i = 0; i < map->fm_mapped_extents; ++i)
        if ((map->fm_extents[i].fe_flags & FIEMAP_EXTENT_DELALLOC) != 0)
            return true;

    return false;
}

class FactoryPresetUnpackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bank = juce::parseXML (FactoryBank::getXml());
        ASSERT_NE (bank, nullptr);
    }

    // Where a first start unpacks: "Vesk-Kel/presets" beside the settings file.
    juce::File presetsFolder() const
    {
        return home.getConfigHome().getChildFile ("YornAudioLine/Vesk-Kel/presets");
    }

    static std::unique_ptr<juce::AudioProcessor> makeInstance() { return std::unique_ptr<juce::AudioProcessor> (createPluginFilter()); }

    // A file size that the default preset and every program before it in the bank fit in, and at
    // least one program after it does not: a disk filled there cuts the unpack short after the
    // default preset was reached.
    rlim_t limitPastTheDefault() const
    {
        size_t largestUpToDefault = 0;
        bool defaultReached = false, largerAfter = false;

        for (auto* program : bank->getChildIterator())
        {
            const auto size = writtenSize (*program);
            if (! defaultReached)
                largestUpToDefault = juce::jmax (largestUpToDefault, size);
            else
                largerAfter = largerAfter || size > largestUpToDefault;
            defaultReached = defaultReached || program->getStringAttribute ("path") == PresetFiles::defaultPresetFileName();
        }

        EXPECT_TRUE (defaultReached && largerAfter) << "the bank no longer has a larger program after its default preset";
        return (rlim_t) largestUpToDefault;
    }

    // Every program of the bank lies at its path, whole: the element the bank holds; but for the
    // user's own file, if given, which holds the user's text.
    void expectWholeBank (const juce::File& usersFile = {}, const juce::String& usersText = {}) const
    {
        int programs = 0;
        for (auto* program : bank->getChildIterator())
        {
            const auto path = program->getStringAttribute ("path");
            const auto file = presetsFolder().getChildFile (path);
            const auto written = juce::parseXML (file);
            if (file == usersFile)
                EXPECT_EQ (file.loadFileAsString(), usersText);
            else
                EXPECT_TRUE (written != nullptr && written->isEquivalentTo (program, false)) << path;
            ++programs;
        }

        EXPECT_EQ (PresetFiles::findPresetFiles (presetsFolder(), true).size(), programs);
    }

    ScopedTempHome home;
    std::unique_ptr<juce::XmlElement> bank;
};
} // namespace

// A first start on a disk that fills: the default preset fits, some programs after it in the bank
// do not. The next instance, with room, writes the rest.
TEST_F (FactoryPresetUnpackTest, AFirstStartOnAFullDiskIsCompletedByTheNextInstance)
{
    const auto limit = limitPastTheDefault();
    {
        const ScopedFileSizeLimit full (limit);
        ASSERT_TRUE (full.isActive());
        auto first = makeInstance();
        EXPECT_LT (static_cast<VeskAudioProcessor&> (*first).settings.getNumUnpackedPrograms(), bank->getNumChildElements());
    }

    // No preset at the top of the folder while the bank is incomplete.
    EXPECT_FALSE (PresetFiles::hasTopLevelPresetFile (presetsFolder()));

    auto next = makeInstance();
    expectWholeBank();
}

// A first start killed by the system in the middle of the unpack, after the bank's default preset
// was reached: the next instance writes what is missing and leaves the programs written alone.
TEST_F (FactoryPresetUnpackTest, AFirstStartKilledInTheUnpackIsCompletedByTheNextInstance)
{
    const auto limit = limitPastTheDefault();
    ASSERT_TRUE (presetsFolder().createDirectory());

    // The child is ended by SIGXFSZ at the first write past the limit, as a host's process killed
    // there would be.
    const auto child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        struct rlimit fileSize { limit, limit };
        ::signal (SIGXFSZ, SIG_DFL);
        if (::setrlimit (RLIMIT_FSIZE, &fileSize) == 0)
            FactoryPresetUnpack::unpack (presetsFolder(), [] { return FactoryBank::getXml(); });
        ::_exit (0);
    }

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGXFSZ) << status;

    EXPECT_FALSE (PresetFiles::hasTopLevelPresetFile (presetsFolder()));

    // The user saves a sound of their own under the name of a program of the bank meanwhile.
    const auto own = presetsFolder().getChildFile ("Bass/Acid/Acid Arp.veskkel");
    ASSERT_TRUE (own.getParentDirectory().createDirectory());
    ASSERT_TRUE (own.replaceWithText ("my own sound"));

    auto next = makeInstance();
    expectWholeBank (own, "my own sound");
}

// Each program and each folder is flushed once, the flushes made together: on a slow disk a first
// start waits a few rounds, not twice per program. Where the system refuses every thread, the
// calling thread makes them all.
TEST_F (FactoryPresetUnpackTest, TheUnpackFlushesEachProgramAndFolderOnceWithOrWithoutThreads)
{
    juce::StringArray folders;
    for (auto* program : bank->getChildIterator())
        for (auto folder = presetsFolder().getChildFile (program->getStringAttribute ("path")).getParentDirectory();
             folder.isAChildOf (presetsFolder()); folder = folder.getParentDirectory())
            folders.addIfNotAlreadyThere (folder.getFullPathName());

    for (const bool refused : { false, true })
    {
        SCOPED_TRACE (refused ? "threads refused" : "threads given");
        presetsFolder().deleteRecursively();
        ASSERT_TRUE (presetsFolder().createDirectory());

        DiskSync::refuseThreadsForTest (refused);
        const auto before = DiskSync::getNumSyncs();
        EXPECT_EQ (FactoryPresetUnpack::unpack (presetsFolder(), [] { return FactoryBank::getXml(); }), bank->getNumChildElements());
        const auto syncs = DiskSync::getNumSyncs() - before;
        DiskSync::refuseThreadsForTest (false);

        // Every program, every folder below the top, the top before and after its own programs.
        EXPECT_EQ (syncs, bank->getNumChildElements() + folders.size() + 2);
        expectWholeBank();
    }
}

// What a power cut leaves of a first start that did not flush (every program and the default
// preset empty on btrfs), with programs cut in the other ways a disk leaves them and the user's
// own files beside them: the next instance writes the bank's programs that are missing, empty or
// cut, and keeps every other file as it is, a program the user edited and saved above all.
TEST_F (FactoryPresetUnpackTest, AnEmptyDefaultPresetMakesTheNextStartCompleteTheBankAroundTheUsersFiles)
{
    enum class Left { empty, half, halfThenZeros, zeros, whole, edited, shortened, text, longer, linkToEmpty };
    struct Case { Left left; bool usersOwn; };
    // Each case given to one bank program below the top, in the bank's order; the rest are empty.
    const std::vector<Case> cases {
        { Left::half, false },          // the first part of its bytes
        { Left::halfThenZeros, false }, // its size, the second half never written
        { Left::zeros, false },         // its size, nothing written
        { Left::whole, false },         // left as it is (not written again)
        { Left::edited, true },         // the user changed a value and saved
        { Left::shortened, true },      // the user's edit made it shorter
        { Left::text, true },           // the user's own text under the bank's name
        { Left::longer, true },         // the whole program and more
        { Left::linkToEmpty, true },    // the user's link, to an empty file
    };

    ASSERT_TRUE (presetsFolder().createDirectory());
    const auto elsewhere = home.getHome().getChildFile ("empty.veskkel");
    ASSERT_TRUE (elsewhere.create());

    std::map<juce::String, std::string> usersBytes;
    std::map<juce::String, ino_t> wholeInodes;
    size_t nextCase = 0;

    for (auto* program : bank->getChildIterator())
    {
        const auto path = program->getStringAttribute ("path");
        const auto file = presetsFolder().getChildFile (path);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());

        juce::MemoryOutputStream out;
        program->writeTo (out, juce::XmlElement::TextFormat());
        const std::string bytes (static_cast<const char*> (out.getData()), out.getDataSize());
        const auto half = bytes.size() / 2;

        const auto left = path.containsChar ('/') && nextCase < cases.size() ? cases[nextCase++] : Case { Left::empty, false };
        std::string content;

        switch (left.left)
        {
            case Left::empty: break;
            case Left::half: content = bytes.substr (0, half); break;
            case Left::halfThenZeros: content = bytes.substr (0, half) + std::string (bytes.size() - half, '\0'); break;
            case Left::zeros: content = std::string (bytes.size(), '\0'); break;
            case Left::whole: content = bytes; break;
            case Left::edited:
            {
                auto edited = *program;
                edited.setAttribute ("volume", 0.123);
                content = edited.toString (juce::XmlElement::TextFormat()).toStdString();
                ASSERT_EQ (content.size(), bytes.size()) << "the edit was meant to keep the size";
                break;
            }
            case Left::shortened:
            {
                auto edited = *program;
                edited.removeAttribute ("presetName");
                content = edited.toString (juce::XmlElement::TextFormat()).toStdString();
                break;
            }
            case Left::text: content = "my own sound"; break;
            case Left::longer: content = bytes + "\n"; break;
            case Left::linkToEmpty: break;
        }

        if (left.left == Left::linkToEmpty)
            ASSERT_TRUE (elsewhere.createSymbolicLink (file, true));
        else
            ASSERT_TRUE (file.replaceWithData (content.data(), content.size()));

        if (left.usersOwn)
            usersBytes[path] = content;

        struct stat info {};
        if (left.left == Left::whole && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
            wholeInodes[path] = info.st_ino;
    }

    ASSERT_EQ (nextCase, cases.size());
    ASSERT_EQ (presetsFolder().getChildFile (PresetFiles::defaultPresetFileName()).getSize(), 0);

    // A preset of the user's at the top that is no program does not mark the bank finished.
    const auto notes = presetsFolder().getChildFile ("notes.veskkel");
    ASSERT_TRUE (notes.replaceWithText ("not a program"));
    const auto mine = presetsFolder().getChildFile ("Mine/Pad.veskkel");
    ASSERT_TRUE (mine.getParentDirectory().createDirectory() && mine.replaceWithText ("<VESK-Sola/>"));

    auto repairing = makeInstance();

    for (auto* program : bank->getChildIterator())
    {
        const auto path = program->getStringAttribute ("path");
        const auto file = presetsFolder().getChildFile (path);

        if (const auto users = usersBytes.find (path); users != usersBytes.end())
        {
            EXPECT_EQ (file.loadFileAsString().toStdString(), users->second) << path;
            continue;
        }

        const auto written = juce::parseXML (file);
        EXPECT_TRUE (written != nullptr && written->isEquivalentTo (program, false)) << path;

        struct stat info {};
        if (const auto whole = wholeInodes.find (path); whole != wholeInodes.end())
            EXPECT_TRUE (::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && info.st_ino == whole->second) << path;
    }

    EXPECT_TRUE (presetsFolder().getChildFile ("Bass").isDirectory());
    EXPECT_TRUE (std::any_of (usersBytes.begin(), usersBytes.end(), [this] (const auto& users)
                              { return presetsFolder().getChildFile (users.first).isSymbolicLink(); }));
    EXPECT_EQ (elsewhere.getSize(), 0);
    EXPECT_EQ (notes.loadFileAsString(), "not a program");
    EXPECT_EQ (mine.loadFileAsString(), "<VESK-Sola/>");
}

// Another program has written into the same file system just before, and its bytes wait to be
// written: the first start writes its own programs to the disk and leaves the other program's
// bytes to the system (a whole file system's flush waits for all of them: seconds on a hard disk).
TEST_F (FactoryPresetUnpackTest, TheUnpackWritesItsOwnFilesAndNotOtherProgramsWaitingData)
{
    const auto other = home.getHome().getChildFile ("other-program.data");
    const std::vector<char> block (1 << 20, 'o');

    // Anything else may flush the whole disk meanwhile (a package manager's sync): a few tries.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        SCOPED_TRACE ("attempt " + juce::String (attempt));
        presetsFolder().deleteRecursively();
        ASSERT_TRUE (presetsFolder().createDirectory());
        other.deleteFile();
        {
            juce::FileOutputStream out (other);
            for (int i = 0; i < 4; ++i)
                out.write (block.data(), block.size());
        }

        const auto waiting = hasUnwrittenData (other);
        if (! waiting.has_value() || ! *waiting)
            GTEST_SKIP() << "this file system does not say what waits to be written";

        EXPECT_EQ (FactoryPresetUnpack::unpack (presetsFolder(), [] { return FactoryBank::getXml(); }), bank->getNumChildElements());

        for (auto* program : bank->getChildIterator())
        {
            const auto file = presetsFolder().getChildFile (program->getStringAttribute ("path"));
            EXPECT_EQ (hasUnwrittenData (file), std::optional<bool> (false)) << file.getFullPathName();
        }

        expectWholeBank();

        if (hasUnwrittenData (other) == std::optional<bool> (true))
            return;
    }

    ADD_FAILURE() << "the other program's bytes were written with the bank's each time";
}

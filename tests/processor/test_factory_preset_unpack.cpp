// The factory bank's unpack on a first start: cut short (a full disk, a killed process) it is
// completed by the next instance, and it waits for the disk a few times, not once per program, and
// for its own files only.

#include "DiskSync.h"
#include "FactoryBank.h"
#include "FactoryPresetUnpack.h"
#include "PresetFiles.h"
#include "ScopedFileSizeLimit.h"
#include "ScopedTempHome.h"
#include "UserSettings.h"
#include "VeskAudioProcessor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <memory>
#include <optional>
#include <sys/ioctl.h>
#include <sys/resource.h>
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

// The programs are flushed to the disk together: on a slow disk a first start waits for it a few
// times, not twice per program.
TEST_F (FactoryPresetUnpackTest, TheUnpackWaitsForTheDiskAFewTimesNotOncePerProgram)
{
    const auto before = DiskSync::getNumSyncs();
    ASSERT_TRUE (presetsFolder().createDirectory());
    EXPECT_EQ (FactoryPresetUnpack::unpack (presetsFolder(), [] { return FactoryBank::getXml(); }), bank->getNumChildElements());
    EXPECT_LE (DiskSync::getNumSyncs() - before, 3);
    expectWholeBank();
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

// The factory bank's unpack on a first start: cut short (a full disk, a killed process, a power cut
// that left empty programs) it is completed by the next instance around the user's files, and it
// waits for its own files only, flushing them together.

#include "DiskSync.h"
#include "FactoryBank.h"
#include "FactoryPresetUnpack.h"
#include "FileReader.h"
#include "PresetFiles.h"
#include "ScopedFileSizeLimit.h"
#include "ScopedTempHome.h"
#include "UserSettings.h"
#include "VeskAudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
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

// A file of that size that holds no program (a sparse one: nothing written), named by its bytes.
void makeLargeFile (const std::string& path, off_t size)
{
    const int descriptor = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE (descriptor, 0) << path;
    EXPECT_EQ (::ftruncate (descriptor, size), 0);
    ::close (descriptor);
}

// Records the steps the unpack asks of the disk while it lives (DiskSync::setStepHookForTest),
// and gives each the errno the test's function returns for it.
class RecordedSteps
{
public:
    using Fail = std::function<int (DiskSync::Step, const juce::File&)>;

    explicit RecordedSteps (Fail failWith = nullptr)
    {
        DiskSync::setStepHookForTest ([this, failWith] (DiskSync::Step step, const juce::File& path)
                                      {
                                          steps.push_back ({ step, path });
                                          return failWith != nullptr ? failWith (step, path) : 0;
                                      });
    }

    ~RecordedSteps() { DiskSync::setStepHookForTest (nullptr); }

    // The index of the first step of that kind for that path at or after from; -1 for none.
    int find (DiskSync::Step step, const juce::File& path, int from = 0) const
    {
        for (int i = from; i < (int) steps.size(); ++i)
            if (steps[(size_t) i].first == step && steps[(size_t) i].second == path)
                return i;
        return -1;
    }

    std::vector<std::pair<DiskSync::Step, juce::File>> steps;
};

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

    // Unpacks the factory bank, counting the calls for its text in bankCalls.
    int unpack (const juce::File& folder)
    {
        return FactoryPresetUnpack::unpack (folder, [this] { ++bankCalls; return FactoryBank::getXml(); });
    }
    int unpack() { return unpack (presetsFolder()); }

    // The bank's program with this path.
    const juce::XmlElement* program (const juce::String& path) const
    {
        for (auto* element : bank->getChildIterator())
            if (element->getStringAttribute ("path") == path)
                return element;
        ADD_FAILURE() << "no program " << path;
        return nullptr;
    }

    // The bytes the unpack writes for a program.
    static std::string bytesOf (const juce::XmlElement& element)
    {
        juce::MemoryOutputStream out;
        element.writeTo (out, juce::XmlElement::TextFormat());
        return out.toString().toStdString();
    }

    // Replaces the file with exactly these bytes.
    static bool writeBytes (const juce::File& file, const std::string& bytes) { return file.replaceWithData (bytes.data(), bytes.size()); }

    // No temporary file of a writer is left below the folder.
    static void expectNoTemporaryFiles (const juce::File& folder)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, ".veskkel-save-*", juce::File::findFiles))
            ADD_FAILURE() << "left: " << entry.getFile().getFullPathName();
    }

    ScopedTempHome home;
    std::unique_ptr<juce::XmlElement> bank;
    int bankCalls = 0;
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

// A start over a finished bank looks at the default preset only: never at the user's other presets
// at the top (a start in a folder of large files reads none of them) and never at the bank; the
// user's own file at the default preset's path, a program or not, keeps every preset the user
// deleted deleted. Only what a cut-off write leaves there (nothing, an empty file, a first part,
// zeros) has the bank completed again.
TEST_F (FactoryPresetUnpackTest, AStartReadsOnlyTheDefaultPresetAndKeepsDeletedPresetsDeleted)
{
    enum class Default { whole, usersText, usersLarge, usersProgram, link, missing, empty, half, zeros };
    struct Case
    {
        const char* name;
        Default left;
        bool largeFilesBeside; // the user's large files (no programs) at the top, names not UTF-8 among them
        bool repairs;
    };
    const Case cases[] {
        { "a whole default beside large files", Default::whole, true, false },
        { "the user's text as default", Default::usersText, false, false },
        { "the user's text as default beside large files", Default::usersText, true, false },
        { "the user's large file as default", Default::usersLarge, false, false },
        { "the user's own program as default", Default::usersProgram, false, false },
        { "a link as default", Default::link, false, false },
        { "no default, large files beside", Default::missing, true, false },
        { "an empty default", Default::empty, false, true },
        { "the first half of the default", Default::half, false, true },
        { "a default of zeros", Default::zeros, false, true },
        { "no default and nothing else at the top", Default::missing, false, true },
    };

    const auto* defaultProgram = program (PresetFiles::defaultPresetFileName());
    ASSERT_NE (defaultProgram, nullptr);
    const auto defaultBytes = bytesOf (*defaultProgram);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        presetsFolder().deleteRecursively();
        ASSERT_TRUE (presetsFolder().createDirectory());
        ASSERT_EQ (unpack(), bank->getNumChildElements());

        // The user deletes a folder and every preset of another.
        ASSERT_TRUE (presetsFolder().getChildFile ("Pad").deleteRecursively());
        for (const auto& lead : PresetFiles::findPresetFiles (presetsFolder().getChildFile ("Lead"), true))
            ASSERT_TRUE (lead.deleteFile());

        const auto top = presetsFolder().getFullPathName().toStdString() + "/";
        const auto defaultFile = presetsFolder().getChildFile (PresetFiles::defaultPresetFileName());
        ASSERT_TRUE (defaultFile.deleteFile());

        switch (c.left)
        {
            case Default::whole: ASSERT_TRUE (writeBytes (defaultFile, defaultBytes)); break;
            case Default::usersText: ASSERT_TRUE (defaultFile.replaceWithText ("my notes")); break;
            case Default::usersLarge: makeLargeFile (top + "default.veskkel", 60 << 20); break;
            case Default::usersProgram:
            {
                // Another volume of as many digits: as long as the bank's.
                auto edited = *defaultProgram;
                const auto volume = defaultProgram->getStringAttribute ("volume");
                edited.setAttribute ("volume", volume.dropLastCharacters (1) + (volume.getLastCharacter() == '1' ? "2" : "1"));
                ASSERT_EQ (bytesOf (edited).size(), defaultBytes.size());
                ASSERT_TRUE (writeBytes (defaultFile, bytesOf (edited)));
                break;
            }
            case Default::link:
            {
                const auto elsewhere = home.getHome().getChildFile ("mine.veskkel");
                ASSERT_TRUE (writeBytes (elsewhere, defaultBytes));
                ASSERT_TRUE (elsewhere.createSymbolicLink (defaultFile, true));
                break;
            }
            case Default::missing: break;
            case Default::empty: ASSERT_TRUE (defaultFile.create()); break;
            case Default::half: ASSERT_TRUE (writeBytes (defaultFile, defaultBytes.substr (0, defaultBytes.size() / 2))); break;
            case Default::zeros: ASSERT_TRUE (writeBytes (defaultFile, std::string (defaultBytes.size(), '\0'))); break;
        }

        if (c.largeFilesBeside)
            for (int i = 0; i < 8; ++i)
                makeLargeFile (top + (i % 2 == 0 ? "\xe9t\xe9 " : "\xc3\xa9t\xc3\xa9 ") + std::to_string (i) + ".veskkel", 60 << 20);

        bankCalls = 0;
        const auto openedBefore = FileReader::getNumOpened();
        const auto readBefore = FileReader::getNumBytesRead();
        const auto written = unpack();
        const auto opened = FileReader::getNumOpened() - openedBefore;
        const auto read = FileReader::getNumBytesRead() - readBefore;

        if (c.repairs)
        {
            EXPECT_GT (written, 0);
            expectWholeBank();
            continue;
        }

        EXPECT_EQ (written, 0);
        EXPECT_FALSE (presetsFolder().getChildFile ("Pad").exists());
        EXPECT_TRUE (PresetFiles::findPresetFiles (presetsFolder().getChildFile ("Lead"), true).isEmpty());
        EXPECT_LE (opened, 1);
        EXPECT_LE (read, (long long) defaultBytes.size());
        if (c.left != Default::missing)
            EXPECT_EQ (bankCalls, 0);
    }
}

// Every program is flushed before it takes its name, and every folder that holds a name of the
// bank (a program's or a folder's, written now or found whole) is flushed after the names in it and
// before the default preset, the bank's mark, takes its own: a power cut never leaves the mark
// without the bank below it. Shown on the factory bank and on one whose deep folder's parent holds
// nothing but that folder, at a first start and at a start that completes a bank found in part.
TEST_F (FactoryPresetUnpackTest, EveryFolderOfTheBankIsFlushedAfterItsNamesAndBeforeTheDefaultPreset)
{
    const auto factoryBank = FactoryBank::getXml();
    juce::XmlElement small ("programs");
    for (const auto* path : { "default.veskkel", "Deep/Er/Est/Low.veskkel", "Deep/Er/Est/High.veskkel", "Flat/One.veskkel" })
    {
        auto* element = small.createNewChildElement ("VESK-Sola");
        element->setAttribute ("presetName", juce::File ("/" + juce::String (path)).getFileNameWithoutExtension());
        element->setAttribute ("path", path);
    }
    const auto smallBank = small.toString();

    struct Case
    {
        const char* name;
        const juce::String* bankText;
        std::vector<const char*> removed; // before the start: nothing removed is a first start
    };
    const Case cases[] {
        { "first start of the factory bank", &factoryBank, {} },
        { "the factory bank completed", &factoryBank, { "default.veskkel", "Bass/Acid/Acid Arp.veskkel" } },
        { "first start of a deep bank", &smallBank, {} },
        { "a deep bank completed", &smallBank, { "default.veskkel", "Flat/One.veskkel" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        presetsFolder().deleteRecursively();
        ASSERT_TRUE (presetsFolder().createDirectory());
        const auto text = *c.bankText;
        const auto parsed = juce::parseXML (text);
        ASSERT_NE (parsed, nullptr);

        if (! c.removed.empty())
        {
            ASSERT_GT (FactoryPresetUnpack::unpack (presetsFolder(), [&text] { return text; }), 0);
            for (const auto* path : c.removed)
                ASSERT_TRUE (presetsFolder().getChildFile (path).deleteFile()) << path;
        }

        RecordedSteps recorded;
        EXPECT_EQ (FactoryPresetUnpack::unpack (presetsFolder(), [&text] { return text; }),
                   c.removed.empty() ? parsed->getNumChildElements() : (int) c.removed.size());
        DiskSync::setStepHookForTest (nullptr);

        const auto defaultFile = presetsFolder().getChildFile (PresetFiles::defaultPresetFileName());
        const auto mark = recorded.find (DiskSync::Step::rename, defaultFile);
        ASSERT_GE (mark, 0);

        juce::Array<juce::File> folders { presetsFolder() };
        for (auto* element : parsed->getChildIterator())
        {
            const auto target = presetsFolder().getChildFile (element->getStringAttribute ("path"));
            for (auto folder = target.getParentDirectory(); folder.isAChildOf (presetsFolder()); folder = folder.getParentDirectory())
                folders.addIfNotAlreadyThere (folder);

            const auto renamed = recorded.find (DiskSync::Step::rename, target);
            if (renamed < 0)
                continue;
            const auto flushed = recorded.find (DiskSync::Step::flushFile, target);
            EXPECT_TRUE (flushed >= 0 && flushed < renamed) << target.getFullPathName();
        }

        for (const auto& folder : folders)
        {
            // After the last name given in it or below it.
            int lastName = -1;
            for (int i = 0; i < (int) recorded.steps.size(); ++i)
                if (recorded.steps[(size_t) i].first == DiskSync::Step::rename && i != mark
                    && recorded.steps[(size_t) i].second.isAChildOf (folder))
                    lastName = i;

            const auto flushed = recorded.find (DiskSync::Step::flushFolder, folder, lastName + 1);
            EXPECT_TRUE (flushed >= 0 && flushed < mark) << folder.getFullPathName() << " flushed at " << flushed << ", the mark at " << mark;
        }
    }
}

// A folder whose flush fails (a disk error) leaves the bank unfinished, without its default
// preset, and the next start completes it; a file system that flushes no folders at all (fsync
// refused as not supported) finishes it at once.
TEST_F (FactoryPresetUnpackTest, AFolderFlushThatFailsLeavesTheBankUnfinished)
{
    struct Case { int error; bool finishes; };
    for (const auto& c : { Case { EIO, false }, Case { ENOSPC, false }, Case { EACCES, false }, Case { EINVAL, true },
                           Case { EROFS, true }, Case { ENOTSUP, true }, Case { ENOSYS, true } })
    {
        SCOPED_TRACE (std::strerror (c.error));
        presetsFolder().deleteRecursively();
        ASSERT_TRUE (presetsFolder().createDirectory());
        const auto defaultFile = presetsFolder().getChildFile (PresetFiles::defaultPresetFileName());
        {
            RecordedSteps failing ([&c] (DiskSync::Step step, const juce::File&) { return step == DiskSync::Step::flushFolder ? c.error : 0; });
            EXPECT_EQ (unpack(), bank->getNumChildElements() - (c.finishes ? 0 : 1));
        }

        EXPECT_EQ (defaultFile.existsAsFile(), c.finishes);
        EXPECT_EQ (unpack(), c.finishes ? 0 : 1);
        expectWholeBank();
        expectNoTemporaryFiles (presetsFolder());
    }
}

// A save of the user's that lands at a program's path while another process completes the bank
// (between its look and its rename) is kept: a missing program takes its name only while the name
// is free, with renameat2, with the form a file system without it gets (a hard link), and where
// it has no hard links either, with a rename looked at just before, as a cut file is replaced only
// while it is still the one found cut.
TEST_F (FactoryPresetUnpackTest, ASaveOfTheUsersMadeWhileTheBankIsCompletedIsKept)
{
    const juce::String path ("Bass/Acid/Acid Arp.veskkel");
    struct Case
    {
        const char* name;
        bool foundCut;     // else missing
        int renameError;   // what the file system answers the rename with (EINVAL: no RENAME_NOREPLACE)
        int linkError;     // and a second name with (EPERM: no hard links)
        bool usersSave;
    };
    const Case cases[] {
        { "missing, saved meanwhile", false, 0, 0, true },
        { "missing, saved meanwhile, plain form", false, EINVAL, 0, true },
        { "missing, plain form", false, EINVAL, 0, false },
        { "missing, saved meanwhile, no hard links", false, EINVAL, EPERM, true },
        { "missing, no hard links", false, EINVAL, EPERM, false },
        { "cut, saved over meanwhile", true, 0, 0, true },
        { "cut, replaced", true, 0, 0, false },
    };

    const auto* acid = program (path);
    ASSERT_NE (acid, nullptr);
    const auto target = presetsFolder().getChildFile (path);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        presetsFolder().deleteRecursively();
        ASSERT_TRUE (presetsFolder().createDirectory());
        ASSERT_EQ (unpack(), bank->getNumChildElements());
        ASSERT_TRUE (presetsFolder().getChildFile (PresetFiles::defaultPresetFileName()).deleteFile());
        if (c.foundCut)
            ASSERT_TRUE (writeBytes (target, bytesOf (*acid).substr (0, 100)));
        else
            ASSERT_TRUE (target.deleteFile());

        {
            RecordedSteps racing ([&] (DiskSync::Step step, const juce::File& file)
                                  {
                                      if (file != target)
                                          return 0;
                                      if (step == DiskSync::Step::link)
                                          return c.linkError;
                                      if (step != DiskSync::Step::rename)
                                          return 0;
                                      if (c.usersSave)
                                          EXPECT_TRUE (target.replaceWithText ("my own sound"));
                                      return c.renameError;
                                  });
            EXPECT_EQ (unpack(), c.usersSave ? 1 : 2);
        }

        if (c.usersSave)
            expectWholeBank (target, "my own sound");
        else
            expectWholeBank();
        expectNoTemporaryFiles (presetsFolder());
    }
}

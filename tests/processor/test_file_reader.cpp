// Files from outside are read only when they are regular files: a FIFO (opening it waits for a
// writer) or a link to /dev/zero (its size reads 0, its data never ends) named as a preset, a
// tuning file or standing where the settings file belongs is refused at once, the instance keeps
// its defaults and plays.

#include <gtest/gtest.h>

#include "FileReader.h"
#include "PresetFormat.h"
#include "RenderHarness.h"
#include "ScopedDescriptorShortage.h"
#include "ScopedTempHome.h"
#include "SettingsFileSave.h"
#include "TuningFile.h"
#include "UserSettings.h"
#include "VeskAudioProcessor.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
const char* rawPath (const juce::File& file) { return file.getFullPathName().toRawUTF8(); }

// Runs the load on a thread of its own. One that has not finished after ten seconds fails the
// test; the file it waits on is then opened for writing until it lets go (a reader waiting on a
// FIFO then sees its end), and a load that still does not return ends the test program.
template <typename Load>
auto runWatched (Load load, const juce::File& file) -> decltype (load())
{
    auto result = std::async (std::launch::async, std::move (load));
    if (result.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
    {
        ADD_FAILURE() << "reading " << file.getFullPathName() << " did not finish within 10 s";
        for (int i = 0; i < 2000 && result.wait_for (std::chrono::milliseconds (10)) != std::future_status::ready; ++i)
            if (const int fd = ::open (rawPath (file), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0)
                ::close (fd);
        if (result.wait_for (std::chrono::seconds (0)) != std::future_status::ready)
        {
            std::fprintf (stderr, "reading %s never finished\n", rawPath (file));
            std::_Exit (1);
        }
    }
    return result.get();
}

struct HostileKind
{
    const char* name;
    std::function<bool (const juce::File&)> make;
    // The path still names what was made.
    std::function<bool (const juce::File&)> isIntact;
};

void PrintTo (const HostileKind& kind, std::ostream* out) { *out << kind.name; }

bool isFifo (const juce::File& file)
{
    struct stat info {};
    return ::lstat (rawPath (file), &info) == 0 && S_ISFIFO (info.st_mode);
}

bool isLinkToDevZero (const juce::File& file)
{
    char target[64] = {};
    return ::readlink (rawPath (file), target, sizeof (target) - 1) > 0 && juce::String (target) == "/dev/zero";
}

const HostileKind hostileKinds[] = {
    { "Fifo", [] (const juce::File& f) { return ::mkfifo (rawPath (f), 0644) == 0; }, isFifo },
    { "LinkToDevZero", [] (const juce::File& f) { return ::symlink ("/dev/zero", rawPath (f)) == 0; }, isLinkToDevZero },
};

class HostileFile : public ::testing::TestWithParam<HostileKind>
{
protected:
    // The hostile file at the path, its folder made first.
    juce::File make (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (GetParam().make (file)) << file.getFullPathName();
        return file;
    }

    // The instrument plays a note with finite, audible sound.
    static void expectPlays (render::RenderHarness& harness)
    {
        harness.noteOn (0, 60);
        const auto out = harness.renderSeconds (0.3);
        EXPECT_TRUE (render::isClean (out));
        EXPECT_GT (render::peak (out), 1.0e-3);
    }

    ScopedTempHome home;
};

TEST_P (HostileFile, AsAPresetIsRefusedAndTheInstancePlaysOnAsItWas)
{
    const auto file = make (home.getHome().getChildFile ("Hostile.veskkel"));

    EXPECT_EQ (runWatched ([file] { return PresetFormat::readDocumentFile (file); }, file), nullptr);

    render::RenderHarness harness;
    auto& processor = harness.vesk();
    auto& volume = *processor.getParamRegistry().getParameter ("volume");
    volume.setValueNotifyingHost (0.123f);
    const auto nameBefore = processor.getPresetName();
    EXPECT_FALSE (runWatched ([&] { return processor.loadPreset (file); }, file));

    EXPECT_FLOAT_EQ (volume.getValue(), 0.123f);
    EXPECT_EQ (processor.getPresetName(), nameBefore);
    expectPlays (harness);
    EXPECT_TRUE (GetParam().isIntact (file));
}

TEST_P (HostileFile, AsATuningFileIsRefusedAndTheInstancePlaysInEqualTemperament)
{
    const auto file = make (home.getHome().getChildFile ("hostile.tun"));

    const auto result = runWatched ([file] { return TuningFile::load (file); }, file);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.table, TuningFile::identity());

    render::RenderHarness harness;
    auto& processor = harness.vesk();
    runWatched ([&] { processor.loadTuning (file); return true; }, file);

    TuningFile::Table table {};
    ASSERT_TRUE (TuningFile::readXml (*processor.createStateXml(), table));
    EXPECT_EQ (table, TuningFile::identity());
    expectPlays (harness);
}

TEST_P (HostileFile, AsTheSettingsFileIsRefusedNeverWrittenOverAndTheInstancePlays)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto file = make (UserSettings::getDefaultSettingsFile());

    auto harness = runWatched ([] { return std::make_unique<render::RenderHarness>(); }, file);
    auto& settings = harness->vesk().settings;

    EXPECT_EQ (settings.getScale(), UserSettings::defaultScale);
    EXPECT_EQ (settings.backgroundColour, UserSettings::defaultBackgroundColour);
    EXPECT_EQ (settings.cableAlpha, UserSettings::defaultCableAlpha);
    expectPlays (*harness);

    // Changed settings stay in memory; the file is neither replaced nor moved aside.
    runWatched ([&settings] { settings.setScale (2.0f); settings.setTextColour (juce::Colours::red); return true; }, file);
    EXPECT_EQ (settings.getScale(), 2.0f);
    runWatched ([&harness] { harness.reset(); return true; }, file);

    EXPECT_TRUE (GetParam().isIntact (file));
    EXPECT_FALSE (SettingsFileSave::getSetAsideFile (file).exists());
}

INSTANTIATE_TEST_SUITE_P (Kinds, HostileFile, ::testing::ValuesIn (hostileKinds),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// The reader itself: what it reads, what it refuses and how it says so.
TEST (FileReader, ReadsRegularFilesUpToTheLimitAndRefusesEverythingElse)
{
    ScopedTempHome home;
    const auto folder = home.getHome();
    const auto text = folder.getChildFile ("text.txt");
    ASSERT_TRUE (text.replaceWithText ("0123456789"));
    const auto empty = folder.getChildFile ("empty.txt");
    ASSERT_TRUE (empty.create().wasOk());
    const auto fifo = folder.getChildFile ("fifo");
    ASSERT_EQ (::mkfifo (rawPath (fifo), 0644), 0);
    const auto zero = folder.getChildFile ("zero");
    ASSERT_EQ (::symlink ("/dev/zero", rawPath (zero)), 0);
    const auto linkToText = folder.getChildFile ("link.txt");
    ASSERT_EQ (::symlink (rawPath (text), rawPath (linkToText)), 0);

    const auto socketFile = folder.getChildFile ("socket");
    const int socketFd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE (socketFd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf (address.sun_path, sizeof (address.sun_path), "%s", rawPath (socketFile));
    ASSERT_EQ (::bind (socketFd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);

    using Status = FileReader::Status;
    struct Case
    {
        juce::File file;
        juce::int64 limit;
        Status status;
        const char* bytes;
    };

    const Case cases[] = {
        { text, 10, Status::read, "0123456789" },
        { text, 1000, Status::read, "0123456789" },
        { linkToText, 10, Status::read, "0123456789" },
        { text, 9, Status::tooLarge, "" },
        { empty, 0, Status::read, "" },
        { folder.getChildFile ("missing"), 10, Status::missing, "" },
        { text.getChildFile ("below a file"), 10, Status::missing, "" },
        { folder, 10, Status::notRegular, "" },
        { fifo, 10, Status::notRegular, "" },
        { zero, 10, Status::notRegular, "" },
        { socketFile, 10, Status::notRegular, "" },
        { juce::File ("/dev/null"), 10, Status::notRegular, "" },
    };

    for (const auto& c : cases)
    {
        const auto contents = runWatched ([&c] { return FileReader::read (c.file, c.limit); }, c.file);
        EXPECT_EQ (contents.status, c.status) << c.file.getFullPathName() << " limit " << c.limit;
        EXPECT_EQ (contents.bytes.toString(), juce::String (c.bytes)) << c.file.getFullPathName();
        EXPECT_EQ (contents.identity.exists, c.status != Status::missing) << c.file.getFullPathName();
    }
    ::close (socketFd);

    // The size the file system reports does not bound the read: files under /proc report 0.
    const juce::File status ("/proc/self/status");
    const auto contents = FileReader::read (status, 1 << 20);
    EXPECT_EQ (contents.status, Status::read);
    EXPECT_EQ (contents.identity.size, 0);
    EXPECT_TRUE (contents.bytes.toString().contains ("Pid:"));
    EXPECT_EQ (FileReader::read (status, 3).status, Status::tooLarge);
}

// A read that fails for a reason that may pass says so, and the same file reads once it passed; a
// refusal (no permission) and every other outcome do not count as passing.
TEST (FileReader, TellsAFailureThatMayPassFromARefusal)
{
    ScopedTempHome home;
    const auto text = home.getHome().getChildFile ("text.txt");
    ASSERT_TRUE (text.replaceWithText ("0123456789"));

    FileReader::Contents contents;
    bool shortageInForce = false;
    {
        ScopedDescriptorShortage shortage;
        shortageInForce = shortage.isInForce();
        contents = FileReader::read (text, 100);
    }
    ASSERT_TRUE (shortageInForce);
    EXPECT_EQ (contents.status, FileReader::Status::unreadable);
    EXPECT_EQ (contents.error, EMFILE);
    EXPECT_TRUE (contents.failedForNow());
    EXPECT_TRUE (contents.identity.exists);

    const auto later = FileReader::read (text, 100);
    EXPECT_EQ (later.status, FileReader::Status::read);
    EXPECT_EQ (later.error, 0);
    EXPECT_FALSE (later.failedForNow());
    EXPECT_FALSE (FileReader::read (home.getHome(), 100).failedForNow());
    EXPECT_FALSE (FileReader::read (home.getHome().getChildFile ("missing"), 100).failedForNow());

    struct Case
    {
        int error;
        bool passes;
    };
    const Case cases[] = { { EACCES, false }, { EPERM, false },     { ELOOP, false },   { ENAMETOOLONG, false },
                           { EINVAL, false },  { EOVERFLOW, false }, { EMFILE, true },   { ENFILE, true },
                           { ENOMEM, true },   { EIO, true },        { EAGAIN, true },   { EINTR, true } };

    for (const auto& c : cases)
    {
        FileReader::Contents failed;
        failed.status = FileReader::Status::unreadable;
        failed.error = c.error;
        EXPECT_EQ (failed.failedForNow(), c.passes) << std::strerror (c.error);
    }
}
} // namespace

// The factory bank's unpack lasts a power cut on the file systems desktops use (btrfs, ext4, XFS),
// each in a small image on a loop device. A power cut is modelled by copying the image file: the
// copy holds what the file system had sent to its disk at that moment, nothing of what still
// waited in memory. The copy is then mounted, as the next boot would (recovering its journal or
// log), and must hold the whole bank, or no whole top-level preset so that the next start
// completes it.
//
// Needs root, loop devices and each file system's mkfs; skipped with the reason where any is
// missing or refused.

#include "DiskSync.h"
#include "FactoryBank.h"
#include "FactoryPresetUnpack.h"
#include "PresetFiles.h"
#include "PresetFormat.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
struct FileSystem
{
    const char* name;
    const char* mkfs;    // the program that makes one
    const char* options; // given to it before the image's path
    int megabytes;       // the image's size: the smallest each mkfs takes, or little more
};

// Names the case in gtest's messages.
void PrintTo (const FileSystem& fileSystem, std::ostream* out)
{
    *out << fileSystem.name;
}

const FileSystem fileSystems[] {
    { "btrfs", "mkfs.btrfs", "-q -f", 128 },
    { "ext4", "mkfs.ext4", "-q -F", 32 },
    // Recent xfsprogs make no XFS smaller than 300 MB.
    { "xfs", "mkfs.xfs", "-q -f", 300 },
};

// Runs a shell command; its exit status, its output kept in output when given.
int run (const std::string& command, std::string* output = nullptr)
{
    auto* pipe = ::popen ((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;

    std::string text;
    char buffer[512];
    for (size_t got; (got = std::fread (buffer, 1, sizeof (buffer), pipe)) > 0;)
        text.append (buffer, got);

    const int status = ::pclose (pipe);
    if (output != nullptr)
        *output = text;
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

bool hasProgram (const char* name)
{
    return run (std::string ("command -v ") + name) == 0;
}

// An image file attached to a loop device and mounted; unmounted and detached when it goes, however
// the test ended.
class MountedImage
{
public:
    MountedImage (const std::string& imagePath, const std::string& mountPoint)
        : mountPoint (mountPoint)
    {
        std::string output;
        if (run ("losetup --find --show " + imagePath, &output) != 0)
        {
            error = "losetup: " + output;
            return;
        }

        device = output.substr (0, output.find ('\n'));

        if (run ("mkdir -p " + mountPoint) != 0 || run ("mount " + device + " " + mountPoint, &output) != 0)
            error = "mount: " + output;
        else
            mounted = true;
    }

    ~MountedImage() { release(); }

    bool isMounted() const noexcept { return mounted; }
    const std::string& getError() const noexcept { return error; }

    // Unmounts and detaches now; true when both succeeded.
    bool release()
    {
        bool released = true;

        if (mounted)
        {
            // A lazy unmount where a plain one is refused, so that no mount outlives the test.
            released = run ("umount " + mountPoint) == 0 || (run ("umount -l " + mountPoint), false);
            mounted = false;
        }

        if (! device.empty())
        {
            released = run ("losetup -d " + device) == 0 && released;
            device.clear();
        }

        return released;
    }

private:
    std::string mountPoint, device, error;
    bool mounted = false;
};

class FactoryBankPowerCutTest : public ::testing::TestWithParam<FileSystem>
{
protected:
    void SetUp() override
    {
        bank = juce::parseXML (FactoryBank::getXml());
        ASSERT_NE (bank, nullptr);

        if (::geteuid() != 0)
            GTEST_SKIP() << "loop mounts need root: the power-cut test of " << GetParam().name << " is skipped";
        if (::access ("/dev/loop-control", F_OK) != 0)
            GTEST_SKIP() << "no loop devices here (/dev/loop-control): the power-cut test of " << GetParam().name << " is skipped";
        if (! hasProgram ("losetup") || ! hasProgram (GetParam().mkfs))
            GTEST_SKIP() << "losetup or " << GetParam().mkfs << " is missing (util-linux, btrfs-progs, xfsprogs, e2fsprogs)";

        char pattern[] = "/tmp/vesk-power-cut-XXXXXX";
        ASSERT_NE (::mkdtemp (pattern), nullptr);
        folder = pattern;

        image = folder + "/disk.img";
        const auto& fs = GetParam();
        std::string output;
        ASSERT_EQ (run ("truncate -s " + std::to_string (fs.megabytes) + "M " + image), 0);
        ASSERT_EQ (run (std::string (fs.mkfs) + " " + fs.options + " " + image, &output), 0) << output;

        disk = std::make_unique<MountedImage> (image, folder + "/running");
        if (! disk->isMounted())
            GTEST_SKIP() << "loop mounts are refused here (" << disk->getError() << "): the power-cut test of " << fs.name << " is skipped";
    }

    void TearDown() override
    {
        afterCut.reset();
        disk.reset();
        if (! folder.empty())
            run ("rm -rf " + folder);
    }

    juce::File presetsFolder (const std::string& mountPoint) const { return juce::File (mountPoint + "/presets"); }

    // The power goes: what the disk holds now is copied.
    void cutThePower()
    {
        std::string output;
        ASSERT_EQ (run ("cp --sparse=always " + image + " " + folder + "/after-cut.img", &output), 0) << output;
    }

    // The copy is mounted as the next boot finds it, once the running system is gone (the copy
    // has the original's identity, which btrfs and XFS do not mount twice at once).
    void bootAfterTheCut()
    {
        ASSERT_TRUE (disk->release());
        afterCut = std::make_unique<MountedImage> (folder + "/after-cut.img", folder + "/after-cut");
        ASSERT_TRUE (afterCut->isMounted()) << afterCut->getError();
    }

    // Every program of the bank lies at its path in the folder, whole, and nothing else does.
    void expectWholeBank (const juce::File& presets) const
    {
        int programs = 0;
        for (auto* program : bank->getChildIterator())
        {
            const auto path = program->getStringAttribute ("path");
            const auto written = PresetFormat::readDocumentFile (presets.getChildFile (path));
            EXPECT_TRUE (written != nullptr && written->isEquivalentTo (program, false)) << path;
            ++programs;
        }

        EXPECT_EQ (PresetFiles::findPresetFiles (presets, true).size(), programs);
    }

    std::unique_ptr<juce::XmlElement> bank;
    std::string folder, image;
    std::unique_ptr<MountedImage> disk, afterCut;
};
} // namespace

// The power goes right after a first start: every program is there, whole.
TEST_P (FactoryBankPowerCutTest, TheBankIsWholeAfterAPowerCutRightAfterTheFirstStart)
{
    const auto running = folder + "/running";
    ASSERT_TRUE (presetsFolder (running).createDirectory());
    ASSERT_EQ (FactoryPresetUnpack::unpack (presetsFolder (running), [] { return FactoryBank::getXml(); }), bank->getNumChildElements());

    cutThePower();
    bootAfterTheCut();
    expectWholeBank (presetsFolder (folder + "/after-cut"));
}

// The power goes in the middle of a first start, at moments spread over it (every flush made as
// slow as a hard disk's, so that there are many to fall between): the disk holds the whole bank,
// or no whole top-level preset, and the next start completes the bank.
TEST_P (FactoryBankPowerCutTest, TheBankIsWholeOrCompletedAfterAPowerCutDuringTheFirstStart)
{
    const auto running = folder + "/running";

    for (const int cutAtMs : { 40, 150, 300, 450 })
    {
        SCOPED_TRACE ("cut at " + std::to_string (cutAtMs) + " ms");

        // A fresh file system each time: the image is made again once the last copy is let go.
        if (! disk->isMounted())
        {
            afterCut.reset();
            std::string output;
            ASSERT_EQ (run (std::string (GetParam().mkfs) + " " + GetParam().options + " " + image, &output), 0) << output;
            disk = std::make_unique<MountedImage> (image, running);
            ASSERT_TRUE (disk->isMounted()) << disk->getError();
        }

        ASSERT_TRUE (presetsFolder (running).createDirectory());

        // The first start runs in a process of its own, stopped where the power goes.
        const auto child = ::fork();
        ASSERT_GE (child, 0);

        if (child == 0)
        {
            DiskSync::setExtraDelayForBench (30);
            FactoryPresetUnpack::unpack (presetsFolder (running), [] { return FactoryBank::getXml(); });
            ::_exit (0);
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (cutAtMs));
        ::kill (child, SIGSTOP);
        // Copied once the child has stopped: a signal sent is not yet one taken.
        int stopped = 0;
        ASSERT_EQ (::waitpid (child, &stopped, WUNTRACED), child);
        ASSERT_TRUE (WIFSTOPPED (stopped) || WIFEXITED (stopped)) << stopped;
        cutThePower();
        int status = stopped;
        if (WIFSTOPPED (stopped))
        {
            ::kill (child, SIGKILL);
            ASSERT_EQ (::waitpid (child, &status, 0), child);
        }
        bootAfterTheCut();

        // The next start.
        const auto presets = presetsFolder (folder + "/after-cut");
        ASSERT_TRUE (presets.createDirectory());
        FactoryPresetUnpack::unpack (presets, [] { return FactoryBank::getXml(); });
        expectWholeBank (presets);
    }
}

INSTANTIATE_TEST_SUITE_P (FileSystems, FactoryBankPowerCutTest, ::testing::ValuesIn (fileSystems),
                          [] (const auto& info) { return std::string (info.param.name); });

// The program ending, or the plug-in unloaded, while a reader of the file browser waits on a share
// that never answers (StuckShare): the end does not wait for the reader, a reader let go as the
// program ends is waited for, and the plug-in's code stays loaded under a reader left, so that it
// returns into that code once its share answers. Each case runs in a child process of its own,
// which ends through exit(): static destruction, the plug-in's at the process's end, included.

#include <gtest/gtest.h>

#include "BrowserFolderListing.h"
#include "BrowserFolderReader.h"
#include "FolderLookups.h"
#include "ScopedTempHome.h"
#include "StuckShare.h"

#include <cstdlib>
#include <dlfcn.h>
#include <functional>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
// Runs f in a child process, which then ends through exit() with what f gave; the child's wait
// status, or -1 when it had not ended after a minute (it is killed then).
int statusOfChild (const std::function<int()>& f)
{
    const pid_t child = ::fork();

    if (child == 0)
        std::exit (f());

    for (int i = 0; i < 6000; ++i)
    {
        int status = 0;
        if (::waitpid (child, &status, WNOHANG) == child)
            return status;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    ::kill (child, SIGKILL);
    ::waitpid (child, nullptr, 0);
    return -1;
}

std::string describe (int status)
{
    if (status == -1)
        return "still running after a minute";
    if (WIFSIGNALED (status))
        return "killed by signal " + std::to_string (WTERMSIG (status));
    return "exit code " + std::to_string (WEXITSTATUS (status));
}

// Waits until so many look-ups are held; false after a minute.
bool held (int count)
{
    for (int i = 0; i < 60000 && StuckShare::held() < count; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return StuckShare::held() == count;
}

// Whether the thread (its system id) has ended, within a minute.
bool ended (int thread)
{
    const auto task = "/proc/self/task/" + std::to_string (thread);
    for (int i = 0; i < 60000 && ::access (task.c_str(), F_OK) == 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return ::access (task.c_str(), F_OK) != 0;
}

// The leak check of an AddressSanitizer build, which runs at the process's end.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool leakCheckAtExit = true;
#elif defined(__has_feature)
constexpr bool leakCheckAtExit = __has_feature (address_sanitizer);
#else
constexpr bool leakCheckAtExit = false;
#endif

// The look-ups a whole read of the folder makes, and those made before the child's read began.
long long lookUpsOfAWholeRead = 0;
long long lookUpsBefore = 0;

class FileBrowserExitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = home.getHome().getChildFile ("Share");
        ASSERT_TRUE (folder.createDirectory());
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE (folder.getChildFile ("Preset " + juce::String (i) + ".veskkel").replaceWithText ("x"));

        const auto before = FolderLookups::count();
        ASSERT_EQ (BrowserFolderListing::read (folder, [] (const juce::File&) { return true; }, false).size(), 20);
        lookUpsOfAWholeRead = FolderLookups::count() - before;
    }

    ScopedTempHome home;
    juce::File folder;
};


struct EndCase
{
    const char* name;
    bool abandoned;   // the browser closed before the end, or still open
    bool letGoAtExit; // the share answers as the program ends, or never
};

void PrintTo (const EndCase& c, std::ostream* os) { *os << c.name; }

class ProgramEndTest : public FileBrowserExitTest, public ::testing::WithParamInterface<EndCase> {};
} // namespace

// The program ends (exit()) with a reader held in a look-up: it ends whether the browser was closed
// or is still open, without the reader; a reader let go as it ends is waited for and finishes its
// read meanwhile, and nothing the reader shares with the end is torn down under it.
TEST_P (ProgramEndTest, EndsWithoutWaitingForAReaderOnAShareThatNeverAnswers)
{
    const auto c = GetParam();
    const auto status = statusOfChild ([&]
    {
        // Runs after the reader threads' end (registered before they began): the reader still
        // reading and let go has read the whole folder by then.
        lookUpsBefore = FolderLookups::count();
        if (c.letGoAtExit && ! c.abandoned)
            std::atexit ([] { if (FolderLookups::count() - lookUpsBefore != lookUpsOfAWholeRead) std::_Exit (3); });

        StuckShare stuck;
        BrowserFolderReader reader;
        reader.read (folder, [] (const juce::File&) { return true; }, false);

        if (! held (1))
            return 2;
        if (c.abandoned)
            reader.abandon();
        if (c.letGoAtExit)
            std::atexit ([] { StuckShare::letGo(); }); // before the reader threads' end: registered after they began

        std::exit (0);
        return 0;
    });

    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << describe (status);
}

INSTANTIATE_TEST_SUITE_P (Readers, ProgramEndTest,
                          ::testing::Values (EndCase { "abandoned, never answered", true, false },
                                             EndCase { "still reading, never answered", false, false },
                                             EndCase { "abandoned, answered at the end", true, true },
                                             EndCase { "still reading, answered at the end", false, true }));

// The plug-in unloaded (dlclose) while a reader of its browser, closed, waits on a share: the
// unloading does not wait, the plug-in's code stays loaded (another dlopen still finds it without
// loading it), and once the share answers the reader returns into that code and ends; or the
// process ends with the reader still held.
TEST_F (FileBrowserExitTest, APlugInUnloadedUnderAReaderKeepsItsCodeUntilTheProcessEnds)
{
#ifndef VESK_READER_MODULE
    GTEST_SKIP() << "the reader's shared object is not part of this build";
#else
    for (const bool answers : { true, false })
    {
        SCOPED_TRACE (answers ? "the share answers after the unloading" : "the share never answers");
        if (! answers && leakCheckAtExit)
            continue; // the leak check cannot read the thread-local storage of a loaded object's thread still running then
        const auto status = statusOfChild ([&]
        {
            void* module = ::dlopen (VESK_READER_MODULE, RTLD_NOW | RTLD_LOCAL);
            if (module == nullptr)
                return 10;
            const auto readAndAbandon = reinterpret_cast<void (*) (const char*, void (*)())> (::dlsym (module, "vesk_read_and_abandon"));
            if (readAndAbandon == nullptr)
                return 11;

            StuckShare stuck;
            readAndAbandon (folder.getFullPathName().toRawUTF8(), &StuckShare::hold);
            if (! held (1))
                return 12;
            const int reader = StuckShare::lastThreadHeld();

            if (::dlclose (module) != 0)
                return 13;
            void* stillThere = ::dlopen (VESK_READER_MODULE, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
            if (stillThere == nullptr)
                return 14; // unloaded under the reader
            ::dlclose (stillThere);

            if (answers)
            {
                StuckShare::letGo();
                if (! ended (reader))
                    return 15;
            }

            std::exit (0); // the share still held
            return 0;
        });

        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << describe (status);
    }
#endif
}

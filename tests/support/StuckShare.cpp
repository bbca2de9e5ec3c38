#include "StuckShare.h"

#include "FolderLookups.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

std::atomic<bool> StuckShare::stuck { false };
std::atomic<int> StuckShare::only { 0 };
std::atomic<int> StuckShare::holding { 0 };
std::atomic<int> StuckShare::lastThread { 0 };

namespace
{
thread_local int lookUpsOnThisThread = 0; // while a StuckShare that holds one of them lives
}

StuckShare::StuckShare (int onlyLookUp)
{
    only = onlyLookUp;
    stuck = true;
    FolderLookups::setHookForTest (&hold);
}

StuckShare::~StuckShare()
{
    letGo();
    FolderLookups::setHookForTest (nullptr);
}

void StuckShare::letGo() noexcept
{
    stuck = false;
}

void StuckShare::hold()
{
    if (! stuck.load() || juce::MessageManager::existsAndIsCurrentThread())
        return;

    if (const int n = only.load(); n > 0 && ++lookUpsOnThisThread != n)
        return;

    lastThread = (int) ::syscall (SYS_gettid);
    ++holding;

    // Polled rather than waited on: nothing here is torn down at the process's end under a
    // thread still held.
    while (stuck.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    --holding;
}

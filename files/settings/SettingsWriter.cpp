#include "SettingsWriter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

namespace
{
std::atomic<bool> threadsRefused { false };

// When the close bound of the process ends (steady clock ticks); 0 until a close first waits.
std::atomic<std::int64_t> closeBoundEnd { 0 };

std::chrono::steady_clock::time_point getCloseBoundEnd()
{
    using Clock = std::chrono::steady_clock;
    std::int64_t unset = 0;
    const auto end = Clock::now() + std::chrono::milliseconds (SettingsWriter::closeWaitMs);
    closeBoundEnd.compare_exchange_strong (unset, (std::int64_t) end.time_since_epoch().count());
    return Clock::time_point (Clock::duration (closeBoundEnd.load()));
}
} // namespace

SettingsWriter::SettingsWriter (std::function<Outcome()> tryFunction, std::function<Clock::time_point()> clockFunction)
    : tryOnce (std::move (tryFunction)),
      clock (std::move (clockFunction))
{
}

int SettingsWriter::getWriteRetryMs (int failuresInARow) noexcept
{
    auto spacing = writeRetryMs;

    for (int i = 1; i < failuresInARow && spacing < maxWriteRetryMs; ++i)
        spacing *= 2;

    return std::min (spacing, maxWriteRetryMs);
}

SettingsWriter::~SettingsWriter()
{
    stop();
}

void SettingsWriter::refuseThreadsForTest (bool refuse) noexcept
{
    threadsRefused.store (refuse);
}

bool SettingsWriter::startThread()
{
    try
    {
        if (threadsRefused.load())
            throw std::system_error (EAGAIN, std::generic_category(), "thread refused");

        thread = std::thread ([this] { run(); });
        return true;
    }
    catch (const std::system_error&)
    {
        return false;
    }
}

void SettingsWriter::request (int delayMs)
{
    std::unique_lock<std::mutex> lock (writerLock);

    // The close makes its own tries.
    if (quitting)
        return;

    requested = true;

    // A new change after a write that failed: tried at once (after the try under way, which may
    // not hold it), and the spacing starts again.
    if (delayMs == 0 && (last == Outcome::failed || trying))
    {
        failedInARow = 0;
        changedWhileTrying = trying;

        if (last == Outcome::failed)
            notBefore.reset();
    }

    if (delayMs > 0)
    {
        const auto at = clock() + std::chrono::milliseconds (delayMs);
        notBefore = notBefore.has_value() ? std::max (*notBefore, at) : at;
    }

    if (thread.joinable() || startThread())
    {
        wake.notify_all();
        return;
    }

    // Trying a lock costs nothing: one found held is tried again at each request.
    if (last == Outcome::lockBusy)
        notBefore.reset();

    // One try at a time: a request made while one is under way (from inside it, or from another
    // thread) is left to the next call once its outcome is recorded.
    if (! trying)
        tryHere (lock);
}

bool SettingsWriter::isDue (Clock::time_point now) const
{
    return requested && (! notBefore.has_value() || now >= *notBefore);
}

void SettingsWriter::record (Outcome outcome, Clock::time_point now)
{
    last = outcome;
    const bool changeCame = std::exchange (changedWhileTrying, false);

    switch (outcome)
    {
        case Outcome::settled:  notBefore.reset(); failedInARow = 0; return;
        case Outcome::again:    notBefore.reset(); break;
        case Outcome::lockBusy: notBefore = now + std::chrono::milliseconds (lockRetryMs); break;
        case Outcome::failed:
            // A change made during the failed try is tried at once; the spacing starts after that.
            if (changeCame)
                notBefore.reset();
            else
                notBefore = now + std::chrono::milliseconds (getWriteRetryMs (++failedInARow));
            ++numFailed;
            break;
        case Outcome::unread:   notBefore = now + std::chrono::milliseconds (readRetryMs); break;
    }

    requested = true;
}

bool SettingsWriter::isSettled() const
{
    return ! requested && ! trying && last == Outcome::settled;
}

void SettingsWriter::tryHere (std::unique_lock<std::mutex>& lock)
{
    // More to do at once is done here a few times, not without end: the rest waits for the next
    // request or the close.
    for (int round = 0; round < 3 && isDue (clock()); ++round)
        if (tryDue (lock) != Outcome::again)
            break;
}

SettingsWriter::Outcome SettingsWriter::tryDue (std::unique_lock<std::mutex>& lock)
{
    requested = false;
    trying = true;
    lock.unlock();
    const auto outcome = tryOnce();
    lock.lock();
    trying = false;
    record (outcome, clock());
    tried.notify_all();
    return outcome;
}

void SettingsWriter::run()
{
    std::unique_lock<std::mutex> lock (writerLock);

    while (! quitting)
    {
        if (isDue (clock()))
            tryDue (lock);
        else if (requested && notBefore.has_value())
            wake.wait_for (lock, *notBefore - clock());
        else
            wake.wait (lock);
    }
}

bool SettingsWriter::waitUntilSettled (int timeoutMs)
{
    std::unique_lock<std::mutex> lock (writerLock);
    const auto deadline = clock() + std::chrono::milliseconds (std::max (0, timeoutMs));
    const auto failedBefore = numFailed;
    const auto done = [&] { return isSettled() || numFailed != failedBefore; };

    if (done())
        return isSettled();

    if (! quitting && (thread.joinable() || startThread()))
    {
        wake.notify_all();
        tried.wait_for (lock, deadline - clock(), done);
        return isSettled();
    }

    // No thread: the tries are made here, each when it is due.
    for (bool first = true; ! done(); first = false)
    {
        const auto now = clock();

        if (! first && now >= deadline)
            break;
        if (isDue (now))
            tryHere (lock);
        else if (now < deadline)
            tried.wait_for (lock, (notBefore.has_value() ? std::min (deadline, *notBefore) : deadline) - now);
        else
            break;
    }

    return isSettled();
}

void SettingsWriter::stop()
{
    {
        const std::lock_guard<std::mutex> lock (writerLock);
        quitting = true;
    }
    wake.notify_all();

    if (thread.joinable())
        thread.join();
}

bool SettingsWriter::wantsAnotherTry()
{
    const std::lock_guard<std::mutex> lock (writerLock);
    return last == Outcome::again;
}

SettingsWriter::Outcome SettingsWriter::finish (bool waitForLock)
{
    for (int againRounds = 0;;)
    {
        const auto outcome = tryOnce();
        {
            const std::lock_guard<std::mutex> lock (writerLock);
            record (outcome, clock());
        }

        if (outcome == Outcome::again && ++againRounds < 3)
            continue;
        if (outcome != Outcome::lockBusy || ! waitForLock)
            return outcome;

        const auto end = getCloseBoundEnd();
        const auto now = Clock::now();

        if (now >= end)
            return outcome;

        std::this_thread::sleep_for (std::min<Clock::duration> (end - now, std::chrono::milliseconds (lockRetryMs)));
    }
}

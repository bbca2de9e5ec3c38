#include "SettingsWriter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>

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

SettingsWriter::SettingsWriter (std::function<Outcome()> tryFunction)
    : tryOnce (std::move (tryFunction))
{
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

    if (delayMs > 0)
    {
        const auto at = Clock::now() + std::chrono::milliseconds (delayMs);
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

    tryHere (lock);
}

bool SettingsWriter::isDue (Clock::time_point now) const
{
    return requested && (! notBefore.has_value() || now >= *notBefore);
}

void SettingsWriter::record (Outcome outcome, Clock::time_point now)
{
    last = outcome;

    switch (outcome)
    {
        case Outcome::settled:  notBefore.reset(); return;
        case Outcome::again:    notBefore.reset(); break;
        case Outcome::lockBusy: notBefore = now + std::chrono::milliseconds (lockRetryMs); break;
        case Outcome::failed:   notBefore = now + std::chrono::milliseconds (writeRetryMs); ++numFailed; break;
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
    for (int round = 0; round < 3 && isDue (Clock::now()); ++round)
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
    record (outcome, Clock::now());
    tried.notify_all();
    return outcome;
}

void SettingsWriter::run()
{
    std::unique_lock<std::mutex> lock (writerLock);

    while (! quitting)
    {
        if (isDue (Clock::now()))
            tryDue (lock);
        else if (requested && notBefore.has_value())
            wake.wait_until (lock, *notBefore);
        else
            wake.wait (lock);
    }
}

bool SettingsWriter::waitUntilSettled (int timeoutMs)
{
    std::unique_lock<std::mutex> lock (writerLock);
    const auto deadline = Clock::now() + std::chrono::milliseconds (std::max (0, timeoutMs));
    const auto failedBefore = numFailed;
    const auto done = [&] { return isSettled() || numFailed != failedBefore; };

    if (done())
        return isSettled();

    if (! quitting && (thread.joinable() || startThread()))
    {
        wake.notify_all();
        tried.wait_until (lock, deadline, done);
        return isSettled();
    }

    // No thread: the tries are made here, each when it is due.
    while (! done() && Clock::now() < deadline)
    {
        if (isDue (Clock::now()))
            tryHere (lock);
        else
            tried.wait_until (lock, notBefore.has_value() ? std::min (deadline, *notBefore) : deadline);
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
            record (outcome, Clock::now());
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

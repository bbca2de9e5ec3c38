#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// When the settings file is written: the thread of one UserSettings instance that makes its tries
// (one try: read the file when it changed and write what is pending, under the lock every process
// takes), the spacing of the tries that did not settle, and the instance's close.
//
// A write that keeps failing (a full disk, a folder no one may write, a file bind-mounted in place)
// is tried again less and less often: writeRetryMs after the first failure, twice as long after
// each next one, at most maxWriteRetryMs; a new change is tried at once and starts the spacing
// again. The spacing runs from the end of the try that failed, so a slow one is not tried back to
// back.
//
// The thread is made at the first request. A system that refuses it (no thread left under the
// user's or the cgroup's limit) costs no exception: the try is made on the spot by the requesting
// thread, which then never waits for the lock (a try finds it busy and returns), and is made again
// at the next request and at the close; a later request tries to make the thread again.
//
// At the close, the tries are made on the closing thread while another process holds the lock, for
// what is left of one bound (closeWaitMs) that every close of the process shares: closing any number
// of instances waits that long in all.
class SettingsWriter
{
public:
    enum class Outcome
    {
        settled,  // nothing left to do: written, nothing to write, or nothing that may be written
        lockBusy, // another process holds the lock: tried again after lockRetryMs
        failed,   // the write failed (a full disk): tried again after getWriteRetryMs
        unread,   // the file could not be read for a reason that may pass: tried after readRetryMs
        again     // more to do at once (changes another instance left when it closed)
    };

    using Clock = std::chrono::steady_clock;

    // One try; never throws, and is called by one thread at a time. The clock says when tries are
    // due (tests give one of their own).
    explicit SettingsWriter (std::function<Outcome()> tryOnce, std::function<Clock::time_point()> clock = &Clock::now);
    ~SettingsWriter();

    // There is something to do: a try is made no earlier than delayMs from now, nor before the
    // retry a try that did not settle asks for, unless delayMs is 0 after a write that failed or
    // during a try that then fails: a new change, tried at once. Wakes the thread, which is made at the first call; without one,
    // the try is made here when it is due. The caller holds no lock the try takes.
    void request (int delayMs = 0);

    // Waits at most timeoutMs until a try settled after every request so far, or until a try
    // failed. True when settled. Without a thread, a try that is due is made here even when
    // timeoutMs is 0.
    bool waitUntilSettled (int timeoutMs);

    // Ends the thread; a try under way is finished first. No try is made by the thread afterwards.
    void stop();

    // For the close, after stop(): tries here until a try settles, for as long as another process
    // holds the lock and (when waitForLock) the process's close bound lasts. The last try's outcome.
    Outcome finish (bool waitForLock);

    // Whether the last try asked for another at once. For the close, after stop().
    bool wantsAnotherTry();

    // Makes every later thread start fail as a system out of threads would (std::system_error with
    // EAGAIN), for tests; false by default. Any thread.
    static void refuseThreadsForTest (bool refuse) noexcept;

    // Milliseconds from a write that failed, the failuresInARow'th since the last change or the
    // last try that settled, to the next try.
    static int getWriteRetryMs (int failuresInARow) noexcept;

    // Milliseconds between tries of a lock another process holds, of a write that failed (the
    // first and the longest spacing), and of a read that failed for a reason that may pass; and the
    // longest the closes of one process wait for the lock in all.
    static constexpr int lockRetryMs = 20;
    static constexpr int writeRetryMs = 1000;
    static constexpr int maxWriteRetryMs = 60 * 1000;
    static constexpr int readRetryMs = 1000;
    static constexpr int closeWaitMs = 3000;

private:
    void run();
    // Makes the thread; false when the system refuses it. writerLock held.
    bool startThread();
    // Whether a try is due now, and what an outcome means for the next one. writerLock held.
    bool isDue (Clock::time_point now) const;
    void record (Outcome outcome, Clock::time_point now);
    bool isSettled() const;
    // The try on the calling thread, when due, without waiting for anything. writerLock held (and
    // let go while trying).
    void tryHere (std::unique_lock<std::mutex>& lock);
    // Makes the try that is due and records its outcome. writerLock held (and let go meanwhile).
    Outcome tryDue (std::unique_lock<std::mutex>& lock);

    const std::function<Outcome()> tryOnce;
    const std::function<Clock::time_point()> clock;

    // Everything below is guarded by writerLock, which no one holds while a try is made.
    std::mutex writerLock;
    std::condition_variable wake, tried;
    bool requested = false, trying = false, quitting = false;
    bool changedWhileTrying = false; // a request with no delay came during the try under way
    Outcome last = Outcome::settled;
    // Failed tries in all, and since the last change or the last try that settled.
    int numFailed = 0, failedInARow = 0;
    std::optional<Clock::time_point> notBefore;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (SettingsWriter)
};

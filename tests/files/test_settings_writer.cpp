#include "SettingsWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Outcome = SettingsWriter::Outcome;
using Clock = SettingsWriter::Clock;

// A writer without a thread (its tries are made by the calls below, on this thread) on a clock that
// moves only when told: each try is counted and says what `outcome` holds, and may take time.
class WriterOnAClock : public ::testing::Test
{
protected:
    void SetUp() override { SettingsWriter::refuseThreadsForTest (true); }
    void TearDown() override { SettingsWriter::refuseThreadsForTest (false); }

    void advance (int ms) { now += std::chrono::milliseconds (ms); }

    // Makes the try that is due now, if one is; the number of tries so far.
    int triesAfterALook()
    {
        writer.waitUntilSettled (0);
        return tries;
    }

    Clock::time_point now {};
    Outcome outcome = Outcome::failed;
    int tries = 0, tryTakesMs = 0;
    SettingsWriter writer { [this] { ++tries; advance (tryTakesMs); return outcome; }, [this] { return now; } };
};

// A write that keeps failing (a full disk, a folder no one may write) is tried 1 s after the first
// failure, then twice as long after each next one, up to a minute, the minute after that for as
// long as it fails; never before.
TEST_F (WriterOnAClock, AWriteThatKeepsFailingIsTriedLessAndLessOften)
{
    writer.request();
    ASSERT_EQ (tries, 1);

    const int spacings[] = { 1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000 };
    for (const auto spacing : spacings)
    {
        SCOPED_TRACE (spacing);
        const auto before = tries;
        advance (spacing - 1);
        EXPECT_EQ (triesAfterALook(), before) << "tried early";
        advance (1);
        EXPECT_EQ (triesAfterALook(), before + 1) << "not tried when due";
    }

    for (int failures = 1; failures < 40; ++failures)
    {
        EXPECT_GE (SettingsWriter::getWriteRetryMs (failures), SettingsWriter::writeRetryMs);
        EXPECT_LE (SettingsWriter::getWriteRetryMs (failures), SettingsWriter::maxWriteRetryMs);
    }
}

// A new change after a write failed is tried at once, and the spacing starts again at a second; so
// it does after a try that settled. A try that takes long (a slow disk) is spaced from its end.
TEST_F (WriterOnAClock, ANewChangeIsTriedAtOnceAndASlowTryIsSpacedFromItsEnd)
{
    writer.request();
    for (int i = 0; i < 5; ++i)
    {
        advance (60000);
        triesAfterALook();
    }
    ASSERT_EQ (tries, 6);

    advance (10);
    writer.request();
    EXPECT_EQ (tries, 7) << "a change waited for the spacing of the failures before it";
    advance (999);
    EXPECT_EQ (triesAfterALook(), 7);
    advance (1);
    EXPECT_EQ (triesAfterALook(), 8);

    // Written: the next failure after a change starts the spacing again too.
    outcome = Outcome::settled;
    writer.request();
    EXPECT_EQ (tries, 9);
    outcome = Outcome::failed;
    writer.request();
    EXPECT_EQ (tries, 10);
    advance (999);
    EXPECT_EQ (triesAfterALook(), 10);
    advance (1);
    EXPECT_EQ (triesAfterALook(), 11);

    tryTakesMs = 5000;
    advance (2000);
    EXPECT_EQ (triesAfterALook(), 12);
    advance (3999);
    EXPECT_EQ (triesAfterALook(), 12) << "tried again right after a slow try";
    advance (1);
    EXPECT_EQ (triesAfterALook(), 13);
}

// A change made while a write is failing (the try under way may not hold it) is tried as soon as
// that try ends, not a spacing later; the spacing starts again after it. The request made from
// inside the try starts no try inside it.
TEST_F (WriterOnAClock, AChangeMadeDuringAFailingTryIsTriedWhenItEnds)
{
    int triesAtOnce = 0, deepest = 0;
    SettingsWriter changing { [&]
    {
        ++tries;
        deepest = std::max (deepest, ++triesAtOnce);
        if (tries == 2)
            changing.request();
        --triesAtOnce;
        return Outcome::failed;
    }, [this] { return now; } };

    changing.request();
    ASSERT_EQ (tries, 1);
    advance (1000);
    changing.waitUntilSettled (0);
    ASSERT_EQ (tries, 2);
    EXPECT_EQ (deepest, 1) << "a try was started inside another";

    changing.waitUntilSettled (0);
    EXPECT_EQ (tries, 3) << "the change made during the failing try waited for the spacing";

    advance (999);
    changing.waitUntilSettled (0);
    EXPECT_EQ (tries, 3);
    advance (1);
    changing.waitUntilSettled (0);
    EXPECT_EQ (tries, 4);
}

// The lock another process holds is tried again every 20 ms however long it is held, and a read
// that failed for a reason that may pass every second: neither is spaced out.
TEST_F (WriterOnAClock, ABusyLockAndAFailedReadKeepTheirSpacing)
{
    const std::pair<Outcome, int> cases[] = { { Outcome::lockBusy, SettingsWriter::lockRetryMs },
                                              { Outcome::unread, SettingsWriter::readRetryMs } };

    for (const auto& [what, spacing] : cases)
    {
        SCOPED_TRACE (spacing);
        outcome = what;
        tries = 0;
        SettingsWriter another { [this] { ++tries; return outcome; }, [this] { return now; } };
        const auto look = [&another, this] { another.waitUntilSettled (0); return tries; };
        another.request();
        ASSERT_EQ (tries, 1);

        for (int i = 2; i <= 10; ++i)
        {
            advance (spacing - 1);
            EXPECT_EQ (look(), i - 1);
            advance (1);
            EXPECT_EQ (look(), i);
        }
    }
}
} // namespace

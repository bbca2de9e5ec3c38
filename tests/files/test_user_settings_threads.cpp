#include "ScopedTempHome.h"
#include "UserSettings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{
constexpr int writeWaitMs = 60 * 1000;

// Two instances of one process: the thread that uses them (the window's) changes and reads their
// values while their writer threads read and write the shared file, and each closes with a change
// of its last moment, taken by the writer while the instance goes.
TEST (UserSettingsThreads, ValuesAreChangedAndReadWhileTheWritersWrite)
{
    ScopedTempHome home;
    constexpr int steps = 200;

    {
        UserSettings first (nullptr, {}), second (nullptr, {});

        for (int i = 0; i < steps; ++i)
        {
            first.setScale (0.5f + 0.005f * (float) i);
            second.setBorderColour (juce::Colour ((juce::uint32) (0xff000000 + i)));

            if (i % 10 == 0)
            {
                first.reloadColours();
                second.getScale();
                first.getTuningDirectory();
            }
        }

        EXPECT_TRUE (first.waitUntilWritten (writeWaitMs));
        EXPECT_TRUE (second.waitUntilWritten (writeWaitMs));
        EXPECT_EQ (second.getScale(), 0.5f + 0.005f * (steps - 1));

        first.setCableAlpha (0.25f);
        second.setTextColour (juce::Colour (0xff102030));
    }

    UserSettings third (nullptr, {});
    EXPECT_EQ (third.getScale(), 0.5f + 0.005f * (steps - 1));
    EXPECT_EQ (third.borderColour, (juce::int64) 0xff000000 + steps - 1);
    EXPECT_EQ (third.textColour, (juce::int64) 0xff102030);
    EXPECT_EQ (third.cableAlpha, 0.25f);
}

// While the lock is held through a descriptor of its own (as another process would hold it), one
// instance closes with changes and leaves them, and another goes on changing values while its
// writer tries the lock; once it is free, that writer writes its own changes and the left ones.
TEST (UserSettingsThreads, ChangesLeftAtCloseAreWrittenByAnotherInstancesWriter)
{
    ScopedTempHome home;
    auto staying = std::make_unique<UserSettings> (nullptr, juce::File());
    ASSERT_TRUE (staying->waitUntilWritten (writeWaitMs));
    const auto settingsFile = staying->getSettingsFile();
    const int fd = ::open (UserSettings::getLockFile (settingsFile).getFullPathName().toRawUTF8(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_TRUE (fd >= 0 && ::flock (fd, LOCK_EX) == 0);

    {
        UserSettings closing (nullptr, {});
        closing.setTextColour (juce::Colour (0xff102030));
        closing.setScale (0.75f);
    }
    for (int i = 0; i < 50; ++i)
        staying->setBorderColour (juce::Colour ((juce::uint32) (0xff000000 + i)));
    EXPECT_FALSE (staying->waitUntilWritten (0));
    ::close (fd);

    EXPECT_TRUE (staying->waitUntilWritten (writeWaitMs));
    staying.reset();
    UserSettings next (nullptr, {});
    EXPECT_EQ (next.textColour, (juce::int64) 0xff102030);
    EXPECT_EQ (next.getScale(), 0.75f);
    EXPECT_EQ (next.borderColour, (juce::int64) 0xff000000 + 49);
    for (const auto& entry : juce::RangedDirectoryIterator (settingsFile.getParentDirectory(), false, "*", juce::File::findFiles))
        EXPECT_FALSE (LeftChangeFiles::isLeftChangesName (settingsFile, entry.getFile().getFileName())) << entry.getFile().getFileName();
}
} // namespace

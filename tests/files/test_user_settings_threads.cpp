#include "ScopedTempHome.h"
#include "UserSettings.h"

#include <gtest/gtest.h>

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
} // namespace

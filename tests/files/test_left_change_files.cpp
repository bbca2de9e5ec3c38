#include "LeftChangeFiles.h"
#include "ScopedFileSizeLimit.h"
#include "ScopedTempHome.h"

#include <gtest/gtest.h>

namespace
{
SettingsValues changes (const juce::String& key, const juce::String& text, std::int64_t changed)
{
    SettingsValues values;
    values.set ({ key, text, changed });
    return values;
}

// The files of left changes a writer takes in: each version of a file is read once, however many
// tries the writer makes while the settings file cannot be written; a file rewritten is read
// again. Leaving its changes replaces the files it took in by one, unless that one could not be
// written (a full disk): then they stay.
TEST (LeftChangeFiles, EachVersionIsReadOnceAndTheTakenOnesBecomeOne)
{
    ScopedTempHome home;
    const auto settingsFile = home.getConfigHome().getChildFile ("YornAudioLine/Vesk-Kel.xml");
    LeftChangeFiles closed (settingsFile), writer (settingsFile);
    ASSERT_TRUE (closed.leave (changes ("scale", "0.5", 100)));
    ASSERT_TRUE (LeftChangeFiles (settingsFile).leave (changes ("textColour", "1", 200)));
    const auto left = writer.find();
    ASSERT_EQ (left.size(), 2);

    int takes = 0;
    const auto take = [&takes] (const SettingsValues& values) { takes += (int) values.entries.size(); };
    EXPECT_EQ (writer.takeIn (left, take), left);
    EXPECT_EQ (takes, 2);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (writer.takeIn (writer.find(), take), left);
    EXPECT_EQ (takes, 2) << "a file taken in was read again";

    ASSERT_TRUE (left[0].replaceWithText (changes ("scale", "0.75", 300).makeDocument().toString()));
    writer.takeIn (writer.find(), take);
    EXPECT_EQ (takes, 3);

    {
        const ScopedFileSizeLimit limit (1);
        ASSERT_TRUE (limit.isActive());
        EXPECT_FALSE (writer.leave (changes ("scale", "0.75", 300)));
    }
    EXPECT_EQ (writer.find().size(), 2);

    EXPECT_TRUE (writer.leave (changes ("scale", "0.75", 300)));
    const auto one = writer.find();
    ASSERT_EQ (one.size(), 1);
    EXPECT_FALSE (left.contains (one[0]));
}
} // namespace

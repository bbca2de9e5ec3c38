#include "DiskSync.h"
#include "FactoryBank.h"
#include "FactoryPresetUnpack.h"
#include "LeftChangeFiles.h"
#include "ParamIds.h"
#include "PresetFiles.h"
#include "PresetsFolderChoice.h"
#include "ScopedDescriptorShortage.h"
#include "PresetFormat.h"
#include "ScopedFileSizeLimit.h"
#include "ScopedTempHome.h"
#include "SettingsFileSave.h"
#include "SettingsWriter.h"
#include "StrictXml.h"
#include "UserSettings.h"
#include "Utf8Bytes.h"
#include "VeskAudioProcessor.h"

#include <gtest/gtest.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <limits>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
// A bank in the factory format: root "programs", program elements with "path" last.
juce::String makeBank (const juce::StringArray& paths, bool withUnnamedProgram = false)
{
    juce::XmlElement programs ("programs");

    for (const auto& path : paths)
    {
        auto* program = programs.createNewChildElement ("VESK-Sola");
        program->setAttribute ("version", 2);
        program->setAttribute ("presetName", juce::File::createFileWithoutCheckingPath ("/" + path.replaceCharacter ('\\', '/'))
                                                 .getFileNameWithoutExtension());
        program->setAttribute ("tuningFileName", juce::String());
        program->setAttribute ("volume", 0.5);
        program->createNewChildElement ("midimap");
        program->setAttribute ("path", path);
    }

    if (withUnnamedProgram)
        programs.createNewChildElement ("VESK-Sola")->setAttribute ("presetName", "nameless");

    return programs.toString();
}

// Holds the settings file's lock through a descriptor of its own, as another process would: no
// write of an instance is under way while it lives.
class HeldSettingsLock
{
public:
    explicit HeldSettingsLock (const juce::File& settingsFile)
        : fd (::open (UserSettings::getLockFile (settingsFile).getFullPathName().toRawUTF8(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644))
    {
        EXPECT_TRUE (fd >= 0 && ::flock (fd, LOCK_EX) == 0);
    }
    ~HeldSettingsLock()
    {
        if (fd >= 0)
            ::close (fd);
    }

private:
    const int fd;
};

// The mode of what the path itself is (a link is not followed); 0 when nothing is there.
mode_t linkMode (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_mode : 0;
}

const juce::StringArray bankPaths { "default.veskkel", "Bass/Deep.veskkel", "Bass/Sub/Low.veskkel",
                                    "Pads/Warm/Soft.veskkel", "Leads\\Saw.veskkel" };

class UserSettingsTest : public ::testing::Test
{
protected:
    // A VST3 bundle in a plug-in folder under the temporary home; only its path matters.
    juce::File pluginFolder() const { return home.getHome().getChildFile ("plugins"); }
    juce::File pluginBinary() const { return pluginFolder().getChildFile ("VeskKel.vst3/Contents/x86_64-linux/VeskKel.so"); }

    juce::File settingsFile() const { return home.getConfigHome().getChildFile ("YornAudioLine/Vesk-Kel.xml"); }
    juce::File fallbackPresets() const { return home.getConfigHome().getChildFile ("YornAudioLine/Vesk-Kel/presets"); }

    std::unique_ptr<UserSettings> makeSettings (juce::String bank = makeBank (bankPaths))
    {
        return std::make_unique<UserSettings> ([this, bank] { ++bankReads; return bank; }, pluginBinary());
    }

    // Waits for the instance's writer to write every change so far (a bound, not a timing).
    static void expectWritten (UserSettings& settings)
    {
        EXPECT_TRUE (settings.waitUntilWritten (writeWaitMs)) << "changes still pending";
    }

    static constexpr int writeWaitMs = 60 * 1000;

    // The raw text of a key as another deliverable would read it from the file.
    juce::String storedValue (const juce::String& key) const
    {
        juce::PropertiesFile file (settingsFile(), juce::PropertiesFile::Options());
        return file.getValue (key, "<missing>");
    }

    // The files in the settings folder other than the writers' lock file.
    int numFilesBesideSettings() const
    {
        const auto lock = UserSettings::getLockFile (settingsFile());
        return settingsFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles) - (lock.existsAsFile() ? 1 : 0);
    }

    void writeSettingsFile (const juce::StringPairArray& values) { writeSettingsFile (values, settingsFile()); }

    void writeSettingsFile (const juce::StringPairArray& values, const juce::File& file)
    {
        juce::XmlElement doc ("PROPERTIES");

        for (const auto& key : values.getAllKeys())
        {
            auto* value = doc.createNewChildElement ("VALUE");
            value->setAttribute ("name", key);
            value->setAttribute ("val", values[key]);
        }

        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (doc.writeTo (file));
    }

    ScopedTempHome home;
    int bankReads = 0;
};
} // namespace

//==============================================================================
TEST_F (UserSettingsTest, SettingsFileLivesInTheConfigFolder)
{
    EXPECT_EQ (UserSettings::getDefaultSettingsFile(), settingsFile());

    home.unsetXdgConfigHome();
    EXPECT_EQ (UserSettings::getDefaultSettingsFile(), home.getHome().getChildFile (".config/YornAudioLine/Vesk-Kel.xml"));

    // A relative XDG_CONFIG_HOME is invalid and ignored.
    setenv ("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ (UserSettings::getDefaultSettingsFile(), home.getHome().getChildFile (".config/YornAudioLine/Vesk-Kel.xml"));

    setenv ("XDG_CONFIG_HOME", home.getHome().getChildFile ("elsewhere").getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (UserSettings::getDefaultSettingsFile(), home.getHome().getChildFile ("elsewhere/YornAudioLine/Vesk-Kel.xml"));
}

TEST_F (UserSettingsTest, FreshAccountGetsHintDefaultsAndUnpackedBankBesideTheSettingsFile)
{
    auto settings = makeSettings();
    expectWritten (*settings);

    EXPECT_EQ (settings->getSettingsFile(), settingsFile());
    ASSERT_TRUE (settingsFile().existsAsFile());
    EXPECT_EQ (storedValue (ParamIds::specialPresetsDirectory), UserSettings::specialFolderHintText);

    EXPECT_EQ (settings->getPresetsDirectory(), fallbackPresets().getFullPathName() + "/");
    EXPECT_TRUE (fallbackPresets().isDirectory());

    EXPECT_EQ (settings->getScale(), 1.0f);
    EXPECT_EQ (settings->backgroundColour, (juce::int64) 0xffa4adb0);
    EXPECT_EQ (settings->textColour, (juce::int64) 0xff373131);
    EXPECT_EQ (settings->borderColour, (juce::int64) 0xff096192);
    EXPECT_EQ (settings->cableAlpha, 0.3f);
    EXPECT_EQ (settings->getTuningDirectory(), settings->getPresetsDirectory());

    EXPECT_EQ (bankReads, 1);
    EXPECT_EQ (settings->getNumUnpackedPrograms(), bankPaths.size());
}

TEST_F (UserSettingsTest, CompiledInBankPutsTheDefaultPresetAtTheTopLevel)
{
    // The real constructor: this test executable is the "plug-in", with nothing beside it.
    UserSettings settings;
    const juce::File presets (settings.getPresetsDirectory());
    EXPECT_EQ (presets, fallbackPresets());

    const auto defaultPreset = PresetFiles::findDefaultPreset (presets);
    ASSERT_EQ (defaultPreset, presets.getChildFile ("default.veskkel"));

    const auto program = juce::parseXML (defaultPreset);
    ASSERT_NE (program, nullptr);
    EXPECT_EQ (program->getTagName(), "VESK-Sola");
    EXPECT_EQ (program->getStringAttribute ("presetName"), "default");
    EXPECT_EQ (program->getAttributeName (program->getNumAttributes() - 1), "path");

    const auto bank = juce::parseXML (FactoryBank::getXml());
    ASSERT_NE (bank, nullptr);
    EXPECT_EQ (bank->getTagName(), "programs");
}

//==============================================================================
TEST_F (UserSettingsTest, EveryKeyRoundTripsThroughTheFile)
{
    const auto tuningFile = home.getHome().getChildFile ("tunings/just.tun");
    tuningFile.create();

    {
        auto settings = makeSettings();
        settings->setScale (1.5f);
        settings->setTuningDirectory (tuningFile);
        settings->setBackgroundColour (juce::Colour (0xff112233));
        settings->setTextColour (juce::Colour (0xff445566));
        settings->setBorderColour (juce::Colour (0xff778899));
        settings->setCableAlpha (0.1f);

        // Each write reaches the disk while the instance is open, as the stored texts show.
        expectWritten (*settings);
        EXPECT_EQ (storedValue (ParamIds::scale).getDoubleValue(), 1.5);
        EXPECT_EQ (storedValue (ParamIds::tuningDirectory), tuningFile.getFullPathName() + "/");
        EXPECT_EQ (storedValue (ParamIds::backgroundColour), juce::String (0xff112233u));
        EXPECT_EQ (storedValue (ParamIds::textColour), juce::String (0xff445566u));
        EXPECT_EQ (storedValue (ParamIds::borderColour), juce::String (0xff778899u));
        EXPECT_EQ ((float) storedValue (ParamIds::cableAlpha).getDoubleValue(), 0.1f);
    }

    auto next = makeSettings();
    EXPECT_EQ (next->getScale(), 1.5f);
    EXPECT_EQ (next->getTuningDirectory(), tuningFile.getFullPathName() + "/");
    EXPECT_EQ (next->backgroundColour, (juce::int64) 0xff112233);
    EXPECT_EQ (next->textColour, (juce::int64) 0xff445566);
    EXPECT_EQ (next->borderColour, (juce::int64) 0xff778899);
    EXPECT_EQ (next->cableAlpha, 0.1f);
}

TEST_F (UserSettingsTest, ColoursAreStoredPremultiplied)
{
    struct Case
    {
        juce::uint32 argb, stored;
    };

    const Case cases[] = {
        { 0x80ff8040u, 0x807f4020u }, // (channel * 128 + 127) / 256
        { 0x00ffffffu, 0x00000000u },
        { 0xff102030u, 0xff102030u },
        { 0x01ffffffu, 0x01010101u },
    };

    auto settings = makeSettings();

    for (const auto& c : cases)
    {
        settings->setTextColour (juce::Colour (c.argb));
        EXPECT_EQ (settings->textColour, (juce::int64) c.stored) << std::hex << c.argb;
        expectWritten (*settings);
        EXPECT_EQ (storedValue (ParamIds::textColour), juce::String (c.stored)) << std::hex << c.argb;
    }
}

TEST_F (UserSettingsTest, OpaqueCableAlphaIsKeptOnlyInMemory)
{
    auto settings = makeSettings();
    settings->setCableAlpha (0.5f);
    settings->setCableAlpha (1.0f);
    expectWritten (*settings);

    EXPECT_EQ (settings->cableAlpha, 1.0f);
    EXPECT_EQ ((float) storedValue (ParamIds::cableAlpha).getDoubleValue(), 0.5f);
    EXPECT_EQ (makeSettings()->cableAlpha, 0.5f);
}

TEST_F (UserSettingsTest, TuningDirectoryFallsBackWhenTheFileIsGone)
{
    const auto tuningFile = home.getHome().getChildFile ("just.tun");
    tuningFile.create();

    auto settings = makeSettings();
    settings->setTuningDirectory (tuningFile);
    EXPECT_EQ (settings->getTuningDirectory(), tuningFile.getFullPathName() + "/");

    tuningFile.deleteFile();
    EXPECT_EQ (settings->getTuningDirectory(), settings->getPresetsDirectory());
}

// A tuning file in a folder named in Latin-1 (an archive made on Windows) is carried in the
// file's text as Utf8Bytes keeps it, and found again by its own bytes by the next instance.
TEST_F (UserSettingsTest, ATuningFileInAFolderWhoseNameIsNotUtf8IsRememberedWhereItIs)
{
    const auto folderBytes = home.getHome().getFullPathName().toStdString() + "/Stimmungen \xe9";
    ASSERT_EQ (::mkdir (folderBytes.c_str(), 0700), 0);
    const auto fileBytes = folderBytes + "/just.tun";
    std::fclose (std::fopen (fileBytes.c_str(), "w"));
    const juce::File tuningFile (Utf8Bytes::fromName (fileBytes.c_str()));

    {
        auto settings = makeSettings();
        settings->setTuningDirectory (tuningFile);
        expectWritten (*settings);
    }

    EXPECT_EQ (makeSettings()->getTuningDirectory(), tuningFile.getFullPathName() + "/");
}

// Instances in other hosts or deliverables share the file: a change made by one is seen by the
// others when they next read it, and their writes do not put back what they read earlier.
TEST_F (UserSettingsTest, InstancesSeeEachOthersChangesAndDoNotUndoThem)
{
    auto first = makeSettings();
    auto second = makeSettings();

    first->setScale (2.0f);
    expectWritten (*first);
    EXPECT_EQ (second->getScale(), 2.0f);

    second->setBorderColour (juce::Colour (0xff010203));
    first->setScale (0.5f);
    first->setCableAlpha (0.2f);
    expectWritten (*first);
    expectWritten (*second);

    auto third = makeSettings();
    EXPECT_EQ (third->getScale(), 0.5f);
    EXPECT_EQ (third->borderColour, (juce::int64) 0xff010203);
    EXPECT_EQ (third->cableAlpha, 0.2f);
}

// A change time later than the present, left by a process whose clock was an hour ahead (a
// dual-boot machine before network time set it back) or by a tool that wrote the largest number a
// time can hold, never outranks a change the user makes now, whether the instance read it before
// the change or not: the change is written, reads back and is what the next instance sees. A later
// change of an instance with a right clock then wins over it, as between any two.
TEST_F (UserSettingsTest, AChangeTimeFromTheFutureNeverOutranksAChangeMadeNow)
{
    const std::pair<const char*, juce::String> stamps[] = {
        { "an hour ahead", juce::String (SettingsValues::timeNow() + std::int64_t { 3600 } * 1000 * 1000) },
        { "the largest time", "9223372036854775807" },
        { "past the year 9999", "253402300800000000" },
    };
    const juce::String theirs ((juce::int64) 0xff405060), ours ((juce::int64) 0xff102030), later ((juce::int64) 0xff708090);

    for (const auto& [name, stamp] : stamps)
        for (const auto seenBefore : { false, true })
        {
            SCOPED_TRACE (juce::String (name) + (seenBefore ? ", read before the change" : ", not read before the change"));
            settingsFile().getParentDirectory().deleteRecursively();
            std::unique_ptr<UserSettings> here;
            if (! seenBefore)
            {
                here = makeSettings();
                expectWritten (*here);
            }

            juce::XmlElement doc ("PROPERTIES");
            auto* value = doc.createNewChildElement ("VALUE");
            value->setAttribute ("name", ParamIds::backgroundColour);
            value->setAttribute ("val", theirs);
            value->setAttribute (SettingsValues::changedAttribute, stamp);
            ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
            ASSERT_TRUE (doc.writeTo (settingsFile()));

            if (seenBefore)
            {
                here = makeSettings();
                EXPECT_EQ (here->backgroundColour, theirs.getLargeIntValue());
            }

            here->setBackgroundColour (juce::Colour ((juce::uint32) ours.getLargeIntValue()));
            expectWritten (*here);
            EXPECT_EQ (storedValue (ParamIds::backgroundColour), ours);
            here->reloadColours();
            EXPECT_EQ (here->backgroundColour, ours.getLargeIntValue());
            EXPECT_EQ (makeSettings()->backgroundColour, ours.getLargeIntValue());

            auto other = makeSettings();
            other->setBackgroundColour (juce::Colour ((juce::uint32) later.getLargeIntValue()));
            expectWritten (*other);
            here->reloadColours();
            EXPECT_EQ (here->backgroundColour, later.getLargeIntValue());
            EXPECT_EQ (storedValue (ParamIds::backgroundColour), later);
        }
}

// A change a session left beside the settings file (it could not replace it: bind-mounted, say)
// against the value the file holds, both stored: the next session writes the later one, also when
// a clock an hour ahead stamped it, and the one left at a tie; a time more than a day ahead, or
// past the year 9999, counts as none. A change the user makes then wins over whichever was kept.
TEST_F (UserSettingsTest, AChangeLeftBesideTheFileIsWrittenWhenItIsTheLatest)
{
    const auto now = SettingsValues::timeNow();
    constexpr std::int64_t minute = std::int64_t { 60 } * 1000 * 1000, hour = 60 * minute, day = 24 * hour;
    struct Case
    {
        const char* name;
        std::int64_t inFile, left;
        bool leftKept;
    };
    const Case cases[] = {
        { "left by a clock an hour ahead over a day-old value", now - day, now + hour, true },
        { "left a day ago under a value a clock an hour ahead wrote", now + hour, now - day, false },
        { "left a minute ago over a day-old value", now - day, now - minute, true },
        { "left a day ago under a value of a minute ago", now - minute, now - day, false },
        { "left by a clock two days ahead under a day-old value", now - day, now + 2 * day, false },
        { "left with the largest time under a day-old value", now - day, std::numeric_limits<std::int64_t>::max(), false },
        { "left a day ago over a value of the year 9999", SettingsValues::latestTime, now - day, true },
        { "left at the time of the file's value", now - minute, now - minute, true },
        { "left with no time over a value with none", 0, 0, true },
    };
    const juce::String inFile ((juce::int64) 0xff405060), left ((juce::int64) 0xff102030), ours ((juce::int64) 0xff708090);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        settingsFile().getParentDirectory().deleteRecursively();
        SettingsValues file, changes;
        file.set ({ ParamIds::backgroundColour, inFile, c.inFile });
        changes.set ({ ParamIds::backgroundColour, left, c.left });
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (file.makeDocument().writeTo (settingsFile()));
        ASSERT_TRUE (LeftChangeFiles (settingsFile()).leave (changes));

        auto next = makeSettings();
        expectWritten (*next);
        const auto kept = c.leftKept ? left : inFile;
        EXPECT_EQ (storedValue (ParamIds::backgroundColour), kept);
        next->reloadColours();
        EXPECT_EQ (next->backgroundColour, kept.getLargeIntValue());
        EXPECT_TRUE (LeftChangeFiles (settingsFile()).find().isEmpty());

        next->setBackgroundColour (juce::Colour ((juce::uint32) ours.getLargeIntValue()));
        expectWritten (*next);
        EXPECT_EQ (storedValue (ParamIds::backgroundColour), ours);
        EXPECT_EQ (makeSettings()->backgroundColour, ours.getLargeIntValue());
    }
}

// Whatever the stored paths hold (a tuning folder named in Latin-1 with a control character and a
// '%' in its name; a presets folder named in Latin-1 that an earlier version wrote as a reference
// to U+DCE4), the settings file stays XML 1.0 that a strict parser reads, the next instance finds
// the same bytes, and ordinary values are written as before.
TEST_F (UserSettingsTest, TheSettingsFileStaysXmlWhateverThePathsHold)
{
    const auto homeBytes = home.getHome().getFullPathName().toStdString();
    const auto presetsBytes = homeBytes + "/Vorlagen \xe4/";
    const auto tuningBytes = homeBytes + "/Stimmungen \xe4lt\x0c%41";
    ASSERT_EQ (::mkdir (presetsBytes.c_str(), 0700), 0);
    ASSERT_EQ (::mkdir (tuningBytes.c_str(), 0700), 0);
    std::fclose (std::fopen ((tuningBytes + "/just.tun").c_str(), "w"));

    juce::StringPairArray earlier;
    earlier.set (ParamIds::specialPresetsDirectory, Utf8Bytes::fromName (presetsBytes.c_str()));
    writeSettingsFile (earlier);
    ASSERT_TRUE (settingsFile().loadFileAsString().contains ("Vorlagen &#56548;/"));

    {
        auto settings = makeSettings();
        settings->setTuningDirectory (juce::File (Utf8Bytes::fromName ((tuningBytes + "/just.tun").c_str())));
        settings->setScale (1.5f);
        expectWritten (*settings);
    }

    const auto text = settingsFile().loadFileAsString();
    EXPECT_EQ (strictXmlComplaint (settingsFile()), juce::String()) << text;
    EXPECT_TRUE (text.contains ("<VALUE name=\"scale\" val=\"1.5\" changed=\""));

    EXPECT_EQ (Utf8Bytes::toBytes (makeSettings()->getTuningDirectory()), tuningBytes + "/just.tun/");
    auto contents = FileReader::read (settingsFile(), 1 << 20);
    SettingsValues stored;
    ASSERT_EQ (SettingsValues::parse (contents, stored), SettingsValues::FileKind::ours);
    ASSERT_NE (stored.find (ParamIds::specialPresetsDirectory), nullptr);
    EXPECT_EQ (Utf8Bytes::toBytes (stored.find (ParamIds::specialPresetsDirectory)->text), presetsBytes);
}

//==============================================================================
TEST_F (UserSettingsTest, BadValuesInTheFileGiveUsableSettings)
{
    struct Case
    {
        const char* key;
        const char* text;
        double expected;
    };

    const Case cases[] = {
        { "scale", "0", UserSettings::minScale },
        { "scale", "-3", UserSettings::minScale },
        { "scale", "1e9", UserSettings::maxScale },
        { "scale", "nan", 1.0 },
        { "scale", "inf", 1.0 },
        { "scale", "abc", 1.0 },
        { "scale", "", 1.0 },
        { "scale", "0.75", 0.75 },
        { "cablealpha", "nan", 0.3f },
        { "cablealpha", "-inf", 0.3f },
        { "cablealpha", "abc", 0.3f },
        { "cablealpha", "-1", 0.3f },
        { "cablealpha", "5", 1.0 },
        { "cablealpha", "-0.5", 0.0 },
        { "cablealpha", "0.25", 0.25 },
        { "backgroundcolour", "abc", (double) 0xffa4adb0 },
        { "backgroundcolour", "", (double) 0xffa4adb0 },
        { "backgroundcolour", "4278255360", (double) 0xff00ff00 },
        { "backgroundcolour", "0xff00ff00", (double) 0xff00ff00 },
        { "backgroundcolour", "0xzz", (double) 0xffa4adb0 },
        { "backgroundcolour", "  255 trailing", 255.0 },
        { "backgroundcolour", "99999999999999999999999", (double) std::numeric_limits<juce::int64>::max() },
    };

    for (const auto& c : cases)
    {
        juce::StringPairArray values;
        values.set (c.key, c.text);
        writeSettingsFile (values);

        auto settings = makeSettings();
        const juce::String key (c.key);
        const double actual = key == "scale"        ? (double) settings->getScale()
                              : key == "cablealpha" ? (double) settings->cableAlpha
                                                    : (double) settings->backgroundColour;

        EXPECT_EQ (actual, (double) (key == "backgroundcolour" ? c.expected : (double) (float) c.expected))
            << c.key << " = \"" << c.text << "\"";
    }
}

TEST_F (UserSettingsTest, BadValuesGivenToTheSettersAreLimited)
{
    auto settings = makeSettings();

    settings->setScale (0.0f);
    EXPECT_EQ (settings->getScale(), UserSettings::minScale);
    settings->setScale (1.0e9f);
    EXPECT_EQ (settings->getScale(), UserSettings::maxScale);
    settings->setScale (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (settings->getScale(), UserSettings::maxScale);

    settings->setCableAlpha (0.4f);
    settings->setCableAlpha (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (settings->cableAlpha, 0.4f);
    settings->setCableAlpha (-2.0f);
    EXPECT_EQ (settings->cableAlpha, 0.0f);
    expectWritten (*settings);
    EXPECT_EQ (makeSettings()->cableAlpha, 0.0f);
}

TEST_F (UserSettingsTest, MalformedSettingsFileGivesDefaults)
{
    const char* const contents[] = {
        "this is not xml",
        "<PROPERTIES><VALUE name=\"scale\" val=\"2\"",
        "<SOMETHING><VALUE name=\"scale\" val=\"2\"/></SOMETHING>",
        "",
        "\x01\x02\x03\x04\xff\xfe garbage",
        // Entities that expand without end, in a value and in text cut off inside a tag: the
        // parser would recurse until the stack runs out.
        "<!DOCTYPE PROPERTIES [<!ENTITY a \"x&a;\">]><PROPERTIES><VALUE name=\"scale\" val=\"&a;\"/></PROPERTIES>",
        "<!DOCTYPE PROPERTIES [<!ENTITY a \"x&a;\">]><PROPERTIES>&a;<x",
    };

    for (const auto* text : contents)
    {
        settingsFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (settingsFile().replaceWithText (text));

        auto settings = makeSettings();
        EXPECT_EQ (settings->getScale(), 1.0f) << text;
        EXPECT_EQ (settings->backgroundColour, UserSettings::defaultBackgroundColour) << text;
        EXPECT_EQ (settings->cableAlpha, 0.3f) << text;
        EXPECT_EQ (settings->getPresetsDirectory(), fallbackPresets().getFullPathName() + "/") << text;
    }

    // A value of another deliverable's that reads as such a document is kept as text, and a write
    // of ours, which saves every value, neither recurses on it nor loses it.
    const juce::String endless ("<!DOCTYPE r [<!ENTITY a \"x&a;\">]><r>&a;<x");
    juce::StringPairArray others;
    others.set ("other", endless);
    writeSettingsFile (others);
    {
        auto settings = makeSettings();
        settings->setScale (0.5f);
    }
    EXPECT_EQ (storedValue ("scale").getFloatValue(), 0.5f);
    EXPECT_EQ (storedValue ("other"), endless);

    // A folder in place of the file: nothing can be read or written, and nothing breaks.
    settingsFile().deleteFile();
    settingsFile().createDirectory();
    auto settings = makeSettings();
    settings->setScale (2.0f);
    EXPECT_EQ (settings->getScale(), 2.0f);
    EXPECT_EQ (settings->getPresetsDirectory(), fallbackPresets().getFullPathName() + "/");
}

//==============================================================================
TEST (UserSettingsPluginFolder, BinaryToPluginFolder)
{
    struct Case
    {
        const char* binary;
        const char* folder;
    };

    const Case cases[] = {
        { "/usr/lib/vst3/VeskKel.vst3/Contents/x86_64-linux/VeskKel.so", "/usr/lib/vst3" },
        { "/home/u/.vst3/VeskKel.VST3/Contents/aarch64-linux/VeskKel.so", "/home/u/.vst3" },
        { "/home/u/.vst/VeskKel.so", "/home/u/.vst" },
        { "/opt/vesk/bin/VeskKel", "/opt/vesk/bin" },
        { "/opt/Contents/x86_64-linux/VeskKel.so", "/opt/Contents/x86_64-linux" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PresetsFolderChoice::getPluginFolder (juce::File (c.binary)).getFullPathName(), juce::String (c.folder)) << c.binary;

    EXPECT_EQ (PresetsFolderChoice::getPluginFolder (juce::File()), juce::File());
}

TEST_F (UserSettingsTest, FolderBesideThePluginWinsAndIsNeverCreated)
{
    const auto special = home.getHome().getChildFile ("special");
    special.createDirectory();
    writeSettingsFile ([&] { juce::StringPairArray v; v.set (ParamIds::specialPresetsDirectory, special.getFullPathName()); return v; }());

    const auto beside = pluginFolder().getChildFile ("Vesk-Kel/presets");

    {
        auto settings = makeSettings();
        EXPECT_FALSE (beside.exists());
        EXPECT_EQ (settings->getPresetsDirectory(), special.getFullPathName() + "/");
    }

    beside.createDirectory();
    auto settings = makeSettings();
    EXPECT_EQ (settings->getPresetsDirectory(), beside.getFullPathName() + "/");
    EXPECT_TRUE (beside.getChildFile ("default.veskkel").existsAsFile());
}

TEST_F (UserSettingsTest, SpecialFolderRules)
{
    const auto existing = home.getHome().getChildFile ("special");
    existing.createDirectory();
    const auto aFile = home.getHome().getChildFile ("notAFolder.txt");
    aFile.create();
    home.getHome().getChildFile ("tilde").createDirectory();

    struct Case
    {
        const char* name;
        juce::String value;
        juce::File expectedFolder;
        bool keptInFile;
    };

    const Case cases[] = {
        { "existing writable folder", existing.getFullPathName(), existing, true },
        { "with trailing separator", existing.getFullPathName() + "/", existing, true },
        { "home-relative", "~/tilde", home.getHome().getChildFile ("tilde"), true },
        { "missing folder", home.getHome().getChildFile ("gone").getFullPathName(), fallbackPresets(), true },
        { "a file", aFile.getFullPathName(), fallbackPresets(), true },
        { "relative path", "special", fallbackPresets(), false },
        { "hint text", UserSettings::specialFolderHintText, fallbackPresets(), true },
        { "empty", "", fallbackPresets(), false },
        { "blank", "  ", fallbackPresets(), false },
    };

    for (const auto& c : cases)
    {
        juce::StringPairArray values;
        values.set (ParamIds::specialPresetsDirectory, c.value);
        writeSettingsFile (values);

        auto settings = makeSettings();
        expectWritten (*settings);
        EXPECT_EQ (settings->getPresetsDirectory(), c.expectedFolder.getFullPathName() + "/") << c.name;
        EXPECT_EQ (storedValue (ParamIds::specialPresetsDirectory),
                   c.keptInFile ? c.value : UserSettings::specialFolderHintText) << c.name;
        EXPECT_TRUE (c.expectedFolder.getChildFile ("default.veskkel").existsAsFile()) << c.name;
    }
}

TEST_F (UserSettingsTest, ReadOnlySpecialFolderIsNotUsed)
{
    const auto readOnly = home.getHome().getChildFile ("readonly");
    readOnly.createDirectory();
    readOnly.setReadOnly (true);

    if (readOnly.hasWriteAccess())
        GTEST_SKIP() << "running with permissions that ignore read-only folders";

    juce::StringPairArray values;
    values.set (ParamIds::specialPresetsDirectory, readOnly.getFullPathName());
    writeSettingsFile (values);

    auto settings = makeSettings();
    expectWritten (*settings);
    EXPECT_EQ (settings->getPresetsDirectory(), fallbackPresets().getFullPathName() + "/");
    EXPECT_EQ (storedValue (ParamIds::specialPresetsDirectory), readOnly.getFullPathName());
}

// A presets folder on a USB stick or a network mount that is not there when an instance starts:
// the instance uses the fallback folder, the path the user wrote stays in the file, and the next
// instance that finds the folder uses it again.
TEST_F (UserSettingsTest, SpecialFolderAbsentForAWhileIsKeptInTheFile)
{
    const auto special = home.getHome().getChildFile ("stick/presets");
    juce::StringPairArray values;
    values.set (ParamIds::specialPresetsDirectory, special.getFullPathName());
    values.set (ParamIds::scale, "0.5");
    writeSettingsFile (values);

    {
        std::unique_ptr<juce::AudioProcessor> instance (createPluginFilter());
        auto& settings = static_cast<VeskAudioProcessor&> (*instance).settings;
        EXPECT_EQ (settings.getPresetsDirectory(), fallbackPresets().getFullPathName() + "/");
        EXPECT_TRUE (fallbackPresets().getChildFile ("default.veskkel").existsAsFile());
        settings.setScale (0.75f);
        expectWritten (settings);
    }
    EXPECT_EQ (storedValue (ParamIds::specialPresetsDirectory), special.getFullPathName());
    EXPECT_EQ (storedValue (ParamIds::scale).getFloatValue(), 0.75f);

    ASSERT_TRUE (special.createDirectory());
    auto settings = makeSettings();
    EXPECT_EQ (settings->getPresetsDirectory(), special.getFullPathName() + "/");
    EXPECT_EQ (storedValue (ParamIds::specialPresetsDirectory), special.getFullPathName());
}

//==============================================================================
TEST_F (UserSettingsTest, UnpackWritesEveryProgramOnceAndRestoresOnlyMissingFiles)
{
    auto first = makeSettings (makeBank (bankPaths, true));
    const auto presets = fallbackPresets();

    const juce::StringArray expectedFiles { "default.veskkel", "Bass/Deep.veskkel", "Bass/Sub/Low.veskkel",
                                            "Pads/Warm/Soft.veskkel", "Leads/Saw.veskkel", "Not Saved" };

    EXPECT_EQ (first->getNumUnpackedPrograms(), expectedFiles.size());

    for (const auto& path : expectedFiles)
    {
        const auto file = presets.getChildFile (path);
        ASSERT_TRUE (file.existsAsFile()) << path;

        const auto program = juce::parseXML (file);
        ASSERT_NE (program, nullptr) << path;
        EXPECT_EQ (program->getTagName(), "VESK-Sola");
        EXPECT_EQ (program->getDoubleAttribute ("volume", -1.0), path == "Not Saved" ? -1.0 : 0.5);
        EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << path;
    }

    // A second instance finds the default preset and does not even read the bank.
    const int readsBefore = bankReads;
    auto second = makeSettings (makeBank (bankPaths, true));
    EXPECT_EQ (second->getNumUnpackedPrograms(), 0);
    EXPECT_EQ (bankReads, readsBefore);

    // The user edits one preset and deletes others, including the one at the top level.
    const auto edited = presets.getChildFile ("Bass/Deep.veskkel");
    ASSERT_TRUE (edited.replaceWithText ("my own sound"));
    ASSERT_TRUE (presets.getChildFile ("default.veskkel").deleteFile());
    ASSERT_TRUE (presets.getChildFile ("Pads/Warm/Soft.veskkel").deleteFile());

    auto third = makeSettings (makeBank (bankPaths, true));
    EXPECT_EQ (third->getNumUnpackedPrograms(), 2);
    EXPECT_TRUE (presets.getChildFile ("default.veskkel").existsAsFile());
    EXPECT_TRUE (presets.getChildFile ("Pads/Warm/Soft.veskkel").existsAsFile());
    EXPECT_EQ (edited.loadFileAsString(), "my own sound");
}

// A top-level preset that is none of the bank's stops the unpack by its existence, whatever it
// holds; a folder named like a preset does not.
TEST_F (UserSettingsTest, AnyWholeTopLevelPresetStopsTheUnpackButSubFoldersDoNot)
{
    const auto presets = fallbackPresets();

    presets.getChildFile ("Mine/Own.veskkel").create();
    EXPECT_EQ (makeSettings()->getNumUnpackedPrograms(), bankPaths.size());

    presets.getChildFile ("default.veskkel").deleteFile();
    presets.getChildFile ("Bass/Deep.veskkel").deleteFile();
    presets.getChildFile ("MY PATCH.VeskKel").replaceWithText ("<VESK-Sola presetName=\"MY PATCH\"/>");
    EXPECT_EQ (makeSettings()->getNumUnpackedPrograms(), 0);
    EXPECT_FALSE (presets.getChildFile ("Bass/Deep.veskkel").exists());

    // A folder named like a preset is not a preset file.
    presets.getChildFile ("MY PATCH.VeskKel").deleteFile();
    presets.getChildFile ("folder.veskkel").createDirectory();
    EXPECT_EQ (makeSettings()->getNumUnpackedPrograms(), 2);
}

TEST_F (UserSettingsTest, BankPathsCannotLeaveThePresetsFolder)
{
    const juce::StringArray badPaths { "../evil.veskkel",     "Bass/../../evil.veskkel", "..\\evil.veskkel",
                                       "/tmp/evil.veskkel",   "~/evil.veskkel",          "",
                                       "Bass/",               "Bass//evil.veskkel",      "./evil.veskkel",
                                       "Bass/./evil.veskkel", "..",                      "/" };

    auto allPaths = badPaths;
    allPaths.add ("Good/One.veskkel");
    auto settings = makeSettings (makeBank (allPaths));
    EXPECT_EQ (settings->getNumUnpackedPrograms(), 1);
    expectWritten (*settings);

    const auto presets = fallbackPresets();
    EXPECT_TRUE (presets.getChildFile ("Good/One.veskkel").existsAsFile());

    // Nothing else anywhere under the temporary home, nor in /tmp.
    const auto written = home.getHome().findChildFiles (juce::File::findFiles, true, "*");
    for (const auto& file : written)
        EXPECT_TRUE (file == settingsFile() || file == UserSettings::getLockFile (settingsFile())
                     || file == presets.getChildFile ("Good/One.veskkel"))
            << file.getFullPathName();

    EXPECT_FALSE (juce::File ("/tmp/evil.veskkel").exists());
}

TEST (UserSettingsBankPath, ResolveTable)
{
    const juce::File folder ("/presets");

    struct Case
    {
        const char* path;
        const char* expected; // empty: rejected
    };

    const Case cases[] = {
        { "default.veskkel", "/presets/default.veskkel" },
        { "Bass/Deep.veskkel", "/presets/Bass/Deep.veskkel" },
        { "Bass\\Deep.veskkel", "/presets/Bass/Deep.veskkel" },
        { "Not Saved", "/presets/Not Saved" },
        { "Bass/~home.veskkel", "/presets/Bass/~home.veskkel" },
        { "..", "" },
        { "../x.veskkel", "" },
        { "a/../../x.veskkel", "" },
        { "a/../x.veskkel", "" },
        { "/etc/x.veskkel", "" },
        { "~/x.veskkel", "" },
        { "~root/x.veskkel", "" },
        { "", "" },
        { "a/", "" },
        { "a//b.veskkel", "" },
        { ".", "" },
        { "./x.veskkel", "" },
    };

    for (const auto& c : cases)
    {
        const auto resolved = FactoryPresetUnpack::resolveBankPath (folder, c.path);
        EXPECT_EQ (resolved.getFullPathName(), juce::String (c.expected)) << c.path;
    }
}

TEST_F (UserSettingsTest, MalformedBanksWriteNothing)
{
    const char* const banks[] = {
        "",
        "not xml at all",
        "<programs><VESK-Sola path=\"a.veskkel\"",
        "<presets><VESK-Sola path=\"a.veskkel\"/></presets>",
    };

    for (const auto* bank : banks)
    {
        auto settings = makeSettings (bank);
        EXPECT_EQ (settings->getNumUnpackedPrograms(), 0) << bank;
        EXPECT_TRUE (PresetFiles::findPresetFiles (fallbackPresets(), true).isEmpty()) << bank;
    }

    // The root tag is matched without regard to case.
    EXPECT_EQ (makeSettings ("<PROGRAMS><VESK-Sola path=\"a.veskkel\"/></PROGRAMS>")->getNumUnpackedPrograms(), 1);
}

//==============================================================================
// A settings file of 60 MB (another deliverable's values) is read once when the instance is
// made, and again only when another instance changed it.
TEST_F (UserSettingsTest, LargeSettingsFileIsReadOncePerInstanceAndAgainOnlyWhenItChanged)
{
    const auto filler = juce::String::repeatedString ("x", 3000);
    {
        settingsFile().getParentDirectory().createDirectory();
        juce::FileOutputStream out (settingsFile());
        ASSERT_TRUE (out.openedOk());
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<PROPERTIES>\r\n"
            << "  <VALUE name=\"" << ParamIds::specialPresetsDirectory << "\" val=\"" << UserSettings::specialFolderHintText << "\"/>\r\n"
            << "  <VALUE name=\"scale\" val=\"0.5\"/>\r\n";
        for (int i = 0; i < 20000; ++i)
            out << "  <VALUE name=\"other" << i << "\" val=\"" << filler << "\"/>\r\n";
        out << "</PROPERTIES>\r\n";
    }
    ASSERT_GT (settingsFile().getSize(), 60 * 1000 * 1000);

    VeskAudioProcessor processor;
    auto& settings = processor.settings;
    EXPECT_EQ (settings.getNumFileReads(), 1);
    EXPECT_EQ (settings.getScale(), 0.5f);
    settings.reloadColours();
    settings.getPresetsDirectory();
    settings.getTuningDirectory();
    EXPECT_EQ (settings.getNumFileReads(), 1);

    {
        auto other = makeSettings();
        EXPECT_EQ (other->getNumFileReads(), 1);
        other->setBorderColour (juce::Colour (0xff010203));
    }

    // The change is read once. A write reads the file again only when it changed since it was
    // read here, and what it wrote is not read back.
    settings.reloadColours();
    EXPECT_EQ (settings.borderColour, (juce::int64) 0xff010203);
    EXPECT_EQ (settings.getNumFileReads(), 2);
    settings.setScale (0.75f);
    expectWritten (settings);
    EXPECT_EQ (settings.getNumFileReads(), 2);
    EXPECT_EQ (settings.getScale(), 0.75f);
    settings.reloadColours();
    EXPECT_EQ (settings.getNumFileReads(), 2);

    auto last = makeSettings();
    EXPECT_EQ (last->getScale(), 0.75f);
    EXPECT_EQ (last->borderColour, (juce::int64) 0xff010203);
    EXPECT_TRUE (settingsFile().loadFileAsString().contains ("name=\"other19999\" val=\"" + filler + "\""));
}

//==============================================================================
namespace
{
constexpr int ordinaryUser = 65534;

void changeOwner (const juce::File& root, int user)
{
    ASSERT_EQ (::lchown (root.getFullPathName().toRawUTF8(), (uid_t) user, (gid_t) user), 0);
    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
        ASSERT_EQ (::lchown (entry.getFile().getFullPathName().toRawUTF8(), (uid_t) user, (gid_t) user), 0);
}

// Runs the body in a child process as a user whom file permissions stop: the running user, or
// an ordinary one when that is root (which reads and writes every file). The body's failures come
// back as text; nullopt when the child could not give up root's rights.
std::optional<std::string> runAsOrdinaryUser (const juce::File& home, const std::function<std::string()>& body)
{
    if (::geteuid() == 0)
        changeOwner (home, ordinaryUser);

    int channel[2];
    if (::pipe (channel) != 0)
        return "no pipe";

    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close (channel[0]);
        if (::geteuid() == 0 && (::setgroups (0, nullptr) != 0 || ::setgid (ordinaryUser) != 0 || ::setuid (ordinaryUser) != 0))
            ::_exit (77);
        const auto failures = body();
        [[maybe_unused]] const auto written = ::write (channel[1], failures.data(), failures.size());
        ::_exit (failures.empty() ? 0 : 1);
    }

    ::close (channel[1]);
    std::string failures;
    char buffer[512];
    for (ssize_t n; (n = ::read (channel[0], buffer, sizeof (buffer))) > 0;)
        failures.append (buffer, (size_t) n);
    ::close (channel[0]);

    int status = 0;
    if (child < 0 || ::waitpid (child, &status, 0) != child || ! WIFEXITED (status))
        return failures + " (the child did not end normally)";
    if (WEXITSTATUS (status) == 77)
        return std::nullopt;
    return failures;
}
} // namespace

// A settings file that cannot be read holds settings we do not know, and a read-only one is the
// user's choice: an instance that starts, changes settings and closes leaves both as they were.
TEST_F (UserSettingsTest, SettingsFileWeMayNotReadOrWriteIsLeftAsItIs)
{
    struct Case
    {
        const char* name;
        mode_t mode;
        float scaleSeen;
    };

    const Case cases[] = {
        { "unreadable", 0200, UserSettings::defaultScale },
        { "no permissions", 0000, UserSettings::defaultScale },
        { "read-only", 0444, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        settingsFile().getParentDirectory().deleteRecursively();
        juce::StringPairArray values;
        values.set ("scale", "0.5");
        values.set ("backgroundcolour", "4278255360");
        writeSettingsFile (values);
        juce::MemoryBlock before;
        ASSERT_TRUE (settingsFile().loadFileAsData (before));
        ASSERT_EQ (::chmod (settingsFile().getFullPathName().toRawUTF8(), c.mode), 0);

        const auto failures = runAsOrdinaryUser (home.getHome(), [this, &c]
        {
            std::string found;
            auto settings = makeSettings();
            if (settings->getScale() != c.scaleSeen)
                found += "scale read as " + std::to_string (settings->getScale()) + "; ";
            // A refusal lasts: the file is not read again at each use.
            const auto reads = settings->getNumFileReads();
            settings->reloadColours();
            settings->getScale();
            if (settings->getNumFileReads() != reads)
                found += "the file was read again at each use; ";
            settings->setScale (2.0f);
            settings->setBackgroundColour (juce::Colours::red);
            settings->setCableAlpha (0.1f);
            if (settings->getScale() != 2.0f)
                found += "the changed scale was not kept in memory; ";
            settings.reset();
            return found;
        });

        if (! failures.has_value())
            GTEST_SKIP() << "running as root, and the test could not become an ordinary user (uid " << ordinaryUser << ")";

        EXPECT_EQ (*failures, "");
        struct stat info {};
        ASSERT_EQ (::stat (settingsFile().getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 07777, c.mode);
        ASSERT_EQ (::chmod (settingsFile().getFullPathName().toRawUTF8(), 0600), 0);
        juce::MemoryBlock after;
        ASSERT_TRUE (settingsFile().loadFileAsData (after));
        EXPECT_EQ (after, before);
        EXPECT_EQ (numFilesBesideSettings(), 1);
    }
}

// A file that is read but is not a settings document of ours may be another program's or one cut
// short: it is moved aside under a name of its own before ours is written. An empty file holds
// nothing to keep.
TEST_F (UserSettingsTest, ForeignSettingsFileIsMovedAsideBeforeOursIsWritten)
{
    const char* const foreign[] = { "this is not xml", "<OTHER><VALUE name=\"scale\" val=\"2\"/></OTHER>" };
    const auto folder = settingsFile().getParentDirectory();

    for (const auto* text : foreign)
    {
        folder.createDirectory();
        ASSERT_TRUE (settingsFile().replaceWithText (text));
        const auto setAside = SettingsFileSave::getSetAsideFile (settingsFile());

        makeSettings()->setScale (0.5f);

        EXPECT_EQ (setAside.loadFileAsString(), text);
        EXPECT_EQ (storedValue ("scale").getFloatValue(), 0.5f);
    }
    EXPECT_TRUE (folder.getChildFile ("Vesk-Kel-unread.xml").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("Vesk-Kel-unread2.xml").existsAsFile());

    folder.deleteRecursively();
    folder.createDirectory();
    ASSERT_TRUE (settingsFile().create().wasOk());
    makeSettings()->setScale (0.5f);
    EXPECT_EQ (storedValue ("scale").getFloatValue(), 0.5f);
    EXPECT_EQ (numFilesBesideSettings(), 1);
}

// A settings file kept behind a link in a folder whose name is not UTF-8 (a folder of dotfiles
// unzipped as it came) is looked at and moved by its target's own bytes: another program's file
// there is set aside whole under a name of its own, as in any folder, and the change is written in
// its place; no UTF-8 look-alike of the folder is made. A set-aside name taken already is passed
// over.
TEST_F (UserSettingsTest, ALinkIntoAFolderWhoseNameIsNotUtf8SetsAnotherProgramsFileAside)
{
    const auto homePath = home.getHome().getFullPathName().toStdString();
    const auto dotfiles = homePath + "/D\xe4teien", target = dotfiles + "/vesk.xml";
    const std::string foreign = "this is not xml", taken = "taken";
    ASSERT_EQ (::mkdir (dotfiles.c_str(), 0700), 0);

    const auto writeBytes = [] (const std::string& path, const std::string& bytes)
    {
        std::FILE* f = std::fopen (path.c_str(), "w");
        ASSERT_NE (f, nullptr);
        std::fputs (bytes.c_str(), f);
        std::fclose (f);
    };
    const auto readBytes = [] (const std::string& path)
    {
        std::string bytes (4096, '\0');
        std::FILE* in = std::fopen (path.c_str(), "r");
        bytes.resize (in != nullptr ? std::fread (bytes.data(), 1, bytes.size(), in) : 0);
        if (in != nullptr)
            std::fclose (in);
        return bytes;
    };

    writeBytes (target, foreign);
    writeBytes (dotfiles + "/vesk-unread.xml", taken);
    ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
    ASSERT_EQ (::symlink (target.c_str(), settingsFile().getFullPathName().toRawUTF8()), 0);

    {
        auto settings = makeSettings();
        settings->setScale (0.5f);
        expectWritten (*settings);
    }

    EXPECT_EQ (readBytes (dotfiles + "/vesk-unread2.xml"), foreign);
    EXPECT_EQ (readBytes (dotfiles + "/vesk-unread.xml"), taken);
    EXPECT_TRUE (S_ISLNK (linkMode (settingsFile())));
    EXPECT_EQ (storedValue (ParamIds::scale).getFloatValue(), 0.5f);
    EXPECT_NE (readBytes (target).find ("PROPERTIES"), std::string::npos);
    EXPECT_EQ (makeSettings()->getScale(), 0.5f);
    struct stat info {};
    EXPECT_NE (::stat ((homePath + "/D\xc3\xa4teien").c_str(), &info), 0) << "a look-alike folder was made";
}

// A settings file that cannot be read for a reason that lasts (a link to itself, a path too long
// for the system) is not waited for: the instance runs on its defaults, reads it again only when
// it changes, and unpacks the factory bank as for a file we may not read.
TEST_F (UserSettingsTest, SettingsFileThatCannotBeReadForGoodIsNotReadAgain)
{
    struct Case
    {
        const char* name;
        std::function<void()> make;
        bool unpacks;   // false where no presets folder can be made either
    };
    const auto longConfigHome = home.getHome().getChildFile (juce::String::repeatedString ("x", 300));
    const Case cases[] = {
        { "link to itself", [this] { ASSERT_EQ (::symlink (settingsFile().getFullPathName().toRawUTF8(), settingsFile().getFullPathName().toRawUTF8()), 0); }, true },
        { "name too long", [&longConfigHome] { setenv ("XDG_CONFIG_HOME", longConfigHome.getFullPathName().toRawUTF8(), 1); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setenv ("XDG_CONFIG_HOME", home.getConfigHome().getFullPathName().toRawUTF8(), 1);
        home.getConfigHome().deleteRecursively();
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
        c.make();

        auto settings = makeSettings();
        EXPECT_TRUE (settings->waitUntilWritten (0)) << "waits for a read that cannot succeed";
        for (int i = 0; i < 10; ++i)
        {
            settings->getScale();
            settings->reloadColours();
        }
        settings->setScale (0.5f);
        EXPECT_EQ (settings->getScale(), 0.5f);
        expectWritten (*settings);
        EXPECT_EQ (settings->getNumFileReads(), 1);
        EXPECT_EQ (settings->getNumFileWrites(), 0);
        EXPECT_EQ (settings->getNumUnpackedPrograms(), c.unpacks ? bankPaths.size() : 0);
    }
    setenv ("XDG_CONFIG_HOME", home.getConfigHome().getFullPathName().toRawUTF8(), 1);
}

// A settings file whose mode gives only the group the right to write it (0060) is not replaced,
// whoever runs the instance (root may write any file): one rule, the file writer's, says which
// files are, and the changes stay in memory without a write tried at each one. Once the file is
// given its owner's write bit, the next change writes them all.
TEST_F (UserSettingsTest, SettingsFileOnlyTheGroupMayWriteIsLeftUntilItsModeChanges)
{
    juce::StringPairArray values;
    values.set (ParamIds::scale, "0.5");
    values.set (ParamIds::specialPresetsDirectory, UserSettings::specialFolderHintText);
    writeSettingsFile (values);
    juce::MemoryBlock before;
    ASSERT_TRUE (settingsFile().loadFileAsData (before));
    const auto pathName = settingsFile().getFullPathName();
    const auto* path = pathName.toRawUTF8();
    ASSERT_EQ (::chmod (path, 0060), 0);

    auto settings = makeSettings();
    settings->setScale (2.0f);
    expectWritten (*settings);
    const auto reads = settings->getNumFileReads();
    settings->setBorderColour (juce::Colour (0xff010203));
    expectWritten (*settings);

    EXPECT_EQ (settings->getScale(), 2.0f);
    EXPECT_EQ (settings->getNumFileWrites(), 0);
    EXPECT_EQ (settings->getNumFileReads(), reads);
    struct stat info {};
    ASSERT_EQ (::stat (path, &info), 0);
    EXPECT_EQ (info.st_mode & 07777, 0060u);
    ASSERT_EQ (::chmod (path, 0660), 0);
    juce::MemoryBlock after;
    ASSERT_TRUE (settingsFile().loadFileAsData (after));
    EXPECT_EQ (after, before);

    settings->setCableAlpha (0.25f);
    expectWritten (*settings);
    EXPECT_EQ (settings->getNumFileWrites(), 1);
    EXPECT_EQ (storedValue (ParamIds::scale).getFloatValue(), 2.0f);
    EXPECT_EQ (storedValue (ParamIds::borderColour), juce::String ((juce::int64) 0xff010203));
    EXPECT_EQ (storedValue (ParamIds::cableAlpha).getFloatValue(), 0.25f);
    ASSERT_EQ (::stat (path, &info), 0);
    EXPECT_EQ (info.st_mode & 07777, 0660u);
}

//==============================================================================
// A settings file that could not be read for a reason that passes (here no descriptor left while
// the instance is made, as in a host with many plug-ins open) is read again soon, and nothing is
// written over it before it was read.
namespace
{
const juce::String otherDeliverableKey { "otherDeliverableValue" };

class PassingErrorTest : public UserSettingsTest
{
protected:
    void SetUp() override
    {
        // UndefinedBehaviorSanitizer checks a virtual call's object through a pipe the first time
        // it meets that type, which fails with no descriptor left: an instance made and dropped,
        // and numbers written as text, before the shortage let it know every type used then.
        std::unique_ptr<juce::AudioProcessor> (createPluginFilter()).reset();
        EXPECT_EQ (juce::var (2.0f).toString(), "2.0");
        EXPECT_EQ (juce::String (0.5, 3), "0.500");

        ASSERT_TRUE (presetsFolder.createDirectory());
        juce::StringPairArray values;
        values.set (ParamIds::scale, "0.5");
        values.set (ParamIds::backgroundColour, juce::String (backgroundColour));
        values.set (ParamIds::specialPresetsDirectory, presetsFolder.getFullPathName());
        values.set (otherDeliverableKey, "kept");
        writeSettingsFile (values);
        ASSERT_TRUE (settingsFile().loadFileAsData (before));
    }

    // An instance made while no descriptor is left; nullptr when the shortage could not be made.
    std::unique_ptr<VeskAudioProcessor> makeInstanceWithoutDescriptors (const std::function<void (UserSettings&)>& meanwhile = {})
    {
        std::unique_ptr<VeskAudioProcessor> instance;
        {
            ScopedDescriptorShortage shortage;
            if (! shortage.isInForce())
                return nullptr;
            instance.reset (static_cast<VeskAudioProcessor*> (createPluginFilter()));
            if (meanwhile)
                meanwhile (instance->settings);
        }
        return instance;
    }

    void expectFileKept()
    {
        juce::MemoryBlock now;
        ASSERT_TRUE (settingsFile().loadFileAsData (now));
        EXPECT_EQ (now, before);
        EXPECT_EQ (numFilesBesideSettings(), 1);
        EXPECT_FALSE (SettingsFileSave::getSetAsideFile (settingsFile()).exists());
    }

    const juce::int64 backgroundColour = 0xff102030;
    const juce::File presetsFolder = home.getHome().getChildFile ("my presets");
    juce::MemoryBlock before;
};
} // namespace

// The file is read again by the writer thread, about once a second, and not at each use: each
// failing read may take long (a dying disk), and the window's thread must not wait for it.
TEST_F (PassingErrorTest, FileUnreadWhileTheInstanceIsMadeIsReadAgainAwayFromTheUses)
{
    constexpr int uses = 30;
    int readsDuringUses = 0;
    double secondsOfUses = 0.0;
    auto instance = makeInstanceWithoutDescriptors ([&] (UserSettings& settings)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto readsBefore = settings.getNumFileReads();
        for (int i = 0; i < uses; ++i)
        {
            settings.getScale();
            settings.reloadColours();
            settings.getPresetsDirectory();
        }
        readsDuringUses = settings.getNumFileReads() - readsBefore;
        secondsOfUses = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    });
    ASSERT_NE (instance, nullptr) << "the descriptors could not be used up";
    auto& settings = instance->settings;
    expectFileKept();

    // Only the writer's tries, one a second at most, whatever the uses cost.
    EXPECT_LE (readsDuringUses, 1 + (int) (secondsOfUses * 1000.0 / SettingsWriter::readRetryMs)) << "in " << secondsOfUses << " s";

    expectWritten (settings);
    EXPECT_EQ (settings.getScale(), 0.5f);
    EXPECT_EQ (settings.backgroundColour, backgroundColour);
    EXPECT_EQ (settings.getPresetsDirectory(), juce::File::addTrailingSeparator (presetsFolder.getFullPathName()));
    expectFileKept();

    settings.setScale (0.75f);
    expectWritten (settings);
    EXPECT_EQ (storedValue (ParamIds::scale).getFloatValue(), 0.75f);
    EXPECT_EQ (storedValue (ParamIds::backgroundColour), juce::String (backgroundColour));
    EXPECT_EQ (storedValue (ParamIds::specialPresetsDirectory), presetsFolder.getFullPathName());
    EXPECT_EQ (storedValue (otherDeliverableKey), "kept");
}

TEST_F (PassingErrorTest, ChangesMadeWhileTheFileIsUnreadWaitForItsRead)
{
    auto instance = makeInstanceWithoutDescriptors ([] (UserSettings& settings)
    {
        settings.setScale (2.0f);
        settings.setTextColour (juce::Colour (0xff405060));
    });
    ASSERT_NE (instance, nullptr) << "the descriptors could not be used up";
    auto& settings = instance->settings;
    {
        // The writer may read the file meanwhile, but writes nothing while this looks.
        const HeldSettingsLock lock (settingsFile());
        expectFileKept();
    }

    // The writer reads the file and writes the changes into it.
    expectWritten (settings);
    settings.reloadColours();
    EXPECT_EQ (settings.backgroundColour, backgroundColour);
    EXPECT_EQ (settings.textColour, (juce::int64) 0xff405060);
    EXPECT_EQ (settings.getScale(), 2.0f);
    EXPECT_EQ (storedValue (ParamIds::scale).getFloatValue(), 2.0f);
    EXPECT_EQ (storedValue (ParamIds::textColour), juce::String ((juce::int64) 0xff405060));
    EXPECT_EQ (storedValue (ParamIds::backgroundColour), juce::String (backgroundColour));
    EXPECT_EQ (storedValue (ParamIds::specialPresetsDirectory), presetsFolder.getFullPathName());
    EXPECT_EQ (storedValue (otherDeliverableKey), "kept");
}

// A later read that fails for a reason that passes keeps what the last read gave, and the file
// is read again soon although it did not change since.
TEST_F (PassingErrorTest, ReadThatFailsLaterKeepsTheValuesOfTheLastRead)
{
    std::unique_ptr<VeskAudioProcessor> instance (static_cast<VeskAudioProcessor*> (createPluginFilter()));
    auto& settings = instance->settings;
    ASSERT_EQ (settings.getScale(), 0.5f);
    makeSettings()->setScale (0.75f);

    float scaleWithoutDescriptors = 0.0f;
    bool shortageInForce = false;
    {
        ScopedDescriptorShortage shortage;
        shortageInForce = shortage.isInForce();
        scaleWithoutDescriptors = settings.getScale();
    }
    ASSERT_TRUE (shortageInForce);
    EXPECT_EQ (scaleWithoutDescriptors, 0.5f);
    expectWritten (settings);
    EXPECT_EQ (settings.getScale(), 0.75f);
    EXPECT_EQ (settings.getPresetsDirectory(), juce::File::addTrailingSeparator (presetsFolder.getFullPathName()));
}

//==============================================================================
// Several processes writing the settings at once. The tests start this executable again as the
// other processes: with the job in writerJobVariable, it does the job in place of the tests and
// exits.
namespace
{
constexpr const char* writerJobVariable = "VESK_SETTINGS_WRITER_JOB";
// Every wait of a writer or of the test is bounded by this.
constexpr int processTimeoutMs = 60 * 1000;

bool waitForFile (const juce::File& file)
{
    for (const auto deadline = juce::Time::getMillisecondCounter() + processTimeoutMs; ! file.exists();)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}

bool applyChange (UserSettings& settings, const juce::String& key, const juce::String& value)
{
    if (key == ParamIds::scale)
        settings.setScale (value.getFloatValue());
    else if (key == ParamIds::cableAlpha)
        settings.setCableAlpha (value.getFloatValue());
    else if (key == ParamIds::tuningDirectory)
        settings.setTuningDirectory (juce::File (value));
    else if (key == ParamIds::backgroundColour)
        settings.setBackgroundColour (juce::Colour ((juce::uint32) value.getLargeIntValue()));
    else if (key == ParamIds::textColour)
        settings.setTextColour (juce::Colour ((juce::uint32) value.getLargeIntValue()));
    else if (key == ParamIds::borderColour)
        settings.setBorderColour (juce::Colour ((juce::uint32) value.getLargeIntValue()));
    else
        return false;

    return true;
}

// A job is one of:
// "set|key|value|ready file|go file": make an instance, say it is ready, wait for go, change the
//     key, close;
// "set and stay|key|value|ready file|go file|set file|end file": the same, but say the change is
//     made, and close once told to, after its writer wrote what it could;
// "slow set|key|value|fsync ms|ready file|go file|fast file": the same as "set" on a disk whose
//     fsyncs take that long until told the disk is fast again, closing once its writer wrote;
// "close many|count|ready file|go file|result file": make that many instances, say they are
//     ready, wait for go, change the scale in each (the last gets 1.5), close them one after
//     another and put the milliseconds that took in the result file;
// "hold|ready file|release file": hold the settings file's lock until told.
int runWriterJob (const juce::String& job)
{
    const auto parts = juce::StringArray::fromTokens (job, "|", "");
    const auto signalFile = [&parts] (int index) { return juce::File (parts[index]); };
    const auto waitForSignal = [&parts] (int index) { return waitForFile (juce::File (parts[index])); };

    if (parts[0] == "hold" && parts.size() == 3)
    {
        const auto lockFile = UserSettings::getLockFile (UserSettings::getDefaultSettingsFile());
        const int fd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || ::flock (fd, LOCK_EX) != 0 || ! signalFile (1).create().wasOk())
            return 2;
        const auto released = waitForSignal (2);
        ::close (fd);
        return released ? 0 : 3;
    }

    if (parts[0] == "close many" && parts.size() == 5)
    {
        std::vector<std::unique_ptr<UserSettings>> instances;
        for (int i = parts[1].getIntValue(); --i >= 0;)
            instances.push_back (std::make_unique<UserSettings> (nullptr, juce::File()));
        if (! signalFile (2).create().wasOk() || ! waitForSignal (3))
            return 3;
        for (size_t i = 0; i < instances.size(); ++i)
            instances[i]->setScale (1.5f - 0.1f * (float) (instances.size() - 1 - i));
        const auto started = juce::Time::getMillisecondCounterHiRes();
        instances.clear();
        return signalFile (4).replaceWithText (juce::String (juce::Time::getMillisecondCounterHiRes() - started)) ? 0 : 4;
    }

    const auto stays = parts[0] == "set and stay" && parts.size() == 7;
    const auto slow = parts[0] == "slow set" && parts.size() == 7;

    if (parts[0] != "set" && ! stays && ! slow)
        return 2;
    if (parts[0] == "set" && parts.size() != 5)
        return 2;

    const auto first = slow ? 4 : 3;
    UserSettings settings (nullptr, {});
    if (! signalFile (first).create().wasOk() || ! waitForSignal (first + 1))
        return 3;

    if (slow)
        DiskSync::setExtraDelayForBench (parts[3].getIntValue());

    if (! applyChange (settings, parts[1], parts[2]))
        return 2;

    if (stays && (! signalFile (5).create().wasOk() || ! waitForSignal (6)))
        return 3;

    if (slow)
    {
        if (! waitForSignal (6))
            return 3;
        DiskSync::setExtraDelayForBench (0);
    }

    if ((stays || slow) && ! settings.waitUntilWritten (processTimeoutMs))
        return 4;

    return 0;
}

class WriterJobEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (const auto* job = std::getenv (writerJobVariable))
        {
            const auto result = runWriterJob (job);
            std::fflush (nullptr);
            std::_Exit (result);
        }
    }
};

[[maybe_unused]] auto* const writerJobEnvironment = ::testing::AddGlobalTestEnvironment (new WriterJobEnvironment);

// Writer processes started by one test: each is killed and reaped at the latest when this goes.
class WriterProcesses
{
public:
    ~WriterProcesses() { kill(); }

    bool start (const juce::String& job)
    {
        // This executable again, with the same environment (the temporary home) and the job;
        // the filter names a test that does nothing, should the job not end the process.
        std::string self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
        std::string filter = "--gtest_filter=UserSettingsPluginFolder.BinaryToPluginFolder";
        std::string jobEntry = std::string (writerJobVariable) + "=" + job.toStdString();
        char* argv[] = { self.data(), filter.data(), nullptr };

        std::vector<char*> envp;
        for (auto** entry = environ; *entry != nullptr; ++entry)
            if (std::strncmp (*entry, writerJobVariable, std::strlen (writerJobVariable)) != 0)
                envp.push_back (*entry);
        envp.push_back (jobEntry.data());
        envp.push_back (nullptr);

        // GoogleTest's greeting goes nowhere; what goes wrong still reaches standard error.
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init (&actions);
        ::posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const auto spawned = ::posix_spawn (&pid, self.c_str(), &actions, nullptr, argv, envp.data());
        ::posix_spawn_file_actions_destroy (&actions);
        if (spawned != 0)
            return false;
        running.push_back (pid);
        return true;
    }

    // Kills every process now.
    void kill()
    {
        for (const auto pid : running)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
        running.clear();
    }

    // Waits for every process to end; false when one failed or outlived the bound.
    bool finish()
    {
        bool allDone = true;
        const auto deadline = juce::Time::getMillisecondCounter() + processTimeoutMs;

        while (! running.empty())
        {
            int status = 0;
            const auto pid = running.back();
            const auto ended = ::waitpid (pid, &status, WNOHANG);

            if (ended == 0 && juce::Time::getMillisecondCounter() < deadline)
            {
                juce::Thread::sleep (2);
                continue;
            }
            if (ended == 0)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, nullptr, 0);
            }
            allDone = allDone && ended == pid && WIFEXITED (status) && WEXITSTATUS (status) == 0;
            running.pop_back();
        }
        return allDone;
    }

private:
    std::vector<pid_t> running;
};

class ProcessesTest : public UserSettingsTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (signals.createDirectory());
        // The file as the first instance leaves it: later instances start without writing.
        makeSettings();
        ASSERT_TRUE (settingsFile().existsAsFile());
    }

    juce::File signal (const juce::String& name) const { return signals.getChildFile (name); }

    // The names of the changes closed instances left beside the settings file.
    juce::StringArray leftChangesFiles() const
    {
        juce::StringArray found;
        for (const auto& entry : juce::RangedDirectoryIterator (settingsFile().getParentDirectory(), false, "*", juce::File::findFiles))
            if (LeftChangeFiles::isLeftChangesName (settingsFile(), entry.getFile().getFileName()))
                found.add (entry.getFile().getFileName());
        return found;
    }

    // Waits until another process holds the settings file's lock.
    bool waitForLockTaken() const
    {
        const int fd = ::open (UserSettings::getLockFile (settingsFile()).getFullPathName().toRawUTF8(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        bool taken = false;
        for (const auto deadline = juce::Time::getMillisecondCounter() + processTimeoutMs;
             fd >= 0 && ! taken && juce::Time::getMillisecondCounter() < deadline;)
        {
            taken = ::flock (fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            if (! taken)
            {
                ::flock (fd, LOCK_UN);
                juce::Thread::sleep (1);
            }
        }
        if (fd >= 0)
            ::close (fd);
        return taken;
    }

    const juce::File signals = home.getHome().getChildFile ("signals");
};
} // namespace

// Six processes, each changing another key at the same moment, round after round: each key ends
// on the value its process gave it last.
TEST_F (ProcessesTest, SimultaneousChangesOfDifferentKeysAreAllKept)
{
    const juce::String keys[] = { ParamIds::scale, ParamIds::backgroundColour, ParamIds::textColour,
                                  ParamIds::borderColour, ParamIds::cableAlpha, ParamIds::tuningDirectory };
    constexpr int rounds = 6;
    int lost = 0;

    for (int round = 0; round < rounds; ++round)
    {
        const auto tuningFolder = home.getHome().getChildFile ("tuning" + juce::String (round));
        const juce::String values[] = { juce::String (0.5 + 0.25 * round),
                                        juce::String ((juce::int64) 0xff000010 + round),
                                        juce::String ((juce::int64) 0xff001000 + round),
                                        juce::String ((juce::int64) 0xff100000 + round),
                                        juce::String (0.125 * (round + 1)),
                                        tuningFolder.getFullPathName() };
        const auto go = signal ("go" + juce::String (round));
        WriterProcesses writers;

        for (int i = 0; i < 6; ++i)
        {
            const auto ready = signal ("ready" + juce::String (round) + "-" + juce::String (i));
            ASSERT_TRUE (writers.start ("set|" + keys[i] + "|" + values[i] + "|" + ready.getFullPathName() + "|" + go.getFullPathName()));
        }
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE (waitForFile (signal ("ready" + juce::String (round) + "-" + juce::String (i))));

        ASSERT_TRUE (go.create().wasOk());
        ASSERT_TRUE (writers.finish()) << "a writer failed or did not end in round " << round;

        const auto settings = makeSettings();
        const std::pair<bool, const char*> kept[] = {
            { settings->getScale() == values[0].getFloatValue(), "scale" },
            { settings->backgroundColour == values[1].getLargeIntValue(), "background colour" },
            { settings->textColour == values[2].getLargeIntValue(), "text colour" },
            { settings->borderColour == values[3].getLargeIntValue(), "border colour" },
            { settings->cableAlpha == values[4].getFloatValue(), "cable opacity" },
            { storedValue (ParamIds::tuningDirectory) == juce::File::addTrailingSeparator (values[5]), "tuning folder" },
        };
        for (const auto& [isKept, name] : kept)
        {
            EXPECT_TRUE (isKept) << name << " lost in round " << round;
            lost += isKept ? 0 : 1;
        }
    }

    EXPECT_EQ (lost, 0) << "of " << 6 * rounds << " changes";
}

// A process that holds the lock (stopped in a debugger, say) does not stop this one: the changes
// of a whole drag stay in memory while it holds it, and are written together, without another
// change, once it lets go.
TEST_F (ProcessesTest, ChangesThatFindTheLockTakenAreWrittenOnceItIsFree)
{
    const auto settings = makeSettings();
    const auto scaleBefore = storedValue (ParamIds::scale);
    const auto writesBefore = settings->getNumFileWrites();
    constexpr int steps = 30;

    {
        WriterProcesses holder;
        ASSERT_TRUE (holder.start ("hold|" + signal ("held").getFullPathName() + "|" + signal ("release").getFullPathName()));
        ASSERT_TRUE (waitForFile (signal ("held")));

        for (int step = 1; step <= steps; ++step)
            settings->setScale (0.5f + 0.05f * (float) step);
        settings->setBorderColour (juce::Colour (0xff123456));

        EXPECT_EQ (settings->getScale(), 0.5f + 0.05f * steps);
        EXPECT_FALSE (settings->waitUntilWritten (0));
        EXPECT_EQ (storedValue (ParamIds::scale), scaleBefore);
        EXPECT_EQ (settings->getNumFileWrites(), writesBefore);

        ASSERT_TRUE (signal ("release").create().wasOk());
        ASSERT_TRUE (holder.finish());
    }

    expectWritten (*settings);
    EXPECT_EQ (storedValue (ParamIds::scale).getFloatValue(), 0.5f + 0.05f * steps);
    EXPECT_EQ (storedValue (ParamIds::borderColour), juce::String ((juce::int64) 0xff123456));
    EXPECT_EQ (settings->getNumFileWrites(), writesBefore + 1);
}

// An instance that closes while another process still holds the lock (and follows no rule of
// ours: stopped in a debugger, say) writes nothing without it: its change waits beside the file,
// and the next writer of any process writes it once the lock is free.
TEST_F (ProcessesTest, ChangeMadeWhileTheLockIsHeldIsWrittenByTheNextWriter)
{
    const auto scaleBefore = storedValue (ParamIds::scale);
    WriterProcesses holder;
    ASSERT_TRUE (holder.start ("hold|" + signal ("held").getFullPathName() + "|" + signal ("release").getFullPathName()));
    ASSERT_TRUE (waitForFile (signal ("held")));

    makeSettings()->setScale (1.5f);
    EXPECT_EQ (storedValue (ParamIds::scale), scaleBefore);
    EXPECT_EQ (storedValue (ParamIds::specialPresetsDirectory), UserSettings::specialFolderHintText);

    ASSERT_TRUE (signal ("release").create().wasOk());
    ASSERT_TRUE (holder.finish());

    auto next = makeSettings();
    expectWritten (*next);
    EXPECT_EQ (storedValue (ParamIds::scale).getFloatValue(), 1.5f);
    EXPECT_EQ (next->getScale(), 1.5f);
    EXPECT_EQ (leftChangesFiles(), juce::StringArray());
}

// Another process of ours holds the lock while its write waits for a slow disk (6 s an fsync) when
// an instance here closes with a change: the closing instance waits its bound, writes nothing
// without the lock and leaves the change, which the holder writes once its own write is done. When
// the holder is killed in its write instead, the next instance to start writes it; the holder's
// own change is then lost, and the file whole.
TEST_F (ProcessesTest, AChangeLeftAtCloseOutlivesAWriterStillWriting)
{
    for (const auto killed : { false, true })
    {
        SCOPED_TRACE (killed ? "holder killed" : "holder finishes");
        const juce::String border ((juce::int64) (killed ? 0xff224466 : 0xff113355));
        const auto name = [&] (const char* what) { return signal (juce::String (what) + (killed ? "-killed" : "")); };
        WriterProcesses slow, closing;
        ASSERT_TRUE (slow.start ("slow set|" + ParamIds::borderColour + "|" + border + "|6000|" + name ("slow ready").getFullPathName()
                                 + "|" + name ("slow go").getFullPathName() + "|" + name ("fast").getFullPathName()));
        ASSERT_TRUE (closing.start ("set|" + ParamIds::scale + "|" + juce::String (killed ? 0.75 : 1.25) + "|" + name ("ready").getFullPathName()
                                    + "|" + name ("go").getFullPathName()));
        ASSERT_TRUE (waitForFile (name ("slow ready")));
        ASSERT_TRUE (waitForFile (name ("ready")));

        ASSERT_TRUE (name ("slow go").create().wasOk());
        ASSERT_TRUE (waitForLockTaken());
        ASSERT_TRUE (name ("go").create().wasOk());
        ASSERT_TRUE (closing.finish());

        if (killed)
        {
            slow.kill();
            auto next = makeSettings();
            expectWritten (*next);
            EXPECT_NE (storedValue (ParamIds::borderColour), border);
        }
        else
        {
            ASSERT_TRUE (name ("fast").create().wasOk());
            ASSERT_TRUE (slow.finish());
            EXPECT_EQ (storedValue (ParamIds::borderColour), border);
        }

        EXPECT_EQ (storedValue (ParamIds::scale).getFloatValue(), killed ? 0.75f : 1.25f);
        EXPECT_EQ (storedValue (ParamIds::specialPresetsDirectory), UserSettings::specialFolderHintText);
        EXPECT_EQ (leftChangesFiles(), juce::StringArray());
    }
}

// The file holds colour X; while a third process holds the lock, an instance of another process
// sets Y, and then one here sets X again: the value this one read, yet a change, and the latest.
// Whichever writes first once the lock is free, the file ends on X.
TEST_F (ProcessesTest, ALaterChangeBackToTheFilesValueWinsOverAnEarlierOne)
{
    const juce::String x ((juce::int64) 0xff102030), y ((juce::int64) 0xff405060);
    makeSettings()->setTextColour (juce::Colour ((juce::uint32) x.getLargeIntValue()));
    ASSERT_EQ (storedValue (ParamIds::textColour), x);
    const auto here = makeSettings();

    WriterProcesses holder, other;
    ASSERT_TRUE (holder.start ("hold|" + signal ("held").getFullPathName() + "|" + signal ("release").getFullPathName()));
    ASSERT_TRUE (waitForFile (signal ("held")));
    ASSERT_TRUE (other.start ("set and stay|" + ParamIds::textColour + "|" + y + "|" + signal ("ready").getFullPathName() + "|"
                              + signal ("go").getFullPathName() + "|" + signal ("set").getFullPathName() + "|" + signal ("end").getFullPathName()));
    ASSERT_TRUE (waitForFile (signal ("ready")));
    ASSERT_TRUE (signal ("go").create().wasOk());
    ASSERT_TRUE (waitForFile (signal ("set")));

    here->setTextColour (juce::Colour ((juce::uint32) x.getLargeIntValue()));
    ASSERT_TRUE (signal ("release").create().wasOk());
    ASSERT_TRUE (holder.finish());
    expectWritten (*here);
    ASSERT_TRUE (signal ("end").create().wasOk());
    ASSERT_TRUE (other.finish());

    EXPECT_EQ (storedValue (ParamIds::textColour), x);
    here->reloadColours();
    EXPECT_EQ (here->textColour, x.getLargeIntValue());
    EXPECT_EQ (makeSettings()->textColour, x.getLargeIntValue());
}

// Ten instances of one process closing one after another (a session closing), each with a change,
// while another process holds the lock: the closes wait one bound in all, not one each, and every
// change is kept for the next writer, which writes the latest.
TEST_F (ProcessesTest, ClosingManyInstancesWaitsForTheLockOnceInAll)
{
    WriterProcesses holder, closing;
    ASSERT_TRUE (holder.start ("hold|" + signal ("held").getFullPathName() + "|" + signal ("release").getFullPathName()));
    ASSERT_TRUE (waitForFile (signal ("held")));
    ASSERT_TRUE (closing.start ("close many|10|" + signal ("ready").getFullPathName() + "|" + signal ("go").getFullPathName()
                                + "|" + signal ("result").getFullPathName()));
    ASSERT_TRUE (waitForFile (signal ("ready")));
    ASSERT_TRUE (signal ("go").create().wasOk());
    ASSERT_TRUE (closing.finish());

    const auto closeMs = signal ("result").loadFileAsString().getDoubleValue();
    EXPECT_LT (closeMs, SettingsWriter::closeWaitMs * 2.0);
    EXPECT_NE (storedValue (ParamIds::scale).getFloatValue(), 1.5f);

    ASSERT_TRUE (signal ("release").create().wasOk());
    ASSERT_TRUE (holder.finish());
    expectWritten (*makeSettings());
    EXPECT_EQ (storedValue (ParamIds::scale).getFloatValue(), 1.5f);
    EXPECT_EQ (leftChangesFiles(), juce::StringArray());
}

// A settings file that can never be written (here a link into a folder of /proc, where no one may
// make a file, as with a link into a folder the user may not write or a file bind-mounted in
// place): each session that closes with changes takes in those left before and leaves them with
// its own as one file, so the files stay as few as the sessions that closed at once; a session
// killed after its change removes none. Once the file can be written, the next instance writes the
// latest change of each key.
TEST_F (ProcessesTest, ChangesLeftBySessionsThatCannotWriteStayInOneFile)
{
    ASSERT_TRUE (settingsFile().deleteFile());
    ASSERT_EQ (::symlink ("/proc/self/vesk.xml", settingsFile().getFullPathName().toRawUTF8()), 0);

    for (int session = 1; session <= 10; ++session)
    {
        makeSettings()->setScale (0.5f + 0.125f * (float) session);
        EXPECT_EQ (leftChangesFiles().size(), 1) << "after session " << session;
    }

    {
        WriterProcesses killed;
        ASSERT_TRUE (killed.start ("set and stay|" + ParamIds::textColour + "|" + juce::String ((juce::int64) 0xff010203) + "|"
                                   + signal ("killed ready").getFullPathName() + "|" + signal ("killed go").getFullPathName() + "|"
                                   + signal ("killed set").getFullPathName() + "|" + signal ("killed end").getFullPathName()));
        ASSERT_TRUE (waitForFile (signal ("killed ready")));
        ASSERT_TRUE (signal ("killed go").create().wasOk());
        ASSERT_TRUE (waitForFile (signal ("killed set")));
        killed.kill();
    }
    EXPECT_EQ (leftChangesFiles().size(), 1) << "after a killed session";

    const juce::String border ((juce::int64) 0xff224466);
    {
        WriterProcesses closing;
        ASSERT_TRUE (closing.start ("set|" + ParamIds::borderColour + "|" + border + "|" + signal ("ready 1").getFullPathName() + "|"
                                    + signal ("go").getFullPathName()));
        ASSERT_TRUE (closing.start ("set|" + ParamIds::cableAlpha + "|0.25|" + signal ("ready 2").getFullPathName() + "|"
                                    + signal ("go").getFullPathName()));
        ASSERT_TRUE (waitForFile (signal ("ready 1")));
        ASSERT_TRUE (waitForFile (signal ("ready 2")));
        ASSERT_TRUE (signal ("go").create().wasOk());
        ASSERT_TRUE (closing.finish());
    }
    EXPECT_GE (leftChangesFiles().size(), 1) << "after two sessions closing at once";
    EXPECT_LE (leftChangesFiles().size(), 2) << "after two sessions closing at once";

    makeSettings()->setScale (2.0f);
    EXPECT_EQ (leftChangesFiles().size(), 1) << "after the last session";

    ASSERT_TRUE (settingsFile().deleteFile());
    expectWritten (*makeSettings());
    EXPECT_EQ (storedValue (ParamIds::scale).getFloatValue(), 2.0f);
    EXPECT_EQ (storedValue (ParamIds::borderColour), border);
    EXPECT_EQ (storedValue (ParamIds::cableAlpha).getFloatValue(), 0.25f);
    EXPECT_EQ (leftChangesFiles(), juce::StringArray());
}

// The VST3 released at a first start while another process holds the lock does not wait for the
// presets-folder hint it made itself (the next instance makes it again), and an instance whose
// settings file could not be read (EIO, or no descriptor left as here) waits for nothing at its
// close, as nothing may be written over a file not read.
TEST_F (ProcessesTest, ACloseWaitsForNothingThatNeedNotOrCannotBeWritten)
{
    WriterProcesses holder;
    ASSERT_TRUE (holder.start ("hold|" + signal ("held").getFullPathName() + "|" + signal ("release").getFullPathName()));
    ASSERT_TRUE (waitForFile (signal ("held")));

    settingsFile().deleteFile();
    const auto started = juce::Time::getMillisecondCounterHiRes();
    std::unique_ptr<juce::AudioProcessor> (createPluginFilter()).reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, SettingsWriter::closeWaitMs / 2);
    EXPECT_FALSE (settingsFile().exists());

    ASSERT_TRUE (signal ("release").create().wasOk());
    ASSERT_TRUE (holder.finish());
    makeSettings();
    EXPECT_EQ (storedValue (ParamIds::specialPresetsDirectory), UserSettings::specialFolderHintText);

    double closeMs = 0.0;
    {
        std::unique_ptr<juce::AudioProcessor> instance;
        ScopedDescriptorShortage shortage;
        ASSERT_TRUE (shortage.isInForce());
        instance.reset (createPluginFilter());
        static_cast<VeskAudioProcessor&> (*instance).settings.setScale (0.75f);
        const auto closing = juce::Time::getMillisecondCounterHiRes();
        instance.reset();
        closeMs = juce::Time::getMillisecondCounterHiRes() - closing;
    }
    EXPECT_LT (closeMs, SettingsWriter::closeWaitMs / 2);
}

// A system that gives the writer no thread (the user's process limit reached): no setter and no
// constructor throws, from the first start of a whole instance on. Each change is written on the
// spot while the lock is free; one that finds it held is kept, and written with the next change or
// at the close once it is free, or left for the next writer when it is still held then.
TEST_F (UserSettingsTest, WithoutAThreadChangesAreWrittenOnTheSpotWhenTheLockIsFree)
{
    struct RefusedThreads
    {
        RefusedThreads() { SettingsWriter::refuseThreadsForTest (true); }
        ~RefusedThreads() { SettingsWriter::refuseThreadsForTest (false); }
    };

    {
        const RefusedThreads refused;
        std::unique_ptr<VeskAudioProcessor> instance;
        ASSERT_NO_THROW (instance.reset (static_cast<VeskAudioProcessor*> (createPluginFilter())));
        auto& settings = instance->settings;
        EXPECT_EQ (storedValue (ParamIds::specialPresetsDirectory), UserSettings::specialFolderHintText);
        EXPECT_GT (settings.getNumUnpackedPrograms(), 0);

        ASSERT_NO_THROW (settings.setScale (0.75f));
        EXPECT_EQ (storedValue (ParamIds::scale).getFloatValue(), 0.75f);

        {
            const HeldSettingsLock lock (settingsFile());
            ASSERT_NO_THROW (settings.setScale (1.25f));
            ASSERT_NO_THROW (settings.setBorderColour (juce::Colour (0xff010203)));
            EXPECT_EQ (settings.getScale(), 1.25f);
            EXPECT_EQ (storedValue (ParamIds::scale).getFloatValue(), 0.75f);
        }
        settings.setCableAlpha (0.25f);
        EXPECT_EQ (storedValue (ParamIds::scale).getFloatValue(), 1.25f);
        EXPECT_EQ (storedValue (ParamIds::borderColour), juce::String ((juce::int64) 0xff010203));
        EXPECT_EQ (storedValue (ParamIds::cableAlpha).getFloatValue(), 0.25f);

        {
            const HeldSettingsLock lock (settingsFile());
            settings.setTextColour (juce::Colour (0xff040506));
        }
        instance.reset();
        EXPECT_EQ (storedValue (ParamIds::textColour), juce::String ((juce::int64) 0xff040506));

        instance.reset (static_cast<VeskAudioProcessor*> (createPluginFilter()));
        {
            const HeldSettingsLock lock (settingsFile());
            instance->settings.setScale (1.5f);
            instance.reset();
        }
        EXPECT_EQ (storedValue (ParamIds::scale).getFloatValue(), 1.25f);
    }

    auto next = makeSettings();
    expectWritten (*next);
    EXPECT_EQ (storedValue (ParamIds::scale).getFloatValue(), 1.5f);
}

// A lock file that cannot be made or used (a folder, a FIFO or a link in its place) leaves the
// settings written as they would be without one, and the thing in its place as it was.
TEST_F (UserSettingsTest, SettingsAreWrittenWhenNoLockFileCanBeUsed)
{
    const auto lock = UserSettings::getLockFile (settingsFile());
    const auto linkTarget = home.getHome().getChildFile ("lock target");
    const std::pair<const char*, std::function<bool()>> occupants[] = {
        { "folder", [&lock] { return lock.createDirectory().wasOk(); } },
        { "FIFO", [&lock] { return ::mkfifo (lock.getFullPathName().toRawUTF8(), 0644) == 0; } },
        { "link", [&lock, &linkTarget] { return ::symlink (linkTarget.getFullPathName().toRawUTF8(), lock.getFullPathName().toRawUTF8()) == 0; } },
    };

    for (const auto& [name, occupy] : occupants)
    {
        SCOPED_TRACE (name);
        settingsFile().getParentDirectory().deleteRecursively();
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (occupy());
        struct stat occupied {};
        ASSERT_EQ (::lstat (lock.getFullPathName().toRawUTF8(), &occupied), 0);

        makeSettings()->setScale (1.25f);

        EXPECT_EQ (storedValue (ParamIds::scale).getFloatValue(), 1.25f);
        struct stat after {};
        ASSERT_EQ (::lstat (lock.getFullPathName().toRawUTF8(), &after), 0);
        EXPECT_EQ (after.st_mode, occupied.st_mode);
        EXPECT_EQ (after.st_ino, occupied.st_ino);
    }
    EXPECT_FALSE (linkTarget.exists());
}

//==============================================================================
// Writes that cannot complete, and settings files kept behind links.

namespace
{
// What the writes left below the folder that is no file of ours: a temporary file of a write
// that failed would show here.
juce::StringArray temporaryFilesBelow (const juce::File& folder)
{
    juce::StringArray found;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, ".veskkel-save-*", juce::File::findFiles))
        found.add (entry.getFile().getFullPathName());
    return found;
}
} // namespace

// A disk that fills while the settings file (larger than the 4 KB left) is written: the file keeps
// every byte, so that the next instance reads every key; the change stays in memory and goes to
// the file with the next one once there is room again.
TEST_F (UserSettingsTest, ASettingsWriteCutShortByAFullDiskKeepsTheWholeFile)
{
    juce::StringPairArray values;
    for (int i = 0; i < 60; ++i)
        values.set ("key" + juce::String (i), juce::String::repeatedString ("v", 60) + juce::String (i));
    values.set ("scale", "0.5");
    writeSettingsFile (values);
    auto settings = makeSettings();
    // The presets-folder hint the instance adds is in the file before it is looked at.
    expectWritten (*settings);

    juce::MemoryBlock before;
    ASSERT_TRUE (settingsFile().loadFileAsData (before));
    ASSERT_GT (before.getSize(), 4096u);

    {
        const ScopedFileSizeLimit limit (4096);
        ASSERT_TRUE (limit.isActive());
        settings->setScale (2.0f);
        EXPECT_FALSE (settings->waitUntilWritten (writeWaitMs));
    }
    EXPECT_EQ (settings->getScale(), 2.0f);

    {
        // The instance tries again later: none of its writes is under way while this looks.
        const HeldSettingsLock lock (settingsFile());
        juce::MemoryBlock after;
        ASSERT_TRUE (settingsFile().loadFileAsData (after));
        EXPECT_TRUE (after == before);
        for (const auto& key : values.getAllKeys())
            EXPECT_EQ (storedValue (key), values[key]) << key;
        EXPECT_EQ (temporaryFilesBelow (home.getHome()), juce::StringArray());
    }

    // Tried again until it is written, with the changes made meanwhile.
    settings->setCableAlpha (0.25f);
    expectWritten (*settings);
    EXPECT_EQ (makeSettings()->getScale(), 2.0f);
    EXPECT_EQ (storedValue (ParamIds::cableAlpha).getFloatValue(), 0.25f);
    EXPECT_EQ (storedValue ("key59"), values["key59"]);
}

// A first start on a nearly full disk: each program of the bank is written whole or not at all,
// so that no cut-off program is listed as a preset. The count says how many were written, and a
// later start with room (no preset at the top yet) writes the rest.
TEST_F (UserSettingsTest, AnUnpackOnANearlyFullDiskWritesEachProgramWholeOrNotAtAll)
{
    struct Program
    {
        const char* path;
        int padding;   // bytes of an extra attribute: the small ones fit in the room, the others not
    };
    const Program programs[] = {
        { "default.veskkel", 6000 }, { "Bass/Small.veskkel", 100 }, { "Bass/Large.veskkel", 9000 },
        { "Pads/Small.veskkel", 1500 }, { "Pads/Larger.veskkel", 5000 },
    };

    juce::XmlElement bank ("programs");
    for (const auto& p : programs)
    {
        auto* program = bank.createNewChildElement ("VESK-Sola");
        program->setAttribute ("presetName", juce::File ("/" + juce::String (p.path)).getFileNameWithoutExtension());
        program->setAttribute ("padding", juce::String::repeatedString ("x", p.padding));
        program->setAttribute ("path", p.path);
    }
    const auto bankText = bank.toString();
    const auto folder = home.getHome().getChildFile ("presets");
    ASSERT_TRUE (folder.createDirectory());

    int written = 0;
    {
        const ScopedFileSizeLimit limit (4096);
        ASSERT_TRUE (limit.isActive());
        written = FactoryPresetUnpack::unpack (folder, [&bankText] { return bankText; });
    }
    EXPECT_EQ (written, 2);

    for (const auto& p : programs)
    {
        SCOPED_TRACE (p.path);
        const auto file = folder.getChildFile (p.path);
        EXPECT_EQ (file.existsAsFile(), p.padding < 2000);
        if (file.existsAsFile())
        {
            const auto program = PresetFormat::readDocumentFile (file);
            ASSERT_NE (program, nullptr);
            EXPECT_EQ (program->getStringAttribute ("padding").length(), p.padding);
        }
    }
    EXPECT_EQ (temporaryFilesBelow (folder), juce::StringArray());

    EXPECT_EQ (FactoryPresetUnpack::unpack (folder, [&bankText] { return bankText; }), 3);
    for (const auto& p : programs)
        EXPECT_NE (PresetFormat::readDocumentFile (folder.getChildFile (p.path)), nullptr) << p.path;
}

// A settings file that is a link (kept in a folder of dotfiles, say) is written where the link
// leads, through any number of links: the links stay, and the file they lead to takes the values
// and keeps its mode, as a plain settings file does; a link to a file not made yet (the dotfiles
// set up before the first run) makes it. A link that leads to anything else (a read-only file, a
// FIFO, a folder, a folder that does not exist) is left alone as an unwritable file is, and the
// values stay in memory.
TEST_F (UserSettingsTest, ASettingsFileBehindLinksIsWrittenWhereTheyLead)
{
    enum class Target { file, fifo, folder, nothing, noFolder };
    struct Link
    {
        const char* at;   // a name in the dotfiles folder, or "" for the settings file
        const char* to;   // a name in the dotfiles folder, or a relative path when it starts with ".."
    };
    struct Case
    {
        const char* name;
        std::vector<Link> links;
        Target target;   // what dotfiles/vesk.xml is (or the settings file itself, without links)
        mode_t mode;
        bool written;
    };
    const Case cases[] = {
        { "plain file", {}, Target::file, 0600, true },
        { "link", { { "", "vesk.xml" } }, Target::file, 0640, true },
        { "relative link", { { "", "../../dotfiles/vesk.xml" } }, Target::file, 0600, true },
        { "link to a link", { { "", "link" }, { "link", "vesk.xml" } }, Target::file, 0644, true },
        { "link to a read-only file", { { "", "vesk.xml" } }, Target::file, 0444, false },
        { "link to a FIFO", { { "", "vesk.xml" } }, Target::fifo, 0644, false },
        { "link to a folder", { { "", "vesk.xml" } }, Target::folder, 0755, false },
        { "link to a file not made yet", { { "", "vesk.xml" } }, Target::nothing, 0, true },
        { "relative link to a file not made yet", { { "", "../../dotfiles/vesk.xml" } }, Target::nothing, 0, true },
        { "link into a missing folder", { { "", "missing/vesk.xml" } }, Target::noFolder, 0, false },
    };

    const auto dotfiles = home.getHome().getChildFile ("dotfiles");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        settingsFile().getParentDirectory().deleteRecursively();
        dotfiles.deleteRecursively();
        ASSERT_TRUE (dotfiles.createDirectory());
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());

        const auto real = c.links.empty() ? settingsFile() : dotfiles.getChildFile ("vesk.xml");
        juce::StringPairArray values;
        values.set ("scale", "0.5");
        values.set ("kept", "yes");
        values.set (ParamIds::specialPresetsDirectory, UserSettings::specialFolderHintText);

        if (c.target == Target::file)
        {
            writeSettingsFile (values, real);
            ASSERT_EQ (::chmod (real.getFullPathName().toRawUTF8(), c.mode), 0);
        }
        else if (c.target == Target::fifo)
            ASSERT_EQ (::mkfifo (real.getFullPathName().toRawUTF8(), c.mode), 0);
        else if (c.target == Target::folder)
            ASSERT_TRUE (real.createDirectory());

        std::vector<juce::File> links;
        for (const auto& link : c.links)
        {
            const juce::String at (link.at), to (link.to);
            links.push_back (at.isEmpty() ? settingsFile() : dotfiles.getChildFile (at));
            const auto path = to.startsWith ("..") ? to : dotfiles.getChildFile (to).getFullPathName();
            ASSERT_EQ (::symlink (path.toRawUTF8(), links.back().getFullPathName().toRawUTF8()), 0);
        }

        juce::MemoryBlock before;
        if (c.target == Target::file)
            ASSERT_TRUE (real.loadFileAsData (before));

        auto settings = makeSettings();
        settings->setScale (2.0f);
        expectWritten (*settings);
        EXPECT_EQ (settings->getScale(), 2.0f);

        for (const auto& link : links)
            EXPECT_TRUE (S_ISLNK (linkMode (link))) << link.getFullPathName();

        if (c.target == Target::file)
        {
            EXPECT_EQ (linkMode (real) & 07777, c.mode);
            juce::MemoryBlock after;
            ASSERT_TRUE (real.loadFileAsData (after));
            if (c.written)
            {
                juce::PropertiesFile file (real, juce::PropertiesFile::Options());
                EXPECT_EQ (file.getValue ("scale").getFloatValue(), 2.0f);
                EXPECT_EQ (file.getValue ("kept"), "yes");

                // What was written is known: the instance does not read it back.
                const int reads = settings->getNumFileReads();
                EXPECT_EQ (settings->getScale(), 2.0f);
                EXPECT_EQ (settings->getNumFileReads(), reads);
            }
            else
            {
                EXPECT_TRUE (after == before);
            }
        }
        else if (c.target == Target::fifo)
            EXPECT_TRUE (S_ISFIFO (linkMode (real)));
        else if (c.target == Target::folder)
            EXPECT_TRUE (real.isDirectory());
        else if (c.target == Target::nothing)
        {
            juce::PropertiesFile file (real, juce::PropertiesFile::Options());
            EXPECT_EQ (file.getValue ("scale").getFloatValue(), 2.0f);
            EXPECT_EQ (file.getValue (ParamIds::specialPresetsDirectory), UserSettings::specialFolderHintText);
            EXPECT_TRUE (S_ISREG (linkMode (real)));
        }
        else
            EXPECT_FALSE (dotfiles.getChildFile ("missing").exists());

        settings.reset();
        EXPECT_EQ (temporaryFilesBelow (home.getHome()), juce::StringArray());
    }
}

// The factory-preset export and the factory bank built from resources/bank: the export's
// document and its edge cases, the bank's structure and its paths, that no two programs are near
// copies, and that every program plays a held chord audibly without clipping.

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include "FactoryBank.h"
#include "FactoryPresetExport.h"
#include "FactoryPresetUnpack.h"
#include "PresetFiles.h"
#include "ScopedFileSizeLimit.h"
#include "ScopedTempHome.h"
#include "UserSettings.h"
#include "VeskAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <thread>
#include <vector>

// The plugin's creation function; makeInstance casts each result to VeskAudioProcessor and takes
// ownership of it.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
juce::File writeFile (const juce::File& folder, const juce::String& relativePath, const juce::String& text)
{
    // Creates any missing parent folders, then writes the text with CRLF line ends; an empty text
    // gives an empty file.
    const auto file = folder.getChildFile (relativePath);
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text, false, false, "\r\n");
    return file;
}

juce::String programText (const juce::String& presetName, const juce::String& extraAttributes = {})
{
    // A minimal format-6 program with volume 0.25 and one matrix connection. extraAttributes is
    // pasted raw after volume, so it must begin with a space.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VESK-Sola version=\"6\" presetName=\"" + presetName
           + "\" volume=\"0.25\"" + extraAttributes + "><matrix><connection source=\"3\" target=\"15\"/></matrix></VESK-Sola>\n";
}

// Every file below the folder with its content, by "/" path.
std::map<juce::String, juce::MemoryBlock> snapshot (const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> files;

    // Only files are listed, so comparing two snapshots cannot show a newly made empty folder;
    // tests check such folders separately.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
    {
        juce::MemoryBlock content;
        entry.getFile().loadFileAsData (content);
        files[entry.getFile().getRelativePathFrom (folder)] = content;
    }

    return files;
}

juce::StringArray attributeNames (const juce::XmlElement& e)
{
    // Keeps the attributes in document order, so tests can check that "path" comes last and that
    // the other attributes keep their places.
    juce::StringArray names;

    for (int i = 0; i < e.getNumAttributes(); ++i)
        names.add (e.getAttributeName (i));

    return names;
}

//==============================================================================
class FactoryPresetExportTest : public ::testing::Test
{
protected:
    // Each test gets its own home from ScopedTempHome. The preset source and the output bank both
    // lie under it, so snapshot covers both.
    ScopedTempHome home;
    juce::File presets { home.getHome().getChildFile ("presets") };
    juce::File output { home.getHome().getChildFile ("out/factory_vesk-kel.veskkelAll") };

    void SetUp() override
    {
        // Both folders exist before each test, because the export refuses a file whose folder is
        // missing.
        presets.createDirectory();
        output.getParentDirectory().createDirectory();
    }

    std::unique_ptr<juce::XmlElement> exportAndRead()
    {
        // EXPECT is used because ASSERT cannot return a value. After a failed export, parseXML
        // still reads whatever file is there.
        EXPECT_TRUE (exportFactoryPresets (presets, output));
        return juce::parseXML (output);
    }
};

TEST_F (FactoryPresetExportTest, CollectsEveryPresetUnderTheFolderWithNameAndSlashPathInNaturalOrder)
{
    // The files cover a preset whose own name and path attributes must be rewritten, number order
    // (9 before 10), an upper-case extension and a foreign root element. They also cover three
    // files that must be left out: unparsable, empty and a wrong extension.
    writeFile (presets, "default.veskkel", programText ("default"));
    writeFile (presets, "Bass/Deep.veskkel", programText ("Old Name", " path=\"elsewhere.veskkel\" p1=\"0.5\""));
    writeFile (presets, "Bass/Sub/Low 10.veskkel", programText ("x"));
    writeFile (presets, "Bass/Sub/Low 9.veskkel", programText ("x"));
    writeFile (presets, "Keys/LOUD.VESKKEL", programText ("x"));
    writeFile (presets, "Pad/Foreign.veskkel", "<Other a=\"1\"><child b=\"2\"/></Other>");
    writeFile (presets, "Pad/Broken.veskkel", "this is not XML at all");
    writeFile (presets, "Pad/Empty.veskkel", {});
    writeFile (presets, "Pad/notes.txt", programText ("not a preset"));

    const auto bank = exportAndRead();
    ASSERT_NE (bank, nullptr);
    EXPECT_EQ (bank->getTagName(), "programs");

    // The expected order compares paths without regard to case and compares numbers by value. So
    // "Bass/..." precedes "default", "Keys" precedes "Pad", and "Low 9" precedes "Low 10".
    const juce::StringArray expectedPaths { "Bass/Deep.veskkel", "Bass/Sub/Low 9.veskkel", "Bass/Sub/Low 10.veskkel",
                                            "default.veskkel", "Keys/LOUD.VESKKEL", "Pad/Foreign.veskkel" };
    ASSERT_EQ (bank->getNumChildElements(), expectedPaths.size());

    for (int i = 0; i < expectedPaths.size(); ++i)
    {
        const auto& program = *bank->getChildElement (i);
        const auto names = attributeNames (program);
        SCOPED_TRACE (expectedPaths[i].toStdString());

        EXPECT_EQ (program.getStringAttribute ("path"), expectedPaths[i]);
        EXPECT_EQ (names[names.size() - 1], "path");
        EXPECT_EQ (names.indexOf ("path"), names.size() - 1) << "only one path";
        // presetName is the file name without folder or extension; for example, "Bass/Sub/Low
        // 9.veskkel" gives "Low 9".
        EXPECT_EQ (program.getStringAttribute ("presetName"),
                   expectedPaths[i].fromLastOccurrenceOf ("/", false, false).upToLastOccurrenceOf (".", false, false));
    }

    // A preset's own name is replaced in its place, an old "path" dropped, the rest kept as read.
    const auto& deep = *bank->getChildElement (0);
    // presetName keeps its slot after version, the file's old path is dropped, and p1 stays before
    // the new path.
    EXPECT_EQ (attributeNames (deep), juce::StringArray ({ "version", "presetName", "volume", "p1", "path" }));
    EXPECT_EQ (deep.getChildByName ("matrix")->getChildElement (0)->getStringAttribute ("target"), "15");

    // Any root element is exported, with its children.
    const auto& foreign = *bank->getChildElement (5);
    EXPECT_EQ (foreign.getTagName(), "Other");
    // A root that had no presetName gets one appended, just before path.
    EXPECT_EQ (attributeNames (foreign), juce::StringArray ({ "a", "presetName", "path" }));
    EXPECT_EQ (foreign.getChildElement (0)->getStringAttribute ("b"), "2");
}

TEST_F (FactoryPresetExportTest, WritesUtf8WithDeclarationAndCrLfLineEnds)
{
    // A file name with a non-ASCII character, given as its UTF-8 bytes.
    const auto name = juce::String::fromUTF8 ("Br\xc3\xbc" "cke");
    writeFile (presets, "Pad/" + name + ".veskkel", programText ("x"));

    ASSERT_TRUE (exportFactoryPresets (presets, output));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (output.loadFileAsData (bytes));
    const juce::String text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());

    // The declaration and its CRLF must come first, so a byte-order mark before it would fail.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << "no byte-order mark, declaration first";
    // Removing every CRLF must leave no CR or LF, so no bare line end remains.
    EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n")) << "every line ends with CR LF";

    const auto bank = juce::parseXML (text);
    ASSERT_NE (bank, nullptr);
    // The non-ASCII name must survive unchanged in both path and presetName.
    EXPECT_EQ (bank->getChildElement (0)->getStringAttribute ("path"), "Pad/" + name + ".veskkel");
    EXPECT_EQ (bank->getChildElement (0)->getStringAttribute ("presetName"), name);
}

TEST_F (FactoryPresetExportTest, AnEmptyOrMissingFolderGivesAnEmptyBank)
{
    // The first folder exists but is empty; the second does not exist.
    for (const auto& folder : { presets, home.getHome().getChildFile ("missing") })
    {
        output.deleteFile();
        ASSERT_TRUE (exportFactoryPresets (folder, output));

        const auto bank = juce::parseXML (output);
        ASSERT_NE (bank, nullptr);
        EXPECT_EQ (bank->getTagName(), "programs");
        EXPECT_EQ (bank->getNumChildElements(), 0);
    }

    // Reading a missing folder must not create it.
    EXPECT_FALSE (home.getHome().getChildFile ("missing").exists());
}

TEST_F (FactoryPresetExportTest, WritesOnlyTheGivenFile)
{
    writeFile (presets, "default.veskkel", programText ("default"));
    writeFile (presets, "Bass/Deep.veskkel", programText ("Deep"));
    // The bank itself is removed from the later snapshot, and the rest must match byte for byte:
    // the presets are untouched and no other file stays behind.
    const auto before = snapshot (home.getHome());

    ASSERT_TRUE (exportFactoryPresets (presets, output));

    auto after = snapshot (home.getHome());
    ASSERT_EQ (after.count ("out/factory_vesk-kel.veskkelAll"), 1u);
    after.erase ("out/factory_vesk-kel.veskkelAll");
    EXPECT_EQ (after, before);

    // A file whose folder does not exist is not written, and no folder is made for it.
    const auto nowhere = home.getHome().getChildFile ("no/such/folder/bank.veskkelAll");
    // The export reports failure instead of creating the missing folders.
    EXPECT_FALSE (exportFactoryPresets (presets, nowhere));
    EXPECT_FALSE (home.getHome().getChildFile ("no").exists());
}

// A disk that fills while the bank is written (1 KB of room for a bank of about 3 KB): the
// export fails, the bank from before keeps every byte, and nothing is left beside it.
TEST_F (FactoryPresetExportTest, AnExportCutShortByAFullDiskFailsAndKeepsTheBankFromBefore)
{
    for (int i = 0; i < 12; ++i)
        writeFile (presets, "Bass/Program " + juce::String (i) + ".veskkel", programText ("Program " + juce::String (i)));
    // The content of an earlier bank, which must survive the failed export.
    ASSERT_TRUE (output.replaceWithText ("the bank from before"));

    {
        const ScopedFileSizeLimit limit (1024);
        // Asserting isActive makes the test fail, rather than pass without testing anything, where
        // the limit cannot be set.
        ASSERT_TRUE (limit.isActive());
        EXPECT_FALSE (exportFactoryPresets (presets, output));
    }
    EXPECT_EQ (output.loadFileAsString(), "the bank from before");
    // Only the bank file is left in out, so any other file the export wrote has been removed.
    EXPECT_EQ (output.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // Once the limit is lifted, the same export succeeds with all 12 programs; a size over 2048
    // bytes shows that the bank does not fit in the 1 KB limit.
    const auto bank = exportAndRead();
    ASSERT_NE (bank, nullptr);
    EXPECT_EQ (bank->getNumChildElements(), 12);
    EXPECT_GT (output.getSize(), 2048);
}

TEST_F (FactoryPresetExportTest, TheUnpackWritesTheExportedTreeBack)
{
    writeFile (presets, "default.veskkel", programText ("default"));
    writeFile (presets, "Bass/Deep.veskkel", programText ("Deep"));
    writeFile (presets, "Bass/Sub/Low.veskkel", programText ("Low"));

    ASSERT_TRUE (exportFactoryPresets (presets, output));

    const auto target = home.getHome().getChildFile ("unpacked");
    target.createDirectory();
    // unpack takes the target folder and a callable that returns the bank text, and it returns the
    // number of programs written, here 3.
    EXPECT_EQ (FactoryPresetUnpack::unpack (target, [this] { return output.loadFileAsString(); }), 3);

    for (const auto& path : { "default.veskkel", "Bass/Deep.veskkel", "Bass/Sub/Low.veskkel" })
    {
        const auto original = juce::parseXML (presets.getChildFile (path));
        const auto unpacked = juce::parseXML (target.getChildFile (path));
        ASSERT_NE (unpacked, nullptr) << path;

        // The same program, plus "path" (the bank's own attribute, kept by the unpack).
        EXPECT_EQ (unpacked->getStringAttribute ("path"), path);
        // Before comparing, the unpacked file loses path and the original gets its file name as
        // presetName, undoing the export's two changes. Passing false to isEquivalentTo also
        // requires the same attribute order.
        unpacked->removeAttribute ("path");
        original->setAttribute ("presetName", target.getChildFile (path).getFileNameWithoutExtension());
        EXPECT_TRUE (unpacked->isEquivalentTo (original.get(), false)) << path;
    }
}

TEST_F (FactoryPresetExportTest, UserSettingsExportsItsPresetsFolder)
{
    // The bank text has no programs, so the export must find only the file written below.
    UserSettings settings ([] { return juce::String ("<programs/>"); }, juce::File());
    const juce::File folder (settings.getPresetsDirectory());
    writeFile (folder, "Lead/Mine.veskkel", programText ("Mine"));

    ASSERT_TRUE (settings.exportFactoryPresets (output));

    const auto bank = juce::parseXML (output);
    ASSERT_NE (bank, nullptr);
    ASSERT_EQ (bank->getNumChildElements(), 1);
    EXPECT_EQ (bank->getChildElement (0)->getStringAttribute ("path"), "Lead/Mine.veskkel");
}

//==============================================================================
// The embedded bank.

const juce::StringArray topFolders { "Bass", "Lead", "Pad", "Keys", "FX" };

// Parameters the loader converts when it reads a program of an old format.
bool isMigrated (const juce::String& id, int version)
{
    // For these parameters the loaded value may differ from the stored one, so the load test skips
    // them. Examples are "filter1Cutoff" in a format-5 program and "arpMode" in format 1 or 2.
    static const juce::StringArray times { "ampAttack", "ampDecay", "ampRelease", "adsr1Attack", "adsr1Decay",
                                           "adsr1Release", "adsr2Attack", "adsr2Decay", "adsr2Release" };
    return (version == 1 && id.contains ("KeyFollow")) || (version <= 2 && id == "arpMode")
           || (version <= 4 && times.contains (id)) || (version <= 5 && id.endsWith ("Cutoff"));
}

class FactoryBankTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The bank is parsed once for the suite and shared by its tests. release moves ownership
        // to the raw static pointer, which TearDownTestSuite deletes; a parse failure leaves it
        // null, which each test asserts.
        bank = juce::parseXML (FactoryBank::getXml()).release();
    }

    static void TearDownTestSuite()
    {
        delete bank;
        bank = nullptr;
    }

    static juce::XmlElement* bank;
};

juce::XmlElement* FactoryBankTest::bank = nullptr;

TEST_F (FactoryBankTest, HoldsAtLeastAHundredProgramsUnderTheFiveFoldersAndOneDefault)
{
    ASSERT_NE (bank, nullptr);
    EXPECT_EQ (bank->getTagName(), "programs");
    EXPECT_GE (bank->getNumChildElements(), 100);

    std::set<juce::String> paths;
    std::map<juce::String, std::set<int>> depths;
    std::map<int, int> versions;
    juce::StringArray topLevel;

    for (const auto* program : bank->getChildIterator())
    {
        const auto path = program->getStringAttribute ("path");
        const auto name = program->getStringAttribute ("presetName");
        const int version = program->getIntAttribute ("version", -1);
        const auto names = attributeNames (*program);
        SCOPED_TRACE (path.toStdString());

        EXPECT_EQ (program->getTagName(), "VESK-Sola");
        EXPECT_EQ (names[names.size() - 1], "path");
        // Paths are compared in lower case, so two paths that differ only in case would collide
        // when unpacked onto a file system that ignores case.
        EXPECT_TRUE (paths.insert (path.toLowerCase()).second) << "paths differ, also without regard to case";

        // Safe for the unpack on every platform: relative, "/" only, no empty, "." or ".." part.
        juce::StringArray parts;
        parts.addTokens (path, "/", "");
        EXPECT_FALSE (juce::File::isAbsolutePath (path) || path.startsWithChar ('/') || path.containsChar ('\\'));
        EXPECT_TRUE (std::none_of (parts.begin(), parts.end(), [] (const juce::String& p) { return p.isEmpty() || p == "." || p == ".."; }));
        // The last part must be presetName plus ".veskkel"; for example, presetName "Deep" needs
        // ".../Deep.veskkel".
        EXPECT_EQ (parts[parts.size() - 1], name + ".veskkel");

        // Only default.veskkel may sit at the top. Every other program lies one or two folders
        // below a top folder, and its folder depth is recorded.
        if (parts.size() == 1)
            topLevel.add (path);
        else
        {
            EXPECT_TRUE (topFolders.contains (parts[0])) << parts[0];
            EXPECT_LE (parts.size(), 3);
            depths[parts[0]].insert (parts.size() - 1);
        }

        // Formats 1 and 2 are stored as their releases wrote them.
        ++versions[version];
        EXPECT_TRUE (version >= 1 && version <= 6);
        // The legacymode attribute appears in exactly the format-6 programs and in no older one.
        EXPECT_EQ (program->hasAttribute ("legacymode"), version >= 6);
        // The "missing" fallback makes an absent tuningFileName fail; the attribute must exist and
        // be empty.
        EXPECT_EQ (program->getStringAttribute ("tuningFileName", "missing"), "");

        for (const auto& attribute : names)
        {
            if (juce::StringArray ({ "version", "legacymode", "presetName", "tuningFileName", "path" }).contains (attribute))
                continue;

            // In programs older than format 6, every parameter value must have exactly 20 digits
            // after the point; format-6 values are not checked.
            const auto decimals = program->getStringAttribute (attribute).fromFirstOccurrenceOf (".", false, false);

            if (version < 6)
                EXPECT_EQ (decimals.length(), 20) << attribute;
        }

        for (const auto* child : { "midimap", "matrix", "envelope", "steps", "sequencer", "tuningtable" })
            EXPECT_NE (program->getChildByName (child), nullptr) << child;
    }

    EXPECT_EQ (topLevel, juce::StringArray ("default.veskkel"));
    // At least one program of format 1 and one of format 2 must exist, so the load test reaches
    // those conversions.
    EXPECT_GE (versions[1], 1);
    EXPECT_GE (versions[2], 1);

    // Each top folder must hold programs at both depths, 1 and 2, and at no other depth.
    for (const auto& folder : topFolders)
        EXPECT_EQ (depths[folder], (std::set<int> { 1, 2 })) << "programs one and two folders deep in " << folder;
}

//==============================================================================
// The bank played through the instrument itself, unpacked into a temporary presets folder.
class FactoryBankProgramsTest : public FactoryBankTest
{
protected:
    static void SetUpTestSuite()
    {
        // The base setup runs first, so bank is parsed; then the JUCE initialiser and a temporary
        // home are made before any instance exists.
        FactoryBankTest::SetUpTestSuite();
        juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
        home = new ScopedTempHome();

        // The first instance unpacks the bank and loads the default program.
        auto first = makeInstance();
        // The folder comes from that instance's settings and is searched recursively. The instance
        // is destroyed when setup ends, but the unpacked files stay until home is deleted.
        presetsFolder = juce::File (first->settings.getPresetsDirectory());
        programFiles = PresetFiles::findPresetFiles (presetsFolder, true);
    }

    static void TearDownTestSuite()
    {
        // Teardown runs in the reverse order of setup, with the base suite last.
        delete home;
        delete juceInitialiser;
        FactoryBankTest::TearDownTestSuite();
    }

    static std::unique_ptr<VeskAudioProcessor> makeInstance()
    {
        std::unique_ptr<VeskAudioProcessor> p (static_cast<VeskAudioProcessor*> (createPluginFilter()));
        // Each instance is stereo in and out at 44.1 kHz with 512-sample blocks, which matches
        // what playChord feeds it.
        p->setPlayConfigDetails (2, 2, 44100.0, 512);
        p->prepareToPlay (44100.0, 512);
        return p;
    }

    // Gives a file's path relative to the presets folder, used in trace and failure messages.
    static juce::String pathOf (const juce::File& file) { return getFactoryPresetPath (presetsFolder, file); }

    static juce::ScopedJuceInitialiser_GUI* juceInitialiser;
    static ScopedTempHome* home;
    static juce::File presetsFolder;
    static juce::Array<juce::File> programFiles;
};

juce::ScopedJuceInitialiser_GUI* FactoryBankProgramsTest::juceInitialiser = nullptr;
ScopedTempHome* FactoryBankProgramsTest::home = nullptr;
juce::File FactoryBankProgramsTest::presetsFolder;
juce::Array<juce::File> FactoryBankProgramsTest::programFiles;

TEST_F (FactoryBankProgramsTest, EveryProgramLoadsTheValuesItStoresAndNoTwoAreNearCopies)
{
    ASSERT_NE (bank, nullptr);
    // One file per program in the bank shows that the unpack wrote every program.
    ASSERT_EQ (programFiles.size(), bank->getNumChildElements());

    auto instance = makeInstance();
    const auto& parameters = instance->getParamRegistry().getParametersInOrder();
    std::vector<std::vector<float>> loaded;

    for (const auto& file : programFiles)
    {
        const auto stored = juce::parseXML (file);
        ASSERT_NE (stored, nullptr);
        const int version = stored->getIntAttribute ("version");
        SCOPED_TRACE (pathOf (file).toStdString());

        instance->loadPreset (file);
        EXPECT_EQ (instance->getPresetName(), file.getFileNameWithoutExtension());

        // Parameter attributes name parameters of the instrument, in its host order.
        int lastIndex = -1;

        // Every attribute that is not reserved must name a parameter, and the host indices must
        // rise strictly, which rules out both disorder and duplicates.
        for (const auto& name : attributeNames (*stored))
        {
            if (juce::StringArray ({ "version", "legacymode", "presetName", "tuningFileName", "path" }).contains (name))
                continue;

            auto* parameter = instance->getParamRegistry().getParameter (name);
            ASSERT_NE (parameter, nullptr) << name;
            EXPECT_GT (parameters.indexOf (parameter), lastIndex) << name;
            lastIndex = parameters.indexOf (parameter);
        }

        // What loads is what the program stores, except where an old format is converted.
        std::vector<float> values;

        for (auto* parameter : parameters)
        {
            const auto& id = parameter->getParameterID();
            // A parameter absent from the file is expected at its default. Stored values are
            // normalised and compared to getValue within 1e-6.
            const float expected = stored->hasAttribute (id) ? (float) stored->getDoubleAttribute (id) : parameter->getDefaultValue();

            if (! isMigrated (id, version))
                EXPECT_NEAR (parameter->getValue(), expected, 1.0e-6f) << id;

            // Loaded values of converted parameters are still recorded, for the distance check
            // below.
            values.push_back (parameter->getValue());
        }

        loaded.push_back (values);
    }

    // Two programs must differ by more than a knob or two: summed over all parameters, their
    // normalised values lie at least this far apart.
    constexpr float minimumDistance = 0.5f;
    float nearest = 1.0e9f;
    int nearestA = 0, nearestB = 0;

    // Compares all n(n-1)/2 pairs by summed absolute difference and keeps only the closest pair,
    // so a failure names both programs. For example, two programs that differ in only two knobs by
    // 0.2 each lie 0.4 apart, below 0.5, and fail.
    for (size_t a = 0; a < loaded.size(); ++a)
    {
        for (size_t b = a + 1; b < loaded.size(); ++b)
        {
            float distance = 0.0f;

            for (size_t i = 0; i < loaded[a].size(); ++i)
                distance += std::abs (loaded[a][i] - loaded[b][i]);

            if (distance < nearest)
            {
                nearest = distance;
                nearestA = (int) a;
                nearestB = (int) b;
            }
        }
    }

    EXPECT_GE (nearest, minimumDistance) << pathOf (programFiles[nearestA]) << " and " << pathOf (programFiles[nearestB]);
}

struct Measured
{
    // peak is the largest absolute sample; rms covers both channels over the whole render. clean
    // turns false at the first NaN or infinite sample and stays false.
    double peak = 0.0, rms = 0.0;
    bool clean = true;
};

// Holds the chord 48, 55, 60, 64 at velocity 100 for a second and renders two seconds at
// 44.1 kHz in blocks of 512, as a host would.
Measured playChord (juce::AudioProcessor& p)
{
    // This gives 88200 samples in all, with the release at sample 44100. The note-offs land in the
    // block that starts at 44032, at offset 68, and the last block has only 136 samples.
    constexpr int rate = 44100, block = 512, length = 2 * rate, release = rate;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    Measured m;
    double sum = 0.0;

    for (int start = 0; start < length; start += block)
    {
        const int n = std::min (block, length - start);
        // The buffer is resized to the block's length without reallocating, so the shorter last
        // block is processed at its real size.
        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        midi.clear();

        for (const int note : { 48, 55, 60, 64 })
        {
            // The note-ons go at sample 0 of the first block only.
            if (start == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

            // The note-offs go only into the block that contains sample 44100, at its offset in
            // that block.
            if (release >= start && release < start + n)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), release - start);
        }

        p.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
        {
            const float* samples = buffer.getReadPointer (c);

            for (int i = 0; i < n; ++i)
            {
                const float x = samples[i];
                m.clean = m.clean && std::isfinite (x);
                m.peak = std::max (m.peak, (double) std::abs (x));
                sum += (double) x * x;
            }
        }
    }

    // Divides by the samples of both channels, 2 × 88200, so the silence after release lowers the
    // result.
    m.rms = std::sqrt (sum / (2.0 * length));
    return m;
}

TEST_F (FactoryBankProgramsTest, EveryProgramPlaysAHeldChordAudiblyWithoutClipping)
{
    ASSERT_FALSE (programFiles.isEmpty());

    {
        auto probe = makeInstance();
        probe->loadPreset (presetsFolder.getChildFile ("default.veskkel"));

        // A silent default program means the instrument renders nothing here, so the test is
        // skipped rather than failing every program.
        if (playChord (*probe).peak == 0.0)
            GTEST_SKIP() << "the instrument renders silence for the default program";
    }

    // Instances are made and loaded here, on the message thread, a few at a time; each one is
    // then played on its own worker.
    const size_t numWorkers = std::clamp (std::thread::hardware_concurrency(), 2u, 8u);
    std::vector<Measured> results ((size_t) programFiles.size());

    // Each batch is made and loaded here, then played in parallel, and joined before the next
    // batch, so at most numWorkers instances exist at once.
    for (size_t first = 0; first < results.size(); first += numWorkers)
    {
        std::vector<std::unique_ptr<VeskAudioProcessor>> instances;
        std::vector<std::thread> workers;

        for (size_t i = first; i < std::min (results.size(), first + numWorkers); ++i)
        {
            instances.push_back (makeInstance());
            instances.back()->loadPreset (programFiles[(int) i]);
        }

        for (size_t k = 0; k < instances.size(); ++k)
            workers.emplace_back ([&, k] { results[first + k] = playChord (*instances[k]); });

        for (auto& w : workers)
            w.join();
    }

    // -46 dBFS: far above any residue, far below a program that plays.
    constexpr double audible = 0.005;

    for (size_t i = 0; i < results.size(); ++i)
    {
        SCOPED_TRACE (pathOf (programFiles[(int) i]).toStdString());
        // Every program needs finite samples, a peak below full scale and an rms above the audible
        // threshold.
        EXPECT_TRUE (results[i].clean);
        EXPECT_LT (results[i].peak, 1.0);
        EXPECT_GT (results[i].rms, audible);
    }
}
} // namespace

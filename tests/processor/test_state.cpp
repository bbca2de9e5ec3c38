/*
 * Saving and restoring the processor's state, through every path that writes or reads it. The
 * paths are the host's binary chunk (get/setStateInformation), the XML program element
 * (createStateXml/setStateFromXml) with its per-version migrations, lock groups and MIDI-map
 * merging, and preset files on disk, including their failure paths. The remaining tests cover
 * engine data stored as child elements, the arpeggiator/sequencer switches settling against each
 * other, and tuning tables that a document only partly covers. StateTest gives each test a
 * temporary home and a fresh processor, with helpers that read and write normalised values through
 * the parameter registry. SwitchStateTest adds a GUI initialiser so the message loop can run any
 * work the processor posts.
 */
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "ArpSeqController.h"
#include "ParamIds.h"
#include "PresetFiles.h"
#include "PresetFormat.h"
#include "RenderHarness.h"
#include "ScopedFileSizeLimit.h"
#include "ScopedTempHome.h"
#include "FreeEnvelope.h"
#include "ModMatrix.h"
#include "ParamListener.h"
#include "Sequencer.h"
#include "TuningFile.h"
#include "SynthEngine.h"
#include "VoiceManager.h"
#include "VeskAudioProcessor.h"

#include <cmath>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace
{
class StateTest : public ::testing::Test
{
protected:
    ScopedTempHome home;
    // Declared after home, so the processor is constructed once the temporary home is in place and
    // destroyed before it.
    std::unique_ptr<VeskAudioProcessor> processor = std::make_unique<VeskAudioProcessor>();

    // Looks a parameter up in the registry by ID; a null lookup is recorded as a test failure that
    // names the ID.
    juce::RangedAudioParameter& param (const juce::String& id)
    {
        auto* p = processor->getParamRegistry().getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }
    // Both helpers work on normalised 0 to 1 values, and set notifies the host as an automation
    // change would.
    void set (const juce::String& id, float v) { param (id).setValueNotifyingHost (v); }
    float get (const juce::String& id) { return param (id).getValue(); }

    // Wraps attribute text and child markup in the root element the writer produces, giving a
    // document to pass to setStateFromXml.
    std::unique_ptr<juce::XmlElement> document (const juce::String& attributes, const juce::String& children = {})
    {
        return juce::parseXML ("<VESK-Sola " + attributes + ">" + children + "</VESK-Sola>");
    }
};
} // namespace

// Sets every parameter to a random value from a fixed seed, saves the host chunk, and restores it
// into a second instance.
TEST_F (StateTest, HostStateRoundTripsEveryParameterAndTheMidiMap)
{
    auto& params = processor->getParamRegistry().getParametersInOrder();
    juce::Random random (7);
    std::vector<float> values;
    for (auto* p : params)
    {
        values.push_back (random.nextFloat());
        p->setValueNotifyingHost (values.back());
        // The stored value is read back after the set, so the expectation holds what the parameter
        // actually kept rather than the raw random float.
        values.back() = p->getValue();
    }
    processor->setMidiMapping (7, ParamIds::filter1Cutoff);
    // Controller 200 is bound as well, so the map round trip covers a high slot alongside a low
    // one.
    processor->setMidiMapping (200, ParamIds::reverbSize);

    juce::MemoryBlock bytes;
    processor->getStateInformation (bytes);

    auto other = std::make_unique<VeskAudioProcessor>();
    other->setStateInformation (bytes.getData(), (int) bytes.getSize());

    auto& otherParams = other->getParamRegistry().getParametersInOrder();
    ASSERT_EQ (otherParams.size(), params.size());
    // Both instances list their parameters in the same order, so index i names the same parameter
    // in each.
    for (int i = 0; i < params.size(); ++i)
        EXPECT_FLOAT_EQ (otherParams[i]->getValue(), values[(size_t) i]) << params[i]->getParameterID();
    EXPECT_EQ (other->getMidiMapping (7), ParamIds::filter1Cutoff);
    EXPECT_EQ (other->getMidiMapping (200), ParamIds::reverbSize);
    EXPECT_TRUE (other->getMidiMapping (8).isEmpty());
}

TEST_F (StateTest, WriterProducesTheProgramElementInOrder)
{
    // Attribute order is part of the format: version, legacymode, presetName and tuningFileName
    // come before the parameters.
    auto element = processor->createStateXml();
    ASSERT_EQ (element->getTagName(), "VESK-Sola");
    EXPECT_EQ (element->getAttributeName (0), "version");
    EXPECT_EQ (element->getIntAttribute ("version"), 6);
    EXPECT_EQ (element->getAttributeName (1), "legacymode");
    EXPECT_EQ (element->getAttributeName (2), "presetName");
    EXPECT_EQ (element->getAttributeName (3), "tuningFileName");
    EXPECT_EQ (element->getAttributeName (4), "volume");
    // With 158 parameters starting at attribute 4, the last one sits at index 4 + 157 = 161.
    EXPECT_EQ (element->getAttributeName (4 + 157), "arpSeqTempoSyncSpecial");
    ASSERT_NE (element->getChildByName ("midimap"), nullptr);
}

TEST_F (StateTest, ReadsOldTwentyDecimalNumbersAndRejectsNonFiniteValues)
{
    // Setting 0.9 first means that reading 0.25 afterwards proves the long decimal text was
    // parsed.
    set (ParamIds::volume, 0.9f);
    auto doc = document ("version=\"6\" volume=\"0.25000000000000000000\" pan=\"nan\" fineTune=\"inf\" "
                         "transpose=\"-3\" osc1Volume=\"7.5\"");
    // The expectations: nan and inf leave pan and fineTune at their defaults, while the
    // out-of-range -3 and 7.5 clamp to 0 and 1.
    processor->setStateFromXml (doc.get());
    EXPECT_FLOAT_EQ (get (ParamIds::volume), 0.25f);
    EXPECT_FLOAT_EQ (get (ParamIds::pan), param (ParamIds::pan).getDefaultValue());
    EXPECT_FLOAT_EQ (get (ParamIds::fineTune), param (ParamIds::fineTune).getDefaultValue());
    EXPECT_FLOAT_EQ (get (ParamIds::transpose), 0.0f);
    EXPECT_FLOAT_EQ (get (ParamIds::osc1Volume), 1.0f);
}

// Each row: version, attribute text, expected normalised values after the load.
struct MigrationCase
{
    const char* name;
    juce::String attributes;
    std::vector<std::pair<juce::String, float>> expected;
};

TEST_F (StateTest, MigrationsPerVersion)
{
    // The same factor, 1 / 1.04, that the compatibility switch divides by, applied to a cutoff of
    // 1.
    const float oldCutoff = (float) (1.0 * 0.961538461538462);
    // Rows load one after another into the same processor; any attribute a row omits is reset on
    // load, so earlier rows do not leak into later ones. A missing version runs every step, the
    // cutoff rescale included. Version 0 skips only the first step, so keyFollow 0 stays 0 while
    // arpMode still goes from 1 to 0.6. Versions 6 and 7 keep values as written.
    const std::vector<MigrationCase> cases = {
        { "no version means 1", "filter1KeyFollow=\"0\" arpMode=\"1\" filter1Cutoff=\"1\"",
          { { ParamIds::filter1KeyFollow, 0.5f }, { ParamIds::arpMode, 0.6f }, { ParamIds::filter1Cutoff, oldCutoff } } },
        { "version 2", "version=\"2\" filter1KeyFollow=\"0\" arpMode=\"0.5\"",
          { { ParamIds::filter1KeyFollow, 0.0f }, { ParamIds::arpMode, 0.3f } } },
        { "version 3 scales then remaps", "version=\"3\" ampAttack=\"0.9\" adsr2Release=\"0\"",
          { { ParamIds::ampAttack, 5950.0f / 6000.0f }, { ParamIds::adsr2Release, 0.0f } } },
        { "version 4 remaps", "version=\"4\" ampDecay=\"0.5\" adsr1Attack=\"0.001\"",
          { { ParamIds::ampDecay, 2818.0f / 6000.0f }, { ParamIds::adsr1Attack, 488.0f / 6000.0f } } },
        { "version 5 rescales cutoffs", "version=\"5\" filter1Cutoff=\"1\" filter2Cutoff=\"0.5\" ampAttack=\"0.5\"",
          { { ParamIds::filter1Cutoff, oldCutoff }, { ParamIds::filter2Cutoff, (float) (0.5 * 0.961538461538462) }, { ParamIds::ampAttack, 0.5f } } },
        { "version 6 runs none", "version=\"6\" filter1Cutoff=\"1\" arpMode=\"0.5\" filter1KeyFollow=\"0\"",
          { { ParamIds::filter1Cutoff, 1.0f }, { ParamIds::arpMode, 0.5f }, { ParamIds::filter1KeyFollow, 0.0f } } },
        { "version 7 runs none", "version=\"7\" ampAttack=\"0.5\"", { { ParamIds::ampAttack, 0.5f } } },
        { "version 0 runs all but the first", "version=\"0\" filter1KeyFollow=\"0\" arpMode=\"1\"",
          { { ParamIds::filter1KeyFollow, 0.0f }, { ParamIds::arpMode, 0.6f } } },
    };

    for (const auto& c : cases)
    {
        auto doc = document (c.attributes);
        processor->setStateFromXml (doc.get());
        for (const auto& [id, value] : c.expected)
            EXPECT_NEAR (get (id), value, 1.0e-6f) << c.name << ": " << id;
    }
}

TEST (StateFormat, EnvelopeTimeCurve)
{
    // Pins the endpoints of both conversions: time 0.3021 gives 0 and time 0 gives 1, while the
    // remap sends 0 to 0 and 1 to 5950 / 6000.
    EXPECT_EQ (PresetFormat::envelopeTimeToValue (0.3021f), 0.0f);
    EXPECT_EQ (PresetFormat::envelopeTimeToValue (0.0f), 1.0f);
    EXPECT_EQ (PresetFormat::remapEnvelopeTimeValue (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (PresetFormat::remapEnvelopeTimeValue (1.0f), 5950.0f / 6000.0f);
}

// For each lock group, the locked parameter keeps its value through a migrating load and through a
// null document, while an unlocked one resets to its default.
TEST_F (StateTest, LockGroupsKeepTheirParametersThroughResetLoadAndMigration)
{
    struct LockCase
    {
        std::atomic<bool>* flag;
        juce::String lockedId;
        float lockedValue;
        juce::String freeId;
    };
    const std::vector<LockCase> cases = {
        { &processor->fxLocked, ParamIds::delayTime, 0.123f, ParamIds::volume },
        { &processor->arpSeqLocked, ParamIds::arpMode, 0.5f, ParamIds::volume },
        { &processor->freeEnvelopeLocked, ParamIds::freeEnvelopeSmooth, 0.7f, ParamIds::volume },
    };

    for (const auto& c : cases)
    {
        // All three flags are cleared first, so during each load only the row's own flag is set.
        processor->fxLocked = processor->arpSeqLocked = processor->freeEnvelopeLocked = false;
        set (c.lockedId, c.lockedValue);
        set (c.freeId, 0.9f);
        c.flag->store (true);

        // A version-1 document runs every migration, including the one of "arpMode".
        auto doc = document ("version=\"1\" " + c.lockedId + "=\"0.9\"");
        processor->setStateFromXml (doc.get());
        EXPECT_FLOAT_EQ (get (c.lockedId), c.lockedValue) << c.lockedId;
        EXPECT_FLOAT_EQ (get (c.freeId), param (c.freeId).getDefaultValue()) << c.lockedId;

        // A null document must not disturb locked parameters either.
        processor->setStateFromXml (nullptr);
        EXPECT_FLOAT_EQ (get (c.lockedId), c.lockedValue) << c.lockedId;
    }
    // With every lock off, a document without delayTime resets it, showing that the earlier rows
    // kept it only because of the lock.
    processor->fxLocked = processor->arpSeqLocked = processor->freeEnvelopeLocked = false;
    auto doc = document ("version=\"6\"");
    processor->setStateFromXml (doc.get());
    EXPECT_FLOAT_EQ (get (ParamIds::delayTime), param (ParamIds::delayTime).getDefaultValue());
}

TEST_F (StateTest, MidiMapMergesUnlessKept)
{
    processor->setMidiMapping (7, ParamIds::volume);
    // The document binds pan through a "map" element on controller 1 and an upper-case "MAP" on
    // 300, and binds eqQ through an "x" element with no controller number.
    auto doc = document ("version=\"6\"", "<midimap><map param=\"pan\" controllernumber=\"1\"/>"
                                          "<MAP param=\"pan\" controllernumber=\"300\"/><x param=\"eqQ\"/></midimap>");
    processor->keepMidiMapping = true;
    processor->setStateFromXml (doc.get());
    // With keepMidiMapping set, the document's map is ignored, so controller 1 stays unbound.
    EXPECT_TRUE (processor->getMidiMapping (1).isEmpty());

    processor->keepMidiMapping = false;
    // With it cleared, the entries are merged into the existing map, so controller 7 keeps volume
    // beside the document's bindings.
    processor->setStateFromXml (doc.get());
    EXPECT_EQ (processor->getMidiMapping (1), ParamIds::pan);
    EXPECT_EQ (processor->getMidiMapping (7), ParamIds::volume);
    EXPECT_EQ (processor->getMidiMapping (0), ParamIds::eqQ); // no controller number maps controller 0
}

TEST_F (StateTest, LegacyFlagIsReadWithoutRescaling)
{
    auto doc = document ("version=\"6\" legacymode=\"1\" filter1Cutoff=\"0.5\"");
    // legacymode="1" switches the mode on but, unlike setLegacyMode (true), leaves the stored
    // cutoff at 0.5 instead of 0.52.
    processor->setStateFromXml (doc.get());
    EXPECT_TRUE (processor->isLegacyMode());
    EXPECT_FLOAT_EQ (get (ParamIds::filter1Cutoff), 0.5f);
}

TEST_F (StateTest, BadInputLeavesAWorkingInstance)
{
    set (ParamIds::volume, 0.9f);

    // Bytes JUCE cannot decode change nothing at all.
    const char garbage[] = "definitely not a state chunk";
    // Neither the garbage bytes nor a null pointer with size 0 may change any parameter.
    processor->setStateInformation (garbage, (int) sizeof (garbage));
    processor->setStateInformation (nullptr, 0);
    EXPECT_FLOAT_EQ (get (ParamIds::volume), 0.9f);

    // A truncated chunk of a real state is refused by the container.
    juce::MemoryBlock bytes;
    processor->getStateInformation (bytes);
    // Only the first half of a valid chunk's bytes.
    processor->setStateInformation (bytes.getData(), (int) bytes.getSize() / 2);
    EXPECT_FLOAT_EQ (get (ParamIds::volume), 0.9f);

    // A document of another kind resets the unlocked parameters and stops.
    auto other = juce::parseXML ("<something volume=\"0.1\"/>");
    // Unlike the rejected chunks above, a parsed document with another root still resets every
    // unlocked parameter to its default before stopping.
    processor->setStateFromXml (other.get());
    EXPECT_FLOAT_EQ (get (ParamIds::volume), param (ParamIds::volume).getDefaultValue());

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    // After all of this the instance must still process a block, even without prepareToPlay.
    processor->processBlock (buffer, midi);
}

TEST_F (StateTest, PresetFileBytesAndLoad)
{
    auto folder = home.getHome().getChildFile ("presets");
    folder.createDirectory();
    auto file = folder.getChildFile ("Bright Pad.veskkel");

    set (ParamIds::reverbSize, 0.33f);
    // The preset name comes from the file name without its extension, and the path is the file's
    // full path.
    ASSERT_TRUE (processor->savePreset (file));
    EXPECT_EQ (processor->getPresetName(), "Bright Pad");
    EXPECT_EQ (processor->getPresetPath(), file.getFullPathName());

    juce::MemoryBlock raw;
    ASSERT_TRUE (file.loadFileAsData (raw));
    const juce::String text = juce::String::fromUTF8 ((const char*) raw.getData(), (int) raw.getSize());
    // The written file starts with this XML declaration and CRLF, carries no byte-order mark, and
    // uses CRLF for every line break: removing each CRLF leaves no bare LF.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_NE ((uint8_t) ((const char*) raw.getData())[0], 0xEF); // no byte-order mark
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    set (ParamIds::reverbSize, 0.9f);
    EXPECT_TRUE (processor->loadPreset (file));
    EXPECT_FLOAT_EQ (get (ParamIds::reverbSize), 0.33f);
    EXPECT_EQ (processor->getPresetName(), "Bright Pad");

    // Files that hold no program (no markup, another root element, none at all): the load says
    // so and changes nothing at all, the edited sound included.
    auto plain = folder.getChildFile ("Plain.veskkel");
    auto other = folder.getChildFile ("Other.veskkel");
    plain.replaceWithText ("no markup at all");
    other.replaceWithText ("<something reverbSize=\"0.5\"/>");
    set (ParamIds::reverbSize, 0.9f);
    // Three failing loads: plain text, another root element, and a file that does not exist. Each
    // returns false and leaves the value, the name and the path untouched, unlike setStateFromXml
    // with another root, which resets.
    for (const auto& notAProgram : { plain, other, folder.getChildFile ("Missing.veskkel") })
    {
        EXPECT_FALSE (processor->loadPreset (notAProgram)) << notAProgram.getFileName();
        EXPECT_FLOAT_EQ (get (ParamIds::reverbSize), 0.9f);
        EXPECT_EQ (processor->getPresetName(), "Bright Pad");
        EXPECT_EQ (processor->getPresetPath(), file.getFullPathName());
    }
    // The good preset still loads after the failures.
    EXPECT_TRUE (processor->loadPreset (file));
    EXPECT_FLOAT_EQ (get (ParamIds::reverbSize), 0.33f);
}

TEST_F (StateTest, FailedPresetSaveKeepsNameAndExistingFile)
{
    auto folder = home.getHome().getChildFile ("presets");
    folder.createDirectory();
    auto file = folder.getChildFile ("Keep.veskkel");
    ASSERT_TRUE (processor->savePreset (file));
    const auto before = file.loadFileAsString();

    // A target inside a folder that does not exist cannot be written.
    auto unwritable = folder.getChildFile ("missing").getChildFile ("New.veskkel");
    EXPECT_FALSE (processor->savePreset (unwritable));
    EXPECT_EQ (processor->getPresetName(), "Keep");
    EXPECT_EQ (processor->getPresetPath(), file.getFullPathName());

    // A folder in the way of the target is not replaced.
    auto folderTarget = folder.getChildFile ("Folder.veskkel");
    folderTarget.createDirectory();
    // Saving onto an existing directory fails, leaves the directory in place, and leaves the
    // earlier preset's text unchanged.
    EXPECT_FALSE (processor->savePreset (folderTarget));
    EXPECT_TRUE (folderTarget.isDirectory());
    EXPECT_EQ (file.loadFileAsString(), before);
}

// A disk with room for only part of a preset (4 or 8 KB left): the save over an existing preset
// fails and says so, the old preset keeps every byte, and no temporary file stays behind.
TEST_F (StateTest, APresetSaveCutShortByAFullDiskFailsAndKeepsTheOldPreset)
{
    const auto folder = home.getHome().getChildFile ("presets");
    folder.createDirectory();
    // Full is larger than 8192 bytes and is the target of the limited saves. Other is saved last,
    // which makes it the current preset.
    const auto full = folder.getChildFile ("Full.veskkel");
    const auto other = folder.getChildFile ("Other.veskkel");
    set (ParamIds::filter1Cutoff, 0.25f);
    ASSERT_TRUE (processor->savePreset (full));
    juce::MemoryBlock before;
    ASSERT_TRUE (full.loadFileAsData (before));
    ASSERT_GT (before.getSize(), 8192u);
    ASSERT_TRUE (processor->savePreset (other));

    // The ASSERT_GT above guarantees both limits are smaller than the preset, so neither rewrite
    // can complete.
    for (const rlim_t room : { (rlim_t) 4096, (rlim_t) 8192 })
    {
        SCOPED_TRACE (juce::String (room) + " bytes of room");
        set (ParamIds::filter1Cutoff, 0.75f);
        {
            // The limit applies only inside this block, so reading the file back below runs
            // without it.
            const ScopedFileSizeLimit limit (room);
            ASSERT_TRUE (limit.isActive());
            EXPECT_FALSE (processor->savePreset (full));
        }
        // A failed save leaves Other as the current preset.
        EXPECT_EQ (processor->getPresetName(), "Other");
        EXPECT_EQ (processor->getPresetPath(), other.getFullPathName());

        juce::MemoryBlock after;
        ASSERT_TRUE (full.loadFileAsData (after));
        EXPECT_TRUE (after == before);
        // Only Full and Other remain, 2 entries in all, so no temporary file was left behind.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
    }
}

// Saved over an existing preset, the file keeps its mode; one whose owner may not write it is
// not overwritten (even when the system would let us) and the save fails as others do. A link in
// the preset's place is replaced by the preset; the file it leads to is never written.
TEST_F (StateTest, APresetSavedOverAnotherKeepsItsModeAndAReadOnlyOneIsNotOverwritten)
{
    const auto folder = home.getHome().getChildFile ("presets");
    folder.createDirectory();
    // lstat examines the path itself, not a link's target, so a link reads as a link.
    const auto modeOf = [] (const juce::File& file)
    {
        struct stat info {};
        ::lstat (file.getFullPathName().toRawUTF8(), &info);
        return info.st_mode;
    };

    struct Case
    {
        mode_t mode;
        bool saves;
    };
    // 0600 and 0640 give the owner write permission and save; 0444 and 0400 do not and fail.
    for (const auto& c : { Case { 0600, true }, Case { 0640, true }, Case { 0444, false }, Case { 0400, false } })
    {
        SCOPED_TRACE (juce::String::formatted ("%04o", (unsigned) c.mode));
        const auto file = folder.getChildFile ("Mode " + juce::String::formatted ("%04o", (unsigned) c.mode) + ".veskkel");
        set (ParamIds::filter1Cutoff, 0.25f);
        ASSERT_TRUE (processor->savePreset (file));
        // The mode is set after the first save. Another preset is then saved, so a refused save
        // shows up as the current name staying "Elsewhere".
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), c.mode), 0);
        ASSERT_TRUE (processor->savePreset (folder.getChildFile ("Elsewhere.veskkel")));

        set (ParamIds::filter1Cutoff, 0.75f);
        EXPECT_EQ (processor->savePreset (file), c.saves);

        // Masking with 07777 compares only the permission bits, dropping the file-type bits.
        EXPECT_EQ (modeOf (file) & 07777, c.mode);
        EXPECT_EQ (processor->getPresetName(), c.saves ? file.getFileNameWithoutExtension() : "Elsewhere");
        const auto saved = PresetFormat::readDocumentFile (file);
        ASSERT_NE (saved, nullptr);
        // The file holds 0.75 after a successful save and still 0.25 after a refusal.
        EXPECT_FLOAT_EQ ((float) saved->getDoubleAttribute (ParamIds::filter1Cutoff), c.saves ? 0.75f : 0.25f);
    }

    // A file outside the presets folder, reached through a link placed inside it.
    const auto outside = home.getHome().getChildFile ("outside.veskkel");
    ASSERT_TRUE (outside.replaceWithText ("theirs"));
    const auto link = folder.getChildFile ("Link.veskkel");
    ASSERT_TRUE (outside.createSymbolicLink (link, true));
    EXPECT_TRUE (processor->savePreset (link));
    // After the save the path is a regular file rather than a link, and the outside file still
    // holds "theirs".
    EXPECT_TRUE (S_ISREG (modeOf (link)));
    EXPECT_NE (PresetFormat::readDocumentFile (link), nullptr);
    EXPECT_EQ (outside.loadFileAsString(), "theirs");
    // Six entries: the four Mode files, Elsewhere and Link. outside.veskkel lives in the home
    // folder, not in this one.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 6);
}

// Every name the file system takes for the preset can be saved, new or over an existing preset,
// whatever room the temporary file's name needs; a name it does not take fails and says so. File
// names are limited in bytes, so names of two- and three-byte letters count by their UTF-8 bytes.
TEST_F (StateTest, PresetNamesUpToTheFileNameLimitSaveAndLongerOnesFail)
{
    struct Case
    {
        const char* letter;   // repeated to make the name
        int count;
        bool saves;
    };
    // With ".veskkel" (8 bytes) the names below come to 242, 255, 256, 254 and 257 bytes.
    const Case cases[] = {
        { "a", 234, true }, { "a", 247, true }, { "a", 248, false },
        { "\xc3\xbc", 123, true }, { "\xe2\x82\xac", 83, false },
    };

    // The byte sizes straddle a 255-byte limit on one file name: 255 bytes saves and 256 fails,
    // 254 bytes of two-byte letters save, and 257 of three-byte letters fail.
    auto folder = home.getHome().getChildFile ("presets");
    folder.createDirectory();
    const auto kept = folder.getChildFile ("Kept.veskkel");
    // Kept is saved first and must survive every case untouched.
    ASSERT_TRUE (processor->savePreset (kept));

    for (const auto& c : cases)
    {
        const auto stem = juce::String::repeatedString (juce::String::fromUTF8 (c.letter), c.count);
        const auto file = folder.getChildFile (stem + ".veskkel");
        SCOPED_TRACE (juce::String (file.getFileName().getNumBytesAsUTF8()) + " bytes");

        // Two saves per name: the first creates the file, and the second overwrites it with the
        // other cutoff.
        for (const float cutoff : { 0.25f, 0.75f })   // the second save overwrites the first
        {
            set (ParamIds::filter1Cutoff, cutoff);
            const auto pathBefore = processor->getPresetPath();

            // A save succeeds exactly when the name fits. A success updates the path; a failure
            // leaves the previous path.
            EXPECT_EQ (processor->savePreset (file), c.saves);

            if (c.saves)
            {
                const auto saved = juce::parseXML (file);
                ASSERT_NE (saved, nullptr);
                EXPECT_FLOAT_EQ ((float) saved->getDoubleAttribute (ParamIds::filter1Cutoff), cutoff);
                EXPECT_EQ (processor->getPresetPath(), file.getFullPathName());
            }
            else
            {
                EXPECT_EQ (processor->getPresetPath(), pathBefore);
            }
            // isNameTooLong must agree with the outcome of the save for the same file.
            EXPECT_EQ (PresetFiles::isNameTooLong (file), ! c.saves);
        }
        // The file is deleted so that the next case starts with only Kept in the folder.
        file.deleteFile();

        // Nothing but the kept preset is left in the folder: no temporary file stays behind.
        const auto left = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
        EXPECT_EQ (left, juce::Array<juce::File> { kept });
    }
    EXPECT_TRUE (kept.existsAsFile());
}

TEST_F (StateTest, EngineChildrenRoundTripThroughHostStateAndPresetFiles)
{
    auto& engine = processor->getSynthEngine();
    // Fills engine data that parameters do not hold: a matrix connection, a free-envelope point
    // and step, two sequencer steps, and a retuned note 60.
    engine.getVoiceManager().getMatrix().addConnection (2, 5);
    ASSERT_GE (engine.getFreeEnvelope().insertPoint (0.3f, 0.8f), 0);
    ASSERT_TRUE (engine.getFreeEnvelope().setStep (3, -0.5f));
    engine.getSequencer().getStep (4).noteoffset = 7;
    engine.getSequencer().getStep (6).pause = true;
    engine.getParamListener().setTuning (60, 60.5f);
    processor->setTuningFileName ("quarter.tun");

    const auto original = processor->createStateXml();
    // Each of these must appear as a child element of the written document.
    for (const char* child : { "matrix", "envelope", "steps", "sequencer", "tuningtable" })
        ASSERT_NE (original->getChildByName (child), nullptr) << child;

    // Through the host's bytes.
    juce::MemoryBlock bytes;
    processor->getStateInformation (bytes);
    auto restored = std::make_unique<VeskAudioProcessor>();
    restored->setStateInformation (bytes.getData(), (int) bytes.getSize());
    // With attribute order counted, the restored instance writes the same document as the source.
    EXPECT_TRUE (restored->createStateXml()->isEquivalentTo (original.get(), false));
    EXPECT_EQ (restored->getSynthEngine().getSequencer().getStep (4).noteoffset, 7);

    // Through a preset file: the same document but for the name the file gives it.
    auto file = home.getHome().getChildFile ("Round Trip.veskkel");
    ASSERT_TRUE (processor->savePreset (file));
    auto loaded = std::make_unique<VeskAudioProcessor>();
    loaded->loadPreset (file);
    // Saving gave the processor its preset name from the file, so the expectation is taken after
    // the save rather than reusing original.
    auto expected = processor->createStateXml();
    EXPECT_TRUE (loaded->createStateXml()->isEquivalentTo (expected.get(), false));
    EXPECT_EQ (loaded->getTuningFileName(), "quarter.tun");
}

//==============================================================================
// The arpeggiator and sequencer switches settle each other: switching one on switches the other
// off. A host that restores a state and reads the parameters back, at once or after its message
// loop ran, must find what the state holds, and a state it saves must hold what it then reads.
namespace
{
// Fixture with a message thread, so runMessageLoop can dispatch; the helpers read and write
// through a given instance's registry.
class SwitchStateTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    ScopedTempHome home;

    // Runs the message loop for 20 ms so that work the processor posted asynchronously gets to
    // run.
    static void runMessageLoop() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }

    static juce::RangedAudioParameter& param (VeskAudioProcessor& p, const juce::String& id)
    {
        return *p.getParamRegistry().getParameter (id);
    }

    // The two switch parameters as normalised values, arpeggiator first.
    static std::pair<float, float> switches (VeskAudioProcessor& p)
    {
        return { param (p, ParamIds::arpOn).getValue(), param (p, ParamIds::seqOn).getValue() };
    }

    static std::vector<float> values (VeskAudioProcessor& p)
    {
        std::vector<float> result;
        for (auto* parameter : p.getParamRegistry().getParametersInOrder())
            result.push_back (parameter->getValue());
        return result;
    }

    static std::unique_ptr<juce::XmlElement> stateOf (const juce::MemoryBlock& bytes)
    {
        return juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
    }

    /** Every parameter to a random value, in a random order, as a validator does. */
    static void setRandomValues (VeskAudioProcessor& p, juce::Random& random)
    {
        const auto& parameters = p.getParamRegistry().getParametersInOrder();
        std::vector<int> order ((std::size_t) parameters.size());
        for (int i = 0; i < parameters.size(); ++i)
            order[(std::size_t) i] = i;
        // A Fisher-Yates shuffle of the indices driven by the given Random, so a seed fixes the
        // order as well as the values.
        for (int i = parameters.size() - 1; i > 0; --i)
            std::swap (order[(std::size_t) i], order[(std::size_t) random.nextInt (i + 1)]);
        for (const int i : order)
            parameters[i]->setValueNotifyingHost (random.nextFloat());
    }
};

struct SwitchCase
{
    float arp, seq;                  // as the state holds them
    float settledArp, settledSeq;    // as the host reads them back
};

// gtest's PrintToString uses this for the trace text and finds it by argument-dependent lookup in
// this namespace.
void PrintTo (const SwitchCase& c, std::ostream* os) { *os << "arpOn " << c.arp << ", seqOn " << c.seq; }
} // namespace

TEST_F (SwitchStateTest, ARestoredStateReadsBackSettledAtOnceAndStaysSo)
{
    const SwitchCase cases[] = {
        { 0.0f, 0.0f, 0.0f, 0.0f }, { 1.0f, 0.0f, 1.0f, 0.0f }, { 0.0f, 1.0f, 0.0f, 1.0f },
        // Both on: settled once, the later switch (the sequencer) wins.
        { 1.0f, 1.0f, 0.0f, 1.0f },
        // A switch's own value stands when it says what its player does.
        { 0.2f, 0.858f, 0.2f, 0.858f }, { 0.858f, 0.2f, 0.858f, 0.2f },
    };

    for (const auto& c : cases)
    {
        // Each case is restored both into a new instance and into one that already carries other
        // values and a pending switch rewrite.
        for (const bool fresh : { true, false })
        {
            SCOPED_TRACE (::testing::PrintToString (c) + (fresh ? ", into a fresh instance" : ", into one with other values"));

            juce::MemoryBlock bytes;
            {
                // The source document starts from a real state with only the two switch attributes
                // overwritten, then is packed into host bytes. The source instance is destroyed
                // before the restore.
                VeskAudioProcessor source;
                auto document = source.createStateXml();
                document->setAttribute (ParamIds::arpOn, (double) c.arp);
                document->setAttribute (ParamIds::seqOn, (double) c.seq);
                juce::AudioProcessor::copyXmlToBinary (*document, bytes);
            }

            VeskAudioProcessor target;
            if (! fresh)
            {
                // The arpeggiator switched on, then the sequencer: a rewrite of "arpOn" is pending.
                param (target, ParamIds::volume).setValueNotifyingHost (0.1f);
                param (target, ParamIds::arpOn).setValueNotifyingHost (1.0f);
                param (target, ParamIds::seqOn).setValueNotifyingHost (0.95f);
            }

            // The values read right after the restore must already be settled.
            target.setStateInformation (bytes.getData(), (int) bytes.getSize());
            const auto readAtOnce = switches (target);
            EXPECT_EQ (readAtOnce, std::make_pair (c.settledArp, c.settledSeq));

            juce::MemoryBlock firstSave;
            // The first save must hold exactly what was just read back.
            target.getStateInformation (firstSave);
            const auto saved = stateOf (firstSave);
            ASSERT_NE (saved, nullptr);
            EXPECT_EQ ((float) saved->getDoubleAttribute (ParamIds::arpOn), readAtOnce.first);
            EXPECT_EQ ((float) saved->getDoubleAttribute (ParamIds::seqOn), readAtOnce.second);

            // The players follow the switches, and nothing rewrites them later.
            auto& controller = target.getSynthEngine().getArpSeqController();
            // The players follow the settled values with 0.5 as the threshold: 0.858 counts as on
            // and 0.2 as off.
            EXPECT_EQ (controller.isArpOn(), c.settledArp > 0.5f);
            EXPECT_EQ (controller.isSeqOn(), c.settledSeq > 0.5f);
            // After the message loop neither switch may change, and a second save must be
            // byte-identical to the first.
            runMessageLoop();
            EXPECT_EQ (switches (target), readAtOnce);
            juce::MemoryBlock secondSave;
            target.getStateInformation (secondSave);
            EXPECT_TRUE (secondSave.matches (firstSave.getData(), firstSave.getSize()));
        }
    }
}

TEST_F (SwitchStateTest, AHostReadsBackEveryParameterItSavedWhateverItSetInBetween)
{
    // What a plug-in validator does, in random orders: random values to every parameter, save,
    // other random values, restore, read back. Every third round both switches end up on.
    VeskAudioProcessor p;
    for (int seed = 1; seed <= 12; ++seed)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        juce::Random random (seed);
        setRandomValues (p, random);
        // Every third seed forces both switches on: 0.5 + 0.5 * r + 0.001 is at least 0.501.
        if (seed % 3 == 0)
        {
            param (p, ParamIds::arpOn).setValueNotifyingHost (0.5f + 0.5f * random.nextFloat() + 1.0e-3f);
            param (p, ParamIds::seqOn).setValueNotifyingHost (0.5f + 0.5f * random.nextFloat() + 1.0e-3f);
        }

        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        // The expectation is the set of values read after the save, checked first against the
        // saved attributes.
        const auto expected = values (p);
        const auto state = stateOf (saved);
        ASSERT_NE (state, nullptr);
        const auto& parameters = p.getParamRegistry().getParametersInOrder();
        for (int i = 0; i < parameters.size(); ++i)
            EXPECT_EQ ((float) state->getDoubleAttribute (parameters[i]->getParameterID()), expected[(size_t) i])
                << "saved " << parameters[i]->getParameterID();

        // The same Random carries on, so these values differ from the saved ones.
        setRandomValues (p, random);
        if (seed % 2 == 0)
            runMessageLoop();   // sometimes the rewrites of these values run before the restore
        p.setStateInformation (saved.getData(), (int) saved.getSize());

        // Read back twice, at once and after the message loop; both reads must match the saved
        // values.
        for (const bool afterMessageLoop : { false, true })
        {
            SCOPED_TRACE (afterMessageLoop ? "after the message loop ran" : "at once");
            if (afterMessageLoop)
                runMessageLoop();
            const auto readBack = values (p);
            for (int i = 0; i < parameters.size(); ++i)
                EXPECT_EQ (readBack[(size_t) i], expected[(size_t) i]) << parameters[i]->getParameterID();
        }

        // A save after the restore must be byte-identical to the one restored.
        juce::MemoryBlock again;
        p.getStateInformation (again);
        EXPECT_TRUE (again.matches (saved.getData(), saved.getSize()));
    }
}

//==============================================================================
// A loaded tuning survives a document that does not carry a full table: without a "tuningtable"
// the table stays, and a table of 12 entries sets those 12 and keeps the rest. Heard on note 60,
// which a quarter-tone ".tun" retunes and the 12 entries do not reach.
namespace
{
// One row per kind of document and lock setting.
struct TuningKeepCase
{
    const char* name;
    bool hostState;            // else a preset file
    int entries;               // -1: no "tuningtable" child
    bool locked;
};

// gtest prints the row by its name.
void PrintTo (const TuningKeepCase& c, std::ostream* os) { *os << c.name; }

class TuningKeepTest : public ::testing::TestWithParam<TuningKeepCase>
{
protected:
    ScopedTempHome home;
};
} // namespace

// Loads a .tun file and optionally locks tuning, then loads a document either as a host chunk or
// as a preset file. It then checks the table, the tuning file name and the pitch of note 60.
TEST_P (TuningKeepTest, ADocumentWithoutAFullTableKeepsTheLoadedTuning)
{
    const auto c = GetParam();
    render::RenderHarness host;
    auto& p = host.vesk();

    const auto tun = home.getHome().getChildFile ("quarter.tun");
    // The expected table below reads 5.5 for note 5, 60.5 for note 60, and every other note its
    // own number.
    ASSERT_TRUE (tun.replaceWithText ("[Exact Tuning]\nnote 5 = 550\nnote 60 = 6050\n"));
    p.loadTuning (tun);
    p.tuningLocked = c.locked;

    // A plain sine from oscillator 1, and the table as the document gives it.
    juce::String children;
    // Entry i carries tuning i + 0.25, so 12 entries retune notes 0 to 11 and never reach note 60.
    if (c.entries >= 0)
    {
        children << "<tuningtable>";
        for (int i = 0; i < c.entries; ++i)
            children << "<entry tuning=\"" << (i + 0.25) << "\"/>";
        children << "</tuningtable>";
    }
    // The document names other.tun, so the stored file name shows whether the document's tuning
    // fields were read.
    const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<VESK-Sola version=\"6\" tuningFileName=\"other.tun\" "
                      "osc1Waveform=\"1\" subOscWaveform=\"0\" osc2Waveform=\"0\">" + children + "</VESK-Sola>\r\n";

    if (c.hostState)
    {
        const auto document = juce::parseXML (text);
        ASSERT_NE (document, nullptr);
        juce::MemoryBlock bytes;
        juce::AudioProcessor::copyXmlToBinary (*document, bytes);
        p.setStateInformation (bytes.getData(), (int) bytes.getSize());
    }
    else
    {
        const auto file = home.getHome().getChildFile ("Short Table.veskkel");
        ASSERT_TRUE (file.replaceWithText (text));
        p.loadPreset (file);
    }

    TuningFile::Table table;
    p.getSynthEngine().getParamListener().copyTuningTable (table.data());
    // The table is read only when it has entries and tuning is unlocked. With 12 entries note 5
    // becomes 5.25, while note 60 keeps 60.5 in every row.
    const bool read = c.entries > 0 && ! c.locked;
    for (int n = 0; n < TuningFile::numNotes; ++n)
    {
        const float loaded = n == 5 ? 5.5f : n == 60 ? 60.5f : (float) n;
        EXPECT_FLOAT_EQ (table[(size_t) n], read && n < c.entries ? (float) n + 0.25f : loaded) << "note " << n;
    }
    // A locked tuning keeps the loaded file's name. Otherwise the document's name replaces it,
    // even when no table came with the document.
    EXPECT_EQ (p.getTuningFileName(), c.locked ? "quarter.tun" : "other.tun");

    // A quarter second of rendering before the note and 4096 samples after it pass unmeasured; the
    // next 8192 samples must estimate within 0.2% of note 60.5.
    host.renderSeconds (0.25);
    host.noteOn (host.getSamplePosition(), 60);
    host.render (4096);
    const auto out = host.render (8192);
    EXPECT_NEAR (render::estimatePitch (out.left, 44100.0), render::noteToFrequency (60.5), render::noteToFrequency (60.5) * 0.002);
}

// Without a table the loaded one stays on both paths; with 12 entries the first 12 notes change
// unless tuning is locked.
INSTANTIATE_TEST_SUITE_P (Documents, TuningKeepTest,
                          ::testing::Values (TuningKeepCase { "hostStateWithoutTable", true, -1, false },
                                             TuningKeepCase { "hostStateWith12Entries", true, 12, false },
                                             TuningKeepCase { "presetWithoutTable", false, -1, false },
                                             TuningKeepCase { "presetWith12Entries", false, 12, false },
                                             TuningKeepCase { "presetWith12EntriesLocked", false, 12, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

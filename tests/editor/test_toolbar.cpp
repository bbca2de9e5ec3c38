// The toolbar over a stand-in for the main panel, with a real instance and its editor shell: the
// row and its start states, the buttons, the tuning label, the preset box with its stepping and
// its menu (built without showing it), every menu result, and the colour dialog's schemes.

#include <gtest/gtest.h>

#include "ColourDialog.h"
#include "FakeFileManager.h"
#include "FileReader.h"
#include "FolderLookups.h"
#include "PresetFiles.h"
#include "SubComponent.h"
#include "SyntheticMouse.h"
#include "ToolbarRig.h"
#include "Utf8Bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
class ToolbarTest : public ::testing::Test
{
protected:
    static void pump() { ToolbarRig::pump(); }
    static void click (juce::Button& button) { ToolbarRig::click (button); }

    juce::File make (const juce::String& relativePath) const
    {
        const auto file = rig.presetsFolder.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("<VESK-Sola presetName=\"x\"/>");
        return file;
    }

    // The value the settings file holds for a key, once the instance's settings writer wrote every
    // change made so far.
    juce::String stored (const juce::String& key)
    {
        EXPECT_TRUE (rig.vesk().settings.waitUntilWritten (60 * 1000));
        const auto xml = juce::parseXML (rig.vesk().settings.getSettingsFile());
        if (xml != nullptr)
            for (auto* value : xml->getChildIterator())
                if (value->getStringAttribute ("name").equalsIgnoreCase (key))
                    return value->getStringAttribute ("val");
        return {};
    }

    PresetMenu& menu() { return rig.toolbar->getPresetBox().getPresetMenu(); }

    // The arrows' list of presets, relative to the presets folder.
    juce::StringArray listed (PresetComponent& box) const
    {
        juce::StringArray paths;
        for (const auto& file : box.listPresetFiles())
            paths.add (file.getRelativePathFrom (rig.presetsFolder));
        return paths;
    }

    // One line per item: its path of sub-menu titles and text, " #id", " >" for a sub-menu,
    // " [x]" when ticked, " (disabled)"; "---" for a separator.
    static void describe (const juce::PopupMenu& popup, const juce::String& prefix, juce::StringArray& lines)
    {
        for (juce::PopupMenu::MenuItemIterator it (popup); it.next();)
        {
            const auto& item = it.getItem();

            if (item.isSeparator)
            {
                lines.add (prefix + "---");
                continue;
            }

            juce::String line = prefix + item.text;
            if (item.itemID != 0)
                line << " #" << item.itemID;
            if (item.subMenu != nullptr)
                line << " >";
            if (item.isTicked)
                line << " [x]";
            if (! item.isEnabled)
                line << " (disabled)";
            lines.add (line);

            if (item.subMenu != nullptr)
                describe (*item.subMenu, prefix + item.text + "/", lines);
        }
    }

    static juce::StringArray describe (const juce::PopupMenu& popup)
    {
        juce::StringArray lines;
        describe (popup, {}, lines);
        return lines;
    }

    // The menu's lines after the options, that is the preset tree.
    juce::StringArray presetTree()
    {
        auto lines = describe (menu().buildMenu());
        const int start = lines.indexOf ("Export Factory presets (DEV)... #6") + 2;
        lines.removeRange (0, start);
        return lines;
    }

    // The name of folder i of makeManyFolders.
    static juce::String many (int i) { return juce::String (i).paddedLeft ('0', 5); }

    // One folder more than the bound, 00000 to 10000, of one preset each, linked into the presets
    // folder as "Many" (the walk follows the link). Removing that many folders from a disk can
    // take seconds: they go into memory when the machine has a memory file system. Removed
    // with the fixture.
    juce::File makeManyFolders()
    {
        const juce::File shm ("/dev/shm");
        manyFolders = shm.isDirectory() && shm.hasWriteAccess() ? shm.getNonexistentChildFile ("vesk-many-", "", false)
                                                                : rig.home.getHome().getChildFile ("many");

        for (int i = 0; i <= PresetMenu::maxFolders; ++i)
        {
            const auto file = manyFolders.getChildFile (many (i) + "/p.veskkel");
            file.getParentDirectory().createDirectory();
            file.replaceWithText ("<VESK-Sola/>");
        }

        EXPECT_TRUE (manyFolders.createSymbolicLink (rig.presetsFolder.getChildFile ("Many"), true));
        return manyFolders;
    }

    ~ToolbarTest() override
    {
        if (manyFolders != juce::File())
            manyFolders.deleteRecursively();
    }

    ToolbarRig rig;
    juce::File manyFolders;
};
} // namespace

//==============================================================================
TEST_F (ToolbarTest, RowKeepsItsFixedPositionsAtAnyPanelSize)
{
    const std::pair<int, int> sizes[] = { { 1136, 896 }, { 2000, 1500 } };

    for (const auto& [w, h] : sizes)
    {
        SCOPED_TRACE (juce::String (w) + " x " + juce::String (h));
        auto& toolbar = rig.makeToolbar (w, h);
        toolbar.setBoundsAndLayout (50, 70, w, h); // x and y are not taken

        auto& box = toolbar.getPresetBox();
        const std::pair<juce::Component*, juce::Rectangle<int>> row[] = {
            { &toolbar, { 0, 0, w, h } },
            { &box, { 14, 6, 272, 26 } },
            { &box.getPreviousButton(), { 0, 0, 26, 26 } },
            { &box.getNextButton(), { 246, 0, 26, 26 } },
            { &toolbar.getLoadButton(), { 292, 6, 60, 26 } },
            { &toolbar.getSaveButton(), { 358, 6, 60, 26 } },
            { &toolbar.getMidiClearButton(), { 424, 6, 100, 26 } },
            { &toolbar.getMidiLearnButton(), { 530, 6, 100, 26 } },
            { &toolbar.getTuningLabel(), { 636, 6, 100, 26 } },
            { &toolbar.getTuningLockButton(), { 742, 6, 24, 28 } },
        };

        for (const auto& [component, bounds] : row)
        {
            EXPECT_EQ (component->getBounds(), bounds) << component->getName();
            EXPECT_TRUE (component->isVisible());
        }

        EXPECT_EQ (toolbar.getLoadButton().getCaption(), "LOAD");
        EXPECT_EQ (toolbar.getSaveButton().getCaption(), "SAVE");
        EXPECT_EQ (toolbar.getMidiClearButton().getCaption(), "MIDI CLEAR");
        EXPECT_EQ (toolbar.getMidiLearnButton().getCaption(), "MIDI LEARN");
        EXPECT_TRUE (toolbar.getLoadButton().flashOnClick);
        EXPECT_TRUE (toolbar.getSaveButton().flashOnClick);
        EXPECT_TRUE (toolbar.getMidiClearButton().flashOnClick);
        EXPECT_FALSE (toolbar.getMidiLearnButton().flashOnClick);
        EXPECT_TRUE (box.getPreviousButton().pointsLeft);
        EXPECT_FALSE (box.getNextButton().pointsLeft);

        // The browsers follow the overlay's size.
        click (toolbar.getLoadButton());
        EXPECT_EQ (toolbar.getLoadBrowser().getBounds(), juce::Rectangle<int> (0, 0, w, h));
        EXPECT_EQ (toolbar.getLoadBrowser().getParentComponent(), &toolbar);
        toolbar.getLoadBrowser().close();
    }
}

TEST_F (ToolbarTest, ClicksOnEmptyPartsReachThePanelUnderneath)
{
    juce::TextButton below ("below");
    rig.panel->addAndMakeVisible (below);
    below.setBounds (0, 0, 1136, 896);
    auto& toolbar = rig.makeToolbar();

    const std::pair<juce::Point<int>, juce::Component*> hits[] = {
        { { 5, 5 }, &below },
        { { 900, 15 }, &below },
        { { 568, 448 }, &below },
        { { 100, 15 }, &toolbar.getPresetBox() },
        { { 2, 2 }, &below },
        { { 16, 10 }, &toolbar.getPresetBox().getPreviousButton() },
        { { 300, 15 }, &toolbar.getLoadButton() },
        { { 700, 15 }, &toolbar.getTuningLabel() },
        { { 750, 20 }, &toolbar.getTuningLockButton() },
    };

    for (const auto& [point, expected] : hits)
        EXPECT_EQ (rig.panel->getComponentAt (point), expected) << point.toString();

    // A browser, when shown, covers everything.
    click (toolbar.getSaveButton());
    EXPECT_TRUE (toolbar.getSaveBrowser().isParentOf (rig.panel->getComponentAt (juce::Point<int> (568, 448)))
                 || rig.panel->getComponentAt (juce::Point<int> (568, 448)) == &toolbar.getSaveBrowser());
}

TEST_F (ToolbarTest, MidiLearnAndPadlockStartFromTheInstance)
{
    for (const bool learn : { false, true })
    {
        for (const bool locked : { false, true })
        {
            SCOPED_TRACE (juce::String ("learn ") + (learn ? "on" : "off") + ", lock " + (locked ? "on" : "off"));
            rig.vesk().midiLearnOn = learn;
            rig.vesk().tuningLocked = locked;
            auto& toolbar = rig.makeToolbar();

            EXPECT_EQ (toolbar.getMidiLearnButton().getToggleState(), learn);
            EXPECT_EQ (toolbar.getTuningLockButton().getToggleState(), locked);
            EXPECT_EQ (rig.vesk().midiLearnOn.load(), learn);
            EXPECT_EQ (rig.vesk().tuningLocked.load(), locked);

            // Each click flips the instance's flag with the button, and MIDI LEARN stays as it is.
            click (toolbar.getMidiLearnButton());
            click (toolbar.getTuningLockButton());
            EXPECT_EQ (toolbar.getMidiLearnButton().getToggleState(), ! learn);
            EXPECT_EQ (rig.vesk().midiLearnOn.load(), ! learn);
            EXPECT_EQ (rig.vesk().tuningLocked.load(), ! locked);
        }
    }
}

TEST_F (ToolbarTest, MidiClearEmptiesTheMap)
{
    auto& toolbar = rig.makeToolbar();
    rig.vesk().setMidiMapping (1, ParamIds::filter1Cutoff);
    rig.vesk().setMidiMapping (74, ParamIds::filter2Cutoff);
    rig.vesk().setMidiLearnTarget (ParamIds::filter1Cutoff);

    click (toolbar.getMidiClearButton());

    for (int controller = 0; controller < VeskAudioProcessor::midiMapSize; ++controller)
        EXPECT_TRUE (rig.vesk().getMidiMapping (controller).isEmpty()) << controller;

    EXPECT_EQ (rig.vesk().getMidiLearnTarget(), ParamIds::filter1Cutoff);
    EXPECT_TRUE (toolbar.getMidiClearButton().getToggleState()); // flashing
    toolbar.getMidiClearButton().timerCallback();
    EXPECT_FALSE (toolbar.getMidiClearButton().getToggleState());
}

TEST_F (ToolbarTest, TuningLabelNamesTheTuningFile)
{
    auto& toolbar = rig.makeToolbar();
    EXPECT_EQ (toolbar.getTuningLabel().getText(), "microtuning");
    EXPECT_EQ (toolbar.getTuningLabel().getJustificationType(), juce::Justification::centredRight);
    EXPECT_FALSE (toolbar.getTuningLabel().isEditableOnSingleClick() || toolbar.getTuningLabel().isEditableOnDoubleClick());

    toolbar.timerCallback();
    EXPECT_EQ (toolbar.getTuningLabel().getText(), "NO MICROTUNING");

    // Loaded through the menu's tuning browser, which opens over the whole overlay.
    const auto scale = rig.home.getHome().getChildFile ("tunings/Werckmeister.tun");
    scale.getParentDirectory().createDirectory();
    scale.replaceWithText ("[Tuning]\nnote 61 = 6090\n");
    menu().handleResult (PresetMenu::loadTuningId);
    auto& browser = menu().getTuningBrowser();
    ASSERT_EQ (browser.getParentComponent(), &toolbar);
    EXPECT_EQ (browser.getBounds(), toolbar.getLocalBounds());
    browser.setRoot (scale.getParentDirectory());
    browser.getBrowser().setFileName (scale.getFileName());
    pump();
    click (browser.getOkButton());
    EXPECT_EQ (browser.getParentComponent(), nullptr);

    toolbar.timerCallback();
    EXPECT_EQ (toolbar.getTuningLabel().getText(), "Werckmeister.tun");

    menu().handleResult (PresetMenu::resetTuningId);
    toolbar.timerCallback();
    EXPECT_EQ (toolbar.getTuningLabel().getText(), "NO MICROTUNING");

    // The next tuning browser of the instance starts from the last tuning file.
    rig.vesk().loadTuning (scale);
    rig.toolbar.reset();
    auto& again = rig.makeToolbar();
    auto& nextBrowser = again.getPresetBox().getPresetMenu().getTuningBrowser();
    EXPECT_EQ (nextBrowser.getRoot(), scale.getParentDirectory());
    EXPECT_EQ (nextBrowser.getTargetFile(), scale);
}

TEST_F (ToolbarTest, BrowsersOpenAtTheCurrentPreset)
{
    const auto organ = rig.savePreset ("Keys/Organ.veskkel", 0.4f);
    auto& toolbar = rig.makeToolbar();

    // No current preset yet: the presets folder.
    click (toolbar.getLoadButton());
    EXPECT_EQ (toolbar.getLoadBrowser().getRoot(), rig.presetsFolder);
    click (toolbar.getLoadBrowser().getCancelButton());

    rig.vesk().loadPreset (organ);
    click (toolbar.getSaveButton());
    auto& save = toolbar.getSaveBrowser();
    EXPECT_EQ (save.getParentComponent(), &toolbar);
    EXPECT_EQ (save.getRoot(), organ.getParentDirectory());
    EXPECT_EQ (save.getTargetFile(), organ);
    EXPECT_EQ (save.getOkButton().getCaption(), "OVERWRITE");
    click (save.getCancelButton());

    // A current preset that went away: where the browser was last.
    organ.moveFileTo (rig.presetsFolder.getChildFile ("Organ.veskkel"));
    click (toolbar.getLoadButton());
    EXPECT_EQ (toolbar.getLoadBrowser().getRoot(), rig.presetsFolder);
    click (toolbar.getLoadBrowser().getCancelButton());
}

// A preset whose owner may not write it (mode 0444) is not overwritten by a save, even where the
// system would let us: the save fails as others do, the browser stays open and says so, and the
// preset box keeps the name of the preset that is loaded.
TEST_F (ToolbarTest, AReadOnlyPresetIsNotOverwrittenAndThePresetBoxKeepsItsName)
{
    const auto organ = rig.savePreset ("Keys/Organ.veskkel", 0.4f);
    const auto bass = rig.savePreset ("Keys/Bass.veskkel", 0.2f);
    ASSERT_EQ (::chmod (organ.getFullPathName().toRawUTF8(), 0444), 0);
    juce::MemoryBlock before;
    ASSERT_TRUE (organ.loadFileAsData (before));

    auto& toolbar = rig.makeToolbar();
    rig.vesk().loadPreset (bass);
    pump();
    ASSERT_EQ (toolbar.getPresetBox().getShownName(), "Bass");

    click (toolbar.getSaveButton());
    auto& save = toolbar.getSaveBrowser();
    save.getBrowser().setFileName ("Organ");
    pump();
    ASSERT_EQ (save.getTargetFile(), organ);
    click (save.getOkButton());

    EXPECT_EQ (save.getParentComponent(), &toolbar);
    EXPECT_EQ (save.getMessage(), VeskFileBrowserComponent::saveFailedMessage);
    EXPECT_EQ (toolbar.getPresetBox().getShownName(), "Bass");
    EXPECT_EQ (rig.vesk().getPresetPath(), bass.getFullPathName());
    juce::MemoryBlock after;
    ASSERT_TRUE (organ.loadFileAsData (after));
    EXPECT_TRUE (after == before);
    click (save.getCancelButton());
}

// A toolbar closed while its browser is open on a folder leaves nothing behind that calls into it
// (JUCE's own inert list and its thread included).
TEST_F (ToolbarTest, ClosingWhileABrowserScansIsClean)
{
    for (int i = 0; i < 40; ++i)
        make ("Many/" + juce::String (i) + ".veskkel");

    for (int round = 0; round < 5; ++round)
    {
        auto& toolbar = rig.makeToolbar();
        toolbar.getLoadBrowser().setRoot (rig.presetsFolder.getChildFile ("Many"));
        click (toolbar.getLoadButton());
        rig.toolbar.reset();
    }
}

//==============================================================================
TEST_F (ToolbarTest, PresetBoxShowsTheInstancesPresetName)
{
    auto& box = rig.makeToolbar().getPresetBox();
    EXPECT_EQ (box.getShownName(), "Default");

    rig.vesk().loadPreset (make ("Warm Pad.veskkel"));
    EXPECT_EQ (box.getShownName(), "Default");
    box.updateShownName();
    EXPECT_EQ (box.getShownName(), "Warm Pad");

    juce::Image image (juce::Image::ARGB, 272, 26, true);
    juce::Graphics g (image);
    box.paintEntireComponent (g, false);
    EXPECT_EQ (image.getPixelAt (1, 13).getARGB(), 0xffc8c8c8u);    // rim
    EXPECT_EQ (image.getPixelAt (100, 4).getARGB(), 0xff222121u);   // face
}

TEST_F (ToolbarTest, ArrowsStepThroughAllPresetsInNaturalOrderWithoutWrapping)
{
    rig.presetsFolder.getChildFile ("Init.veskkel").deleteFile();
    make ("A 10.veskkel");
    make ("A 2.veskkel");
    make ("bass2/y.veskkel");
    make ("Bass/x.veskkel");
    make ("Init.VESKKEL");
    make ("Bass/readme.txt");
    auto& box = rig.makeToolbar().getPresetBox();

    juce::StringArray listed;
    for (const auto& file : box.listPresetFiles())
        listed.add (file.getRelativePathFrom (rig.presetsFolder));
    EXPECT_EQ (listed, juce::StringArray ({ "A 2.veskkel", "A 10.veskkel", "Bass/x.veskkel", "bass2/y.veskkel", "Init.VESKKEL" }));

    struct Step
    {
        int delta;
        const char* shown; // the box's name right after the click
    };

    const Step steps[] = {
        { -1, "Default" }, { +1, "A 2" }, { -1, "A 2" }, { +1, "A 10" }, { +1, "x" }, { +1, "y" },
        { +1, "Init" }, { +1, "Init" }, { -1, "y" },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.delta) + " -> " + step.shown);
        click (step.delta > 0 ? box.getNextButton() : box.getPreviousButton());
        EXPECT_EQ (box.getShownName(), step.shown);
    }

    // A current preset outside the list: next starts at the top, previous does nothing.
    const auto elsewhere = rig.home.getHome().getChildFile ("elsewhere.veskkel");
    ASSERT_TRUE (elsewhere.replaceWithText ("<VESK-Sola/>"));
    ASSERT_TRUE (rig.vesk().loadPreset (elsewhere));
    box.stepPreset (-1);
    EXPECT_EQ (rig.vesk().getPresetName(), "elsewhere");
    box.stepPreset (+1);
    EXPECT_EQ (rig.vesk().getPresetName(), "A 2");

    // An empty presets folder: nothing to step to.
    for (const auto& file : box.listPresetFiles())
        file.deleteFile();
    box.stepPreset (+1);
    EXPECT_EQ (rig.vesk().getPresetName(), "A 2");
}

//==============================================================================
TEST_F (ToolbarTest, MenuItemsIdsAndTicks)
{
    rig.makeToolbar();

    const juce::StringArray options {
        "Keep MIDI Mapping #1",
        "Microtuning >", "Microtuning/Load *.tun file... #2", "Microtuning/Reset tuning #3",
        "Cable Transparency >",
        "Cable Transparency/0 % #10", "Cable Transparency/10 % #11", "Cable Transparency/20 % #12",
        "Cable Transparency/30 % #13 [x]", "Cable Transparency/40 % #14", "Cable Transparency/50 % #15",
        "Cable Transparency/60 % #16", "Cable Transparency/70 % #17", "Cable Transparency/80 % #18",
        "Cable Transparency/90 % #19", "Cable Transparency/100 % #20",
        "---",
        "Change UI Colors... #7", "Show Presets Folder... #4", "Reduce plug-in size #8",
        "Restore original plug-in size #5", "Compatibility mode (< v1.3.6) #9",
        "Export Factory presets (DEV)... #6",
        "---",
        "Init #100",
    };
    EXPECT_EQ (describe (menu().buildMenu()), options);

    // The ticks follow the instance and the settings.
    rig.vesk().keepMidiMapping = true;
    rig.vesk().setLegacyMode (true);
    rig.vesk().settings.setCableAlpha (0.7f);
    auto lines = describe (menu().buildMenu());
    EXPECT_TRUE (lines.contains ("Keep MIDI Mapping #1 [x]"));
    EXPECT_TRUE (lines.contains ("Compatibility mode (< v1.3.6) #9 [x]"));
    EXPECT_TRUE (lines.contains ("Cable Transparency/70 % #17 [x]"));
    EXPECT_TRUE (lines.contains ("Cable Transparency/30 % #13"));

    // A value that is none of the eleven ticks none.
    rig.vesk().settings.setCableAlpha (0.35f);
    lines = describe (menu().buildMenu());
    for (const auto& line : lines)
        EXPECT_FALSE (line.startsWith ("Cable Transparency/") && line.endsWith ("[x]")) << line;
}

TEST_F (ToolbarTest, MenuPresetTreeFilesBeforeFoldersInNaturalOrder)
{
    make ("A 10.veskkel");
    make ("A 2.veskkel");
    make ("Bass/Deep.veskkel");
    make ("BassLines/Sub.VESKKEL");
    make ("bass2/Low 10.veskkel");
    make ("bass2/Low 1.veskkel");
    make ("Nested/Inner/x.veskkel");
    make ("Nested/notes.txt");
    rig.presetsFolder.getChildFile ("Empty").createDirectory();
    ASSERT_TRUE (rig.presetsFolder.createSymbolicLink (rig.presetsFolder.getChildFile ("Nested/loop"), true));

    rig.makeToolbar();
    rig.vesk().loadPreset (rig.presetsFolder.getChildFile ("BassLines/Sub.VESKKEL"));

    // Only the folder that holds the preset is ticked, not Bass, whose name starts BassLines'.
    // The link back to the top is left out; the empty folder shows, disabled.
    const juce::StringArray expected {
        "A 2 #100", "A 10 #101", "Init #102",
        "Bass >", "Bass/Deep #103",
        "bass2 >", "bass2/Low 1 #104", "bass2/Low 10 #105",
        "BassLines > [x]", "BassLines/Sub #106 [x]",
        "Empty > (disabled)",
        "Nested >", "Nested/Inner >", "Nested/Inner/x #107",
    };
    EXPECT_EQ (presetTree(), expected);

    EXPECT_EQ (menu().getPresetPathForId (106), rig.presetsFolder.getChildFile ("BassLines/Sub.VESKKEL").getFullPathName());
    EXPECT_EQ (menu().getPresetPathForId (100), rig.presetsFolder.getChildFile ("A 2.veskkel").getFullPathName());
    for (const int id : { 0, 1, 99, 108, 1000 })
        EXPECT_TRUE (menu().getPresetPathForId (id).isEmpty()) << id;
}

// A pipe or a device under the presets folder is no preset: opening one for reading waits for
// a writer, so loading it from the menu or with an arrow would hang the editor. Neither the
// arrows nor the menu offer one, and a menu id that names one loads nothing.
TEST_F (ToolbarTest, PipesInThePresetsFolderAreNeitherListedNorLoaded)
{
    make ("A.veskkel");
    make ("Bass/Deep.veskkel");
    const auto topPipe = rig.presetsFolder.getChildFile ("B Pipe.veskkel");
    const auto nestedPipe = rig.presetsFolder.getChildFile ("Bass/Pipe.veskkel");
    for (const auto& pipe : { topPipe, nestedPipe })
        ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0) << pipe.getFullPathName();

    auto& box = rig.makeToolbar().getPresetBox();

    juce::StringArray listed;
    for (const auto& file : box.listPresetFiles())
        listed.add (file.getRelativePathFrom (rig.presetsFolder));
    // Checked before anything is loaded: without the check a load below would never return.
    ASSERT_EQ (listed, juce::StringArray ({ "A.veskkel", "Bass/Deep.veskkel", "Init.veskkel" }));

    const juce::StringArray expected { "A #100", "Init #101", "Bass >", "Bass/Deep #102" };
    ASSERT_EQ (presetTree(), expected);

    for (const auto& pipe : { topPipe, nestedPipe })
        EXPECT_FALSE (PresetFiles::isPresetFile (pipe)) << pipe.getFullPathName();

    // The arrows step over the pipes.
    for (const auto* name : { "A", "Deep", "Init", "Init" })
    {
        box.stepPreset (+1);
        EXPECT_EQ (rig.vesk().getPresetName(), name);
    }
}

// Where the bound cuts, the menu says so in each folder it did not read, instead of showing the
// folder as empty (an empty folder's sub-menu shows disabled).
TEST_F (ToolbarTest, MenuSaysWhereTheFolderBoundCuts)
{
    // "Many" counts first: the folders from number 09999 on are not read.
    makeManyFolders();
    const int last = PresetMenu::maxFolders;
    const auto notRead = PresetMenu::notReadText();
    EXPECT_EQ (PresetMenu::notReadText(), "Not read: over 10,000 folders below the presets folder");

    rig.makeToolbar();
    const auto lines = presetTree();
    EXPECT_TRUE (lines.contains ("Many/" + many (last - 2) + " >"));
    EXPECT_TRUE (lines.contains ("Many/" + many (last - 2) + "/p #" + juce::String (101 + last - 2)));
    EXPECT_FALSE (lines.contains ("Many/" + many (last - 1) + " > (disabled)"));

    for (const int unread : { last - 1, last })
    {
        EXPECT_TRUE (lines.contains ("Many/" + many (unread) + " >"));
        EXPECT_TRUE (lines.contains ("Many/" + many (unread) + "/" + notRead)) << lines.joinIntoString ("\n", lines.size() - 6, 6);
    }

    EXPECT_EQ (lines.size(), 1 + 1 + 2 * (last - 1) + 2 * 2);
}

// Menu walk bound: the tree is read only as far as the menu shows it. Two generated trees give
// the same menu: 10,001 folders, and the same with 19,000 more folders inside the first folder
// beyond the bound. A walk of the whole tree before the menu is trimmed costs about twenty times
// as much on the second; a walk that stops at the bound costs the same on both.
TEST_F (ToolbarTest, MenuWalkStopsAtTheBound)
{
    const auto memory = makeManyFolders();
    rig.makeToolbar();

    // The least of a few builds, so that a moment of load on the machine does not count.
    const auto build = [this] (juce::StringArray& lines)
    {
        double least = 1.0e9;

        for (int i = 0; i < 3; ++i)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            lines = presetTree();
            least = juce::jmin (least, juce::Time::getMillisecondCounterHiRes() - start);
        }

        return least;
    };

    juce::StringArray small, large;
    const double smallMs = build (small);

    const auto beyond = memory.getChildFile (many (PresetMenu::maxFolders - 1));
    for (int i = 0; i < 19000; ++i)
        ASSERT_TRUE (beyond.getChildFile ("f" + juce::String (i)).createDirectory().wasOk());

    const double largeMs = build (large);

    EXPECT_EQ (large, small);
    EXPECT_EQ (large.size(), 1 + 1 + 2 * (PresetMenu::maxFolders - 1) + 2 * 2);
    EXPECT_TRUE (large.contains ("Many/" + many (PresetMenu::maxFolders - 1) + "/" + PresetMenu::notReadText()));
    EXPECT_LT (largeMs, 3.0 * smallMs + 20.0) << "1,001 folders: " << smallMs << " ms, with 19,000 more beyond the bound: " << largeMs << " ms";
}

// A library of forty packs of thirty folders: every folder is read, so the last pack's last
// folder shows its presets in the menu and the arrows reach them.
TEST_F (ToolbarTest, ALibraryOfFortyPacksOfThirtyFoldersShowsWhole)
{
    for (int pack = 1; pack <= 40; ++pack)
        for (int category = 1; category <= 30; ++category)
            make ("Pack " + juce::String (pack) + "/Cat " + juce::String (category) + "/Patch.veskkel");
    make ("Pack 40/Cat 30/My Lead.veskkel");

    auto& box = rig.makeToolbar().getPresetBox();
    const auto lines = presetTree();
    EXPECT_TRUE (lines.contains ("Pack 40/Cat 30/My Lead #" + juce::String (100 + 40 * 30)));
    EXPECT_TRUE (lines.contains ("Pack 40/Cat 30/Patch #" + juce::String (100 + 40 * 30 + 1)));
    for (const auto& line : lines)
        EXPECT_FALSE (line.endsWith ("(disabled)")) << line;

    EXPECT_EQ (listed (box).size(), 1 + 40 * 30 + 1);
    EXPECT_TRUE (listed (box).contains ("Pack 40/Cat 30/My Lead.veskkel"));

    rig.vesk().loadPreset (rig.presetsFolder.getChildFile ("Pack 40/Cat 29/Patch.veskkel"));
    for (const auto* reached : { "Pack 40/Cat 30/My Lead.veskkel", "Pack 40/Cat 30/Patch.veskkel", "Pack 40/Cat 30/Patch.veskkel" })
    {
        box.stepPreset (+1);
        EXPECT_EQ (rig.vesk().getPresetPath(), rig.presetsFolder.getChildFile (reached).getFullPathName());
    }
}

// The arrows check only the top and the current preset's folder before a step. A preset the user
// just saved lies there and shows at once; a preset another program adds elsewhere shows once the
// menu has opened, which walks the whole tree and hands its walk to the arrows.
TEST_F (ToolbarTest, ArrowsShowASavedPresetAtOnceAndOtherChangesOnceTheMenuOpens)
{
    for (const auto* name : { "A/a1.veskkel", "A/a3.veskkel", "B/b2.veskkel" })
        rig.savePreset (name, 0.5f);

    const timespec hourAgo { (time_t) juce::Time::currentTimeMillis() / 1000 - 3600, 0 };
    const timespec times[2] = { hourAgo, hourAgo };
    for (const auto* folder : { "", "A", "B" })
        ASSERT_EQ (::utimensat (AT_FDCWD, rig.presetsFolder.getChildFile (folder).getFullPathName().toRawUTF8(), times, 0), 0);

    auto& box = rig.makeToolbar().getPresetBox();
    rig.vesk().loadPreset (rig.presetsFolder.getChildFile ("A/a1.veskkel"));
    box.stepPreset (+1);
    ASSERT_EQ (rig.vesk().getPresetName(), "a3");

    // Saved as the save browser saves: the new preset is the current one.
    ASSERT_TRUE (rig.vesk().savePreset (rig.presetsFolder.getChildFile ("A/a2.veskkel")));
    for (const auto& [delta, name] : { std::pair (-1, "a1"), std::pair (+1, "a2"), std::pair (+1, "a3") })
    {
        box.stepPreset (delta);
        EXPECT_EQ (rig.vesk().getPresetName(), name);
    }

    make ("B/b1.veskkel");
    menu().buildMenu();
    box.stepPreset (+1);
    EXPECT_EQ (rig.vesk().getPresetName(), "b1");
    EXPECT_EQ (rig.vesk().getPresetPath(), rig.presetsFolder.getChildFile ("B/b1.veskkel").getFullPathName());
}

// The arrows keep the list of presets between clicks. A preset reached through a link whose
// target went away changes no folder of the tree; the arrows then look again and step over it,
// as a fresh look would, instead of stopping there.
TEST_F (ToolbarTest, ArrowsStepOverAPresetWhoseLinkTargetWentAway)
{
    make ("A.veskkel");
    make ("C.veskkel");
    const auto target = rig.home.getHome().getChildFile ("outside/B.veskkel");
    target.getParentDirectory().createDirectory();
    target.replaceWithText ("<VESK-Sola presetName=\"B\"/>");
    ASSERT_TRUE (target.createSymbolicLink (rig.presetsFolder.getChildFile ("B.veskkel"), true));

    // Every folder an hour old, so the kept list would be used as it is.
    const timespec hourAgo { (time_t) juce::Time::currentTimeMillis() / 1000 - 3600, 0 };
    const timespec times[2] = { hourAgo, hourAgo };
    for (const auto& folder : { rig.presetsFolder, target.getParentDirectory() })
        ASSERT_EQ (::utimensat (AT_FDCWD, folder.getFullPathName().toRawUTF8(), times, 0), 0);

    auto& box = rig.makeToolbar().getPresetBox();
    box.stepPreset (+1);
    ASSERT_EQ (rig.vesk().getPresetName(), "A");

    target.deleteFile();
    box.stepPreset (+1);
    EXPECT_EQ (rig.vesk().getPresetName(), "C");
    box.stepPreset (-1);
    EXPECT_EQ (rig.vesk().getPresetName(), "A");
}

// A listed preset that does not load is stepped over in the direction of the step; a step that
// finds none to load before the end of the list changes nothing, the sound included. b, y and z
// hold no program, in two ways.
TEST_F (ToolbarTest, ArrowsStepOverPresetsThatDoNotLoad)
{
    const auto a = rig.savePreset ("a.veskkel", 0.2f);
    const auto c = rig.savePreset ("c.veskkel", 0.6f);
    const auto init = rig.savePreset ("Init.veskkel", 0.4f);
    const juce::File broken[] = { rig.presetsFolder.getChildFile ("b.veskkel"), rig.presetsFolder.getChildFile ("y.veskkel"),
                                  rig.presetsFolder.getChildFile ("z.veskkel") };
    auto& box = rig.makeToolbar().getPresetBox();

    for (const auto* text : { "no markup at all", "<Other presetName=\"b\"/>" })
    {
        SCOPED_TRACE (text);
        for (const auto& file : broken)
            ASSERT_TRUE (file.replaceWithText (text));

        juce::StringArray listed;
        for (const auto& file : box.listPresetFiles())
            listed.add (file.getFileName());
        ASSERT_EQ (listed, juce::StringArray ({ "a.veskkel", "b.veskkel", "c.veskkel", "Init.veskkel", "y.veskkel", "z.veskkel" }));

        const auto expectLoaded = [this] (const juce::File& file, float cutoff)
        {
            EXPECT_EQ (rig.vesk().getPresetPath(), file.getFullPathName());
            EXPECT_EQ (rig.vesk().getPresetName(), file.getFileNameWithoutExtension());
            EXPECT_NEAR (rig.cutoffValue(), cutoff, 1.0e-4f);
        };

        ASSERT_TRUE (rig.vesk().loadPreset (a));
        click (box.getNextButton());
        expectLoaded (c, 0.6f);
        EXPECT_EQ (box.getShownName(), "c");
        click (box.getPreviousButton());
        expectLoaded (a, 0.2f);

        // Past Init only files that do not load: the edited sound stays, and the box says that
        // the last one tried did not load.
        ASSERT_TRUE (rig.vesk().loadPreset (init));
        rig.setCutoff (0.9f);
        click (box.getNextButton());
        expectLoaded (init, 0.9f);
        EXPECT_EQ (box.getShownName(), "Init");
        EXPECT_EQ (box.getNotice(), "Not loaded: z");
    }
}

// Links that form cycles whose text never repeats (the system reads a link's ".." after following
// it): two links each way between two folders and a link to the top. Every link leads to a folder
// of the tree: the menu and the arrows show each real folder under its own name, once, and leave
// the links out.
TEST_F (ToolbarTest, LinkCyclesShowEachPresetOnce)
{
    make ("A/a.veskkel");
    make ("B/b.veskkel");
    for (const auto& [at, target] : { std::pair ("A/l1", "../B"), std::pair ("A/l2", "../B"), std::pair ("B/l1", "../A"),
                                      std::pair ("B/l2", "../A"), std::pair ("A/up", "..") })
        ASSERT_EQ (::symlink (target, rig.presetsFolder.getChildFile (at).getFullPathName().toRawUTF8()), 0) << at;

    auto& box = rig.makeToolbar().getPresetBox();

    const juce::StringArray expected { "Init #100", "A >", "A/a #101", "B >", "B/b #102" };
    EXPECT_EQ (presetTree(), expected);
    EXPECT_EQ (listed (box), juce::StringArray ({ "A/a.veskkel", "B/b.veskkel", "Init.veskkel" }));

    for (const auto* name : { "a", "b", "Init", "Init" })
    {
        click (box.getNextButton());
        EXPECT_EQ (rig.vesk().getPresetName(), name);
    }
}

// A favourites link to a folder of the tree, sorting before it and after it, and a link out of
// the tree to a shared bank that holds a link back in and a cycle of its own: the real folder
// shows under its own name (the links to it are left out), the bank under the link's name.
// A preset loaded from the LOAD browser by its real path is ticked in the menu, and the arrows
// step on from it.
TEST_F (ToolbarTest, LinksShowEachRealFolderUnderItsOwnName)
{
    const auto z = make ("Pads/z.veskkel");
    const auto bank = rig.home.getHome().getChildFile ("bank");
    ASSERT_TRUE (bank.createDirectory());
    ASSERT_TRUE (bank.getChildFile ("s.veskkel").replaceWithText ("<VESK-Sola presetName=\"x\"/>"));
    const std::pair<juce::File, juce::String> links[] = {
        { rig.presetsFolder.getChildFile ("0 Favourites"), "Pads" },
        { rig.presetsFolder.getChildFile ("Zz Favourites"), "Pads/" },
        { rig.presetsFolder.getChildFile ("Pads/up"), ".." },
        { rig.presetsFolder.getChildFile ("Shared"), bank.getFullPathName() },
        { bank.getChildFile ("back"), rig.presetsFolder.getChildFile ("Pads").getFullPathName() },
        { bank.getChildFile ("loop"), "." },
    };
    for (const auto& [at, target] : links)
        ASSERT_EQ (::symlink (target.toRawUTF8(), at.getFullPathName().toRawUTF8()), 0) << at.getFullPathName();

    auto& box = rig.makeToolbar().getPresetBox();
    EXPECT_EQ (presetTree(), juce::StringArray ({ "Init #100", "Pads >", "Pads/z #101", "Shared >", "Shared/s #102" }));
    EXPECT_EQ (listed (box), juce::StringArray ({ "Init.veskkel", "Pads/z.veskkel", "Shared/s.veskkel" }));

    rig.vesk().loadPreset (z);
    EXPECT_EQ (presetTree(), juce::StringArray ({ "Init #100", "Pads > [x]", "Pads/z #101 [x]", "Shared >", "Shared/s #102" }));

    for (const auto* name : { "s", "s" })
    {
        click (box.getNextButton());
        EXPECT_EQ (rig.vesk().getPresetName(), name);
    }
    EXPECT_EQ (rig.vesk().getPresetPath(), rig.presetsFolder.getChildFile ("Shared/s.veskkel").getFullPathName());

    for (const auto* name : { "z", "Init", "Init" })
    {
        click (box.getPreviousButton());
        EXPECT_EQ (rig.vesk().getPresetName(), name);
    }
}

// Names that are not UTF-8 (a pack unzipped from an archive made on Windows) are listed as they
// read, each byte that is not UTF-8 as its Windows-1252 character: in the menu, in the arrows' list
// and under the folder of such a name; each loads by its own bytes.
TEST_F (ToolbarTest, NamesThatAreNotUtf8AreListedReadablyAndLoad)
{
    make ("b.veskkel");
    const auto folder = rig.presetsFolder.getFullPathName().toStdString();
    ASSERT_EQ (::mkdir ((folder + "/Pads\x80").c_str(), 0700), 0);
    for (const auto& name : { folder + "/Pads\x80/w.veskkel", folder + "/Fl\xf6te.veskkel" })
    {
        std::FILE* f = std::fopen (name.c_str(), "w");
        std::fputs ("<VESK-Sola presetName=\"x\"/>", f);
        std::fclose (f);
    }

    auto& box = rig.makeToolbar().getPresetBox();
    const auto euro = juce::String::fromUTF8 ("Pads\xe2\x82\xac"), flute = juce::String::fromUTF8 ("Fl\xc3\xb6te");
    juce::StringArray tree;
    tree.add ("b #100");
    tree.add (flute + " #101");
    tree.add ("Init #102");
    tree.add (euro + " >");
    tree.add (euro + "/w #103");
    EXPECT_EQ (presetTree(), tree);

    const std::string expected[] = { "b.veskkel", "Fl\xf6te.veskkel", "Init.veskkel", "Pads\x80/w.veskkel" };
    ASSERT_EQ (box.listPresetFiles().size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (Utf8Bytes::toBytes (box.listPresetFiles()[i].getRelativePathFrom (rig.presetsFolder)), expected[i]);

    const juce::String names[] = { "b", flute, "Init", "w" };
    for (const auto& name : names)
    {
        click (box.getNextButton());
        EXPECT_EQ (rig.vesk().getPresetName(), name);
    }
    EXPECT_EQ (Utf8Bytes::toBytes (rig.vesk().getPresetPath()), folder + "/Pads\x80/w.veskkel");

    menu().buildMenu();
    menu().handleResult (101);
    EXPECT_EQ (rig.vesk().getPresetName(), flute);
    EXPECT_EQ (Utf8Bytes::toBytes (rig.vesk().getPresetPath()), folder + "/Fl\xf6te.veskkel");

    // A restored state names the preset as it is shown: the arrows step on from the file that reads so.
    juce::MemoryBlock state;
    rig.vesk().getStateInformation (state);
    rig.vesk().setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (rig.vesk().getPresetName(), flute);
    box.stepPreset (+1);
    EXPECT_EQ (rig.vesk().getPresetName(), "Init");
}

// The names of a pack that crashed every new instance, the Standalone at launch and the host with
// it: overlong UTF-8 forms, from which a juce::String overran its buffer (JUCE's directory
// iteration at the instance's start, its file browsers, the folder reader), beside a folder whose
// name is not UTF-8. A new instance and its editor start; the menu, the arrows and the LOAD
// browser list every one and load it; a name typed as it is shown names the file.
TEST (ToolbarNames, AnInstanceStartsAndLoadsEveryPresetOfAPackWithOverlongNames)
{
    const std::string overlong = "A\xc0\x80" + std::string (200, 'B');
    std::string overlongOnly;
    for (int i = 0; i < 100; ++i)
        overlongOnly += "\xc1\x81";
    const std::string names[] = { overlong, overlongOnly, "Fl\x94te CP437", "\xc1" };

    ToolbarRig rig ([&] (const juce::File& presets)
    {
        const int top = ::open (presets.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE (top, 0);
        const auto write = [] (int folder, const std::string& name)
        {
            const int handle = ::openat (folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE (handle, 0) << name;
            const std::string text = "<VESK-Sola presetName=\"x\"/>";
            ASSERT_EQ (::write (handle, text.data(), text.size()), (ssize_t) text.size());
            ::close (handle);
        };
        for (const auto& name : names)
            write (top, name + ".veskkel");
        ASSERT_EQ (::mkdirat (top, "B\xe4sse", 0700), 0);
        const int basses = ::openat (top, "B\xe4sse", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        write (basses, "Sub.veskkel");
        ::close (basses);
        ::close (top);
    });

    auto& toolbar = rig.makeToolbar();
    auto& box = toolbar.getPresetBox();
    const auto folder = rig.presetsFolder.getFullPathName().toStdString();

    // Every preset in the arrows' list, each loading by its own bytes.
    std::vector<std::string> loaded;
    for (int i = 0; i < 7; ++i)
    {
        ToolbarRig::click (box.getNextButton());
        loaded.push_back (Utf8Bytes::toBytes (rig.vesk().getPresetPath()));
    }
    std::vector<std::string> expected { folder + "/Init.veskkel", folder + "/B\xe4sse/Sub.veskkel" };
    for (const auto& name : names)
        expected.push_back (folder + "/" + name + ".veskkel");
    std::sort (loaded.begin(), loaded.end());
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (std::unique (loaded.begin(), loaded.end()) - loaded.begin(), 6);
    loaded.resize (6);
    EXPECT_EQ (loaded, expected);

    // The preset box shows a name one can read, which the state keeps as text.
    for (const auto& file : box.listPresetFiles())
    {
        ASSERT_TRUE (rig.vesk().loadPreset (file));
        const auto shown = rig.vesk().getPresetName();
        EXPECT_TRUE (Utf8Bytes::isStrict (shown.toRawUTF8(), shown.getNumBytesAsUTF8())) << shown;
        EXPECT_EQ (shown, Utf8Bytes::shown (file.getFileNameWithoutExtension()));
    }

    // The menu lists them all.
    auto& menu = box.getPresetMenu();
    menu.buildMenu();
    int items = 0;
    while (menu.getPresetPathForId (100 + items).isNotEmpty())
        ++items;
    EXPECT_EQ (items, 6);

    // The LOAD browser lists the folder, enters the folder whose name is not UTF-8 and loads from it.
    auto& load = toolbar.getLoadBrowser();
    auto& list = load.getFileList();
    ASSERT_TRUE (ToolbarRig::showAndList (load));
    EXPECT_EQ (list.getNumFiles(), 6);
    const auto basses = list.findShown (juce::String::fromUTF8 ("B\xc3\xa4sse"));
    ASSERT_NE (basses, juce::File());
    load.setRoot (basses);
    ASSERT_TRUE (ToolbarRig::waitForList (list));
    ASSERT_EQ (list.getNumFiles(), 1);
    list.selectRow (0);
    EXPECT_EQ (Utf8Bytes::toBytes (load.getTargetFile().getFullPathName()), folder + "/B\xe4sse/Sub.veskkel");
    load.confirm();
    EXPECT_EQ (rig.vesk().getPresetName(), "Sub");
    EXPECT_EQ (Utf8Bytes::toBytes (rig.vesk().getPresetPath()), folder + "/B\xe4sse/Sub.veskkel");

    // JUCE's go-up button leads from that folder back up (JUCE itself reads neither).
    load.showInOwner();
    juce::Button* up = nullptr;
    for (auto* child : load.getBrowser().getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            up = button;
    ASSERT_NE (up, nullptr);
    EXPECT_TRUE (up->isEnabled());
    ToolbarRig::click (*up);
    EXPECT_EQ (load.getRoot(), rig.presetsFolder);
    ASSERT_TRUE (ToolbarRig::waitForList (list));
    EXPECT_EQ (list.getNumFiles(), 6);
    load.close();

    // The save browser takes the name as shown for the file it names.
    auto& save = toolbar.getSaveBrowser();
    save.showInOwner();
    save.setRoot (rig.presetsFolder);
    ASSERT_TRUE (ToolbarRig::waitForList (save.getFileList()));
    save.getBrowser().setFileName (juce::String::fromUTF8 ("Fl\xe2\x80\x9dte CP437.veskkel"));
    ToolbarRig::pump();
    EXPECT_EQ (Utf8Bytes::toBytes (save.getTargetFile().getFullPathName()), folder + "/Fl\x94te CP437.veskkel");
    EXPECT_EQ (save.getOkButton().getCaption(), "OVERWRITE");
    save.close();
}

// A host that reopens a session makes the instance, which loads the default preset, then restores
// its state, which names the preset but not its file: the arrows and the menu go from the file of
// that name (the first in path order where several have it), not from the default preset.
TEST_F (ToolbarTest, ARestoredStateStepsAndTicksFromThePresetItNames)
{
    rig.savePreset ("default.veskkel", 0.5f);
    const auto a = rig.savePreset ("Bass/A.veskkel", 0.1f);
    const auto dark = rig.savePreset ("Bass/My Dark Bass.veskkel", 0.2f);
    const auto z = rig.savePreset ("Bass/Z.veskkel", 0.3f);
    rig.savePreset ("Other/My Dark Bass.veskkel", 0.7f);

    ASSERT_TRUE (rig.vesk().loadPreset (dark));
    juce::MemoryBlock state;
    rig.vesk().getStateInformation (state);

    std::unique_ptr<juce::AudioProcessor> reopened (createPluginFilter());
    auto& vesk = static_cast<VeskAudioProcessor&> (*reopened);
    ASSERT_EQ (vesk.getPresetName(), "default");
    const auto restore = [&] {
        vesk.setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_EQ (vesk.getPresetName(), "My Dark Bass");
    };
    const auto cutoff = [&] { return vesk.getParamRegistry().getParameter (ParamIds::filter1Cutoff)->getValue(); };

    PresetComponent box (&vesk, nullptr, rig.panel.get(), nullptr);
    restore();

    juce::StringArray ticked;
    for (const auto& line : describe (box.getPresetMenu().buildMenu()))
        if (line.endsWith ("[x]") && ! line.startsWith ("Cable Transparency/"))
            ticked.add (line);
    EXPECT_EQ (ticked, juce::StringArray ({ "Bass > [x]", "Bass/My Dark Bass #103 [x]" }));

    box.stepPreset (+1);
    EXPECT_EQ (vesk.getPresetPath(), z.getFullPathName());
    EXPECT_NEAR (cutoff(), 0.3f, 1.0e-4f);

    restore();
    box.stepPreset (-1);
    EXPECT_EQ (vesk.getPresetPath(), a.getFullPathName());
    EXPECT_NEAR (cutoff(), 0.1f, 1.0e-4f);
}

// Presets of the same name in many packs ("Init" and "Lead" in each of 500, on a share where each
// look at a folder waits for the server): a click finds the current preset by its own listed path
// before anything else, so it looks at no more folders from the last pack than from the first;
// one loaded through a link into the tree ("0 Favourites") costs one look at its folder more,
// however many listed files share its name.
TEST_F (ToolbarTest, AClickLooksAtAFixedNumberOfFoldersHoweverOftenANameRepeats)
{
    constexpr int packs = 500;
    const auto pack = [] (int i) { return "Pack " + juce::String (i).paddedLeft ('0', 3); };
    const auto pathOf = [this] (const juce::String& relativePath) { return rig.presetsFolder.getChildFile (relativePath).getFullPathName(); };

    for (int i = 0; i < packs; ++i)
        for (const auto* name : { "/Init.veskkel", "/Lead.veskkel" })
            make (pack (i) + name);

    ASSERT_EQ (::symlink (pack (250).toRawUTF8(), pathOf ("0 Favourites").toRawUTF8()), 0);

    // Settled folders, as on a user's disk: a click then looks at each folder it checks once.
    const auto anHourAgo = ::time (nullptr) - 3600;
    const timespec times[] = { { anHourAgo, 0 }, { anHourAgo, 0 } };
    ASSERT_EQ (::utimensat (AT_FDCWD, pathOf ("").toRawUTF8(), times, 0), 0);
    for (int i = 0; i < packs; ++i)
        ASSERT_EQ (::utimensat (AT_FDCWD, pathOf (pack (i)).toRawUTF8(), times, 0), 0);

    auto& box = rig.makeToolbar().getPresetBox();
    ASSERT_EQ (box.listPresetFiles().size(), 2 * packs + 1);

    const auto lookUpsOfAClickFrom = [&] (const juce::String& relativePath)
    {
        EXPECT_TRUE (rig.vesk().loadPreset (rig.presetsFolder.getChildFile (relativePath)));
        const auto before = FolderLookups::count();
        box.stepPreset (+1);
        return FolderLookups::count() - before;
    };

    const auto fromTheFirstPack = lookUpsOfAClickFrom (pack (0) + "/Init.veskkel");
    EXPECT_EQ (rig.vesk().getPresetPath(), pathOf (pack (0) + "/Lead.veskkel"));

    EXPECT_EQ (lookUpsOfAClickFrom (pack (packs - 1) + "/Init.veskkel"), fromTheFirstPack);
    EXPECT_EQ (rig.vesk().getPresetPath(), pathOf (pack (packs - 1) + "/Lead.veskkel"));

    EXPECT_LE (lookUpsOfAClickFrom ("0 Favourites/Lead.veskkel"), fromTheFirstPack + 1);
    EXPECT_EQ (rig.vesk().getPresetPath(), pathOf (pack (251) + "/Init.veskkel"));
}

// A preset loaded through a link into the tree ("0 Favourites", a link to Pad, or the presets
// folder reached through a link to it) has its place in the list by its real folder: the menu
// ticks it and the arrows step on from it as if it had been loaded from Pad.
TEST_F (ToolbarTest, APresetLoadedThroughALinkIntoTheTreeHasItsRealPlace)
{
    const auto a = rig.savePreset ("Pad/A Pad.veskkel", 0.1f);
    rig.savePreset ("Pad/Sweep Pad.veskkel", 0.2f);
    const auto z = rig.savePreset ("Pad/Z Pad.veskkel", 0.3f);
    ASSERT_EQ (::symlink ("Pad", rig.presetsFolder.getChildFile ("0 Favourites").getFullPathName().toRawUTF8()), 0);
    const auto presetsLink = rig.home.getHome().getChildFile ("Presets Link");
    ASSERT_TRUE (rig.presetsFolder.createSymbolicLink (presetsLink, true));

    auto& toolbar = rig.makeToolbar();
    auto& box = toolbar.getPresetBox();
    auto& load = toolbar.getLoadBrowser();

    for (const auto& sweep : { rig.presetsFolder.getChildFile ("0 Favourites/Sweep Pad.veskkel"),
                               presetsLink.getChildFile ("Pad/Sweep Pad.veskkel") })
    {
        SCOPED_TRACE (sweep.getFullPathName());
        const auto loadSweep = [&] {
            load.setRootIfExists (sweep.getFullPathName());
            load.showInOwner();
            load.confirm();
            ASSERT_EQ (rig.vesk().getPresetPath(), sweep.getFullPathName());
        };

        loadSweep();
        EXPECT_EQ (presetTree(), juce::StringArray ({ "Init #100", "Pad > [x]", "Pad/A Pad #101", "Pad/Sweep Pad #102 [x]", "Pad/Z Pad #103" }));

        click (box.getNextButton());
        EXPECT_EQ (rig.vesk().getPresetPath(), z.getFullPathName());
        EXPECT_NEAR (rig.cutoffValue(), 0.3f, 1.0e-4f);

        loadSweep();
        click (box.getPreviousButton());
        EXPECT_EQ (rig.vesk().getPresetPath(), a.getFullPathName());
        EXPECT_NEAR (rig.cutoffValue(), 0.1f, 1.0e-4f);
    }
}

// A file that holds no program, chosen in the menu or in the LOAD browser, loads nothing: the
// sound, the name and the path stay, and the box or the browser says that it did not load. A
// program that could not be read (its reads fail with EIO, as on a failing disk; a file the user
// may not read fails as well) loads nothing either, and they say that it could not be read.
TEST_F (ToolbarTest, AFileThatHoldsNoProgramLoadsNothingWhereverItIsChosenAndSaysSo)
{
    const auto a = rig.savePreset ("a.veskkel", 0.2f);
    const auto b = rig.presetsFolder.getChildFile ("b.veskkel");
    const auto c = rig.presetsFolder.getChildFile ("c.veskkel");
    const auto z = rig.savePreset ("z.veskkel", 0.4f);
    ASSERT_TRUE (b.replaceWithText ("no markup at all"));
    ASSERT_TRUE (c.replaceWithText ("<Other presetName=\"c\"/>"));

    struct FailingReads
    {
        explicit FailingReads (const juce::File& f) : file (f) { FileReader::failReadsForTests (file, EIO); }
        ~FailingReads() { FileReader::failReadsForTests (file, 0); }
        juce::File file;
    } failing (z);

    auto& toolbar = rig.makeToolbar();
    auto& box = toolbar.getPresetBox();
    auto& load = toolbar.getLoadBrowser();
    ASSERT_TRUE (rig.vesk().loadPreset (a));
    rig.setCutoff (0.9f);
    pump();

    const auto expectUnchanged = [&] {
        EXPECT_EQ (rig.vesk().getPresetPath(), a.getFullPathName());
        EXPECT_EQ (rig.vesk().getPresetName(), "a");
        EXPECT_FLOAT_EQ (rig.cutoffValue(), 0.9f);
    };

    struct Broken
    {
        juce::File file;
        int id;
        juce::String notice;
        const char* message;
    };

    const Broken brokenFiles[] = {
        { b, 101, "Not loaded: b", VeskFileBrowserComponent::notLoadedMessage },
        { c, 102, "Not loaded: c", VeskFileBrowserComponent::notLoadedMessage },
        { z, 104, "Could not read: z", VeskFileBrowserComponent::notReadMessage },
    };

    for (const auto& [broken, id, notice, message] : brokenFiles)
    {
        SCOPED_TRACE (broken.getFileName());
        menu().buildMenu();
        ASSERT_EQ (menu().getPresetPathForId (id), broken.getFullPathName());
        menu().handleResult (id);
        pump();
        expectUnchanged();
        EXPECT_EQ (box.getShownName(), "a");
        EXPECT_EQ (box.getNotice(), notice);

        load.setRootIfExists (broken.getFullPathName());
        load.showInOwner();
        ASSERT_EQ (load.getTargetFile(), broken);
        load.confirm();
        expectUnchanged();
        EXPECT_EQ (load.getParentComponent(), &toolbar);
        EXPECT_EQ (load.getMessage(), juce::String (message));
        load.close();
    }

    // The arrows say the same of the last file, which could not be read.
    const auto init = rig.presetsFolder.getChildFile ("Init.veskkel");
    ASSERT_TRUE (rig.vesk().loadPreset (init));
    EXPECT_EQ (rig.vesk().loadPreset (z).outcome, VeskAudioProcessor::PresetLoad::notRead);
    box.stepPreset (+1);
    EXPECT_EQ (rig.vesk().getPresetPath(), init.getFullPathName());
    EXPECT_EQ (box.getNotice(), juce::String ("Could not read: z"));

    // Another file chosen, the message goes; a preset then loads and closes the browser.
    load.setRootIfExists (b.getFullPathName());
    load.showInOwner();
    load.confirm();
    ASSERT_EQ (load.getMessage(), VeskFileBrowserComponent::notLoadedMessage);
    load.setRootIfExists (a.getFullPathName());
    pump();
    EXPECT_EQ (load.getMessage(), "");
    load.confirm();
    EXPECT_EQ (load.getParentComponent(), nullptr);
    EXPECT_FLOAT_EQ (rig.cutoffValue(), 0.2f);
}

// One click reads a bounded amount: over files that hold no program, a few large ones or very many
// small ones, a click stops at its bound with the sound as it was and says so, and the next clicks
// go on from where it stopped until a preset loads. The bound holds for names that are not UTF-8
// (Latin-1, from an archive made on Windows) as for any other: their sizes are those of the files
// they name.
TEST_F (ToolbarTest, OneClickReadsABoundedAmount)
{
    struct Case
    {
        const char* folder;
        int count;
        juce::int64 size;
        int clicks; // to reach the preset after them
        const char* namePrefix; // the bytes each name of a file that holds no program starts with
    };

    const Case cases[] = {
        { "large", 10, PresetComponent::maxStepBytes / 4 + 1, 4, "m " },   // three a click
        { "many", 3 * PresetComponent::maxStepFiles, 64, 4, "m " },      // maxStepFiles a click
        { "large Latin-1", 10, PresetComponent::maxStepBytes / 4 + 1, 4, "m \xe4 " },
    };

    auto& box = rig.makeToolbar().getPresetBox();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.folder);
        const auto start = rig.savePreset (juce::String (c.folder) + "/a start.veskkel", 0.2f);
        const auto end = rig.savePreset (juce::String (c.folder) + "/z end.veskkel", 0.6f);

        for (int i = 0; i < c.count; ++i)
        {
            const auto path = Utf8Bytes::pathOf (start.getParentDirectory()) + "/" + c.namePrefix
                              + juce::String (i).paddedLeft ('0', 3).toStdString() + ".veskkel";
            std::FILE* f = std::fopen (path.c_str(), "w");
            ASSERT_NE (f, nullptr);
            std::fputs ("no markup at all", f);
            std::fclose (f);
            ASSERT_EQ (::truncate (path.c_str(), (off_t) c.size), 0);
        }

        ASSERT_TRUE (rig.vesk().loadPreset (start));
        rig.setCutoff (0.9f);
        int clicks = 0;

        while (rig.vesk().getPresetPath() == start.getFullPathName() && clicks <= c.count)
        {
            click (box.getNextButton());
            ++clicks;

            if (rig.vesk().getPresetPath() == start.getFullPathName())
            {
                EXPECT_FLOAT_EQ (rig.cutoffValue(), 0.9f);
                EXPECT_TRUE (box.getNotice().startsWith ("Not loaded: m ")) << box.getNotice();
            }
        }

        EXPECT_EQ (rig.vesk().getPresetPath(), end.getFullPathName());
        EXPECT_NEAR (rig.cutoffValue(), 0.6f, 1.0e-4f);
        EXPECT_EQ (clicks, c.clicks);
    }
}

//==============================================================================
TEST_F (ToolbarTest, EveryMenuResultThenTheColoursAgain)
{
    auto& toolbar = rig.makeToolbar();
    auto& vesk = rig.vesk();
    auto& editor = *rig.editor;
    const auto exportFile = rig.home.getHome().getChildFile ("bank/export.veskkelAll");
    exportFile.getParentDirectory().createDirectory();
    menu().setExportFile (exportFile);
    const auto bass = make ("Bass/Deep.veskkel");
    vesk.loadTuning ([this] {
        const auto f = rig.home.getHome().getChildFile ("t.tun");
        f.replaceWithText ("[Tuning]\nnote 1 = 50\n");
        return f;
    }());
    menu().buildMenu();

    struct Case
    {
        int id;
        std::function<void()> check;
    };

    const Case cases[] = {
        { 0, [] {} },
        { 1, [&] { EXPECT_TRUE (vesk.keepMidiMapping.load()); } },
        { 1, [&] { EXPECT_FALSE (vesk.keepMidiMapping.load()); } },
        { 2, [&] { EXPECT_EQ (menu().getTuningBrowser().getParentComponent(), &toolbar); menu().getTuningBrowser().close(); } },
        { 3, [&] { EXPECT_TRUE (vesk.getTuningFileName().isEmpty()); } },
        { 10, [&] { EXPECT_EQ (vesk.settings.cableAlpha, 0.0f); EXPECT_EQ (stored ("cablealpha").getDoubleValue(), 0.0); } },
        { 13, [&] { EXPECT_EQ (vesk.settings.cableAlpha, 0.3f); EXPECT_FLOAT_EQ ((float) stored ("cablealpha").getDoubleValue(), 0.3f); } },
        { 20, [&] { EXPECT_EQ (vesk.settings.cableAlpha, 1.0f); EXPECT_FLOAT_EQ ((float) stored ("cablealpha").getDoubleValue(), 0.3f); } },
        { 7, [&] {
              auto& dialog = menu().getColourDialog();
              EXPECT_EQ (dialog.getParentComponent(), &toolbar);
              EXPECT_EQ (dialog.getBounds(), juce::Rectangle<int> (303, 173, 530, 550));
              dialog.getParentComponent()->removeChildComponent (&dialog);
          } },
        { 8, [&] { EXPECT_EQ (editor.getBounds().getWidth(), 852); EXPECT_EQ (editor.getHeight(), 672); } },
        { 8, [&] { EXPECT_EQ (editor.getWidth(), 639); EXPECT_EQ (editor.getHeight(), 504); } },
        { 5, [&] { EXPECT_EQ (editor.getWidth(), 1136); EXPECT_EQ (editor.getHeight(), 896); EXPECT_EQ (vesk.settings.getScale(), 1.0f); } },
        { 9, [&] { EXPECT_TRUE (vesk.isLegacyMode()); } },
        { 9, [&] { EXPECT_FALSE (vesk.isLegacyMode()); } },
        { 6, [&] {
              const auto bank = juce::parseXML (exportFile);
              ASSERT_NE (bank, nullptr);
              EXPECT_EQ (bank->getTagName(), "programs");
              EXPECT_EQ (bank->getNumChildElements(), 2);
              EXPECT_EQ (bank->getChildElement (0)->getStringAttribute ("path"), "Bass/Deep.veskkel");
              EXPECT_EQ (bank->getChildElement (1)->getStringAttribute ("path"), "Init.veskkel");
          } },
        { 101, [&] { EXPECT_EQ (vesk.getPresetPath(), bass.getFullPathName()); EXPECT_EQ (vesk.getPresetName(), "Deep"); } },
        { 100, [&] { EXPECT_EQ (vesk.getPresetName(), "Init"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const int before = rig.panel->colourChanges;
        menu().handleResult (c.id);
        c.check();
        EXPECT_EQ (rig.panel->colourChanges, before + 1);
    }
}

TEST_F (ToolbarTest, StaleMenuIdsChangeNothing)
{
    rig.makeToolbar();
    const auto doomed = make ("Doomed.veskkel");
    const auto init = rig.presetsFolder.getChildFile ("Init.veskkel");
    rig.vesk().loadPreset (init);
    rig.setCutoff (0.77f);
    menu().buildMenu();
    ASSERT_EQ (menu().getPresetPathForId (100), doomed.getFullPathName());

    // Deleted while the menu was open, an id the last menu does not have, ids of no item.
    doomed.deleteFile();
    for (const int id : { 100, 102, 5000, 21, 99, -1 })
    {
        SCOPED_TRACE (id);
        const int before = rig.panel->colourChanges;
        menu().handleResult (id);
        EXPECT_EQ (rig.vesk().getPresetName(), "Init");
        EXPECT_EQ (rig.vesk().getPresetPath(), init.getFullPathName());
        EXPECT_FLOAT_EQ (rig.cutoffValue(), 0.77f);
        EXPECT_EQ (rig.panel->colourChanges, before + 1);
    }
}

TEST_F (ToolbarTest, ReducingStopsAtTheEditorsSmallestSize)
{
    rig.makeToolbar();
    auto& editor = *rig.editor;

    const std::pair<int, int> expected[] = { { 852, 672 }, { 639, 504 }, { 479, 378 }, { 359, 283 }, { 269, 212 },
                                             { 227, 179 }, { 227, 179 }, { 227, 179 } };

    for (const auto& [w, h] : expected)
    {
        menu().handleResult (PresetMenu::reduceSizeId);
        EXPECT_EQ (editor.getWidth(), w);
        EXPECT_EQ (editor.getHeight(), h);
        EXPECT_GE (rig.vesk().settings.getScale(), 227.0f / 1136.0f);
    }

    // A scale written by hand below anything sensible still gives the smallest size.
    for (const auto* text : { "0", "-3", "1e-30", "nan" })
    {
        rig.vesk().settings.setScale ((float) juce::String (text).getDoubleValue());
        menu().handleResult (PresetMenu::reduceSizeId);
        EXPECT_EQ (editor.getWidth(), 227) << text;
        EXPECT_EQ (editor.getHeight(), 179) << text;
    }

    menu().handleResult (PresetMenu::restoreSizeId);
    EXPECT_EQ (editor.getWidth(), 1136);
    EXPECT_EQ (editor.getHeight(), 896);
}

// The window content a VST3 client wraps the editor in, as JUCE's client builds it: a size the
// editor takes is asked of the host (resizeView); the size the host reports (onSize) is given to the
// editor, except while the request is being made. Hosts answer in different ways; Ardour on X11
// reports the size asked for at once, and later the size its window really took: the old one for
// a smaller size (it refuses), each size asked for in turn for a larger one.
class HostFrame : public juce::Component
{
public:
    enum class Host { accepts, refuses, answersLate };

    HostFrame (juce::Component& editorToWrap, Host h) : editor (editorToWrap), host (h)
    {
        addAndMakeVisible (editor);
        editor.setTopLeftPosition (0, 0);
        const juce::ScopedValueSetter<bool> parent (resizingParent, true);
        setBounds (editor.getBounds());
        lastBounds = editor.getBounds();
        windowSize = lastBounds.getBottomRight();
    }

    ~HostFrame() override { removeChildComponent (&editor); }

    // The host's onSize.
    void onSize (juce::Point<int> size) { setSize (size.x, size.y); }

    // The host reports what it still owes, then the size its window has.
    void settle()
    {
        for (const auto size : owed)
            onSize (size);
        owed.clear();
        onSize (windowSize);
    }

    int requests = 0;

private:
    void resized() override
    {
        if (resizingParent)
            return;
        const juce::ScopedValueSetter<bool> child (resizingChild, true);
        editor.setBounds (getLocalBounds());
        lastBounds = editor.getBounds();
    }

    void childBoundsChanged (juce::Component*) override
    {
        if (resizingChild || editor.getBounds() == lastBounds)
            return;

        lastBounds = editor.getBounds();
        ++requests;
        const juce::Point<int> asked (editor.getWidth(), editor.getHeight());
        if (host != Host::refuses)
            windowSize = asked;
        if (host == Host::answersLate)
            owed.push_back (asked);

        const juce::ScopedValueSetter<bool> parent (resizingParent, true);
        onSize (asked);
    }

    juce::Component& editor;
    const Host host;
    juce::Rectangle<int> lastBounds;
    juce::Point<int> windowSize;
    std::vector<juce::Point<int>> owed;
    bool resizingParent = false, resizingChild = false;
};

struct HostCase
{
    const char* name;
    HostFrame::Host host;
};

class HostResizeTest : public ToolbarTest, public ::testing::WithParamInterface<HostCase> {};

TEST_P (HostResizeTest, TheUsersSizeIsKeptAndOpenedAgainWithoutFightingTheHost)
{
    const bool refuses = GetParam().host == HostFrame::Host::refuses;
    rig.makeToolbar();
    auto& vesk = rig.vesk();
    auto frame = std::make_unique<HostFrame> (*rig.editor, GetParam().host);
    auto& editor = *rig.editor;

    const auto expectSize = [&] (int w, int h) {
        if (refuses)
            w = 1136, h = 896;
        EXPECT_EQ (editor.getWidth(), w);
        EXPECT_EQ (editor.getHeight(), h);
        EXPECT_EQ (editor.getMainPanel()->getTransform(), juce::AffineTransform::scale ((float) w / 1136.0f));
    };

    // Each size item asks the host once; its answers, however often they come, ask nothing more.
    menu().handleResult (PresetMenu::reduceSizeId);
    frame->settle();
    frame->settle();
    EXPECT_EQ (frame->requests, 1);
    EXPECT_EQ (vesk.settings.getScale(), 0.75f);
    expectSize (852, 672);

    // Reducing again goes on from the scale chosen, not from the size the host kept.
    menu().handleResult (PresetMenu::reduceSizeId);
    frame->settle();
    EXPECT_EQ (frame->requests, 2);
    EXPECT_EQ (vesk.settings.getScale(), 639.0f / 1136.0f);
    expectSize (639, 504);

    // A drag of the resize corner, answered after its last step.
    juce::Component* corner = nullptr;
    for (auto* child : editor.getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            corner = child;
    ASSERT_NE (corner, nullptr);
    SyntheticMouse mouse (*corner);
    const int startWidth = editor.getWidth(), startHeight = editor.getHeight();
    mouse.down ({ 5.0f, 5.0f });
    for (const int width : { 900, 950, 1000 })
        mouse.drag ({ 5.0f + (float) (width - startWidth), 5.0f + (float) (width * 896 / 1136 - startHeight) });
    mouse.up ({ 5.0f + (float) (1000 - startWidth), 5.0f + (float) (1000 * 896 / 1136 - startHeight) });
    frame->settle();
    EXPECT_EQ (frame->requests, 5);
    EXPECT_EQ (vesk.settings.getScale(), 1000.0f / 1136.0f);
    expectSize (1000, 789);

    // The editor opened next time has the size the user chose.
    frame.reset();
    rig.toolbar.reset();
    rig.editor.reset();
    rig.editor.reset (dynamic_cast<VeskAudioProcessorEditor*> (rig.instance->createEditorIfNeeded()));
    ASSERT_NE (rig.editor, nullptr);
    EXPECT_EQ (rig.editor->getWidth(), 1000);
    EXPECT_EQ (rig.editor->getHeight(), 789);

    // A host window passing through a size while it is laid out changes nothing; a size the host
    // gives for its own reasons (its window dragged) is the user's.
    HostFrame again (*rig.editor, GetParam().host);
    again.onSize ({ 1, 1 });
    again.onSize ({ 1000, 789 });
    EXPECT_EQ (vesk.settings.getScale(), 1000.0f / 1136.0f);
    again.onSize ({ 710, 560 });
    EXPECT_EQ (rig.editor->getWidth(), 710);
    EXPECT_EQ (vesk.settings.getScale(), 710.0f / 1136.0f);
    EXPECT_EQ (again.requests, 0);
}

INSTANTIATE_TEST_SUITE_P (Hosts, HostResizeTest,
                          ::testing::Values (HostCase { "Accepts", HostFrame::Host::accepts },
                                             HostCase { "Refuses", HostFrame::Host::refuses },
                                             HostCase { "AnswersLate", HostFrame::Host::answersLate }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (ToolbarTest, ShowPresetsFolderHandsThePathToTheFileManagerAsOneArgument)
{
    const FakeFileManager fileManager (rig.home.getHome());
    ASSERT_TRUE (fileManager.isInstalled());

    rig.makeToolbar();
    menu().handleResult (PresetMenu::showPresetsFolderId);
    EXPECT_EQ (fileManager.waitForArguments(), "1|" + rig.presetsFolder.getFullPathName());
}

TEST (ToolbarExport, TheBuildPutsTheExportFileInTheBuildFolder)
{
    const auto file = PresetMenu::getDefaultExportFile();
    EXPECT_EQ (file.getFileName(), "factory_vesk-kel.veskkelAll");
    EXPECT_EQ (file.getParentDirectory(), juce::File (VESK_BINARY_DIR));
}

//==============================================================================
TEST_F (ToolbarTest, EachColourSchemeReachesTheSettingsAndTheLookAndFeel)
{
    auto& toolbar = rig.makeToolbar();
    auto& dialog = menu().getColourDialog();
    auto* lnf = VeskLookAndFeel::getShared();

    EXPECT_EQ (dialog.getTitleLabel().getText(), "Choose background and text colour:");
    EXPECT_EQ (dialog.getBackgroundSelector().getBounds(), juce::Rectangle<int> (20, 60, 200, 200));
    EXPECT_EQ (dialog.getTextSelector().getBounds(), juce::Rectangle<int> (220, 60, 200, 200));
    EXPECT_EQ (dialog.getBorderSelector().getBounds(), juce::Rectangle<int> (220, 270, 200, 200));
    EXPECT_EQ (dialog.getOkButton().getBounds(), juce::Rectangle<int> (225, 510, 80, 20));

    for (int i = 0; i < (int) ColourDialog::schemes.size(); ++i)
    {
        const auto& scheme = ColourDialog::schemes[(size_t) i];
        SCOPED_TRACE (scheme.name);
        menu().handleResult (PresetMenu::changeColoursId);
        ASSERT_EQ (dialog.getParentComponent(), &toolbar);

        auto& button = dialog.getSchemeButton (i);
        EXPECT_EQ (button.getButtonText(), scheme.name);
        EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (440, 70 + 30 * i, 60, 20));
        const int before = rig.panel->colourChanges;
        click (button);
        EXPECT_GT (rig.panel->colourChanges, before);

        EXPECT_EQ ((juce::uint32) rig.vesk().settings.backgroundColour, scheme.background);
        EXPECT_EQ ((juce::uint32) rig.vesk().settings.textColour, scheme.text);
        EXPECT_EQ ((juce::uint32) rig.vesk().settings.borderColour, scheme.border);
        EXPECT_EQ (stored ("backgroundcolour"), juce::String (scheme.background));
        EXPECT_EQ (stored ("textcolour"), juce::String (scheme.text));
        EXPECT_EQ (stored ("bordercolour"), juce::String (scheme.border));
        EXPECT_EQ (lnf->findColour (VeskLookAndFeel::panelBackgroundColourId).getARGB(), scheme.background);
        EXPECT_EQ (lnf->findColour (VeskLookAndFeel::panelTextColourId).getARGB(), scheme.text);
        EXPECT_EQ (lnf->findColour (VeskLookAndFeel::panelBorderColourId).getARGB(), scheme.border);
        EXPECT_EQ (dialog.getTitleLabel().findColour (juce::Label::textColourId).getARGB(), scheme.text);

        click (dialog.getOkButton());
        EXPECT_EQ (dialog.getParentComponent(), nullptr);
    }

    // Opening again shows what the look-and-feel holds; changing nothing changes nothing.
    menu().handleResult (PresetMenu::changeColoursId);
    EXPECT_EQ (dialog.getBackgroundSelector().getCurrentColour().getARGB(), ColourDialog::schemes[4].background);
    EXPECT_EQ (dialog.getBorderSelector().getCurrentColour().getARGB(), ColourDialog::schemes[4].border);
    pump();
    EXPECT_EQ (stored ("backgroundcolour"), juce::String (ColourDialog::schemes[4].background));
}

TEST_F (ToolbarTest, ASelectorChangeWritesAllThreeColoursOpaque)
{
    rig.makeToolbar();
    auto& dialog = menu().getColourDialog();
    menu().handleResult (PresetMenu::changeColoursId);
    const auto text = dialog.getTextSelector().getCurrentColour();
    const auto border = dialog.getBorderSelector().getCurrentColour();

    // Only red, green and blue sliders: a colour with alpha becomes opaque.
    dialog.getBackgroundSelector().setCurrentColour (juce::Colour (0x80102030));
    pump();
    EXPECT_EQ ((juce::uint32) rig.vesk().settings.backgroundColour, 0xff102030u);
    EXPECT_EQ ((juce::uint32) rig.vesk().settings.textColour, text.getARGB());
    EXPECT_EQ ((juce::uint32) rig.vesk().settings.borderColour, border.getARGB());
    EXPECT_EQ (VeskLookAndFeel::getShared()->findColour (VeskLookAndFeel::panelBackgroundColourId).getARGB(), 0xff102030u);

    dialog.getTextSelector().setCurrentColour (juce::Colour (0xff405060));
    pump();
    EXPECT_EQ (dialog.getTitleLabel().findColour (juce::Label::textColourId).getARGB(), 0xff405060u);
    EXPECT_EQ (stored ("textcolour"), juce::String (0xff405060u));
}

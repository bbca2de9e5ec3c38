// The preset and tuning browsers over a stand-in for the main panel, with a real instance: what
// OK reads and whether it is enabled for each name typed or file selected, what OK, a double-click
// and CANCEL then do to the instance and the files, and that a name left over from another folder
// or a file that went away never reaches the instance.

#include <gtest/gtest.h>

#include "ToolbarRig.h"
#include "PanelColourScheme.h"
#include "SyntheticMouse.h"
#include "VeskFileBrowserComponent.h"
#include "VeskLookAndFeel.h"

#include "Utf8Bytes.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Browser = VeskFileBrowserComponent;

class FileBrowserTest : public ::testing::Test
{
protected:
    std::unique_ptr<Browser> make (int flags, const juce::File& initial, const juce::WildcardFileFilter& filter,
                                   int kind = Browser::presetKind)
    {
        auto browser = std::make_unique<Browser> (flags, initial, &filter, rig.panel.get(), &rig.vesk(), kind);
        browser->setSizeAndLayout (rig.panel->getWidth(), rig.panel->getHeight());
        return browser;
    }

    static void pump() { ToolbarRig::pump(); }
    static void click (juce::Button& button) { ToolbarRig::click (button); }

    // As typing does it: the name box changes and tells the browser on the message loop.
    static void type (Browser& browser, const juce::String& name)
    {
        browser.getBrowser().setFileName (name);
        pump();
    }

    bool isShown (const Browser& browser) const { return browser.getParentComponent() == rig.panel.get(); }

    // Everything in the home folder, so that a file written beside the presets folder shows too.
    juce::StringArray listing() const
    {
        juce::StringArray paths;
        for (const auto& entry : juce::RangedDirectoryIterator (rig.home.getHome(), true, "*",
                                                                juce::File::findFilesAndDirectories))
            paths.add (entry.getFile().getRelativePathFrom (rig.home.getHome()));
        paths.sort (false);
        return paths;
    }

    // What a load would change, to tell that nothing happened.
    struct Sound
    {
        juce::String name, path, tuning;
        float cutoff;
        bool operator== (const Sound& o) const
        {
            return name == o.name && path == o.path && tuning == o.tuning && cutoff == o.cutoff;
        }
    };

    Sound sound() { return { rig.vesk().getPresetName(), rig.vesk().getPresetPath(), rig.vesk().getTuningFileName(), rig.cutoffValue() }; }

    juce::File folder (const juce::String& relativePath) const
    {
        const auto f = rig.presetsFolder.getChildFile (relativePath);
        f.createDirectory();
        return f;
    }

    juce::File tuningFile (const juce::String& relativePath) const
    {
        const auto f = rig.home.getHome().getChildFile (relativePath);
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("[Tuning]\nnote 60 = 6050\n");
        return f;
    }

    // A file or folder named by raw bytes (a name that need not be UTF-8) in a folder the test made.
    static std::string makeRaw (const juce::File& parent, const std::string& name, bool isFolder = false)
    {
        const auto path = parent.getFullPathName().toStdString() + "/" + name;

        if (isFolder)
            EXPECT_EQ (::mkdir (path.c_str(), 0700), 0) << path;
        else
        {
            std::ofstream (path) << "<VESK-Sola presetName=\"x\"/>";
            EXPECT_TRUE (std::ifstream (path).good()) << path;
        }

        return path;
    }

    // The folder's names as the system gives them.
    static std::set<std::string> rawNames (const juce::File& folder)
    {
        std::set<std::string> names;
        if (DIR* dir = ::opendir (folder.getFullPathName().toRawUTF8()))
        {
            while (const auto* entry = ::readdir (dir))
                if (std::string (entry->d_name) != "." && std::string (entry->d_name) != "..")
                    names.insert (entry->d_name);
            ::closedir (dir);
        }
        return names;
    }

    static juce::ComboBox* pathBoxOf (Browser& browser)
    {
        for (auto* child : browser.getBrowser().getChildren())
            if (auto* box = dynamic_cast<juce::ComboBox*> (child))
                return box;
        return nullptr;
    }

    ToolbarRig rig;
    const juce::WildcardFileFilter presetFilter { "*.veskkel", {}, "Vesk-Kel Presets" };
    const juce::WildcardFileFilter saveFilter { "*.*", {}, "Vesk-Kel Presets" };
    const juce::WildcardFileFilter tuningFilter { "*.tun", {}, "Tune File" };
};
} // namespace

TEST (FileBrowserNames, PresetExtensionIsForcedOnceInAnyCase)
{
    const std::pair<const char*, const char*> cases[] = {
        { "/p/Bass", "/p/Bass.veskkel" },           { "/p/Bass.VESKKEL", "/p/Bass.VESKKEL" },
        { "/p/Bass.txt", "/p/Bass.txt.veskkel" },    { "/p/Bass.veskkel", "/p/Bass.veskkel" },
        { "/p/a.VeskKel", "/p/a.VeskKel" },          { "/p/Bass.veskkel.bak", "/p/Bass.veskkel.bak.veskkel" },
    };

    for (const auto& [in, out] : cases)
        EXPECT_EQ (Browser::withPresetExtension (juce::File (in)).getFullPathName(), juce::String (out)) << in;
}

TEST_F (FileBrowserTest, LaysOutOverThePanelWithCaptionsFromTheStart)
{
    auto open = make (Browser::openFlags, rig.presetsFolder, presetFilter);
    auto save = make (Browser::saveFlags, rig.presetsFolder.getChildFile ("Init.veskkel"), saveFilter);

    EXPECT_EQ (open->getBounds(), juce::Rectangle<int> (0, 0, 1136, 896));
    EXPECT_EQ (open->getBrowser().getBounds(), juce::Rectangle<int> (0, 0, 1136, 846));
    EXPECT_EQ (open->getOkButton().getBounds(), juce::Rectangle<int> (573, 856, 120, 26));
    EXPECT_EQ (open->getCancelButton().getBounds(), juce::Rectangle<int> (443, 856, 120, 26));

    // The caption fits the mode before anything is typed; "OK" is never shown.
    EXPECT_EQ (open->getOkButton().getCaption(), "LOAD");
    EXPECT_FALSE (open->getOkButton().isEnabled());
    EXPECT_EQ (save->getOkButton().getCaption(), "OVERWRITE");
    EXPECT_TRUE (save->getOkButton().isEnabled());
    EXPECT_EQ (open->getCancelButton().getCaption(), "CANCEL");
    EXPECT_FALSE (isShown (*open));

    juce::Image image (juce::Image::ARGB, 1136, 896, true);
    juce::Graphics g (image);
    open->paintEntireComponent (g, false);
    EXPECT_EQ (image.getPixelAt (600, 880).getARGB(), Browser::backgroundColour);
}

TEST_F (FileBrowserTest, SaveTable)
{
    struct Case
    {
        const char* name;          // typed into the name box
        const char* caption;       // on OK afterwards
        bool enabled;              // OK
        const char* written;       // file saved by OK, relative to the presets folder; "" none
        const char* message;       // shown in the button strip
    };

    rig.savePreset ("Bass.veskkel", 0.1f);
    folder ("Folder");
    folder ("Stack.veskkel");

    // File names end at 255 bytes: with the extension, 247 letters fit and 248 do not.
    const std::string longest (247, 'x'), tooLong (248, 'x'), farTooLong (300, 'x');
    const std::string longestFile = longest + ".veskkel", tooLongFile = tooLong + ".veskkel";
    const auto tooLongMessage = Browser::nameTooLongMessage;

    const Case cases[] = {
        { "Bass", "OVERWRITE", true, "Bass.veskkel", "" },
        { "Pad", "SAVE", true, "Pad.veskkel", "" },
        { "Lead.VESKKEL", "SAVE", true, "Lead.VESKKEL", "" },
        { "Bass.txt", "SAVE", true, "Bass.txt.veskkel", "" },
        { "Folder/Keys", "SAVE", true, "Folder/Keys.veskkel", "" },
        { "", "SAVE", false, "", "" },
        { "   ", "SAVE", false, "", "" },
        { "Folder", "SAVE", false, "", "" },
        { "Stack", "SAVE", false, "", "" },
        { ".", "SAVE", false, "", "" },
        { "..", "SAVE", false, "", "" },
        { longest.c_str(), "SAVE", true, longestFile.c_str(), "" },
        { tooLong.c_str(), "SAVE", false, "", tooLongMessage },
        { tooLongFile.c_str(), "SAVE", false, "", tooLongMessage },
        { farTooLong.c_str(), "SAVE", false, "", tooLongMessage },
        // A name is a name: JUCE reads "~root" as root's home folder, "~x" as a path from the
        // host's working folder.
        { "~x", "SAVE", true, "~x.veskkel", "" },
        { "~root", "SAVE", true, "~root.veskkel", "" },
    };

    rig.setCutoff (0.7f);

    for (const auto& c : cases)
    {
        const juce::String typed (c.name);
        SCOPED_TRACE ("name \"" + (typed.length() > 40 ? typed.substring (0, 12) + "... (" + juce::String (typed.length()) + " bytes)" : typed) + "\"");
        auto browser = make (Browser::saveFlags, rig.presetsFolder, saveFilter);
        browser->showInOwner();
        type (*browser, c.name);

        EXPECT_EQ (browser->getOkButton().getCaption(), c.caption);
        EXPECT_EQ (browser->getOkButton().isEnabled(), c.enabled);
        EXPECT_EQ (browser->getMessage(), c.message);

        const auto before = listing();
        const auto soundBefore = sound();
        click (browser->getOkButton());

        if (c.enabled)
        {
            const auto file = juce::File (rig.presetsFolder.getFullPathName() + "/" + c.written);
            EXPECT_FALSE (isShown (*browser));
            EXPECT_TRUE (file.existsAsFile());
            const auto saved = juce::parseXML (file);
            ASSERT_NE (saved, nullptr);
            EXPECT_EQ (saved->getStringAttribute ("presetName"), file.getFileNameWithoutExtension());
            EXPECT_FLOAT_EQ ((float) saved->getDoubleAttribute (ParamIds::filter1Cutoff), 0.7f);
            EXPECT_EQ (rig.vesk().getPresetPath(), file.getFullPathName());
            EXPECT_EQ (rig.vesk().getPresetName(), file.getFileNameWithoutExtension());
        }
        else
        {
            // Disabled, and OK forced through anyway (as a stale enable would) writes nothing
            // either: the browser stays open.
            browser->confirm();
            EXPECT_TRUE (isShown (*browser));
            EXPECT_EQ (listing(), before);
            EXPECT_TRUE (sound() == soundBefore);
            EXPECT_EQ (browser->getMessage(), c.message);
        }
    }

    EXPECT_FALSE (rig.home.getHome().getChildFile ("presets.veskkel").exists());
    EXPECT_FALSE (rig.presetsFolder.getChildFile ("Folder.veskkel").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("./~x.veskkel").exists());
}

// A save that fails leaves the browser open and says so, as long as OK would save the same file;
// nothing of the instance claims a preset that was not written.
TEST_F (FileBrowserTest, AFailedSaveKeepsTheBrowserOpenAndSaysSo)
{
    const auto gone = folder ("Gone");
    auto browser = make (Browser::saveFlags, gone, saveFilter);
    browser->showInOwner();
    type (*browser, "Pad");
    const auto target = gone.getChildFile ("Pad.veskkel");
    ASSERT_EQ (browser->getTargetFile(), target);

    const auto messageArea = [&browser]
    {
        const auto cancel = browser->getCancelButton().getBounds();
        return browser->createComponentSnapshot (juce::Rectangle<int> (0, cancel.getY(), cancel.getX(), cancel.getHeight()));
    };
    const auto isPlain = [] (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getARGB() != Browser::backgroundColour)
                    return false;
        return true;
    };
    EXPECT_TRUE (isPlain (messageArea()));

    // The folder goes away while the browser shows it: the write cannot happen.
    ASSERT_TRUE (gone.deleteRecursively());
    const auto before = sound();
    click (browser->getOkButton());

    EXPECT_TRUE (isShown (*browser));
    EXPECT_EQ (browser->getMessage(), Browser::saveFailedMessage);
    EXPECT_FALSE (isPlain (messageArea()));
    EXPECT_TRUE (browser->getOkButton().isEnabled());
    EXPECT_FALSE (target.exists());
    EXPECT_TRUE (sound() == before);

    // The message stays while the browser goes on running, and goes with another name.
    ToolbarRig::pump (300);
    EXPECT_EQ (browser->getMessage(), Browser::saveFailedMessage);
    type (*browser, "Pad 2");
    EXPECT_EQ (browser->getMessage(), "");
    EXPECT_TRUE (isPlain (messageArea()));

    // Once the folder is back, OK saves and closes.
    gone.createDirectory();
    type (*browser, "Pad");
    click (browser->getOkButton());
    EXPECT_FALSE (isShown (*browser));
    EXPECT_TRUE (target.existsAsFile());
    EXPECT_EQ (rig.vesk().getPresetPath(), target.getFullPathName());

    // A failure then CANCEL: the next showing starts without the message.
    browser->showInOwner();
    type (*browser, "Other");
    gone.deleteRecursively();
    click (browser->getOkButton());
    EXPECT_EQ (browser->getMessage(), Browser::saveFailedMessage);
    click (browser->getCancelButton());
    browser->showInOwner();
    EXPECT_EQ (browser->getMessage(), "");
}

// The browser's own boxes and texts take the panel's widget colours from the look-and-feel: the
// path box and the name box are dark like the lists beside them, and every text on them, the
// "file:" label on the browser's red and the size and date columns of the list read light.
TEST_F (FileBrowserTest, BoxesLabelAndFileColumnsReadLightOnDark)
{
    rig.savePreset ("Bass.veskkel", 0.1f);
    rig.savePreset ("Lead.veskkel", 0.2f);
    folder ("Keys");

    auto browser = make (Browser::saveFlags, rig.presetsFolder, saveFilter);
    ASSERT_TRUE (ToolbarRig::showAndList (*browser));
    type (*browser, "New");
    auto* list = &browser->getFileList();

    juce::Image image (juce::Image::ARGB, browser->getWidth(), browser->getHeight(), true);
    {
        juce::Graphics g (image);
        browser->paintEntireComponent (g, false);
    }
    const auto dark = PanelColourScheme::widgetBackgroundColour;
    const auto hasLightPixel = [&image] (juce::Rectangle<int> area)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (const auto c = image.getPixelAt (x, y); juce::jmin (c.getRed(), c.getGreen(), c.getBlue()) >= 0x90)
                    return true;
        return false;
    };

    // Past the texts, at the right ends of the two boxes.
    juce::TextEditor* nameBox = nullptr;
    juce::ComboBox* pathBox = nullptr;
    juce::Label* fileLabel = nullptr;
    for (auto* child : browser->getBrowser().getChildren())
    {
        if (auto* t = dynamic_cast<juce::TextEditor*> (child)) nameBox = t;
        if (auto* c = dynamic_cast<juce::ComboBox*> (child)) pathBox = c;
        if (auto* l = dynamic_cast<juce::Label*> (child)) fileLabel = l;
    }
    ASSERT_TRUE (nameBox != nullptr && pathBox != nullptr && fileLabel != nullptr);
    EXPECT_EQ (image.getPixelAt (nameBox->getRight() - 10, nameBox->getBounds().getCentreY()).getARGB(), dark);
    EXPECT_EQ (image.getPixelAt (pathBox->getRight() - 40, pathBox->getBounds().getCentreY()).getARGB(), dark);
    EXPECT_TRUE (hasLightPixel (nameBox->getBounds()));
    EXPECT_TRUE (hasLightPixel (pathBox->getBounds()));
    EXPECT_EQ (fileLabel->getText(), "file:");
    EXPECT_TRUE (hasLightPixel (fileLabel->getBounds()));

    // Each preset row shows its size and date right of 70 % of the row's width; folders show none.
    int files = 0;
    for (int row = 0; row < list->getNumFiles(); ++row)
    {
        const auto file = list->getFile (row);
        const auto rowArea = list->getRowPosition (row, true).translated (list->getX(), list->getY());
        ASSERT_GT (rowArea.getWidth(), VeskLookAndFeel::fileColumnsMinWidth);
        const auto columns = rowArea.withTrimmedLeft (juce::roundToInt ((float) rowArea.getWidth() * 0.7f));
        EXPECT_EQ (hasLightPixel (columns), ! file.isDirectory()) << file.getFileName();
        files += file.isDirectory() ? 0 : 1;
    }
    EXPECT_EQ (files, 3);
}

TEST_F (FileBrowserTest, OpenTable)
{
    struct Case
    {
        const char* file;   // selected in the browser, relative to the presets folder
        int kind;
        bool enabled;       // OK, and whether OK then loads
        float cutoff;       // of a preset that loads
    };

    rig.savePreset ("Bass.veskkel", 0.25f);
    rig.savePreset ("Lead.VESKKEL", 0.35f);
    rig.presetsFolder.getChildFile ("notes.txt").replaceWithText ("x");
    folder ("Pads.veskkel");
    tuningFile ("tunings/scale.tun");
    tuningFile ("tunings/UPPER.TUN");
    tuningFile ("tunings/notes.txt");
    ASSERT_EQ (mkfifo (rig.presetsFolder.getChildFile ("pipe.veskkel").getFullPathName().toRawUTF8(), 0600), 0);

    const Case cases[] = {
        { "Bass.veskkel", Browser::presetKind, true, 0.25f },
        { "Lead.VESKKEL", Browser::presetKind, true, 0.35f },
        { "notes.txt", Browser::presetKind, false, 0 },
        { "Gone.veskkel", Browser::presetKind, false, 0 },
        { "Pads.veskkel", Browser::presetKind, false, 0 },
        { "pipe.veskkel", Browser::presetKind, false, 0 },
        { "../tunings/scale.tun", Browser::tuningKind, true, 0 },
        { "../tunings/UPPER.TUN", Browser::tuningKind, true, 0 },
        { "../tunings/notes.txt", Browser::tuningKind, false, 0 },
        { "../tunings/gone.tun", Browser::tuningKind, false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("file \"") + c.file + "\"");
        const auto file = rig.presetsFolder.getChildFile (c.file);
        const bool tuning = c.kind == Browser::tuningKind;
        auto browser = make (Browser::openFlags, file.getParentDirectory(), tuning ? tuningFilter : presetFilter, c.kind);
        browser->showInOwner();
        type (*browser, file.getFileName());

        EXPECT_EQ (browser->getOkButton().getCaption(), "LOAD");
        EXPECT_EQ (browser->getOkButton().isEnabled(), c.enabled);

        rig.vesk().resetTuning();
        rig.setCutoff (0.9f);
        rig.vesk().setPresetName ("Before");
        const auto before = sound();
        click (browser->getOkButton());

        if (! c.enabled)
        {
            browser->confirm();
            EXPECT_TRUE (isShown (*browser));
            EXPECT_TRUE (sound() == before);
            continue;
        }

        EXPECT_FALSE (isShown (*browser));

        if (tuning)
        {
            EXPECT_EQ (rig.vesk().getTuningFileName(), file.getFileName());
            EXPECT_EQ (rig.vesk().getPresetName(), "Before");
        }
        else
        {
            EXPECT_EQ (rig.vesk().getPresetName(), file.getFileNameWithoutExtension());
            EXPECT_EQ (rig.vesk().getPresetPath(), file.getFullPathName());
            EXPECT_NEAR (rig.cutoffValue(), c.cutoff, 1.0e-6f);
        }
    }
}

// A tuning file loaded through the tuning browser from a folder named in Latin-1 (an archive made
// on Windows) is remembered by its own bytes: the next tuning browser opens in that folder with the
// file selected, and the next instance reads the same from the settings file.
TEST_F (FileBrowserTest, ATuningFileFromAFolderNotNamedInUtf8IsWhereTheNextTuningBrowserOpens)
{
    const auto folderBytes = makeRaw (rig.home.getHome(), "Stimmungen \xe9", true);
    const auto fileBytes = folderBytes + "/just.tun";
    std::ofstream (fileBytes) << "[Tuning]\nnote 60 = 6050\n";
    const juce::File tuning (Utf8Bytes::fromName (fileBytes.c_str()));

    auto& browser = rig.makeToolbar().getPresetBox().getPresetMenu().getTuningBrowser();
    browser.setRoot (tuning.getParentDirectory());
    ASSERT_TRUE (ToolbarRig::showAndList (browser));
    type (browser, "just.tun");
    ASSERT_EQ (Utf8Bytes::pathOf (browser.getTargetFile()), fileBytes);
    click (browser.getOkButton());
    EXPECT_FALSE (browser.isShowing());
    EXPECT_EQ (rig.vesk().getTuningFileName(), "just.tun");

    EXPECT_EQ (Utf8Bytes::toBytes (rig.vesk().settings.getTuningDirectory()), fileBytes + "/");

    rig.toolbar.reset();
    auto& next = rig.makeToolbar().getPresetBox().getPresetMenu().getTuningBrowser();
    EXPECT_EQ (Utf8Bytes::pathOf (next.getRoot()), folderBytes);
    ASSERT_TRUE (ToolbarRig::showAndList (next));
    EXPECT_EQ (Utf8Bytes::pathOf (next.getTargetFile()), fileBytes);
    next.close();

    // The byte 0xe9 as the settings file carries a byte XML cannot.
    ASSERT_TRUE (rig.vesk().settings.waitUntilWritten (10000));
    EXPECT_TRUE (rig.vesk().settings.getSettingsFile().loadFileAsString().contains ("Stimmungen %E9/just.tun/"));
    std::unique_ptr<juce::AudioProcessor> other (createPluginFilter());
    EXPECT_EQ (Utf8Bytes::toBytes (static_cast<VeskAudioProcessor&> (*other).settings.getTuningDirectory()), fileBytes + "/");
}

// JUCE keeps the hidden name box's text when the user moves to another folder: it then names a
// file that need not exist there.
TEST_F (FileBrowserTest, NameLeftFromAnotherFolderNeverLoads)
{
    rig.savePreset ("A/Bass.veskkel", 0.2f);
    const auto other = folder ("B");
    auto browser = make (Browser::openFlags, rig.presetsFolder.getChildFile ("A"), presetFilter);
    browser->showInOwner();
    type (*browser, "Bass.veskkel");
    ASSERT_TRUE (browser->getOkButton().isEnabled());

    browser->setRoot (other);
    EXPECT_FALSE (browser->getOkButton().isEnabled());

    rig.setCutoff (0.6f);
    const auto before = sound();
    click (browser->getOkButton());
    browser->confirm();
    EXPECT_TRUE (isShown (*browser));
    EXPECT_TRUE (sound() == before);

    // Back in the folder the name was typed in, it counts again.
    browser->setRoot (rig.presetsFolder.getChildFile ("A"));
    EXPECT_TRUE (browser->getOkButton().isEnabled());

    // A file deleted while the browser is open: OK re-checks and stays open.
    rig.presetsFolder.getChildFile ("A/Bass.veskkel").deleteFile();
    click (browser->getOkButton());
    EXPECT_TRUE (isShown (*browser));
    EXPECT_TRUE (sound() == before);
    EXPECT_FALSE (browser->getOkButton().isEnabled());
}

TEST_F (FileBrowserTest, DoubleClickOpensTheFileClickedAndOnlySelectsWhenSaving)
{
    const auto bass = rig.savePreset ("Bass.veskkel", 0.3f);
    const auto lead = rig.savePreset ("Lead.veskkel", 0.4f);
    const auto sub = folder ("Sub");

    auto open = make (Browser::openFlags, rig.presetsFolder, presetFilter);
    open->showInOwner();
    type (*open, "Lead.veskkel");

    // A double-click on a folder enters it; the stale name then enables nothing.
    auto* list = &open->getFileList();
    list->sendDoubleClickMessage (sub);
    EXPECT_EQ (open->getRoot(), sub);
    EXPECT_TRUE (isShown (*open));
    EXPECT_FALSE (open->getOkButton().isEnabled());

    // The file double-clicked is the one loaded, whatever the name box says.
    list->sendDoubleClickMessage (bass);
    EXPECT_FALSE (isShown (*open));
    EXPECT_EQ (rig.vesk().getPresetPath(), bass.getFullPathName());
    EXPECT_FLOAT_EQ (rig.cutoffValue(), 0.3f);

    // A double-click on something that cannot be opened does nothing.
    open->showInOwner();
    list->sendDoubleClickMessage (rig.presetsFolder.getChildFile ("Gone.veskkel"));
    EXPECT_TRUE (isShown (*open));
    EXPECT_EQ (rig.vesk().getPresetPath(), bass.getFullPathName());

    auto save = make (Browser::saveFlags, rig.presetsFolder, saveFilter);
    save->showInOwner();
    const auto leadText = lead.loadFileAsString();
    rig.setCutoff (0.95f);
    save->getFileList().sendDoubleClickMessage (lead);
    EXPECT_TRUE (isShown (*save));
    EXPECT_EQ (lead.loadFileAsString(), leadText);
}

// A double-click on a preset's row closes the browser, which empties the list the row belongs to,
// from within the row's own handler.
TEST_F (FileBrowserTest, ARowDoubleClickedLoadsItsPresetAndCloses)
{
    const auto bass = rig.savePreset ("Bass.veskkel", 0.3f);
    rig.savePreset ("Lead.veskkel", 0.4f);
    auto browser = make (Browser::openFlags, rig.presetsFolder, presetFilter);
    ASSERT_TRUE (ToolbarRig::showAndList (*browser));
    auto& list = browser->getFileList();

    int row = -1;
    for (int i = 0; i < list.getNumFiles(); ++i)
        if (list.getFile (i) == bass)
            row = i;
    ASSERT_GE (row, 0);

    // The row's own component, as the mouse reaches it.
    auto* rowComponent = list.getComponentForRowNumber (row);
    ASSERT_NE (rowComponent, nullptr);
    SyntheticMouse (*rowComponent).doubleClick ({ 40.0f, 8.0f });

    EXPECT_FALSE (isShown (*browser));
    EXPECT_EQ (list.getNumFiles(), 0);
    EXPECT_EQ (rig.vesk().getPresetPath(), bass.getFullPathName());
    EXPECT_FLOAT_EQ (rig.cutoffValue(), 0.3f);
}

// JUCE's getChildFile reads a name that begins with '~' as a home folder ("~root" is root's): a
// row is the file of its name in the folder shown, whatever its first character.
TEST_F (FileBrowserTest, RowsWhoseNamesBeginWithATildeAreFilesOfTheFolderShown)
{
    const auto inFolder = [] (const juce::File& f, const juce::String& name) { return juce::File (f.getFullPathName() + "/" + name); };
    const auto pad = rig.savePreset (inFolder (rig.presetsFolder, "~Pad.veskkel").getFullPathName(), 0.3f);
    const auto tildeRoot = inFolder (rig.presetsFolder, "~root");
    const auto inner = rig.savePreset (inFolder (tildeRoot, "Inner.veskkel").getFullPathName(), 0.45f);
    auto browser = make (Browser::openFlags, rig.presetsFolder, presetFilter);
    auto& list = browser->getFileList();

    const auto row = [&list] (const juce::String& name) -> juce::Component*
    {
        for (int i = 0; i < list.getNumFiles(); ++i)
            if (list.getEntry (i).name == name)
                return list.getComponentForRowNumber (i);
        return nullptr;
    };

    // A click selects the row's file, names it in the name box and enables LOAD, which loads it.
    ASSERT_TRUE (ToolbarRig::showAndList (*browser));
    auto* padRow = row ("~Pad.veskkel");
    ASSERT_NE (padRow, nullptr);
    SyntheticMouse (*padRow).down ({ 40.0f, 8.0f });
    SyntheticMouse (*padRow).up ({ 40.0f, 8.0f });
    pump();
    EXPECT_EQ (list.getNumSelectedFiles(), 1);
    EXPECT_EQ (list.getSelectedFile (0), pad);
    EXPECT_TRUE (browser->getOkButton().isEnabled());
    EXPECT_EQ (browser->getTargetFile(), pad);
    rig.setCutoff (0.9f);
    click (browser->getOkButton());
    EXPECT_FALSE (isShown (*browser));
    EXPECT_EQ (rig.vesk().getPresetPath(), pad.getFullPathName());
    EXPECT_NEAR (rig.cutoffValue(), 0.3f, 1.0e-6f);

    // A double-click loads it too.
    ASSERT_TRUE (ToolbarRig::showAndList (*browser));
    rig.setCutoff (0.9f);
    padRow = row ("~Pad.veskkel");
    ASSERT_NE (padRow, nullptr);
    SyntheticMouse (*padRow).doubleClick ({ 40.0f, 8.0f });
    EXPECT_FALSE (isShown (*browser));
    EXPECT_NEAR (rig.cutoffValue(), 0.3f, 1.0e-6f);

    // A folder row enters the folder of that name here, whose rows load as any other.
    ASSERT_TRUE (ToolbarRig::showAndList (*browser));
    auto* folderRow = row ("~root");
    ASSERT_NE (folderRow, nullptr);
    SyntheticMouse (*folderRow).doubleClick ({ 40.0f, 8.0f });
    EXPECT_EQ (browser->getRoot(), tildeRoot);
    ASSERT_TRUE (ToolbarRig::waitForList (list));
    auto* innerRow = row ("Inner.veskkel");
    ASSERT_NE (innerRow, nullptr);
    SyntheticMouse (*innerRow).doubleClick ({ 40.0f, 8.0f });
    EXPECT_EQ (rig.vesk().getPresetPath(), inner.getFullPathName());
    EXPECT_NEAR (rig.cutoffValue(), 0.45f, 1.0e-6f);
}

// The return key in the name box: a name that is a folder here enters that folder, a leading '~'
// included; a name with a separator is still a path.
TEST_F (FileBrowserTest, ReturnInTheNameBoxEntersTheFolderOfThatNameHere)
{
    const auto tildeRoot = juce::File (rig.presetsFolder.getFullPathName() + "/~root");
    ASSERT_TRUE (tildeRoot.createDirectory().wasOk());
    const auto sub = folder ("Sub");
    folder ("Sub/Deeper");

    auto browser = make (Browser::saveFlags, rig.presetsFolder, saveFilter);
    browser->showInOwner();
    juce::TextEditor* nameBox = nullptr;
    for (auto* child : browser->getBrowser().getChildren())
        if (auto* t = dynamic_cast<juce::TextEditor*> (child))
            nameBox = t;
    ASSERT_NE (nameBox, nullptr);

    const auto enter = [&] (const juce::String& text)
    {
        type (*browser, text);
        nameBox->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        pump();
    };

    enter ("~root");
    EXPECT_EQ (browser->getRoot(), tildeRoot);
    EXPECT_TRUE (isShown (*browser));

    browser->setRoot (rig.presetsFolder);
    enter ("Sub");
    EXPECT_EQ (browser->getRoot(), sub);
    enter ("../Sub/Deeper");
    EXPECT_EQ (browser->getRoot(), sub.getChildFile ("Deeper"));
}

TEST_F (FileBrowserTest, CancelChangesNothingAndTheBrowserKeepsItsPlace)
{
    rig.savePreset ("Keys/Organ.veskkel", 0.5f);

    for (const int flags : { Browser::openFlags, Browser::saveFlags })
    {
        SCOPED_TRACE (flags);
        auto browser = make (flags, rig.presetsFolder, flags == Browser::openFlags ? presetFilter : saveFilter);
        browser->showInOwner();
        browser->setRoot (rig.presetsFolder.getChildFile ("Keys"));
        type (*browser, "Organ.veskkel");

        const auto files = listing();
        const auto before = sound();
        click (browser->getCancelButton());
        EXPECT_FALSE (isShown (*browser));
        EXPECT_EQ (listing(), files);
        EXPECT_TRUE (sound() == before);

        // CANCEL again while hidden is harmless; the next showing is where it was left.
        browser->close();
        browser->showInOwner();
        EXPECT_EQ (browser->getRoot(), rig.presetsFolder.getChildFile ("Keys"));
        EXPECT_EQ (browser->getTargetFile(), rig.presetsFolder.getChildFile ("Keys/Organ.veskkel"));
    }
}

TEST_F (FileBrowserTest, SetRootIfExistsOpensThePresetsFolderOfAPath)
{
    const auto organ = rig.savePreset ("Keys/Organ.veskkel", 0.5f);
    auto save = make (Browser::saveFlags, rig.presetsFolder, saveFilter);

    save->setRootIfExists (organ.getFullPathName());
    EXPECT_EQ (save->getRoot(), organ.getParentDirectory());
    EXPECT_EQ (save->getTargetFile(), organ);
    EXPECT_EQ (save->getOkButton().getCaption(), "OVERWRITE");

    // A folder opens its parent with the folder's name typed, which enables nothing.
    save->setRootIfExists (organ.getParentDirectory().getFullPathName());
    EXPECT_EQ (save->getRoot(), rig.presetsFolder);
    EXPECT_FALSE (save->getOkButton().isEnabled());

    save->setRootIfExists (organ.getFullPathName());
    for (const auto* path : { "", "Keys/Organ.veskkel", "/nowhere/at/all.veskkel" })
    {
        save->setRootIfExists (path);
        EXPECT_EQ (save->getRoot(), organ.getParentDirectory()) << path;
        EXPECT_EQ (save->getTargetFile(), organ) << path;
    }
}

// JUCE lists a browser's folder from the moment the browser is made, again whenever its root is
// set or the application comes to the front: a hidden browser holds no list and lists nothing
// (JUCE's list of it neither); shown, it lists its folder.
TEST_F (FileBrowserTest, ListsTheFolderOnlyWhileShown)
{
    for (int i = 0; i < 300; ++i)
        rig.presetsFolder.getChildFile ("P " + juce::String (i) + ".veskkel").create();
    folder ("Pads");

    auto browser = make (Browser::openFlags, rig.presetsFolder, presetFilter);
    auto& list = browser->getFileList();
    auto& juceList = browser->getBrowser().getDisplayComponent()->directoryContentsList;

    const auto expectHidden = [&] (const char* after)
    {
        SCOPED_TRACE (after);
        pump();
        EXPECT_FALSE (isShown (*browser));
        EXPECT_EQ (list.getNumFiles(), 0);
        EXPECT_EQ (juceList.getNumFiles(), 0);
    };

    expectHidden ("made");

    // What JUCE does to a hidden browser by itself, and what the toolbar does before showing it.
    browser->getBrowser().refresh();
    expectHidden ("refreshed as when the application comes to the front");
    browser->setRootIfExists (rig.presetsFolder.getChildFile ("Pads").getFullPathName());
    expectHidden ("root set");
    browser->setRootIfExists (rig.presetsFolder.getChildFile ("Init.veskkel").getFullPathName());
    expectHidden ("root set back");

    for (int showing = 0; showing < 2; ++showing)
    {
        SCOPED_TRACE (showing);
        ASSERT_TRUE (ToolbarRig::showAndList (*browser));
        ASSERT_TRUE (isShown (*browser));
        EXPECT_EQ (list.getNumFiles(), 302); // the presets, Init and the folder Pads
        pump();
        EXPECT_EQ (juceList.getNumFiles(), 0);

        // The file typed in stays selected and loads, as before.
        click (browser->getOkButton());
        EXPECT_EQ (rig.vesk().getPresetName(), "Init");
        expectHidden ("closed by OK");
    }

    browser->showInOwner();
    click (browser->getCancelButton());
    expectHidden ("closed by CANCEL");
}

// JUCE's list read a folder a hundred names at a time and sorted all it held again after every
// name: a folder of 20,000 presets took minutes to show. The browser's list holds the whole folder
// once its read ended, in natural order, and nothing arrives later.
TEST_F (FileBrowserTest, ALargeFolderIsListedWholeAsSoonAsItIsEntered)
{
    constexpr int presets = 3000;
    const auto big = folder ("Big");
    juce::StringArray expected;

    // Made out of order, so that the order of the folder's entries is not the order shown.
    for (int i = 0; i < presets; ++i)
    {
        const auto name = "Preset " + juce::String ((i * 1237) % presets) + ".veskkel";
        ASSERT_TRUE (big.getChildFile (name).create());
        expected.add (name);
    }

    for (const auto* name : { "Pads", "pads 2", "Keys 10", "Keys 9" })
    {
        big.getChildFile (name).createDirectory();
        expected.add (name);
    }

    for (const auto* name : { "notes.txt", ".hidden.veskkel", "Preset 1.veskkel.bak" })
        big.getChildFile (name).create();
    big.getChildFile (".git").createDirectory();

    std::sort (expected.begin(), expected.end(), [] (const juce::String& a, const juce::String& b)
    {
        return a.compareNatural (b) < 0;
    });

    auto browser = make (Browser::openFlags, rig.presetsFolder, presetFilter);
    ASSERT_TRUE (ToolbarRig::showAndList (*browser));
    auto& list = browser->getFileList();

    const auto expectListed = [&] (const juce::File& shown, const juce::StringArray& names)
    {
        EXPECT_EQ (browser->getRoot(), shown);
        ASSERT_EQ (list.getNumFiles(), names.size());

        for (int row = 0; row < names.size(); ++row)
        {
            const auto file = shown.getChildFile (names[row]);
            ASSERT_EQ (list.getFile (row), file) << "row " << row;
            ASSERT_EQ (list.getEntry (row).isDirectory, file.isDirectory()) << "row " << row;
        }
    };

    // Entered by a double-click on its row: whole once read, and the same after.
    list.sendDoubleClickMessage (big);
    ASSERT_TRUE (ToolbarRig::waitForList (list));
    {
        SCOPED_TRACE ("entered");
        expectListed (big, expected);
    }
    pump();
    {
        SCOPED_TRACE ("after the message loop ran");
        expectListed (big, expected);
    }

    // The rows shown are the list's, at the top and at the end.
    const int last = expected.size() - 1;
    EXPECT_EQ (list.getModel()->getNumRows(), expected.size());
    EXPECT_NE (list.getComponentForRowNumber (0), nullptr);
    list.scrollToEnsureRowIsOnscreen (last);
    EXPECT_NE (list.getComponentForRowNumber (last), nullptr);

    // A preset's row selected names the preset for LOAD; a folder's row leaves the name.
    const auto chosen = big.getChildFile ("Preset 2999.veskkel");
    list.selectRow (expected.indexOf (chosen.getFileName()));
    EXPECT_EQ (browser->getTargetFile(), chosen);
    EXPECT_TRUE (browser->getOkButton().isEnabled());
    list.selectRow (expected.indexOf ("Pads"));
    EXPECT_EQ (browser->getTargetFile(), chosen);

    // Up again, as the path box and the up button go: the folder above, listed at once.
    browser->getBrowser().goUp();
    ASSERT_TRUE (ToolbarRig::waitForList (list));
    expectListed (rig.presetsFolder, { "Big", "Init.veskkel" });
}

// The list shows what JUCE's own list of the folder shows, row for row: the same names in the same
// order, folders among the files, each with the same kind, size and date; hidden names left out.
TEST_F (FileBrowserTest, ListsWhatJucesListListsInTheSameOrder)
{
    const auto mixed = folder ("Mixed");
    const char* files[] = {
        "a10.veskkel",      "a2.veskkel",       "A1.veskkel",      "x007.veskkel",  "x07.veskkel",
        "x7.veskkel",       "x70.veskkel",      " lead.veskkel",   "lead 2.veskkel", "lead  10.veskkel",
        "lead-3.veskkel",   "lead_4.veskkel",   "lead.5.veskkel",  "Ärger.veskkel", "Zebra.veskkel",
        "été.veskkel",      "UPPER.VESKKEL",    "pad 1.2.veskkel", "pad 1.10.veskkel", "notes.txt",
        ".hidden.veskkel",
    };

    int length = 0;
    for (const auto* name : files)
    {
        const auto file = mixed.getChildFile (juce::CharPointer_UTF8 (name));
        file.replaceWithText (juce::String::repeatedString ("x", length += 700));
        file.setLastModificationTime (juce::Time (2020, length % 12, 1 + length % 27, 13, length % 60));
    }

    for (const auto* name : { "Bass", "bass 2", "lead 3", ".git" })
        mixed.getChildFile (name).createDirectory();

    const auto path = [&mixed] (const char* name) { return mixed.getChildFile (name).getFullPathName(); };
    ASSERT_EQ (::symlink (path ("Bass").toRawUTF8(), path ("linked").toRawUTF8()), 0);
    ASSERT_EQ (::symlink (path ("nowhere").toRawUTF8(), path ("dangling.veskkel").toRawUTF8()), 0);
    ASSERT_EQ (mkfifo (path ("pipe.veskkel").toRawUTF8(), 0600), 0);

    // JUCE's list with the filter JUCE's browser gives it: its files, and every folder.
    const juce::WildcardFileFilter juceFilter ("*.veskkel", "*", {});
    juce::TimeSliceThread thread ("listing");
    thread.startThread();
    juce::DirectoryContentsList juceList (&juceFilter, thread);
    juceList.setDirectory (mixed, true, true);
    for (int i = 0; i < 1000 && juceList.isStillLoading(); ++i)
        ToolbarRig::pump (10);
    ASSERT_FALSE (juceList.isStillLoading());

    auto browser = make (Browser::openFlags, mixed, presetFilter);
    ASSERT_TRUE (ToolbarRig::showAndList (*browser));
    auto& list = browser->getFileList();

    ASSERT_EQ (list.getNumFiles(), juceList.getNumFiles());
    EXPECT_EQ (list.getNumFiles(), 25); // 19 presets, 3 folders, a link to one, a dangling link, a pipe
    for (int row = 0; row < list.getNumFiles(); ++row)
    {
        juce::DirectoryContentsList::FileInfo info;
        ASSERT_TRUE (juceList.getFileInfo (row, info));
        const auto& entry = list.getEntry (row);
        SCOPED_TRACE ("row " + juce::String (row) + ": " + info.filename);
        EXPECT_EQ (list.getFile (row), juceList.getFile (row));
        EXPECT_EQ (entry.name, info.filename);
        EXPECT_EQ (entry.isDirectory, info.isDirectory);
        EXPECT_EQ (entry.size, info.fileSize);
        EXPECT_EQ (entry.modified, info.modificationTime);
    }
}

// The browser opens at the current preset with its row selected, whether or not it showed that
// folder before.
TEST_F (FileBrowserTest, OpensWithTheNamedFilesRowSelected)
{
    const auto organ = rig.savePreset ("Keys/Organ.veskkel", 0.5f);
    const auto piano = rig.savePreset ("Keys/Piano.veskkel", 0.6f);
    const auto bass = rig.savePreset ("Bass.veskkel", 0.7f);
    auto browser = make (Browser::openFlags, rig.presetsFolder, presetFilter);
    auto& list = browser->getFileList();

    for (const auto& file : { organ, piano, piano, bass })
    {
        SCOPED_TRACE (file.getFileName());
        browser->setRootIfExists (file.getFullPathName());
        ASSERT_TRUE (ToolbarRig::showAndList (*browser));
        EXPECT_EQ (list.getNumSelectedFiles(), 1);
        EXPECT_EQ (list.getSelectedFile (0), file);
        EXPECT_EQ (browser->getTargetFile(), file);
        pump();
        EXPECT_EQ (list.getSelectedFile (0), file);
        browser->close();
    }
}

// The folder shown listed again (the application back in front, hidden files shown or not) shows
// the files that came meanwhile and keeps the selected file; a name typed since stays. Another
// folder starts with nothing selected.
TEST_F (FileBrowserTest, ListingTheSameFolderAgainKeepsTheSelectionAndTheTypedName)
{
    const auto lead = rig.savePreset ("Lead.veskkel", 0.4f);
    rig.savePreset ("Bass.veskkel", 0.3f);
    folder ("Keys");
    auto browser = make (Browser::saveFlags, rig.presetsFolder, saveFilter);
    ASSERT_TRUE (ToolbarRig::showAndList (*browser));
    auto& list = browser->getFileList();
    const auto acceptAll = [] (const juce::File&) { return true; };

    list.setSelectedFile (lead);
    EXPECT_EQ (browser->getTargetFile(), lead);
    type (*browser, "New");
    const int before = list.getNumFiles();

    rig.savePreset ("Arp.veskkel", 0.2f); // listed before Lead: Lead's row moves down
    list.showFolder (rig.presetsFolder, acceptAll, false);
    ASSERT_TRUE (ToolbarRig::waitForList (list));
    EXPECT_EQ (list.getNumFiles(), before + 1);
    EXPECT_EQ (list.getSelectedFile (0), lead);
    EXPECT_EQ (browser->getTargetFile(), rig.presetsFolder.getChildFile ("New.veskkel"));

    list.showFolder (rig.presetsFolder.getChildFile ("Keys"), acceptAll, false);
    ASSERT_TRUE (ToolbarRig::waitForList (list));
    EXPECT_EQ (list.getNumSelectedFiles(), 0);
    EXPECT_EQ (list.getNumFiles(), 0);
}

// A name typed in SAVE as a listed name that is not UTF-8 is shown ("Bäss" for the Latin-1
// "B\xe4ss.veskkel", "€uro" for the CP1252 "\x80uro.veskkel"), with or without the extension,
// names that file: OK reads OVERWRITE and writes over its own bytes, and no second file that
// shows alike appears beside it. A file with the typed name's own bytes comes first.
TEST_F (FileBrowserTest, SaveNamesTheListedFileAShownNameReadsAs)
{
    struct Case
    {
        const char* typed;   // UTF-8
        const char* caption;
        bool enabled;
        const char* written; // the bytes of the name written over or made; "" none
    };

    makeRaw (rig.presetsFolder, "B\xe4ss.veskkel");
    makeRaw (rig.presetsFolder, "\x80uro.veskkel");
    makeRaw (rig.presetsFolder, "F\xfcnf.veskkel");
    makeRaw (rig.presetsFolder, "F\xc3\xbcnf.veskkel");
    makeRaw (rig.presetsFolder, "Pr\xe9sets.veskkel", true);
    makeRaw (rig.presetsFolder, "K\xe4se.veskkel.veskkel");

    const Case cases[] = {
        { "B\xc3\xa4ss", "OVERWRITE", true, "B\xe4ss.veskkel" },
        { "B\xc3\xa4ss.veskkel", "OVERWRITE", true, "B\xe4ss.veskkel" },
        { "\xe2\x82\xacuro", "OVERWRITE", true, "\x80uro.veskkel" },
        { "\xe2\x82\xacuro.veskkel", "OVERWRITE", true, "\x80uro.veskkel" },
        { "F\xc3\xbcnf", "OVERWRITE", true, "F\xc3\xbcnf.veskkel" },   // its own bytes listed too
        { "B\xc3\xa4ss 2", "SAVE", true, "B\xc3\xa4ss 2.veskkel" },     // no such name: UTF-8
        { "Pr\xc3\xa9sets", "SAVE", false, "" },                         // a folder shown so
        { "K\xc3\xa4se.veskkel", "SAVE", true, "K\xc3\xa4se.veskkel" }, // has its extension: as typed
    };

    rig.setCutoff (0.7f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        auto browser = make (Browser::saveFlags, rig.presetsFolder, saveFilter);
        ASSERT_TRUE (ToolbarRig::showAndList (*browser));
        type (*browser, juce::String::fromUTF8 (c.typed));

        EXPECT_EQ (browser->getOkButton().getCaption(), c.caption);
        EXPECT_EQ (browser->getOkButton().isEnabled(), c.enabled);

        auto names = rawNames (rig.presetsFolder);
        click (browser->getOkButton());

        if (! c.enabled)
        {
            EXPECT_TRUE (isShown (*browser));
            EXPECT_EQ (rawNames (rig.presetsFolder), names);
            continue;
        }

        EXPECT_FALSE (isShown (*browser));
        names.insert (c.written);
        EXPECT_EQ (rawNames (rig.presetsFolder), names);

        const auto path = rig.presetsFolder.getFullPathName().toStdString() + "/" + c.written;
        std::stringstream text;
        text << std::ifstream (path).rdbuf();
        const auto saved = juce::parseXML (juce::String::fromUTF8 (text.str().c_str()));
        ASSERT_NE (saved, nullptr) << path;
        EXPECT_FLOAT_EQ ((float) saved->getDoubleAttribute (ParamIds::filter1Cutoff), 0.7f);
        EXPECT_EQ (Utf8Bytes::pathOf (juce::File (rig.vesk().getPresetPath())), path);
        EXPECT_EQ (rig.vesk().getPresetName(), Utf8Bytes::shown (juce::File (rig.vesk().getPresetPath()).getFileNameWithoutExtension()));
    }
}

// A path typed into the path box leads to the folder it names as the names are shown: each name
// its folder's own, or the one a listed folder whose name is not UTF-8 reads as; a relative path
// from the folder shown; the nearest folder on the way when it leads to none. The box then shows
// the folder listed, and the list lists it.
TEST_F (FileBrowserTest, APathTypedAsShownLeadsToItsFolderAndTheBoxShowsTheFolderListed)
{
    struct Case
    {
        const char* start;  // the folder shown first, as bytes relative to the presets folder ("" the presets folder)
        const char* typed;  // UTF-8; "@" stands for the presets folder's path
        const char* listed; // the folder shown after, as bytes relative to the presets folder
    };

    const auto latin = makeRaw (rig.presetsFolder, "Pr\xe9sets", true);
    makeRaw (rig.presetsFolder, "\x80uro", true);
    ASSERT_EQ (::mkdir ((latin + "/sub").c_str(), 0700), 0);
    std::ofstream (latin + "/sub/Deep.veskkel") << "<VESK-Sola presetName=\"x\"/>";
    folder ("Keys");

    const Case cases[] = {
        { "", "@/Pr\xc3\xa9sets/sub", "Pr\xe9sets/sub" },
        { "", "Pr\xc3\xa9sets", "Pr\xe9sets" },
        { "Pr\xe9sets", "sub", "Pr\xe9sets/sub" },
        { "Pr\xe9sets/sub", "../../\xe2\x82\xacuro", "\x80uro" },
        { "Keys", "./../Pr\xc3\xa9sets/./sub/", "Pr\xe9sets/sub" },
        { "", "@/Pr\xc3\xa9sets/sub/Deep.veskkel", "Pr\xe9sets/sub" },
        { "", "Keys/nowhere/deeper", "Keys" },
        { "Keys", "nowhere", "Keys" },
        { "Keys", "", "Keys" },
        { "\x80uro", "@/Keys", "Keys" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("from \"") + juce::String (c.start) + "\", typed \"" + juce::String::fromUTF8 (c.typed) + "\"");
        const auto inPresets = [this] (const std::string& bytes)
        {
            return bytes.empty() ? rig.presetsFolder
                                 : juce::File (rig.presetsFolder.getFullPathName() + "/" + Utf8Bytes::fromName (bytes.c_str()));
        };
        auto browser = make (Browser::openFlags, inPresets (c.start), presetFilter);
        ASSERT_TRUE (ToolbarRig::showAndList (*browser));
        auto* pathBox = pathBoxOf (*browser);
        ASSERT_NE (pathBox, nullptr);

        const auto typed = juce::String::fromUTF8 (c.typed).replace ("@", rig.presetsFolder.getFullPathName());
        pathBox->setText (typed, juce::sendNotificationSync);
        ASSERT_TRUE (ToolbarRig::waitForList (browser->getFileList()));

        const auto expected = inPresets (c.listed);
        EXPECT_EQ (Utf8Bytes::pathOf (browser->getRoot()), Utf8Bytes::pathOf (expected));
        EXPECT_EQ (browser->getFileList().getFolder(), browser->getRoot());
        EXPECT_EQ (pathBox->getText(), Utf8Bytes::shown (expected.getFullPathName()));

        if (std::string (c.listed) == "Pr\xe9sets/sub")
        {
            ASSERT_EQ (browser->getFileList().getNumFiles(), 1);
            EXPECT_EQ (browser->getFileList().getEntry (0).name, "Deep.veskkel");
        }
    }
}

// The toolbar in a real window: the options menu opened with the mouse, an item chosen from the
// keyboard and the menu dismissed; the load browser opened, a preset double-clicked in its list;
// the colour dialog's scheme and OK buttons clicked. Mouse and keys go through the window's peer
// as the window system delivers them.
//
// Needs an X display; without one every test skips. Run it under a virtual one:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build-tests/tests/test_toolbar_display
// With VESK_TEST_SHOTS=<folder> set, it also writes pictures of the open menu, the browser and
// the colour dialog there.

#include <gtest/gtest.h>

#include "ColourDialog.h"
#include "ToolbarRig.h"
#include "XServerClient.h"

#include <cstdlib>

namespace
{
[[maybe_unused]] auto* const xServer = ::testing::AddGlobalTestEnvironment (new XServerClient);

class ToolbarDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto* reason = XServerClient::whyNoDisplay())
            GTEST_SKIP() << reason;

        // The menu colours the main panel sets, for the pictures.
        auto& lnf = *VeskLookAndFeel::getShared();
        lnf.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff454545));
        lnf.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xffaa3232));
        lnf.setColour (juce::PopupMenu::textColourId, juce::Colour (0xffcccccc));

        rig.makeToolbar();
        rig.panel->addToDesktop (0);
        rig.panel->setTopLeftPosition (0, 0);
        rig.panel->setVisible (true);
        pump (200);
        // No window manager gives the window the focus, and a menu of a process without it
        // closes at once.
        rig.panel->toFront (true);
        pump (100);
        ASSERT_NE (rig.panel->getPeer(), nullptr);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pump (50);
        if (rig.panel != nullptr && rig.panel->isOnDesktop())
            rig.panel->removeFromDesktop();
    }

    static void pump (int ms = 60) { ToolbarRig::pump (ms); }

    // A press and release of the left button at a point of the component, through its window.
    static void clickAt (juce::Component& target, juce::Point<int> local, int times = 1)
    {
        auto* peer = target.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto position = peer->getComponent().getLocalPoint (&target, local).toFloat();
        const auto send = [&] (juce::ModifierKeys mods)
        {
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                    juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
        };

        send ({});
        for (int i = 0; i < times; ++i)
        {
            send (juce::ModifierKeys::leftButtonModifier);
            send ({});
        }
        pump();
    }

    static void clickCentre (juce::Component& target) { clickAt (target, target.getLocalBounds().getCentre()); }

    // The open menu's window: the one window on the desktop besides the panel's.
    juce::Component* menuWindow() const
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != rig.panel.get() && c->isShowing())
                return c;
        return nullptr;
    }

    static void press (juce::Component& window, int keyCode)
    {
        window.getPeer()->handleKeyPress (juce::KeyPress (keyCode));
        pump();
    }

    static void picture (juce::Component& c, const char* name)
    {
        const char* folder = std::getenv ("VESK_TEST_SHOTS");
        if (folder == nullptr || *folder == 0)
            return;

        const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (folder).getChildFile (name));
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (c.createComponentSnapshot (c.getLocalBounds()), out);
    }

    ToolbarRig rig;
};
} // namespace

TEST_F (ToolbarDisplayTest, MenuOpensChoosesAndCloses)
{
    rig.savePreset ("Bass/Deep.veskkel", 0.3f);
    auto& box = rig.toolbar->getPresetBox();

    clickAt (box, { 100, 13 });
    auto* window = menuWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_GE (window->getWidth(), box.getWidth());
    picture (*window, "menu-open.png");

    // The first item, "Keep MIDI Mapping", from the keyboard.
    const int before = rig.panel->colourChanges;
    press (*window, juce::KeyPress::downKey);
    press (*window, juce::KeyPress::returnKey);
    pump (200);
    EXPECT_EQ (menuWindow(), nullptr);
    EXPECT_TRUE (rig.vesk().keepMidiMapping.load());
    EXPECT_EQ (rig.panel->colourChanges, before + 1);

    // Dismissed without a choice: nothing but the colours again.
    clickAt (box, { 100, 13 });
    window = menuWindow();
    ASSERT_NE (window, nullptr);
    press (*window, juce::KeyPress::escapeKey);
    pump (200);
    EXPECT_EQ (menuWindow(), nullptr);
    EXPECT_TRUE (rig.vesk().keepMidiMapping.load());
    EXPECT_EQ (rig.panel->colourChanges, before + 2);
}

TEST_F (ToolbarDisplayTest, LoadBrowserOpensAndADoubleClickLoads)
{
    const auto deep = rig.savePreset ("Deep.veskkel", 0.3f);
    auto& toolbar = *rig.toolbar;

    clickCentre (toolbar.getLoadButton());
    auto& browser = toolbar.getLoadBrowser();
    ASSERT_TRUE (browser.isShowing());

    auto* list = &browser.getFileList();
    ASSERT_TRUE (list->isShowing());
    ASSERT_TRUE (ToolbarRig::waitForList (*list));

    int row = -1;
    for (int i = 0; i < list->getNumFiles(); ++i)
        if (list->getFile (i) == deep)
            row = i;
    ASSERT_GE (row, 0);
    picture (*rig.panel, "browser-open.png");

    clickAt (*list, list->getRowPosition (row, true).getCentre(), 2);
    EXPECT_FALSE (browser.isShowing());
    EXPECT_EQ (rig.vesk().getPresetPath(), deep.getFullPathName());
    EXPECT_NEAR (rig.cutoffValue(), 0.3f, 1.0e-6f);

    // Open again and close with CANCEL.
    clickCentre (toolbar.getLoadButton());
    ASSERT_TRUE (browser.isShowing());
    clickCentre (browser.getCancelButton());
    EXPECT_FALSE (browser.isShowing());
}

TEST_F (ToolbarDisplayTest, ColourDialogSchemeAndOk)
{
    auto& menu = rig.toolbar->getPresetBox().getPresetMenu();
    menu.handleResult (PresetMenu::changeColoursId);
    auto& dialog = menu.getColourDialog();
    ASSERT_TRUE (dialog.isShowing());

    clickCentre (dialog.getSchemeButton (3));
    EXPECT_EQ ((juce::uint32) rig.vesk().settings.backgroundColour, ColourDialog::schemes[3].background);
    EXPECT_EQ (VeskLookAndFeel::getShared()->findColour (VeskLookAndFeel::panelBorderColourId).getARGB(),
               ColourDialog::schemes[3].border);
    picture (*rig.panel, "colour-dialog-open.png");

    clickCentre (dialog.getOkButton());
    EXPECT_FALSE (dialog.isShowing());
}

// The editor on a display too small for the stored scale: it opens, and shows a size chosen from
// the menu, at the largest size the display holds without changing the stored scale (in a plug-in
// host's window, leaving room for the host's parts around it; the Standalone fits its own window
// later), and its resize corner, dragged far past the display, stops at the display's size, which
// is then the user's.
TEST (EditorDisplayTest, OpensAndGrowsNoLargerThanTheDisplay)
{
    if (const auto* reason = XServerClient::whyNoDisplay())
        GTEST_SKIP() << reason;

    ToolbarRig rig;
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    const float stored = 2.0f * (float) area.getHeight() / 896.0f;   // twice what the display holds
    rig.vesk().settings.setScale (stored);
    // Each instance writes the shared settings file on a thread of its own: another instance
    // reads a change once it is written.
    ASSERT_TRUE (rig.vesk().settings.waitUntilWritten (60 * 1000));

    const auto largest = VeskAudioProcessorEditor::largestSize (area);
    EXPECT_LT (largest.y, VeskAudioProcessorEditor::sizeForScale (stored).y);

    const auto inHost = VeskAudioProcessorEditor::sizeForScale (
        VeskAudioProcessorEditor::fittingScale (stored, area, VeskAudioProcessorEditor::hostAllowance));
    EXPECT_LT (inHost.y, largest.y);
    const struct { juce::AudioProcessor::WrapperType type; juce::Point<int> size; } wrappers[] {
        { juce::AudioProcessor::wrapperType_VST3, inHost },
        { juce::AudioProcessor::wrapperType_Standalone, largest },
    };
    for (const auto& wrapper : wrappers)
    {
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (wrapper.type));
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper.type);
        std::unique_ptr<juce::AudioProcessor> instance (createPluginFilter());
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        std::unique_ptr<juce::AudioProcessorEditor> opened (instance->createEditorIfNeeded());

        EXPECT_EQ (opened->getWidth(), wrapper.size.x);
        EXPECT_EQ (opened->getHeight(), wrapper.size.y);
        EXPECT_EQ (rig.vesk().settings.getScale(), stored);

        // A size chosen from the menu that is too large is remembered, and shown at the same size.
        auto& editor = dynamic_cast<VeskAudioProcessorEditor&> (*opened);
        editor.setSize (wrapper.size.x / 2, wrapper.size.y / 2);
        editor.chooseSize (VeskAudioProcessorEditor::sizeForScale (2.0f * stored));
        EXPECT_EQ (editor.getWidth(), wrapper.size.x);
        EXPECT_EQ (editor.getHeight(), wrapper.size.y);
        ASSERT_TRUE (dynamic_cast<VeskAudioProcessor&> (*instance).settings.waitUntilWritten (60 * 1000));
        EXPECT_EQ (rig.vesk().settings.getScale(), (float) VeskAudioProcessorEditor::sizeForScale (2.0f * stored).x / 1136.0f);
        rig.vesk().settings.setScale (stored);
        ASSERT_TRUE (rig.vesk().settings.waitUntilWritten (60 * 1000));
    }

    rig.editor.reset();
    rig.editor.reset (dynamic_cast<VeskAudioProcessorEditor*> (rig.instance->createEditorIfNeeded()));
    auto& editor = *rig.editor;

    // Made smaller first, then the corner dragged towards the far corner of the display and beyond.
    editor.setSize (largest.x / 2, largest.y / 2);
    editor.addToDesktop (0);
    editor.setTopLeftPosition (area.getPosition());
    editor.setVisible (true);
    ToolbarRig::pump (200);
    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr);

    const auto send = [&] (juce::Point<int> p, juce::ModifierKeys mods) {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
    };
    const juce::Point<int> grip (editor.getWidth() - 4, editor.getHeight() - 4);
    send (grip, {});
    send (grip, juce::ModifierKeys::leftButtonModifier);
    for (const int step : { 100, 400, 2000, 6000 })
        send (grip + juce::Point<int> (step, step), juce::ModifierKeys::leftButtonModifier);
    send (grip + juce::Point<int> (6000, 6000), {});
    ToolbarRig::pump (100);

    EXPECT_EQ (editor.getWidth(), largest.x);
    EXPECT_EQ (editor.getHeight(), largest.y);
    EXPECT_EQ (rig.vesk().settings.getScale(), (float) largest.x / 1136.0f);
    editor.removeFromDesktop();
}

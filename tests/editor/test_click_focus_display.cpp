// Typing into the save browser's boxes when the editor's window sits in a host's window, on a
// real window: the host's window takes the X focus on each click (the editor's window loses it),
// the click takes it back and focuses the clicked box, and the focus-in arrives late, when JUCE
// gives the focus to the component that had it before. Keys go through the window's peer as the
// window system delivers them.
//
// Needs an X display; without one every test skips. Run it under a virtual one:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build-tests/tests/test_click_focus_display

#include <gtest/gtest.h>

#include "ClickFocusKeeper.h"
#include "SubComponent.h"
#include "XServerClient.h"
#include "ToolbarRig.h"
#include "VeskFileBrowserComponent.h"

namespace
{
[[maybe_unused]] auto* const xServer = ::testing::AddGlobalTestEnvironment (new XServerClient);

template <typename Child>
Child* findChild (juce::Component& parent)
{
    for (auto* c : parent.getChildren())
        if (auto* child = dynamic_cast<Child*> (c))
            return child;
    return nullptr;
}

class ClickFocusDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto* reason = XServerClient::whyNoDisplay())
            GTEST_SKIP() << reason;

        auto& editor = *rig.editor;
        editor.getClickFocusKeeper().setClock ([this] { return clockMs; });
        editor.addToDesktop (0);
        editor.setTopLeftPosition (0, 0);
        editor.setVisible (true);
        pump (200);
        // No window manager gives the window the X focus.
        editor.toFront (true);
        peer = editor.getPeer();
        ASSERT_NE (peer, nullptr);
        settle();
        ASSERT_TRUE (hasXFocus());

        auto& toolbar = *editor.getMainPanel()->getToolbar();
        click (toolbar.getSaveButton());
        pump();
        auto& browser = toolbar.getSaveBrowser().getBrowser();
        ASSERT_TRUE (browser.isShowing());

        // The browser's "file:" box, and the label of its folder box, which opens a text box on a click.
        nameBox = findChild<juce::TextEditor> (browser);
        auto* pathBox = findChild<juce::ComboBox> (browser);
        ASSERT_NE (nameBox, nullptr);
        ASSERT_NE (pathBox, nullptr);
        pathLabel = findChild<juce::Label> (*pathBox);
        ASSERT_NE (pathLabel, nullptr);
        ASSERT_TRUE (nameBox->getWantsKeyboardFocus() && pathLabel->getWantsKeyboardFocus());
    }

    void TearDown() override
    {
        if (rig.editor != nullptr && rig.editor->isOnDesktop())
            rig.editor->removeFromDesktop();
    }

    static void pump (int ms = 60) { ToolbarRig::pump (ms); }

    // Runs the message loop once JUCE has read what the window system sent it.
    void settle()
    {
        XServerClient::get()->deliverPendingEvents ((XServerClient::Window) peer->getNativeHandle());
        pump();
    }

    void focusHostWindow()
    {
        XServerClient::get()->focusHostWindow();
        settle();
    }

    static juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }

    bool hasXFocus() const { return XServerClient::get()->focusedWindow() == (XServerClient::Window) peer->getNativeHandle(); }

    // A press and release of the left button at the component's centre, through the window; the
    // events that JUCE posts meanwhile wait unless a pause between the two is asked for.
    void click (juce::Component& target, bool pauseBeforeRelease = false)
    {
        const auto position = peer->getComponent().getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
        const auto send = [&] (juce::ModifierKeys mods)
        {
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                    juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
        };
        send ({});
        send (juce::ModifierKeys::leftButtonModifier);
        if (pauseBeforeRelease)
            settle();
        send ({});
    }

    void type (const juce::String& text)
    {
        for (const auto c : text)
            peer->handleKeyPress (juce::KeyPress ((int) c, {}, c));
        pump();
    }

    // A click on the box as the window system delivers it in a host: the host's window takes the X
    // focus (the editor's window loses it, and JUCE remembers the focused component), the click
    // takes the X focus back and focuses the box, and the focus-in is handled after the press,
    // before or after the release.
    void clickInHost (juce::Component& box, bool focusInBeforeRelease)
    {
        focusHostWindow();
        ASSERT_EQ (focused(), nullptr);

        click (box, focusInBeforeRelease);
        ASSERT_TRUE (hasXFocus());
        ASSERT_TRUE (box.hasKeyboardFocus (true));

        settle();
    }

    ToolbarRig rig;
    // The editor's keeping time runs on this clock, which stands still until a test moves it.
    juce::uint32 clockMs = 0;
    juce::ComponentPeer* peer = nullptr;
    juce::TextEditor* nameBox = nullptr;
    juce::Label* pathLabel = nullptr;
};
} // namespace

// Each box, clicked after the other one had the focus, gets the keys typed next, whether the
// focus-in comes before or after the release of the button.
TEST_F (ClickFocusDisplayTest, KeysReachTheClickedBox)
{
    const auto pathText = pathLabel->getText();
    for (const bool focusInBeforeRelease : { false, true })
    {
        SCOPED_TRACE (focusInBeforeRelease ? "focus-in before the release" : "focus-in after the release");

        const juce::String name = focusInBeforeRelease ? "Lead" : "Bass";
        pathLabel->grabKeyboardFocus();
        pump();
        clickInHost (*nameBox, focusInBeforeRelease);
        EXPECT_TRUE (nameBox->hasKeyboardFocus (false));
        type (name);
        EXPECT_EQ (nameBox->getText(), name);
        EXPECT_EQ (pathLabel->getText(), pathText);

        // The folder box opens its text box on the release of the button.
        clickInHost (*pathLabel, focusInBeforeRelease);
        auto* pathEditor = pathLabel->getCurrentTextEditor();
        ASSERT_NE (pathEditor, nullptr);
        EXPECT_TRUE (pathEditor->hasKeyboardFocus (false));
        type ("/tmp");
        EXPECT_EQ (pathEditor->getText(), "/tmp");
        EXPECT_EQ (nameBox->getText(), name);

        // Escape closes the folder's text box and leaves the folder as it was.
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
        pump();
        ASSERT_EQ (pathLabel->getCurrentTextEditor(), nullptr);
        EXPECT_EQ (pathLabel->getText(), pathText);
    }
}

// The focus-in handled just before the host took the X focus again: the editor's window does not
// take it back.
TEST_F (ClickFocusDisplayTest, NeverTakesTheXFocusFromAnotherWindow)
{
    pathLabel->grabKeyboardFocus();
    pump();
    focusHostWindow();
    ASSERT_EQ (focused(), nullptr);

    click (*nameBox);
    ASSERT_TRUE (hasXFocus());
    XServerClient::get()->focusHostWindow();
    peer->handleFocusGain();
    ASSERT_EQ (focused(), pathLabel);
    settle();

    EXPECT_EQ (XServerClient::get()->focusedWindow(), XServerClient::get()->getHostWindow());
    EXPECT_FALSE (nameBox->hasKeyboardFocus (false));
}

// Tab moves on from the clicked box, and a move made after the keeping time stays.
TEST_F (ClickFocusDisplayTest, LeavesTheUsersOwnMovesAlone)
{
    pathLabel->grabKeyboardFocus();
    pump();
    clickInHost (*nameBox, false);
    ASSERT_TRUE (nameBox->hasKeyboardFocus (false));

    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey));
    auto* next = focused();
    ASSERT_NE (next, nameBox);
    ASSERT_NE (next, nullptr);
    pump();
    EXPECT_EQ (focused(), next);

    click (*nameBox);
    ASSERT_TRUE (nameBox->hasKeyboardFocus (false));
    pump();
    clockMs += ClickFocusKeeper::keepMilliseconds + 1;
    pathLabel->grabKeyboardFocus();
    pump();
    EXPECT_EQ (focused(), pathLabel);
}

// The editor closed with a focus change still to be announced: nothing is left listening.
TEST_F (ClickFocusDisplayTest, LetsGoWhenTheEditorCloses)
{
    click (*nameBox);
    ASSERT_TRUE (nameBox->hasKeyboardFocus (false));
    rig.editor.reset();
    pump();

    juce::TextEditor other;
    other.setSize (100, 20);
    other.addToDesktop (0);
    other.setVisible (true);
    other.toFront (true);
    other.grabKeyboardFocus();
    pump();
    EXPECT_TRUE (other.hasKeyboardFocus (false));
    other.removeFromDesktop();
}

// The editor's size in real windows: the Standalone's window sized from outside, as a window
// manager sizes it, and the resize corner dragged in a plug-in host's window that sits low on the
// display. Sizes go through the X server and the windows' peers as in a running program.
//
// Needs an X display; without one every test skips. Run it under a virtual one:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/tests/test_editor_display

#include <gtest/gtest.h>

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "ScopedTempHome.h"
#include "SubComponent.h"
#include "VeskAudioProcessor.h"
#include "VeskAudioProcessorEditor.h"
#include "XServerClient.h"

#include <memory>

namespace
{
using Editor = VeskAudioProcessorEditor;

auto* const xServer = static_cast<XServerClient*> (::testing::AddGlobalTestEnvironment (new XServerClient));

class EditorDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto* reason = XServerClient::whyNoDisplay())
            GTEST_SKIP() << reason;

        // Below and left of every window these tests open.
        const auto screen = screenArea();
        xServer->movePointer (screen.getX(), screen.getBottom() - 1);
    }

    static void pump (int ms = 100) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    static juce::Rectangle<int> screenArea()
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    }

    // The whole panel is inside the editor (to the half pixel), touching two opposite edges.
    static void expectPanelShownWhole (const Editor& editor)
    {
        const auto* panel = editor.getMainPanel();
        ASSERT_NE (panel, nullptr);
        const auto shown = panel->getLocalBounds().toFloat().transformedBy (panel->getTransform());
        EXPECT_TRUE (editor.getLocalBounds().toFloat().expanded (0.5f).contains (shown)) << shown.toString() << " in " << editor.getLocalBounds().toString();
        EXPECT_TRUE (shown.getWidth() >= (float) editor.getWidth() - 1.0f || shown.getHeight() >= (float) editor.getHeight() - 1.0f) << shown.toString();
    }

    ScopedTempHome home;
    juce::ScopedJuceInitialiser_GUI gui;
};

// The Standalone's own window, as its application makes it.
class StandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    StandaloneWindow() : juce::StandaloneFilterWindow ("VESK Kel", juce::Colours::black, nullptr, false) {}

    Editor* editor() const
    {
        auto* processor = getAudioProcessor();
        return processor != nullptr ? dynamic_cast<Editor*> (processor->getActiveEditor()) : nullptr;
    }
};

TEST_F (EditorDisplayTest, TheStandaloneKeepsEverySizeAWindowManagerGivesIt)
{
    StandaloneWindow window;
    window.setTopLeftPosition (20, 20);
    window.setVisible (true);
    pump (300);
    auto* editor = window.editor();
    ASSERT_NE (editor, nullptr);
    ASSERT_NE (window.getPeer(), nullptr);
    auto* content = window.getContentComponent();
    ASSERT_NE (content, nullptr);

    // A drag of the window's border in small steps, then larger jumps to odd shapes (wide, tall,
    // small). Each size must hold: a size of the editor's own would make the window answer the
    // window manager with another, and a window manager would then size it again.
    std::vector<juce::Point<int>> sizes;
    for (int step = 1; step <= 6; ++step)
        sizes.push_back ({ 700 + 7 * step, 600 - 3 * step });
    for (const auto size : { juce::Point<int> { 1200, 500 }, { 480, 900 }, { 400, 330 }, { 900, 712 }, { 300, 700 } })
        sizes.push_back (size);

    for (const auto size : sizes)
    {
        SCOPED_TRACE (juce::String (size.x) + " x " + juce::String (size.y));
        ASSERT_TRUE (xServer->resizeWindow (window.getPeer()->getNativeHandle(), size.x, size.y));
        pump (150);
        EXPECT_EQ (window.getWidth(), size.x);
        EXPECT_EQ (window.getHeight(), size.y);

        // The editor fills the window's content, without a strip beside it, and shows whole.
        EXPECT_EQ (editor->getBounds(), content->getLocalBounds());
        expectPanelShownWhole (*editor);

        pump (150);
        EXPECT_EQ (window.getWidth(), size.x);
        EXPECT_EQ (window.getHeight(), size.y);
    }

    // Smaller than the editor's smallest size, twice, as a window manager that does not hear the
    // window while the user drags gives it: the window comes back to hold that size, and stays.
    for (int time = 0; time < 2; ++time)
    {
        ASSERT_TRUE (xServer->resizeWindow (window.getPeer()->getNativeHandle(), 120, 90));
        pump (100);
    }
    pump (600);
    EXPECT_EQ (editor->getWidth(), Editor::minEditorWidth);
    EXPECT_EQ (editor->getHeight(), Editor::minEditorHeight);
    const auto settled = window.getBounds();
    EXPECT_EQ (editor->getBounds(), content->getLocalBounds());
    pump (300);
    EXPECT_EQ (window.getBounds(), settled);
}

// A plug-in host's window: a toolbar above the editor, grown and shrunk with the editor as a
// host does when the editor asks for a new size.
class HostWindow : public juce::Component, private juce::ComponentListener
{
public:
    static constexpr int toolbarHeight = 34;

    explicit HostWindow (juce::Component& e) : editor (e)
    {
        setOpaque (true);
        editor.addComponentListener (this);
    }

    ~HostWindow() override { editor.removeComponentListener (this); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }

private:
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
            setSize (editor.getWidth(), editor.getHeight() + toolbarHeight);
    }

    juce::Component& editor;
};

TEST_F (EditorDisplayTest, TheResizeCornerKeepsTheHostsWholeWindowOnTheDisplay)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    static_cast<VeskAudioProcessor&> (*processor).settings.setScale (0.5f);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    ASSERT_EQ (editor->getWidth(), 568);

    // Low on the display: the full height would take the window below its bottom edge.
    const auto screen = screenArea();
    HostWindow host (*editor);
    host.setBounds (screen.getX() + 100, screen.getBottom() - 700, editor->getWidth(), editor->getHeight() + HostWindow::toolbarHeight);
    host.addToDesktop (0);
    host.setVisible (true);
    editor->addToDesktop (0, host.getPeer()->getNativeHandle());
    editor->setTopLeftPosition (0, HostWindow::toolbarHeight);
    editor->setVisible (true);
    pump (300);

    juce::ResizableCornerComponent* corner = nullptr;
    for (auto* child : editor->getChildren())
        if (auto* c = dynamic_cast<juce::ResizableCornerComponent*> (child))
            corner = c;
    ASSERT_NE (corner, nullptr);

    // The corner dragged down and to the right, far past the display, through the editor's window.
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto start = editor->getLocalPoint (corner, corner->getLocalBounds().getCentre()).toFloat();
    const auto send = [&] (juce::Point<float> at, juce::ModifierKeys mods)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
        pump (30);
    };
    send (start, {});
    send (start, juce::ModifierKeys::leftButtonModifier);
    for (int step = 1; step <= 12; ++step)
        send (start + juce::Point<float> (60.0f, 60.0f) * (float) step, juce::ModifierKeys::leftButtonModifier);
    send (start + juce::Point<float> (720.0f, 720.0f), {});
    pump (200);

    // The host's whole window stays on the display, and the corner went as far as that allows.
    const auto hostBounds = host.getScreenBounds();
    EXPECT_TRUE (screen.contains (hostBounds)) << hostBounds.toString() << " on " << screen.toString();
    EXPECT_GE (hostBounds.getBottom(), screen.getBottom() - 2) << hostBounds.toString();
    EXPECT_GT (editor->getWidth(), 568);
    EXPECT_NEAR (editor->getHeight(), editor->getWidth() * 896.0 / 1136.0, 1.0);

    editor->removeFromDesktop();
    host.removeFromDesktop();
    processor->editorBeingDeleted (editor.get());
}
} // namespace

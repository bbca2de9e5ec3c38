// X errors in a plug-in host: the host has its own connection to the X server and an X error
// handler for the whole process (GDK's ends the program), here one that records what reaches it.
// The errors of the plug-in's connection never reach it, while the editor is open in the host's
// window, as the host closes that window and after the editor is gone; the errors of the host's
// connection do; once the plug-in's window system is shut down the host's handler is current
// again, unless the host set another one meanwhile; and the program ending with the plug-in still
// up (as a module is unloaded) leaves the host's handler current too.
//
// Needs an X display; without one every test skips. Run it under a virtual one:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build-tests/tests/test_x_error_display

// JUCE's connection to the X server: this file includes JUCE's X headers, so it does not use the
// precompiled header the other tests share (see tests/CMakeLists.txt).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ScopedTempHome.h"
#include "XServerClient.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace
{
[[maybe_unused]] auto* const xServer = ::testing::AddGlobalTestEnvironment (new XServerClient);

constexpr int queryTreeRequest = 15; // X_QueryTree

struct ReceivedError
{
    ::Display* display;
    int errorCode;
    int requestCode;
};

// What a handler was given: the test's thread is the only one that talks to the X server.
std::vector<ReceivedError> hostReceived, trapReceived;

int hostHandler (::Display* display, XErrorEvent* event)
{
    hostReceived.push_back ({ display, event->error_code, event->request_code });
    return 0;
}

// A handler the host sets over the current one for a while and then takes out, putting back the
// one it replaced, as GTK 3 traps errors.
int trapHandler (::Display* display, XErrorEvent* event)
{
    trapReceived.push_back ({ display, event->error_code, event->request_code });
    return 0;
}

// Xlib tells which handler is current only by setting another.
XErrorHandler currentHandler()
{
    const auto current = XSetErrorHandler (&hostHandler);
    XSetErrorHandler (current);
    return current;
}

// Set by a test whose process ends with the plug-in's window system still up.
bool lookAtHandlerAtExit = false;

void exitWithHandlerLeft()
{
    if (lookAtHandlerAtExit)
        std::_Exit (currentHandler() == &hostHandler ? 0 : 1);
}

// Registered before any object of the program is made: it runs after the last of them is gone.
__attribute__ ((constructor (101))) void lookAtHandlerLast()
{
    std::atexit (&exitWithHandlerLeft);
}

class XErrorDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto* reason = XServerClient::whyNoDisplay())
            GTEST_SKIP() << reason;

        host = XOpenDisplay (nullptr);
        ASSERT_NE (host, nullptr);
        const auto root = XDefaultRootWindow (host);
        goneWindow = XCreateSimpleWindow (host, root, 0, 0, 10, 10, 0, 0, 0);
        XDestroyWindow (host, goneWindow);
        XSync (host, False);

        hostReceived.clear();
        trapReceived.clear();
        handlerBefore = XSetErrorHandler (&hostHandler);
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
        gui.reset();
        if (host != nullptr)
        {
            XSetErrorHandler (handlerBefore);
            XCloseDisplay (host);
        }
    }

    static void pump (int ms = 100) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    static ::Display* pluginDisplay() { return juce::XWindowSystem::getInstance()->getDisplay(); }

    // Asks for the windows around a window that is gone, as JUCE asks on a focus-out: the server
    // answers with BadWindow, which Xlib gives to the process's handler before the call returns.
    void askAboutGoneWindow (::Display* display) const
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        EXPECT_EQ (XQueryTree (display, goneWindow, &root, &parent, &children, &count), 0);
        if (children != nullptr)
            XFree (children);
    }

    // The plug-in's editor in a window of the host's, on the host's connection, as a host shows it.
    ::Window openEditorInHostWindow()
    {
        if (! gui.has_value())
            gui.emplace();
        processor.reset (createPluginFilter());
        editor.reset (processor->createEditorIfNeeded());
        EXPECT_NE (editor, nullptr);
        const auto window = XCreateSimpleWindow (host, XDefaultRootWindow (host), 0, 0,
                                                 (unsigned int) editor->getWidth(), (unsigned int) editor->getHeight(), 0, 0, 0);
        XMapWindow (host, window);
        XSync (host, False);
        editor->addToDesktop (0, reinterpret_cast<void*> (window));
        editor->setVisible (true);
        pump (300);
        return window;
    }

    // The host closes the window the editor is in (the server destroys the editor's window with
    // it), then deletes the editor, as a host closes a plug-in's window by its X button. JUCE
    // handles the events of the windows gone, and its peer destroys its own window again.
    void closeEditor (::Window hostWindow)
    {
        XDestroyWindow (host, hostWindow);
        XSync (host, False);
        pump (200);
        processor->editorBeingDeleted (editor.get());
        editor.reset();
        pump (200);
        XSync (pluginDisplay(), False);
    }

    // The plug-in's window system shut down with the last instance, as its module's exit does.
    void shutDownPlugin()
    {
        processor.reset();
        gui.reset();
    }

    // The errors the host's handler was given on its own connection, and on any other.
    int hostsOwn() const
    {
        int count = 0;
        for (const auto& error : hostReceived)
            count += error.display == host ? 1 : 0;
        return count;
    }

    int others() const { return (int) hostReceived.size() - hostsOwn(); }

    ScopedTempHome home;
    std::optional<juce::ScopedJuceInitialiser_GUI> gui { std::in_place };
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    ::Display* host = nullptr;
    ::Window goneWindow = 0;
    XErrorHandler handlerBefore = nullptr;
};

TEST_F (XErrorDisplayTest, ThePluginsErrorsNeverReachTheHostWhileItsEditorIsOpenNorAfterItClosed)
{
    const auto hostWindow = openEditorInHostWindow();
    auto* plugin = pluginDisplay();
    ASSERT_NE (plugin, nullptr);
    ASSERT_NE (plugin, host);

    // The editor open.
    askAboutGoneWindow (plugin);
    askAboutGoneWindow (host);
    EXPECT_EQ (others(), 0);
    EXPECT_EQ (hostsOwn(), 1);

    // As it closes, and after: the host's window, the editor's and its peer are gone.
    closeEditor (hostWindow);
    askAboutGoneWindow (plugin);
    pump (100);
    askAboutGoneWindow (host);
    EXPECT_EQ (others(), 0);
    EXPECT_EQ (hostsOwn(), 2);

    // The host's errors came to it as the server sent them.
    for (const auto& error : hostReceived)
    {
        EXPECT_EQ (error.errorCode, BadWindow);
        EXPECT_EQ (error.requestCode, queryTreeRequest);
    }

    // Another instance's editor, opened after the first closed, on the same connection.
    const auto secondWindow = openEditorInHostWindow();
    EXPECT_EQ (pluginDisplay(), plugin);
    askAboutGoneWindow (plugin);
    closeEditor (secondWindow);
    askAboutGoneWindow (plugin);
    EXPECT_EQ (others(), 0);

    shutDownPlugin();
    EXPECT_EQ (currentHandler(), &hostHandler);
    askAboutGoneWindow (host);
    EXPECT_EQ (hostsOwn(), 3);
}

// A host that sets a handler of its own over the plug-in's keeps it: the plug-in's window system
// shutting down meanwhile takes nothing out. Once the host puts the plug-in's handler back, that
// hands the host's errors on; the plug-in started again filters its new connection with it, and
// its next shut-down leaves the host's handler current.
TEST_F (XErrorDisplayTest, AHandlerTheHostSetOverThePluginsStaysWhenThePluginShutsDown)
{
    closeEditor (openEditorInHostWindow());
    const auto trapped = XSetErrorHandler (&trapHandler);
    EXPECT_NE (trapped, &hostHandler); // the plug-in's

    shutDownPlugin();
    EXPECT_EQ (currentHandler(), &trapHandler);
    askAboutGoneWindow (host);
    EXPECT_EQ (trapReceived.size(), 1u);
    EXPECT_TRUE (hostReceived.empty());

    XSetErrorHandler (trapped);
    askAboutGoneWindow (host);
    EXPECT_EQ (hostsOwn(), 1);

    const auto hostWindow = openEditorInHostWindow();
    askAboutGoneWindow (pluginDisplay());
    closeEditor (hostWindow);
    askAboutGoneWindow (pluginDisplay());
    EXPECT_EQ (others(), 0);
    EXPECT_EQ (hostsOwn(), 1);

    shutDownPlugin();
    EXPECT_EQ (currentHandler(), &hostHandler);
    EXPECT_EQ (trapReceived.size(), 1u);
}

// The program ending with the plug-in's editor open and its window system never shut down, as a
// host unloads a module (the same destructors run) or exits: the host's handler is current after
// the last of the program's objects is gone.
TEST_F (XErrorDisplayTest, ThePluginsHandlerIsTakenOutWhenTheProgramEndsWithThePluginUp)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            lookAtHandlerAtExit = true;
            openEditorInHostWindow();
            askAboutGoneWindow (pluginDisplay());
            std::exit (0);
        },
        ::testing::ExitedWithCode (0), "");
}
} // namespace

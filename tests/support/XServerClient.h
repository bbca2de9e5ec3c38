#pragma once

#include <gtest/gtest.h>

/** A second client of the test's X server, as a window manager is one. Registered once per test
    executable that opens real windows:
        auto* const xServer = static_cast<XServerClient*> (::testing::AddGlobalTestEnvironment (new XServerClient));

    A bare X server without a window manager lacks the window-manager atoms, and JUCE sets window
    properties with some of them unchecked, which the server answers with a fatal error. This
    client creates them before JUCE connects and keeps them alive (the server forgets its atoms
    when its last client leaves). It also does what a window manager does to the program's windows:
    sizes them and moves the X focus to a window of its own, which stands for a plug-in host's.
    libX11 is loaded at run time: its headers would clash with JUCE's names (KeyPress, None, Bool).
    Without a display it does nothing. */
class XServerClient : public ::testing::Environment
{
public:
    using Window = unsigned long;

    void SetUp() override;
    void TearDown() override;

    /** The client of the running test executable; null before the environment is set up. */
    static XServerClient* get() noexcept { return instance; }

    bool isOpen() const noexcept { return display != nullptr; }

    /** Why a test that needs real windows cannot run here (no display, or no connection to it),
        or null when it can: a test's SetUp skips with this reason. */
    static const char* whyNoDisplay();

    /** Sets the size of a window (an X window id, as a JUCE peer's native handle gives it) from
        outside the program, as a window manager does when the user drags the window's border.
        False without a connection. */
    bool resizeWindow (void* nativeHandle, int width, int height);

    /** Moves the pointer to a point of the screen (in pixels), as the user's mouse moves. The server
        tells the windows the pointer enters or leaves as they map or grow under it, and JUCE sends
        a synthesized press to the component of the last position it was told of: a test that sends
        its own mouse events keeps the pointer where its windows never are. */
    void movePointer (int x, int y);

    /** Gives the X focus to a mapped window of this client, made on first use, as a window manager
        gives it to a host's window that the user clicked; returns once the server has done it. */
    void focusHostWindow();

    /** The window that has the X focus (0 when unknown). */
    Window focusedWindow();

    Window getHostWindow() const noexcept { return hostWindow; }

    /** Makes JUCE read the events the server has sent to it. Xlib keeps the events that arrive
        while it waits for a reply (JUCE asks for the focus window when it takes the focus), and
        JUCE reads them only when its connection has more to read: a property change on one of its
        windows gives it that, as any new event from the window system would. */
    void deliverPendingEvents (Window juceWindow);

private:
    template <typename Function>
    Function symbol (const char* name) const;
    void sync();

    void* library = nullptr;
    void* display = nullptr;
    Window hostWindow = 0;
    inline static XServerClient* instance = nullptr;
};

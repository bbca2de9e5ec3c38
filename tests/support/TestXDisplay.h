#pragma once

// The tests' own connection to the X server of a real display, made before JUCE connects. libX11
// is loaded at run time: its headers would clash with JUCE's names (KeyPress, None, Bool).
//
// A bare X server without a window manager lacks the window-manager atoms, and JUCE sets window
// properties with some of them unchecked, which the server answers with a fatal error. The
// connection creates them and keeps them alive (the server forgets its atoms when its last client
// leaves). Register it once per test executable:
//   [[maybe_unused]] auto* const xDisplay = ::testing::AddGlobalTestEnvironment (new TestXDisplay);
//
// It also stands for a window manager that moves the X focus between windows: a plain window of
// its own stands for a plug-in host's window.

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>

class TestXDisplay : public ::testing::Environment
{
public:
    using Window = unsigned long;

    void SetUp() override
    {
        instance = this;
        library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        const char* name = std::getenv ("DISPLAY");
        if (library == nullptr || name == nullptr || *name == 0)
            return;

        const auto open = symbol<void* (*) (const char*)> ("XOpenDisplay");
        const auto intern = symbol<unsigned long (*) (void*, const char*, int)> ("XInternAtom");
        if (open == nullptr || intern == nullptr || (display = open (name)) == nullptr)
            return;

        for (const auto* atom : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                  "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                                  "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                                  "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS" })
            intern (display, atom, 0);
        sync();
    }

    void TearDown() override
    {
        if (display != nullptr)
        {
            if (hostWindow != 0)
                if (const auto destroy = symbol<int (*) (void*, Window)> ("XDestroyWindow"))
                    destroy (display, hostWindow);
            if (const auto close = symbol<int (*) (void*)> ("XCloseDisplay"))
                close (display);
        }
        if (library != nullptr)
            dlclose (library);
        instance = nullptr;
    }

    // The connection of the running test executable; null before the environment is set up.
    static TestXDisplay* get() noexcept { return instance; }

    bool isOpen() const noexcept { return display != nullptr; }

    // Gives the X focus to a mapped window of this connection, made on first use, as a window
    // manager gives it to a host's window that the user clicked; returns once the server has done it.
    void focusHostWindow()
    {
        if (display == nullptr)
            return;
        if (hostWindow == 0)
        {
            const auto root = symbol<Window (*) (void*)> ("XDefaultRootWindow");
            const auto create = symbol<Window (*) (void*, Window, int, int, unsigned, unsigned, unsigned,
                                                   unsigned long, unsigned long)> ("XCreateSimpleWindow");
            const auto map = symbol<int (*) (void*, Window)> ("XMapWindow");
            if (root == nullptr || create == nullptr || map == nullptr)
                return;
            hostWindow = create (display, root (display), 0, 0, 64, 64, 0, 0, 0);
            map (display, hostWindow);
            sync();
        }
        if (const auto setFocus = symbol<int (*) (void*, Window, int, unsigned long)> ("XSetInputFocus"))
            setFocus (display, hostWindow, revertToParent, currentTime);
        sync();
    }

    // The window that has the X focus (0 when unknown).
    Window focusedWindow()
    {
        Window window = 0;
        int revert = 0;
        if (display != nullptr)
            if (const auto getFocus = symbol<int (*) (void*, Window*, int*)> ("XGetInputFocus"))
                getFocus (display, &window, &revert);
        return window;
    }

    Window getHostWindow() const noexcept { return hostWindow; }

    // Makes JUCE read the events the server has sent to it. Xlib keeps the events that arrive
    // while it waits for a reply (JUCE asks for the focus window when it takes the focus), and JUCE
    // reads them only when its connection has more to read: a property change on one of its
    // windows gives it that, as any new event from the window system would.
    void deliverPendingEvents (Window juceWindow)
    {
        const auto intern = symbol<unsigned long (*) (void*, const char*, int)> ("XInternAtom");
        const auto change = symbol<int (*) (void*, Window, unsigned long, unsigned long, int, int, const unsigned char*, int)> ("XChangeProperty");
        if (display == nullptr || intern == nullptr || change == nullptr)
            return;
        static constexpr unsigned long stringType = 31;   // XA_STRING
        static constexpr int replace = 0;                 // PropModeReplace
        const unsigned char value[] = "x";
        change (display, juceWindow, intern (display, "VESK_TEST_EVENT", 0), stringType, 8, replace, value, 1);
        sync();
    }

private:
    static constexpr int revertToParent = 2;        // RevertToParent
    static constexpr unsigned long currentTime = 0; // CurrentTime

    template <typename Function>
    Function symbol (const char* name) const
    {
        return library != nullptr ? reinterpret_cast<Function> (dlsym (library, name)) : nullptr;
    }

    void sync()
    {
        if (const auto xSync = symbol<int (*) (void*, int)> ("XSync"))
            xSync (display, 0);
    }

    void* library = nullptr;
    void* display = nullptr;
    Window hostWindow = 0;
    inline static TestXDisplay* instance = nullptr;
};

/*
 * Opens a second X connection, through a libX11 loaded at run time, to the display that DISPLAY
 * names, and uses it to size windows, move the pointer and move the focus for the tests. Every
 * Xlib function is found by name through symbol(), and each method does nothing, or gives false or
 * 0, when the library, the connection or that function is missing. Every method that changes
 * server state, TearDown aside, ends with sync(), so the server has done it on return.
 */
#include "XServerClient.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>

namespace
{
constexpr int revertToParent = 2;        // RevertToParent
constexpr unsigned long currentTime = 0; // CurrentTime
} // namespace

// dlsym's result cast to the caller's function type; null when the library did not load or lacks
// the name, which every caller checks.
template <typename Function>
Function XServerClient::symbol (const char* name) const
{
    return library != nullptr ? reinterpret_cast<Function> (dlsym (library, name)) : nullptr;
}

// A second argument of 0 keeps queued events; XSync returns once the server has handled every
// request sent before it.
void XServerClient::sync()
{
    if (const auto xSync = symbol<int (*) (void*, int)> ("XSync"))
        xSync (display, 0);
}

void XServerClient::SetUp()
{
    // Set before any early return, so get() is non-null even without a display, and isOpen() then
    // tells the two apart.
    instance = this;
    library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    const char* name = std::getenv ("DISPLAY");
    if (library == nullptr || name == nullptr || *name == 0)
        return;

    const auto open = symbol<void* (*) (const char*)> ("XOpenDisplay");
    const auto intern = symbol<unsigned long (*) (void*, const char*, int)> ("XInternAtom");
    if (open == nullptr || intern == nullptr || (display = open (name)) == nullptr)
        return;

    // A last argument of 0 makes XInternAtom create each name not yet known to the server.
    for (const auto* atom : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                              "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                              "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                              "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS" })
        intern (display, atom, 0);
    sync();
}

void XServerClient::TearDown()
{
    if (display != nullptr)
    {
        if (hostWindow != 0)
            if (const auto destroy = symbol<int (*) (void*, Window)> ("XDestroyWindow"))
                destroy (display, hostWindow);
        if (const auto close = symbol<int (*) (void*)> ("XCloseDisplay"))
            close (display);
    }
    display = nullptr;
    hostWindow = 0;
    if (library != nullptr)
        dlclose (library);
    library = nullptr;
    instance = nullptr;
}

const char* XServerClient::whyNoDisplay()
{
    const char* name = std::getenv ("DISPLAY");
    if (name == nullptr || *name == 0 || instance == nullptr || ! instance->isOpen()
        || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return "no X display (run under xvfb-run)";
    return nullptr;
}

bool XServerClient::resizeWindow (void* nativeHandle, int width, int height)
{
    const auto resize = symbol<int (*) (void*, Window, unsigned int, unsigned int)> ("XResizeWindow");
    if (display == nullptr || resize == nullptr || width <= 0 || height <= 0)
        return false;

    // A JUCE peer's native handle on X holds the window id as a pointer value, so it goes back to
    // an integer through uintptr_t.
    resize (display, (Window) reinterpret_cast<std::uintptr_t> (nativeHandle), (unsigned int) width, (unsigned int) height);
    sync();
    return true;
}

void XServerClient::movePointer (int x, int y)
{
    const auto root = symbol<Window (*) (void*)> ("XDefaultRootWindow");
    const auto warp = symbol<int (*) (void*, Window, Window, int, int, unsigned, unsigned, int, int)> ("XWarpPointer");
    if (display == nullptr || root == nullptr || warp == nullptr)
        return;
    // A source window of 0 (None) makes the move unconditional, and the root as destination makes
    // x and y absolute screen coordinates.
    warp (display, 0, root (display), 0, 0, 0, 0, x, y);
    sync();
}

void XServerClient::focusHostWindow()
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
        // A 64 x 64 window at the screen's origin with no border, made once and reused by later
        // calls.
        hostWindow = create (display, root (display), 0, 0, 64, 64, 0, 0, 0);
        map (display, hostWindow);
        sync();
    }
    if (const auto setFocus = symbol<int (*) (void*, Window, int, unsigned long)> ("XSetInputFocus"))
        setFocus (display, hostWindow, revertToParent, currentTime);
    sync();
}

XServerClient::Window XServerClient::focusedWindow()
{
    Window window = 0;
    int revert = 0;
    if (display != nullptr)
        if (const auto getFocus = symbol<int (*) (void*, Window*, int*)> ("XGetInputFocus"))
            getFocus (display, &window, &revert);
    return window;
}

void XServerClient::deliverPendingEvents (Window juceWindow)
{
    const auto intern = symbol<unsigned long (*) (void*, const char*, int)> ("XInternAtom");
    const auto change = symbol<int (*) (void*, Window, unsigned long, unsigned long, int, int, const unsigned char*, int)> ("XChangeProperty");
    if (display == nullptr || intern == nullptr || change == nullptr)
        return;
    constexpr unsigned long stringType = 31; // XA_STRING
    constexpr int replace = 0;               // PropModeReplace
    const unsigned char value[] = "x";
    // Writes one 8-bit byte as a STRING property, replacing any old value, under an atom created
    // on the first call; the change is the new event that makes JUCE read.
    change (display, juceWindow, intern (display, "VESK_TEST_EVENT", 0), stringType, 8, replace, value, 1);
    sync();
}

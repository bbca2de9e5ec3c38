// The X window system's own calls: this file includes JUCE's X headers, so it does not use the
// precompiled header the rest of the editor shares (see CMakeLists.txt).
#if defined(__linux__) || defined(__FreeBSD__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "XErrorFilter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
#include <atomic>
#include <dlfcn.h>
#include <thread>

namespace
{
using SetErrorHandler = XErrorHandler (*) (XErrorHandler);

// Read by the handler on whichever thread Xlib reports an error; written on the message thread.
std::atomic<::Display*> filteredDisplay { nullptr };    // JUCE's connection while it is filtered
std::atomic<XErrorHandler> replacedHandler { nullptr }; // set once, never null after (Xlib gives its default)

// Message thread only, and the module's unloading.
bool handlerSet = false;                              // ours was made current and has not been taken out
decltype (juce::X11Symbols::xCloseDisplay) closeDisplay = nullptr; // JUCE's XCloseDisplay, which closeFiltered wraps

int filterError (::Display* display, XErrorEvent* event)
{
    if (display == filteredDisplay.load())
        return 0;

    // install() stores it right after making this handler current: another thread waits a moment
    // at most.
    auto next = replacedHandler.load();
    while (next == nullptr)
    {
        std::this_thread::yield();
        next = replacedHandler.load();
    }
    return next (display, event);
}

// Only Xlib's setter tells which handler is current: a handler other than ours set since ours
// (one that may call ours in turn) is set again at once.
void putBackReplacedHandler (SetErrorHandler set)
{
    const auto current = set (replacedHandler.load());
    if (current == &filterError)
        handlerSet = false;
    else
        set (current);
}

// JUCE's close of its connection: our handler stays until the connection is closed, since Xlib
// reports the errors of the requests still on their way while it closes it.
int closeFiltered (::Display* display)
{
    const auto result = closeDisplay (display);
    if (display == filteredDisplay.load())
    {
        filteredDisplay = nullptr;
        if (handlerSet)
            putBackReplacedHandler (juce::X11Symbols::getInstance()->xSetErrorHandler);
    }
    return result;
}

// The module unloaded (or the program ending) with JUCE's connection still open: Xlib, still
// loaded if anything can call our handler, must not keep it.
struct PutBackAtUnload
{
    ~PutBackAtUnload()
    {
        if (! handlerSet)
            return;
        for (const auto* name : { "libX11.so.6", "libX11.so" })
        {
            if (auto* library = dlopen (name, RTLD_LAZY | RTLD_NOLOAD))
            {
                if (auto* set = dlsym (library, "XSetErrorHandler"))
                    putBackReplacedHandler (reinterpret_cast<SetErrorHandler> (set));
                dlclose (library);
                return;
            }
        }
    }
};

const PutBackAtUnload putBackAtUnload;
} // namespace
#endif

void XErrorFilter::install()
{
#if JUCE_LINUX || JUCE_BSD
    if (juce::JUCEApplicationBase::isStandaloneApp())
        return;

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr || display == filteredDisplay.load())
        return;

    // Marked before the handler is set: errors may come from any request on.
    filteredDisplay = display;

    // JUCE closes its connection, once, through its table of Xlib's functions, which lives as long
    // as the connection.
    auto& x = *juce::X11Symbols::getInstance();
    if (x.xCloseDisplay != &closeFiltered)
    {
        closeDisplay = x.xCloseDisplay;
        x.xCloseDisplay = &closeFiltered;
    }

    // Still set from a connection before, behind a handler set since: a second time would make
    // the two call each other.
    if (handlerSet)
        return;
    const auto replaced = x.xSetErrorHandler (&filterError);
    if (replaced != &filterError)
        replacedHandler = replaced;
    handlerSet = true;
#endif
}

// The X window system's own calls: this file includes JUCE's X headers, so it does not use the
// precompiled header the rest of the editor shares (see CMakeLists.txt).
#if defined(__linux__) || defined(__FreeBSD__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "NativeWindow.h"

NativeWindow::Bounds NativeWindow::boundsOf (const juce::ComponentPeer& peer)
{
#if JUCE_LINUX || JUCE_BSD
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer.getNativeHandle());
    if (display == nullptr || window == 0)
        return {};

    auto& x = *juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;

    // The window below the root that holds ours: the window manager's frame where it adds one.
    ::Window root = 0, outer = window;
    for (int depth = 0; depth < 64; ++depth)
    {
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (x.xQueryTree (display, outer, &root, &parent, &children, &count) == 0)
            return {};
        if (children != nullptr)
            x.xFree (children);
        if (parent == 0 || parent == root)
            break;
        outer = parent;
    }

    XWindowAttributes own {}, top {};
    int ownX = 0, ownY = 0;
    ::Window child = 0;
    if (x.xGetWindowAttributes (display, window, &own) == 0 || x.xGetWindowAttributes (display, outer, &top) == 0
        || x.xTranslateCoordinates (display, window, root, 0, 0, &ownX, &ownY, &child) == 0)
        return {};

    // A window's position is that of its border's outside; its size is inside the border.
    return { { ownX, ownY, own.width, own.height },
             { top.x, top.y, top.width + 2 * top.border_width, top.height + 2 * top.border_width } };
#else
    juce::ignoreUnused (peer);
    return {};
#endif
}

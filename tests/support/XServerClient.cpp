#include "XServerClient.h"

#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>

namespace
{
template <typename Function>
Function symbol (void* library, const char* name)
{
    return library != nullptr ? reinterpret_cast<Function> (dlsym (library, name)) : nullptr;
}

using Flush = int (*) (void*);
} // namespace

void XServerClient::SetUp()
{
    library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    const char* name = std::getenv ("DISPLAY");
    if (library == nullptr || name == nullptr || *name == 0)
        return;

    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    auto open = symbol<OpenDisplay> (library, "XOpenDisplay");
    auto intern = symbol<InternAtom> (library, "XInternAtom");
    auto flush = symbol<Flush> (library, "XFlush");
    if (open == nullptr || intern == nullptr || flush == nullptr || (display = open (name)) == nullptr)
        return;

    for (const auto* atom : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                              "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                              "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                              "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS" })
        intern (display, atom, 0);
    flush (display);
}

void XServerClient::TearDown()
{
    if (display != nullptr)
        if (auto close = symbol<int (*) (void*)> (library, "XCloseDisplay"))
            close (display);
    display = nullptr;
    if (library != nullptr)
        dlclose (library);
    library = nullptr;
}

bool XServerClient::resizeWindow (void* nativeHandle, int width, int height)
{
    using ResizeWindow = int (*) (void*, unsigned long, unsigned int, unsigned int);
    auto resize = symbol<ResizeWindow> (library, "XResizeWindow");
    auto sync = symbol<int (*) (void*, int)> (library, "XSync");
    if (display == nullptr || resize == nullptr || sync == nullptr || width <= 0 || height <= 0)
        return false;

    resize (display, (unsigned long) reinterpret_cast<std::uintptr_t> (nativeHandle), (unsigned int) width, (unsigned int) height);
    sync (display, 0);
    return true;
}

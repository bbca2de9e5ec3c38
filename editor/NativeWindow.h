#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What the editor asks of the window system about the windows it is in. In a plug-in host the
    editor's window is a child of the host's window; the outermost one is the host's top-level
    window with the window manager's frame (title bar, borders) around it, and it is what must
    stay on the display. */
class NativeWindow
{
public:
    /** Screen bounds in physical pixels. */
    struct Bounds
    {
        juce::Rectangle<int> own;     // the peer's window
        juce::Rectangle<int> outer;   // the outermost window holding it, frame included
    };

    /** Both bounds of a peer's window, read from the window system; empty where none can be
        read (no X window, or not on a screen). */
    static Bounds boundsOf (const juce::ComponentPeer& peer);

private:
    NativeWindow() = delete;
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Where a component's window and the outermost window around it are on the screen. In a plug-in
    host the editor's window is a child of the host's window; the outermost one is the host's
    top-level window with the window manager's frame (title bar, borders) around it, and it is
    what must stay on the display. */
class OuterWindowBounds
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
    static Bounds of (const juce::ComponentPeer& peer);

private:
    OuterWindowBounds() = delete;
};

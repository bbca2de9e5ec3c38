#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Keeps the keyboard focus where a click in the editor put it, against the window system giving
    it back to the component that had it before.

    In a plug-in host on Linux the editor's window sits inside the host's. A click on it first
    makes the window manager focus the host's window, so the editor's window loses the X focus and
    its peer remembers the component that had the keyboard focus. The click then takes the X focus
    back and focuses the clicked component (a text box, or the box a label opens on mouse-up), and
    only then does the focus-in event arrive, on which the peer gives the focus to the component it
    remembered. The clicked box shows its caret while the keys go to another component.

    So for a short time after each press or release of a button in the editor, a focus change that
    moves the focus from the component the click focused to another component of the same editor
    is undone. Nothing is taken back once the focus has left the editor's window (to the host,
    another plug-in or any other window: the X focus is never taken), nor after a key that reached
    the editor while the clicked component had the focus (Tab moving to the next box), nor after
    the time is up. Linux only: elsewhere it does nothing.

    Message thread only. The editor must outlive this object. */
class ClickFocusKeeper : private juce::MouseListener,
                         private juce::FocusChangeListener,
                         private juce::KeyListener
{
public:
    explicit ClickFocusKeeper (juce::Component& editor);
    ~ClickFocusKeeper() override;

    /** How long after a press or release of a button the focus it gave is kept, in milliseconds:
        far longer than the window system takes to deliver its focus events, far shorter than a
        musician takes to reach for another box. */
    static constexpr juce::uint32 keepMilliseconds = 1000;

    /** A clock in milliseconds (any origin; it may wrap round). */
    using Clock = std::function<juce::uint32()>;

    /** Measures the keeping time on the given clock instead of Time::getMillisecondCounter: a
        test's clock stands still while the window system's events take their time, however
        slow the machine, and moves on only when the test says the time is up. */
    void setClock (Clock newClock);

private:
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void globalFocusChanged (juce::Component* focusedComponent) override;
    bool keyPressed (const juce::KeyPress&, juce::Component* originatingComponent) override;

    // Remembers the focus a click on the component gave, if it gave any.
    void rememberClickedFocus (juce::Component* component);
    bool isWithinKeepingTime() const;

    juce::Component& editor;
    juce::Component::SafePointer<juce::Component> clicked;   // null: nothing to keep
    Clock clock { &juce::Time::getMillisecondCounter };
    juce::uint32 clickTime = 0;                               // clock()

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClickFocusKeeper)
};

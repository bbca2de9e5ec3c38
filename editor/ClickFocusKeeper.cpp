#include "ClickFocusKeeper.h"

ClickFocusKeeper::ClickFocusKeeper (juce::Component& e) : editor (e)
{
   #if JUCE_LINUX || JUCE_BSD
    // The editor's own mouse listener hears every click on its components and on no one else's.
    editor.addMouseListener (this, true);
    editor.addKeyListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
   #endif
}

ClickFocusKeeper::~ClickFocusKeeper()
{
   #if JUCE_LINUX || JUCE_BSD
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    editor.removeKeyListener (this);
    editor.removeMouseListener (this);
   #endif
}

// Mouse listeners hear a press after the click has moved the focus, and a release after the
// component has acted on it (a label opens its text box on release).
void ClickFocusKeeper::mouseDown (const juce::MouseEvent& e) { rememberClickedFocus (e.eventComponent); }
void ClickFocusKeeper::mouseUp (const juce::MouseEvent& e) { rememberClickedFocus (e.eventComponent); }

void ClickFocusKeeper::rememberClickedFocus (juce::Component* component)
{
    // What takes the focus for a click: the component or the nearest of its parents that wants it.
    while (component != nullptr && component != &editor && ! component->getWantsKeyboardFocus())
        component = component->getParentComponent();

    // Kept only when the click did focus it (or a part of it). A click on a knob, which takes no
    // focus, leaves whatever the window system does alone.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    const bool clickFocused = component != nullptr && editor.isParentOf (component)
                              && (focused == component || component->isParentOf (focused));
    clicked = clickFocused ? focused : nullptr;
    clickTime = clock();
}

void ClickFocusKeeper::setClock (Clock newClock)
{
    clock = std::move (newClock);
}

bool ClickFocusKeeper::isWithinKeepingTime() const
{
    return clock() - clickTime <= keepMilliseconds;
}

void ClickFocusKeeper::globalFocusChanged (juce::Component* focused)
{
    auto* target = clicked.getComponent();
    if (target == nullptr || focused == target)
        return;

    if (! isWithinKeepingTime() || ! target->isShowing() || ! target->getWantsKeyboardFocus())
    {
        clicked = nullptr;
        return;
    }

    // The clicked component gave the focus on to a part of its own (a label to its text box).
    if (target->isParentOf (focused))
    {
        clicked = focused;
        return;
    }

    // The focus left the editor (null: its window lost the X focus). A focus-in may still follow.
    if (! editor.isParentOf (focused))
        return;

    // Taking the focus back must not take the X focus from another window.
    if (auto* peer = target->getPeer(); peer != nullptr && peer->isFocused())
        target->grabKeyboardFocus();
}

bool ClickFocusKeeper::keyPressed (const juce::KeyPress&, juce::Component*)
{
    // A key the clicked component had and did not use: the user acts on the focus, which may move
    // (Tab) and is not to be taken back.
    if (auto* target = clicked.getComponent(); target != nullptr && target->hasKeyboardFocus (true))
        clicked = nullptr;
    return false;
}

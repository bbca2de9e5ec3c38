#pragma once

// Driving editor pages without a window (on top of SyntheticMouse): presses delivered to the
// component a real press would reach, drags and double-clicks, and the two-way check between a
// parameter and the one control attached to it.

#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>
#include <vector>

class ParamRegistry;

namespace PageTest
{
/** The component a press at position (root's coordinates) reaches, as the desktop finds it:
    the deepest visible child under the point that takes clicks, else root itself. */
juce::Component* targetAt (juce::Component& root, juce::Point<int> position);

/** Press and release at position on whichever component takes it; returns that component. */
juce::Component* click (juce::Component& root, juce::Point<int> position);

/** Press at the first point, one drag event at each further point, release at the last: all
    delivered to target, whatever lies under the points (as while the mouse is held). */
void drag (juce::Component& target, std::vector<juce::Point<float>> path);

/** The two clicks of a double-click at position on target, with the double-click between. */
void doubleClick (juce::Component& target, juce::Point<float> position);

/** Every descendant of root of type T, in child order (depth first). */
template <typename T>
std::vector<T*> findAll (juce::Component& root)
{
    std::vector<T*> found;
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* t = dynamic_cast<T*> (child))
                found.push_back (t);
            walk (*child);
        }
    };
    walk (root);
    return found;
}

/** The direct child of root of type T with exactly these bounds, or null. */
template <typename T>
T* childAt (juce::Component& root, juce::Rectangle<int> bounds)
{
    for (auto* child : root.getChildren())
        if (auto* t = dynamic_cast<T*> (child); t != nullptr && child->getBounds() == bounds)
            return t;
    return nullptr;
}

/** The direct child button or label of root with this text, or null. */
juce::Button* findButton (juce::Component& root, const juce::String& text);
juce::Label* findLabel (juce::Component& root, const juce::String& text);

/** What a control shows: a slider's value, a button's state, a box's selected id. */
double shownValue (juce::Component& control);

/** Sets the parameter to a different value and returns every slider, button and combo box
    under root that moved with it (the parameter is put back afterwards). */
std::vector<juce::Component*> controlsFollowing (juce::Component& root, ParamRegistry& registry, const juce::String& id);

/** Moves the control (a slider, button or combo box) to a different value and returns the
    parameter's normalised value before and after. */
std::pair<float, float> moveControl (juce::Component& control, ParamRegistry& registry, const juce::String& id);
} // namespace PageTest

/*
 * Drives editor pages without a window. targetAt finds the component a press reaches by
 * hit-testing root's children from the topmost down, and click, drag and doubleClick feed
 * SyntheticMouse events to it. controlsFollowing and moveControl check the link between a
 * parameter and its controls in both directions: the first changes the parameter and sees which
 * sliders, buttons and combo boxes changed what they show, and the second moves one control and
 * reads the parameter back. shownValue turns each of the three control kinds into one number, so
 * any of them can be compared before and after.
 */
#include "PageTestSupport.h"
#include "ParamRegistry.h"
#include "SyntheticMouse.h"

namespace PageTest
{
juce::Component* targetAt (juce::Component& root, juce::Point<int> position)
{
    // The root stands for a page inside a window: it need not be visible itself (a page on
    // its own has no parent to show it), its children are looked up as the desktop would.
    if (! root.getLocalBounds().contains (position))
        return nullptr;
    // Children are tried from last to first, because later children lie on top and take the press
    // first. getComponentAt on a child applies that child's own visibility and hit test, so an
    // invisible child, or one that refuses the point, is passed over.
    for (int i = root.getNumChildComponents(); --i >= 0;)
    {
        auto* child = root.getChildComponent (i);
        if (auto* found = child->getComponentAt (child->getLocalPoint (&root, position)))
            return found;
    }
    // No child took the point, so root gets it only when its own hitTest accepts it.
    return root.hitTest (position.x, position.y) ? &root : nullptr;
}

juce::Component* click (juce::Component& root, juce::Point<int> position)
{
    auto* target = targetAt (root, position);
    if (target == nullptr)
        return nullptr;
    const auto local = target->getLocalPoint (&root, position).toFloat();
    // The press may delete the target. The SafePointer then goes null, and the release is skipped
    // rather than sent to a freed component.
    juce::Component::SafePointer<juce::Component> alive (target);
    SyntheticMouse mouse (*target);
    mouse.down (local);
    if (alive != nullptr)
        mouse.up (local);
    return target;
}

void drag (juce::Component& target, std::vector<juce::Point<float>> path)
{
    // An empty path sends nothing, not even a press.
    if (path.empty())
        return;
    SyntheticMouse mouse (target);
    mouse.down (path.front());
    for (size_t i = 1; i < path.size(); ++i)
        mouse.drag (path[i]);
    mouse.up (path.back());
}

void doubleClick (juce::Component& target, juce::Point<float> position)
{
    // As a peer delivers it: the second press comes with two clicks, then the double-click.
    SyntheticMouse mouse (target);
    mouse.down (position);
    mouse.up (position);
    // After an ordinary press and release, the second press, the double-click and the second
    // release go straight to the target's handlers with a click count of two.
    target.mouseDown (mouse.event (position, 2));
    target.mouseDoubleClick (mouse.event (position, 2));
    target.mouseUp (mouse.event (position, 2));
}

juce::Button* findButton (juce::Component& root, const juce::String& text)
{
    // Only direct children are searched, and the first one whose text matches exactly wins.
    for (auto* child : root.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

juce::Label* findLabel (juce::Component& root, const juce::String& text)
{
    for (auto* child : root.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == text)
            return label;
    return nullptr;
}

double shownValue (juce::Component& c)
{
    if (auto* slider = dynamic_cast<juce::Slider*> (&c))
        return slider->getValue();
    if (auto* button = dynamic_cast<juce::Button*> (&c))
        return button->getToggleState() ? 1.0 : 0.0;
    if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
        return box->getSelectedId();
    // Any other component reads as 0 whatever it shows, so it can never count as moved.
    return 0.0;
}

namespace
{
/** A normalised value clearly away from v that the parameter can take. */
float otherValue (const juce::RangedAudioParameter& p, float v)
{
    // A parameter with 2 to 999 steps is treated as discrete and moved by whole steps. Any other
    // parameter gets a continuous value.
    const int steps = p.getNumSteps();
    if (steps > 1 && steps < 1000)
    {
        // A different step: the next one, or the first when v is the last.
        const int index = juce::roundToInt (v * (float) (steps - 1));
        // With 5 steps and v = 0.5, index is 2 and the result is 3/4 = 0.75. With v = 1.0, index
        // is 4, which is the last step, so the result wraps to 0.
        return (float) (index + 1 < steps ? index + 1 : 0) / (float) (steps - 1);
    }
    // The result lies on the other side of the middle, so it is at least 0.3125 away from v. For
    // example, 0.5 gives 0.1875.
    return v < 0.5f ? 0.8125f : 0.1875f;
}
} // namespace

std::vector<juce::Component*> controlsFollowing (juce::Component& root, ParamRegistry& registry, const juce::String& id)
{
    auto* parameter = registry.getParameter (id);
    if (parameter == nullptr)
        return {};

    std::vector<juce::Component*> controls;
    // Every slider, button and combo box at any depth is collected, and its value is read before
    // the parameter changes.
    for (auto* c : findAll<juce::Component> (root))
        if (dynamic_cast<juce::Slider*> (c) != nullptr || dynamic_cast<juce::Button*> (c) != nullptr
            || dynamic_cast<juce::ComboBox*> (c) != nullptr)
            controls.push_back (c);

    std::vector<double> before;
    for (auto* c : controls)
        before.push_back (shownValue (*c));

    const float old = parameter->getValue();
    parameter->setValueNotifyingHost (otherValue (*parameter, old));

    std::vector<juce::Component*> moved;
    for (size_t i = 0; i < controls.size(); ++i)
        if (shownValue (*controls[i]) != before[i])
            moved.push_back (controls[i]);

    // The old value is restored with notification, so the controls that moved go back as well.
    parameter->setValueNotifyingHost (old);
    return moved;
}

std::pair<float, float> moveControl (juce::Component& control, ParamRegistry& registry, const juce::String& id)
{
    auto* parameter = registry.getParameter (id);
    // An unknown id gives -1 on both sides of the pair, so the two are equal and a caller's check
    // that they differ fails.
    const float before = parameter != nullptr ? parameter->getValue() : -1.0f;

    if (auto* slider = dynamic_cast<juce::Slider*> (&control))
    {
        const auto range = slider->getRange();
        // The slider moves to the other half of its own range, by the same rule as otherValue: a
        // slider at 20 of 0..100 moves to 81.25.
        const double v = (slider->getValue() - range.getStart()) / range.getLength() < 0.5 ? 0.8125 : 0.1875;
        slider->setValue (range.getStart() + v * range.getLength(), juce::sendNotificationSync);
    }
    else if (auto* button = dynamic_cast<juce::Button*> (&control))
    {
        button->setToggleState (! button->getToggleState(), juce::sendNotificationSync);
    }
    else if (auto* box = dynamic_cast<juce::ComboBox*> (&control))
    {
        // The box moves to the next item, or wraps to the first when the last is selected.
        const int next = box->getSelectedItemIndex() + 1 < box->getNumItems() ? box->getSelectedItemIndex() + 1 : 0;
        box->setSelectedItemIndex (next, juce::sendNotificationSync);
    }

    return { before, parameter != nullptr ? parameter->getValue() : -1.0f };
}
} // namespace PageTest

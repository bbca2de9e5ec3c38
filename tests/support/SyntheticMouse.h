#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Mouse events for components that are on no desktop (headless tests): each call hands the
// event straight to the component's handler, as its peer would.
class SyntheticMouse
{
public:
    explicit SyntheticMouse (juce::Component& c) : component (c) {}

    juce::MouseEvent event (juce::Point<float> position, int clicks = 1, bool dragged = false,
                            juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier) const
    {
        return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &component, &component, nextTime(), downPosition, downTime, clicks, dragged };
    }

    void enter (juce::Point<float> p) { component.mouseEnter (event (p, 0, false, {})); }
    void exit (juce::Point<float> p) { component.mouseExit (event (p, 0, false, {})); }

    void down (juce::Point<float> p)
    {
        downPosition = p;
        downTime = nextTime();
        component.mouseDown (event (p));
    }

    void drag (juce::Point<float> p) { component.mouseDrag (event (p, 1, true)); }
    void up (juce::Point<float> p) { component.mouseUp (event (p, 1, p != downPosition)); }

    void doubleClick (juce::Point<float> p)
    {
        down (p);
        up (p);
        component.mouseDoubleClick (event (p, 2));
    }

    void wheel (juce::Point<float> p, float deltaY)
    {
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        component.mouseWheelMove (event (p, 0, false, {}), details);
    }

private:
    // Every event a new time stamp: the slider ignores a second wheel event of the same time.
    juce::Time nextTime() const { return juce::Time (++eventCounter * 10); }

    juce::Component& component;
    juce::Point<float> downPosition;
    juce::Time downTime;
    inline static juce::int64 eventCounter = 1000000;
};

#pragma once

namespace juce { class Slider; }

/** Asked by a knob or slider to show its value on the parameter display. */
class VeskShowOnDisplayCallback
{
public:
    virtual ~VeskShowOnDisplayCallback() = default;

    virtual void showOnDisplay (juce::Slider* slider) = 0;
};

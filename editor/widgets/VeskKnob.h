#pragma once

#include "VeskDisplaySlider.h"

#include <utility>

/** The rotary knob: dragged vertically (200 pixels for the whole range), drawn as value arcs
    and a pointer over a body image that is rendered once whenever the knob is placed. */
class VeskKnob : public VeskDisplaySlider
{
public:
    /** bipolar: the value arc starts at the top; drawValueArc: without it no arcs at all. */
    VeskKnob (bool bipolar, bool drawValueArc);
    ~VeskKnob() override;

    /** Places the knob and renders its body for that size; plain bounds changes keep the old body. */
    void setBoundsAndCacheBackground (int x, int y, int width, int height);

    void paint (juce::Graphics& g) override;
    void resized() override {}

    /** Five-position selector look (the pointer snaps to one of five angles); set by the owner. */
    bool stepMode = false;

    static constexpr float sweepEnd = 2.355f;
    static constexpr float stepSweepStart = -1.57f;

    /** Radians clockwise from 12 o'clock for the current value. */
    float getPointerAngle() const;
    /** From and to angle of the value arc (from > to when it runs anticlockwise). */
    std::pair<float, float> getValueArcAngles() const;
    bool isBipolar() const noexcept { return bipolar; }
    bool drawsValueArc() const noexcept { return drawValueArc; }
    const juce::Image& getBackgroundImage() const noexcept { return backgroundImage; }

private:
    struct Sweep
    {
        float v, start, angle;
    };
    Sweep getSweep() const;
    void renderBackgroundImage (juce::Graphics& g) const;

    const bool bipolar;
    const bool drawValueArc;
    juce::Image backgroundImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskKnob)
};

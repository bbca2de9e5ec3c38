#pragma once

#include <juce_graphics/juce_graphics.h>

/** The raised plate the editor draws buttons, dialogs and the matrix's intensity frames on: a
    near-black rounded rim one pixel inside the area, and the body two pixels further in. */
struct VeskPlate
{
    static void draw (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour body)
    {
        g.setColour (juce::Colour (0xff0f0f0f));
        g.fillRoundedRectangle (area.reduced (1.0f), 4.5f);
        g.setColour (body);
        g.fillRoundedRectangle (area.reduced (3.0f), 3.5f);
    }
};

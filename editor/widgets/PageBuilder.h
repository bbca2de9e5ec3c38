#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <initializer_list>
#include <memory>
#include <vector>

/** What the tab pages share in how they are built: the two kinds of text label, combo-box
    items, placing a control, and the dark inlays behind the sections. The labels are static
    text that takes no part in any behaviour; their text colour is the look-and-feel's label
    colour, so the user colours reach them. */
struct PageBuilder
{
    /** A section caption ("REVERB", "ARP"): the display face "Arial Black", bold, 23.7 high. */
    static std::unique_ptr<juce::Label> caption (const juce::String& text,
                                                 juce::Justification justification = juce::Justification::centred);

    /** The small name under a knob ("DRY / WET", "STEPS"): "Verdana" bold, 12 high, centred. */
    static std::unique_ptr<juce::Label> knobName (const juce::String& text);

    /** Adds the items with ids 1, 2, ...: the first item stands for the parameter's value 0. */
    static void addItems (juce::ComboBox& box, const juce::StringArray& items);

    /** Sets the bounds; a knob is placed through setBoundsAndCacheBackground, which renders its
        body for those bounds. */
    static void place (juce::Component& control, juce::Rectangle<int> bounds);

    /** Adds the control to the page, visible, places it and appends it to the page's owned
        controls (kept in creation order); returns it. */
    template <typename Control>
    static Control* add (juce::Component& page, std::vector<std::unique_ptr<juce::Component>>& controls,
                         std::unique_ptr<Control> control, juce::Rectangle<int> bounds)
    {
        auto* raw = control.get();
        page.addAndMakeVisible (*raw);
        place (*raw, bounds);
        controls.push_back (std::move (control));
        return raw;
    }

    /** Fills each rectangle in the translucent dark brown of the section inlays. */
    static void paintInlays (juce::Graphics& g, std::initializer_list<juce::Rectangle<int>> inlays);

    static constexpr juce::uint32 inlayColour = 0x252e1407;
    static constexpr float captionHeight = 23.7f;
    static constexpr float knobNameHeight = 12.0f;
};

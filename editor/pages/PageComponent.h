#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <initializer_list>
#include <memory>
#include <vector>
#include "PageAttachments.h"

class VeskAudioProcessor;
class VeskDisplay;

/** What the three tab pages share: the processor and the panel's display they work with, their
    controls (owned, in creation order, each placed once with absolute bounds), the attachments
    of those controls, which go before the controls when the page goes, and their looks: labels,
    combo-box items and the dark inlays behind the sections. A page is 1136 x 150 and lays
    nothing out when resized: the tab area shows what fits. Labels are static text in the
    look-and-feel's label colour, so the user colours reach them. */
class PageComponent : public juce::Component
{
public:
    static constexpr int pageWidth = 1136;
    static constexpr int pageHeight = 150;
    static constexpr juce::uint32 inlayColour = 0x252e1407;
    static constexpr float captionHeight = 23.7f;
    static constexpr float knobNameHeight = 12.0f;

    ~PageComponent() override;

    /** Every child keeps the bounds the constructor gave it. */
    void resized() override {}

protected:
    PageComponent (VeskAudioProcessor* processor, VeskDisplay* display);

    /** Adds the control, visible, at its bounds (a knob through setBoundsAndCacheBackground, which
        renders its body for that size) and keeps it; returns it. */
    template <typename Control>
    Control* add (std::unique_ptr<Control> control, juce::Rectangle<int> bounds)
    {
        auto* raw = control.get();
        addAndMakeVisible (*raw);
        place (*raw, bounds);
        controls.push_back (std::move (control));
        return raw;
    }

    /** A section caption ("REVERB", "ARP"): the display face "Arial Black", bold, 23.7 high. */
    static std::unique_ptr<juce::Label> caption (const juce::String& text,
                                                 juce::Justification justification = juce::Justification::centred);
    /** The small name under a knob ("DRY / WET", "STEPS"): "Verdana" bold, 12 high, centred. */
    static std::unique_ptr<juce::Label> knobName (const juce::String& text);
    /** Items with ids 1, 2, ...: the first stands for the parameter's value 0. A box gets its
        items before its attachment, so that it shows the current value at once. */
    static void addItems (juce::ComboBox& box, const juce::StringArray& items);
    /** Fills each rectangle in the translucent dark brown of the section inlays. */
    static void paintInlays (juce::Graphics& g, std::initializer_list<juce::Rectangle<int>> inlays);

    /** The attachments first, then the controls, each in creation order. The destructor does it
        as well; a page with its own listeners or timers calls it after removing them. */
    void releaseControls();

    VeskAudioProcessor* const processor;
    VeskDisplay* const display;
    PageAttachments attachments;

private:
    static void place (juce::Component& control, juce::Rectangle<int> bounds);

    std::vector<std::unique_ptr<juce::Component>> controls;

    JUCE_DECLARE_NON_COPYABLE (PageComponent)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>

class UserSettings;

/** The interface colours the main panel publishes on the shared look-and-feel: the three user
    colours under the look-and-feel's own ids, and the framework colours every label, text
    editor, file list, file browser, list box, combo box, popup menu and tab button of the
    editor reads. */
class PanelColourScheme
{
public:
    /** Where a derived colour comes from. */
    enum class Source { text, background, dimmedBackground, highlight, widgetText, widgetBackground, white };

    struct DerivedColour
    {
        int colourId;
        Source source;
    };

    static constexpr juce::uint32 widgetHighlightColour = 0xffaa3232;
    static constexpr juce::uint32 widgetTextColour = 0xffcccccc;
    static constexpr juce::uint32 widgetBackgroundColour = 0xff454545;
    /** The float nearest to 10/13: the unselected tabs' text is the background this much darker. */
    static constexpr float tabTextDimFactor = 0.7692308f;

    /** Red, green and blue scaled by tabTextDimFactor and truncated; alpha kept. */
    static juce::Colour dimmedForTabText (juce::Colour background) noexcept;

    /** The derived framework colours in the order they are written. */
    static const std::array<DerivedColour, 24>& derivedColours() noexcept;

    /** Writes the three user colours of the settings under the look-and-feel's ids. */
    static void publishUserColours (juce::LookAndFeel& lookAndFeel, const UserSettings& settings);

    /** The other way: the settings' three fields take the user colours the look-and-feel holds,
        each one only where it shows another colour. Nothing is written to the settings file. */
    static void takeUserColours (const juce::LookAndFeel& lookAndFeel, UserSettings& settings);

    /** Writes the derived colours, given the text and background colours as the panel sees them. */
    static void publishDerivedColours (juce::LookAndFeel& lookAndFeel, juce::Colour text, juce::Colour background);

    /** Both of the above, as the main panel does whenever the colours change: the user colours
        of the settings, then the colours derived from them. */
    static void publish (juce::LookAndFeel& lookAndFeel, const UserSettings& settings);

private:
    PanelColourScheme() = delete;
};

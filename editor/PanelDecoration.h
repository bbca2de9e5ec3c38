#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class UserSettings;

/** Everything the main panel paints under its widgets: background, section frames and title
    bars, inlays, the toolbar strip, a socket under every patch-cable jack, the centre fill and
    the marks around the three oscillator waveform knobs.

    It holds no state: the panel reads its colours at paint time and passes them in, together
    with the waveform knobs' current bounds. All coordinates are pixels of the unscaled
    1136 x 896 canvas; the editor scales the whole panel. */
class PanelDecoration
{
public:
    /** The three user colours the panel paints with. */
    struct Colours
    {
        juce::Colour background, text, border;

        /** The settings keep each colour in a 64-bit value whose low 32 bits are 0xAARRGGBB,
            alpha included; the upper bits mean nothing. */
        static juce::Colour fromSettingsValue (juce::int64 value) noexcept;
        static juce::int64 toSettingsValue (juce::Colour colour) noexcept;
        static Colours fromSettings (const UserSettings& settings) noexcept;
    };

    /** The bounds of the waveform knobs in panel pixels; the marks follow them. */
    struct WaveformKnobs
    {
        juce::Rectangle<int> subOsc { 544, 100, 56, 56 };
        juce::Rectangle<int> osc1 { 88, 100, 56, 56 };
        juce::Rectangle<int> osc2 { 316, 100, 56, 56 };
    };

    /** Paints the whole decoration in its fixed order. The toolbar strip spans panelWidth; the
        marks follow the knobs' bounds. */
    static void paint (juce::Graphics& g, const Colours& colours, int panelWidth, const WaveformKnobs& knobs);
    /** The same with the waveform knobs where the panel places them. */
    static void paint (juce::Graphics& g, const Colours& colours, int panelWidth = panelWidthDefault);

    /** The icons, the "OFF" mark, the ticks and the bracket to the pulse-width knob. */
    static void drawWaveformKnobDecoration (juce::Graphics& g, juce::Rectangle<int> knob, juce::Colour colour);
    /** The five ticks at the stepped pointer angles of a waveform knob. */
    static void drawWaveformKnobTicks (juce::Graphics& g, juce::Rectangle<int> knob, juce::Colour colour);

    // Each strokes one small open path in the current colour.
    static void drawSawIcon (juce::Graphics& g, float x, float y, float size);
    static void drawPulseIcon (juce::Graphics& g, float x, float y, float size);
    static void drawTriangleIcon (juce::Graphics& g, float x, float y, float size);
    static void drawSineIcon (juce::Graphics& g, float x, float y, float size);

    /** The jack positions (top-left corners of 24 x 24 boxes), in the order they are painted. */
    static const std::array<juce::Point<int>, 49>& socketPositions() noexcept;

    static constexpr int panelWidthDefault = 1136;
    static constexpr float sectionFrameLineThickness = 5.0f;
    static constexpr float sectionFrameCornerSize = 1.0f;
    static constexpr int titleBarHeight = 22;
    static constexpr juce::uint32 toolbarStripColour = 0xff141010;
    static constexpr int toolbarStripHeight = 36;
    static constexpr juce::uint32 jackSocketColour = 0xff030303;
    static constexpr int jackSocketSize = 24;
    static constexpr juce::uint32 oscInlayColour = 0x4b2e1407;
    static constexpr juce::uint32 sectionInlayColour = 0x4b53413d;
    static constexpr float waveformIconSize = 6.0f;
    static constexpr juce::uint8 sineIconAlpha = 0x99;
    /** The bracket comes down this far right of the waveform knob's left edge, onto the
        centre of the section's pulse-width knob. */
    static constexpr int pulseWidthKnobCentreOffset = 104;

    static inline const juce::String offMarkFontName { "Arial Black" };
    static inline const juce::String offMarkFontStyle { "Bold" };
    static constexpr float offMarkFontHeight = 12.0f;
    static inline const juce::String offMarkText { "OFF" };
    static constexpr float offMarkMinimumHorizontalScale = 0.75f;

    /** Where the "OFF" mark is drawn for a knob. */
    static juce::Rectangle<float> offMarkBox (juce::Rectangle<int> knob) noexcept;
};

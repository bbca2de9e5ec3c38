// What the main panel paints under its widgets, probed pixel by pixel on the unscaled canvas:
// background, frames and title bars, the toolbar strip, a socket under every jack, the centre
// fill, the filter divider, the inlays, and the marks around the waveform knobs, for the
// default colours and for another scheme.

#include <gtest/gtest.h>

#include "PanelDecoration.h"
#include "VeskLookAndFeel.h"

#include <cmath>
#include <functional>

namespace
{
constexpr int panelWidth = 1136;
constexpr int panelHeight = 896;

using Colours = PanelDecoration::Colours;

const Colours defaultColours { juce::Colour (0xffa4adb0), juce::Colour (0xff373131), juce::Colour (0xff096192) };
const Colours darkScheme { juce::Colour (0xff1c2026), juce::Colour (0xffe8d8a0), juce::Colour (0xffb04a20) };

class PanelDecorationTest : public ::testing::Test
{
protected:
    // As the panel does: the editor's look-and-feel resolves every font the panel names to a
    // face the plug-in carries; "Arial Black" is on few machines, and without its face the
    // "OFF" mark would draw nothing.
    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (VeskLookAndFeel::getShared()); }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    static juce::Image paintPanel (const Colours& colours, juce::Colour underlay = juce::Colours::transparentBlack,
                                   int width = panelWidth)
    {
        juce::Image image (juce::Image::ARGB, width, panelHeight, true);
        juce::Graphics g (image);
        g.fillAll (underlay);
        PanelDecoration::paint (g, colours, width);
        return image;
    }

    // One knob's marks alone on a transparent canvas: ink shows as alpha.
    static juce::Image paintKnobMarks (juce::Rectangle<int> knob, juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, panelWidth, panelHeight, true);
        juce::Graphics g (image);
        PanelDecoration::drawWaveformKnobDecoration (g, knob, colour);
        return image;
    }

    static int inkedPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y) != background)
                    ++n;
        return n;
    }

    static juce::uint8 maxAlpha (const juce::Image& image, juce::Rectangle<int> area)
    {
        juce::uint8 a = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                a = juce::jmax (a, image.getPixelAt (x, y).getAlpha());
        return a;
    }

    juce::ScopedJuceInitialiser_GUI gui;
};

::testing::AssertionResult closeTo (juce::Colour actual, juce::Colour expected, int tolerance)
{
    auto near = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };
    if (near (actual.getAlpha(), expected.getAlpha()) && near (actual.getRed(), expected.getRed())
        && near (actual.getGreen(), expected.getGreen()) && near (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "0x" << actual.toDisplayString (true) << " instead of 0x"
                                         << expected.toDisplayString (true);
}

struct Probe
{
    const char* what;
    int x, y;
    std::function<juce::Colour (const Colours&)> expected;
};

juce::Colour socket() { return juce::Colour (PanelDecoration::jackSocketColour); }
juce::Colour sectionInlay() { return juce::Colour (PanelDecoration::sectionInlayColour); }

// Pixels that lie wholly inside one painted shape, so they take its colour without smoothing.
const Probe panelProbes[] = {
    { "background between the section rows", 300, 542, [] (auto& c) { return c.background; } },
    { "background between OSC II and OSC III", 458, 200, [] (auto& c) { return c.background; } },
    { "background right of the FILTER frame", 1133, 450, [] (auto& c) { return c.background; } },
    { "background under the toolbar strip", 500, 36, [] (auto& c) { return c.background; } },
    { "OSC I frame, left edge", 7, 200, [] (auto& c) { return c.border; } },
    { "bottom tab frame, lower edge", 600, 889, [] (auto& c) { return c.border; } },
    { "LFO II frame, right edge", 1129, 650, [] (auto& c) { return c.border; } },
    { "OSC I title bar", 100, 55, [] (auto& c) { return c.border; } },
    { "MASTER title bar", 900, 385, [] (auto& c) { return c.border; } },
    { "LFO I title bar", 800, 560, [] (auto& c) { return c.border; } },
    { "strip along the top of the tab area", 800, 735, [] (auto& c) { return c.border; } },
    { "toolbar strip", 500, 20, [] (auto&) { return juce::Colour (PanelDecoration::toolbarStripColour); } },
    { "toolbar strip, right end", 1135, 35, [] (auto&) { return juce::Colour (PanelDecoration::toolbarStripColour); } },
    { "SubOsc socket", 492, 100, [] (auto&) { return socket(); } },
    { "Filter1Cutoff socket over its inlay", 720, 312, [] (auto&) { return socket(); } },
    { "Osc1Volume socket under its inlay", 36, 400, [] (auto&) { return socket().overlaidWith (sectionInlay()); } },
    { "centre fill", 572, 450, [] (auto& c) { return c.border; } },
    { "filter divider", 910, 220, [] (auto& c) { return c.border; } },
    { "OSC I bracket, top", 150, 80, [] (auto& c) { return c.text; } },
    { "OSC I bracket, down onto the PW knob", 192, 90, [] (auto& c) { return c.text; } },
    { "OSC II bracket, top", 380, 80, [] (auto& c) { return c.text; } },
    { "OSC III bracket, top", 600, 80, [] (auto& c) { return c.text; } },
    { "OSC I middle tick", 116, 110, [] (auto& c) { return c.text; } },
    { "OSC I pulse icon, top", 113, 91, [] (auto& c) { return c.text; } },
    { "OSC I lower knob row inlay",
      100, 300, [] (auto& c) { return c.background.overlaidWith (juce::Colour (PanelDecoration::oscInlayColour)); } },
    { "FILTER mode row inlay", 900, 80, [] (auto& c) { return c.background.overlaidWith (sectionInlay()); } },
    { "OSC III jack inlay", 660, 350, [] (auto& c) { return c.background.overlaidWith (sectionInlay()); } },
};

TEST_F (PanelDecorationTest, PixelProbesForTwoColourSchemes)
{
    for (const auto& [name, colours] : { std::pair { "default", defaultColours }, std::pair { "dark", darkScheme } })
    {
        const auto image = paintPanel (colours);
        for (const auto& p : panelProbes)
            EXPECT_TRUE (closeTo (image.getPixelAt (p.x, p.y), p.expected (colours), 1))
                << name << ": " << p.what << " at (" << p.x << ", " << p.y << ")";
    }
}

// The patch-cable overlay's jacks, 24 x 24 boxes by their top-left corners.
struct Jack
{
    const char* name;
    int x, y;
};

const Jack jacks[] = {
    { "Osc1Volume", 24, 388 }, { "Osc1Tune", 56, 388 }, { "Osc1Pw", 88, 388 }, { "Osc1Pan", 120, 388 },
    { "Osc1Detune", 152, 388 }, { "FM", 184, 388 }, { "Osc2Volume", 252, 388 }, { "Osc2Tune", 284, 388 },
    { "Osc2Pw", 316, 388 }, { "Osc2Pan", 348, 388 }, { "Osc2Detune", 380, 388 }, { "RING", 412, 388 },
    { "SubOscVolume", 480, 316 }, { "SubOscTune", 512, 316 }, { "SubOscPw", 544, 316 }, { "SubOscPan", 576, 316 },
    { "SubOsc", 480, 88 },
    { "Filter1Cutoff", 708, 300 }, { "Filter1Resonance", 748, 300 }, { "Filter1Envelope", 788, 300 },
    { "FilterLink", 828, 300 }, { "Filter2Cutoff", 968, 300 }, { "Filter2Resonance", 1008, 300 },
    { "Filter2Envelope", 1048, 300 },
    { "NoiseVolume", 576, 600 }, { "NoiseColor", 612, 600 }, { "NoisePan", 648, 600 },
    { "MasterVolume", 708, 424 }, { "MasterPan", 740, 424 }, { "MasterTune", 708, 492 },
    { "Velocity", 24, 452 }, { "ModWheel", 120, 452 }, { "PitchWheel", 212, 452 }, { "Random", 308, 452 },
    { "Noise", 380, 452 },
    { "Pressure", 24, 480 }, { "Breath", 120, 480 }, { "Alternate", 212, 480 }, { "+1", 308, 480 }, { "+2", 380, 480 },
    { "Keytrack", 24, 508 },
    { "ADSR AMP", 108, 580 }, { "ADSR 1", 260, 580 }, { "ADSR 2", 412, 580 }, { "LFO 1", 868, 580 }, { "LFO 2", 1092, 580 },
    { "Lfo1Rate", 868, 636 }, { "Lfo2Rate", 1092, 636 },
    { "MOD Env", 604, 722 },
};

TEST_F (PanelDecorationTest, EveryJackHasOneRoundSocketUnderIt)
{
    ASSERT_EQ (std::size (jacks), PanelDecoration::socketPositions().size());
    for (const auto& jack : jacks)
        EXPECT_EQ (std::count (PanelDecoration::socketPositions().begin(), PanelDecoration::socketPositions().end(),
                               juce::Point<int> (jack.x, jack.y)),
                   1)
            << jack.name;

    for (const auto& colours : { defaultColours, darkScheme })
    {
        const auto image = paintPanel (colours);
        for (const auto& jack : jacks)
        {
            // The inlays behind the OSC I and II target jacks are painted after their sockets.
            const auto expected = jack.y == 388 ? socket().overlaidWith (sectionInlay()) : socket();
            const auto centre = juce::Point<int> (jack.x + 12, jack.y + 12);
            for (const auto& inside : { centre, centre.translated (-10, 0), centre.translated (9, 0),
                                        centre.translated (0, -10), centre.translated (0, 9) })
                EXPECT_TRUE (closeTo (image.getPixelAt (inside.x, inside.y), expected, 1))
                    << jack.name << " at (" << inside.x << ", " << inside.y << ")";
            // Round, not square: the corners of the jack's box keep what lies beneath.
            EXPECT_FALSE (closeTo (image.getPixelAt (jack.x, jack.y), expected, 8)) << jack.name;
            EXPECT_FALSE (closeTo (image.getPixelAt (jack.x + 23, jack.y + 23), expected, 8)) << jack.name;
        }
    }
}

TEST_F (PanelDecorationTest, TranslucentBackgroundStillPaintsOpaque)
{
    for (const juce::uint32 argb : { 0x00a4adb0u, 0x01000000u, 0x80336699u, 0xfeffffffu })
    {
        const auto background = juce::Colour (argb);
        const Colours colours { background, defaultColours.text, defaultColours.border };
        for (const auto underlay : { juce::Colours::transparentBlack, juce::Colour (0xffff00ff) })
        {
            const auto image = paintPanel (colours, underlay);
            for (const auto& p : { juce::Point<int> (300, 542), juce::Point<int> (0, 895), juce::Point<int> (1135, 895) })
                EXPECT_EQ (image.getPixelAt (p.x, p.y), background.withAlpha ((juce::uint8) 0xff))
                    << "0x" << background.toDisplayString (true) << " over 0x" << underlay.toDisplayString (true);
        }
    }
}

TEST_F (PanelDecorationTest, ToolbarStripSpansThePanelWidth)
{
    const auto strip = juce::Colour (PanelDecoration::toolbarStripColour);
    for (const int width : { 1136, 1400 })
    {
        const auto image = paintPanel (defaultColours, juce::Colours::transparentBlack, width);
        EXPECT_EQ (image.getPixelAt (0, 0), strip) << width;
        EXPECT_EQ (image.getPixelAt (width - 1, 35), strip) << width;
        EXPECT_EQ (image.getPixelAt (width - 1, 36), defaultColours.background) << width;
    }
}

TEST_F (PanelDecorationTest, SettingsValuesUseOnlyTheirLow32Bits)
{
    const struct
    {
        juce::int64 stored;
        juce::uint32 argb;
    } cases[] = {
        { 0xffa4adb0, 0xffa4adb0 },
        { 0x7fffffff00000000 | 0xff373131, 0xff373131 },
        { 0x80a4adb0, 0x80a4adb0 },
        { 0, 0 },
        { -1, 0xffffffff },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Colours::fromSettingsValue (c.stored).getARGB(), c.argb) << std::hex << c.stored;
}

//==============================================================================
// The marks around a waveform knob.

const juce::Rectangle<int> osc1Knob { 88, 100, 56, 56 };

struct Mark
{
    const char* what;
    juce::Rectangle<int> area; // a small area the mark's stroke runs through
    juce::uint8 alpha;         // the mark's own alpha
};

// For the OSC I knob at (88, 100, 56, 56).
const Mark osc1Marks[] = {
    { "saw, rising edge", { 84, 103, 8, 3 }, 0xff },
    { "saw, falling edge", { 92, 102, 2, 4 }, 0xff },
    { "pulse, top", { 111, 90, 4, 2 }, 0xff },
    { "pulse, bottom", { 117, 96, 4, 2 }, 0xff },
    { "triangle, peak", { 140, 100, 3, 3 }, 0xff },
    { "triangle, trough", { 144, 105, 3, 3 }, 0xff },
    { "sine, trough first, below its centre line", { 147, 130, 4, 1 }, PanelDecoration::sineIconAlpha },
    { "sine, then its crest above the centre line", { 153, 125, 4, 1 }, PanelDecoration::sineIconAlpha },
    { "left tick", { 92, 127, 15, 2 }, 0xff },
    { "upper left tick", { 103, 115, 3, 3 }, 0xff },
    { "middle tick", { 115, 104, 2, 15 }, 0xff },
    { "upper right tick", { 126, 115, 3, 3 }, 0xff },
    { "right tick", { 125, 127, 15, 2 }, 0xff },
    { "bracket rising from the knob", { 115, 80, 2, 5 }, 0xff },
    { "bracket across", { 118, 79, 72, 2 }, 0xff },
    { "bracket down onto the PW knob", { 191, 82, 2, 18 }, 0xff },
};

TEST_F (PanelDecorationTest, WaveformMarksStandAroundTheKnob)
{
    const auto image = paintKnobMarks (osc1Knob, juce::Colour (0xff373131));
    for (const auto& m : osc1Marks)
    {
        // Drawn there, at its own alpha at most (the sine icon is fainter than the rest).
        EXPECT_GE (maxAlpha (image, m.area), m.alpha * 0.8) << m.what;
        EXPECT_LE (maxAlpha (image, m.area), m.alpha + 2) << m.what;
    }
    EXPECT_EQ (maxAlpha (image, { 144, 118, 20, 18 }), PanelDecoration::sineIconAlpha);

    // Nothing but the marks: the knob's face inside the ticks, the gap between pulse and
    // triangle, and everything below the knob's centre row, above the bracket and right of it.
    EXPECT_EQ (maxAlpha (image, { 111, 124, 10, 8 }), 0);
    EXPECT_EQ (maxAlpha (image, { 124, 90, 8, 8 }), 0);
    EXPECT_EQ (maxAlpha (image, { 60, 136, 120, 40 }), 0);
    EXPECT_EQ (maxAlpha (image, { 0, 0, panelWidth, 78 }), 0);
    EXPECT_EQ (maxAlpha (image, { 194, 0, panelWidth - 194, panelHeight }), 0);
}

TEST_F (PanelDecorationTest, MarksFollowTheKnobBounds)
{
    const auto ink = juce::Colour (0xffe8d8a0);
    const auto reference = paintKnobMarks (osc1Knob, ink);

    // Moved by whole pixels: the same picture, moved.
    const auto moved = paintKnobMarks (osc1Knob.translated (300, 400), ink);
    // (Smoothing may differ by a few levels where the float positions round differently.)
    int differing = 0, inked = 0;
    for (int y = 60; y < 160; ++y)
        for (int x = 40; x < 200; ++x)
        {
            const auto a = reference.getPixelAt (x, y).getAlpha();
            inked += a > 0 ? 1 : 0;
            differing += std::abs (a - moved.getPixelAt (x + 300, y + 400).getAlpha()) > 4 ? 1 : 0;
        }
    EXPECT_GT (inked, 300);
    EXPECT_EQ (differing, 0);

    // A 40-pixel knob gets ticks of radius 18 around its centre.
    juce::Image small (juce::Image::ARGB, panelWidth, panelHeight, true);
    {
        juce::Graphics g (small);
        PanelDecoration::drawWaveformKnobTicks (g, { 400, 500, 40, 40 }, ink);
    }
    EXPECT_GE (small.getPixelAt (420 - 17, 520).getAlpha(), 0xf0);
    EXPECT_EQ (small.getPixelAt (420 - 20, 520).getAlpha(), 0);
    EXPECT_GE (small.getPixelAt (420 + 16, 520).getAlpha(), 0xf0);
    EXPECT_EQ (small.getPixelAt (420 + 20, 520).getAlpha(), 0);
    EXPECT_GE (small.getPixelAt (420, 520 - 17).getAlpha(), 0xf0);
    EXPECT_EQ (small.getPixelAt (420, 520 - 20).getAlpha(), 0);
    EXPECT_EQ (small.getPixelAt (420, 520 - 5).getAlpha(), 0);
}

TEST_F (PanelDecorationTest, OffMarkIsDrawnInTheCarriedFace)
{
    const juce::Font font (PanelDecoration::offMarkFontName, PanelDecoration::offMarkFontStyle,
                           PanelDecoration::offMarkFontHeight);
    EXPECT_EQ (font.getTypefacePtr().get(), VeskLookAndFeel::getShared()->getDisplayTypeface().get());

    const PanelDecoration::WaveformKnobs knobs;
    for (const auto& colours : { defaultColours, darkScheme })
    {
        const auto image = paintPanel (colours);
        for (const auto knob : { knobs.subOsc, knobs.osc1, knobs.osc2 })
        {
            const auto box = PanelDecoration::offMarkBox (knob).getSmallestIntegerContainer();
            EXPECT_EQ (box, juce::Rectangle<int> (knob.getX() - 18, knob.getY() + 23, 20, 10));
            // Three letters: ink in the left, middle and right of the box, in the text colour.
            for (int third = 0; third < 3; ++third)
            {
                const auto part = box.withX (box.getX() + third * 6).withWidth (6);
                EXPECT_GE (inkedPixels (image, part, colours.background), 8) << "third " << third << " at x " << knob.getX();
                // Letters reach from the baseline to the cap height; an ellipsis's dots would not.
                int inkedRows = 0;
                for (int y = part.getY(); y < part.getBottom(); ++y)
                    inkedRows += inkedPixels (image, part.withY (y).withHeight (1), colours.background) > 0 ? 1 : 0;
                EXPECT_GE (inkedRows, 6) << "third " << third << " at x " << knob.getX();
            }
            int strong = 0;
            for (int y = box.getY(); y < box.getBottom(); ++y)
                for (int x = box.getX(); x < box.getRight(); ++x)
                    strong += closeTo (image.getPixelAt (x, y), colours.text, 24) ? 1 : 0;
            EXPECT_GE (strong, 15) << "at x " << knob.getX();
            // The whole word stands in its box, squeezed if the face is wide: nothing spills
            // out to the left, and no ellipsis stands in for a letter.
            EXPECT_EQ (inkedPixels (image, box.withX (box.getX() - 12).withWidth (12), colours.background), 0);
        }
    }
}

} // namespace

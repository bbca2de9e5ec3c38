#include "PanelDecoration.h"
#include "UserSettings.h"
#include "VeskAudioProcessorEditor.h"

#include <cmath>

static_assert (PanelDecoration::panelWidthDefault == VeskAudioProcessorEditor::editorWidth);

namespace
{
// The jacks of the patch-cable overlay, in the order their sockets are painted. Each run of
// sockets is one step of the paint; the overlay places a 24 x 24 jack at each of these corners.
const std::array<juce::Point<int>, 49> sockets { {
    // run 1 (26)
    { 24, 388 }, { 56, 388 }, { 88, 388 }, { 120, 388 }, { 184, 388 }, { 252, 388 }, { 284, 388 },
    { 316, 388 }, { 348, 388 }, { 412, 388 }, { 480, 316 }, { 512, 316 }, { 544, 316 }, { 576, 316 },
    { 24, 480 }, { 120, 452 }, { 212, 452 }, { 308, 452 }, { 308, 480 }, { 120, 480 }, { 212, 480 },
    { 480, 88 }, { 260, 580 }, { 108, 580 }, { 1092, 580 }, { 1092, 636 },
    // run 2 (14)
    { 868, 580 }, { 868, 636 }, { 604, 722 }, { 708, 300 }, { 748, 300 }, { 788, 300 }, { 828, 300 },
    { 968, 300 }, { 1008, 300 }, { 1048, 300 }, { 708, 424 }, { 740, 424 }, { 24, 508 }, { 708, 492 },
    // run 3 (1)
    { 648, 600 },
    // run 4 (5)
    { 576, 600 }, { 380, 452 }, { 152, 388 }, { 380, 388 }, { 380, 480 },
    // run 5 (2)
    { 412, 580 }, { 24, 452 },
    // run 6 (1)
    { 612, 600 },
} };

enum class Kind
{
    frame,          // stroked rounded rectangle, border colour
    titleBar,       // filled rounded bar of titleBarHeight, border colour
    roundedFill,    // filled rounded rectangle with its own corner size, border colour
    borderRect,     // filled integer rectangle, border colour
    oscInlay,       // filled integer rectangle, oscInlayColour
    sectionInlay,   // filled integer rectangle, sectionInlayColour
    toolbarStrip,   // filled across the panel's width
    sockets,        // x = first socket, w = number of sockets
    waveformKnob    // x = 0 sub-oscillator, 1 oscillator I, 2 oscillator II
};

struct Step
{
    Kind kind;
    int x, y, w, h;
    float corner;
};

// After the background fill, back to front. Later steps cover earlier ones: the translucent
// inlays of OSC I and II go over their sockets at y 388, the others under their sockets.
constexpr Step steps[] = {
    { Kind::frame, 915, 547, 214, 166, 0 },         // LFO II
    { Kind::frame, 691, 547, 214, 166, 0 },         // LFO I
    { Kind::frame, 7, 447, 446, 90, 0 },            // modulation sources
    { Kind::frame, 7, 43, 218, 394, 0 },            // OSC I
    { Kind::frame, 235, 43, 218, 394, 0 },          // OSC II
    { Kind::frame, 311, 547, 142, 166, 0 },         // ADSR II
    { Kind::frame, 159, 547, 142, 166, 0 },         // ADSR I
    { Kind::frame, 463, 547, 218, 94, 0 },          // NOISE
    { Kind::frame, 463, 651, 218, 62, 0 },          // P1 to P4
    { Kind::frame, 7, 723, 1122, 166, 0 },          // bottom tab area
    { Kind::roundedFill, 463, 723, 666, 25, 3.5f }, // under the tab captions and padlocks
    { Kind::oscInlay, 12, 284, 208, 72, 0 },        // OSC I lower knob row
    { Kind::titleBar, 7, 43, 218, 0, 0 },           // OSC I
    { Kind::toolbarStrip, 0, 0, 0, 0, 0 },
    { Kind::titleBar, 235, 43, 218, 0, 0 },         // OSC II
    { Kind::oscInlay, 240, 284, 208, 72, 0 },       // OSC II lower knob row
    { Kind::frame, 463, 43, 218, 318, 0 },          // OSC III
    { Kind::titleBar, 915, 547, 214, 0, 0 },        // LFO II
    { Kind::sectionInlay, 468, 284, 208, 81, 0 },   // OSC III target jacks
    { Kind::frame, 691, 43, 438, 318, 0 },          // FILTER
    { Kind::titleBar, 691, 43, 438, 0, 0 },         // FILTER
    { Kind::sectionInlay, 696, 256, 428, 100, 0 },  // FILTER link knob and target jacks
    { Kind::borderRect, 908, 196, 5, 56, 0 },       // divider between the two filters
    { Kind::frame, 691, 371, 438, 166, 0 },         // MASTER
    { Kind::titleBar, 691, 371, 438, 0, 0 },        // MASTER
    { Kind::frame, 7, 547, 142, 166, 0 },           // ADSR AMP
    { Kind::titleBar, 7, 547, 142, 0, 0 },          // ADSR AMP
    { Kind::titleBar, 463, 547, 218, 0, 0 },        // NOISE
    { Kind::titleBar, 463, 43, 218, 0, 0 },         // OSC III
    { Kind::sockets, 0, 0, 26, 0, 0 },
    { Kind::titleBar, 691, 547, 214, 0, 0 },        // LFO I
    { Kind::sockets, 26, 0, 14, 0, 0 },
    { Kind::roundedFill, 463, 371, 218, 166, 1.0f },// the whole centre section
    { Kind::frame, 463, 371, 218, 166, 0 },         // centre
    { Kind::sockets, 40, 0, 1, 0, 0 },
    { Kind::sectionInlay, 696, 68, 428, 36, 0 },    // FILTER mode boxes and buttons
    { Kind::sockets, 41, 0, 5, 0, 0 },
    { Kind::titleBar, 159, 547, 142, 0, 0 },        // ADSR I
    { Kind::titleBar, 311, 547, 142, 0, 0 },        // ADSR II
    { Kind::sockets, 46, 0, 2, 0, 0 },
    { Kind::sectionInlay, 12, 356, 208, 76, 0 },    // OSC I target jacks
    { Kind::sectionInlay, 240, 356, 208, 76, 0 },   // OSC II target jacks
    { Kind::sockets, 48, 0, 1, 0, 0 },
    { Kind::waveformKnob, 0, 0, 0, 0, 0 },
    { Kind::waveformKnob, 1, 0, 0, 0, 0 },
    { Kind::waveformKnob, 2, 0, 0, 0, 0 },
};

void strokeMark (juce::Graphics& g, const juce::Path& path)
{
    g.strokePath (path, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Path openPath (std::initializer_list<juce::Point<float>> points)
{
    juce::Path path;
    auto p = points.begin();
    path.startNewSubPath (*p);
    while (++p != points.end())
        path.lineTo (*p);
    return path;
}
} // namespace

juce::Colour PanelDecoration::Colours::fromSettingsValue (juce::int64 value) noexcept
{
    return juce::Colour ((juce::uint32) (value & 0xffffffff));
}

juce::int64 PanelDecoration::Colours::toSettingsValue (juce::Colour colour) noexcept
{
    return (juce::int64) colour.getARGB();
}

PanelDecoration::Colours PanelDecoration::Colours::fromSettings (const UserSettings& settings) noexcept
{
    return { fromSettingsValue (settings.backgroundColour),
             fromSettingsValue (settings.textColour),
             fromSettingsValue (settings.borderColour) };
}

const std::array<juce::Point<int>, 49>& PanelDecoration::socketPositions() noexcept
{
    return sockets;
}

void PanelDecoration::paint (juce::Graphics& g, const Colours& colours, int panelWidth)
{
    paint (g, colours, panelWidth, WaveformKnobs {});
}

void PanelDecoration::paint (juce::Graphics& g, const Colours& colours, int panelWidth, const WaveformKnobs& knobs)
{
    // The panel is opaque, so every pixel must be painted; only a hand-edited settings file can
    // hold a translucent background, and filling with it would leave the area undefined.
    g.fillAll (colours.background.withAlpha ((juce::uint8) 0xff));

    for (const auto& s : steps)
    {
        const auto rect = juce::Rectangle<int> (s.x, s.y, s.w, s.h);

        switch (s.kind)
        {
            case Kind::frame:
                g.setColour (colours.border);
                g.drawRoundedRectangle (rect.toFloat(), sectionFrameCornerSize, sectionFrameLineThickness);
                break;
            case Kind::titleBar:
                g.setColour (colours.border);
                g.fillRoundedRectangle (rect.withHeight (titleBarHeight).toFloat(), sectionFrameCornerSize);
                break;
            case Kind::roundedFill:
                g.setColour (colours.border);
                g.fillRoundedRectangle (rect.toFloat(), s.corner);
                break;
            case Kind::borderRect:
                g.setColour (colours.border);
                g.fillRect (rect);
                break;
            case Kind::oscInlay:
                g.setColour (juce::Colour (oscInlayColour));
                g.fillRect (rect);
                break;
            case Kind::sectionInlay:
                g.setColour (juce::Colour (sectionInlayColour));
                g.fillRect (rect);
                break;
            case Kind::toolbarStrip:
                g.setColour (juce::Colour (toolbarStripColour));
                g.fillRect (0, 0, panelWidth, toolbarStripHeight);
                break;
            case Kind::sockets:
                g.setColour (juce::Colour (jackSocketColour));
                for (int i = s.x; i < s.x + s.w; ++i)
                    g.fillEllipse ((float) sockets[(size_t) i].x, (float) sockets[(size_t) i].y,
                                   (float) jackSocketSize, (float) jackSocketSize);
                break;
            case Kind::waveformKnob:
                drawWaveformKnobDecoration (g, s.x == 0 ? knobs.subOsc : s.x == 1 ? knobs.osc1 : knobs.osc2,
                                            colours.text);
                break;
        }
    }
}

juce::Rectangle<float> PanelDecoration::offMarkBox (juce::Rectangle<int> knob) noexcept
{
    return { (float) (knob.getX() - 18), (float) (knob.getY() + knob.getHeight() / 2 - 5), 20.0f, 10.0f };
}

void PanelDecoration::drawWaveformKnobDecoration (juce::Graphics& g, juce::Rectangle<int> knob, juce::Colour colour)
{
    const int x = knob.getX(), y = knob.getY(), w = knob.getWidth(), h = knob.getHeight();

    // Clockwise from the left, the five knob positions in the order of the waveform values:
    // off, saw, pulse, triangle, sine.
    g.setColour (colour);
    drawSawIcon (g, (float) (x - 7), (float) (y + 1), waveformIconSize);
    drawPulseIcon (g, (float) (x + w / 2 - 6), (float) (y - 9), waveformIconSize);
    drawTriangleIcon (g, (float) (x + w - 7), (float) (y + 1), waveformIconSize);
    g.setColour (colour.withAlpha (sineIconAlpha));
    drawSineIcon (g, (float) (x + w + 2), (float) (y + h / 2 - 3), waveformIconSize);
    g.setColour (colour);

    // A carried face a little wider than the one this box was laid out for would lose letters
    // to an ellipsis: squeeze the word into its box instead.
    g.setFont (juce::Font (offMarkFontName, offMarkFontStyle, offMarkFontHeight));
    g.drawFittedText (offMarkText, offMarkBox (knob).toNearestInt(), juce::Justification::centredLeft, 1,
                      offMarkMinimumHorizontalScale);

    drawWaveformKnobTicks (g, knob, colour);

    const float cx = (float) x + (float) w * 0.5f;
    const float right = (float) (x + pulseWidthKnobCentreOffset);
    strokeMark (g, openPath ({ { cx, (float) (y - 15) }, { cx, (float) (y - 20) },
                               { right, (float) (y - 20) }, { right, (float) y } }));
}

void PanelDecoration::drawWaveformKnobTicks (juce::Graphics& g, juce::Rectangle<int> knob, juce::Colour colour)
{
    g.setColour (colour);

    const int w = knob.getWidth();
    const float cx = (float) (knob.getX() + w / 2);
    const float cy = (float) (knob.getY() + w / 2);
    const float r = (float) w * 0.5f * 0.9f;

    // The five pointer angles of a knob in step mode, clockwise from straight up.
    for (int i = 1; i <= 5; ++i)
    {
        const float a = (float) i / 6.0f * 4.71f - 2.355f;
        const float dx = std::sin (a) * r;
        const float dy = std::sqrt (juce::jmax (0.0f, r * r - dx * dx));
        const float v = ((double) a > -1.57 && (double) a < 1.57) ? -dy : dy;
        g.drawLine (cx + 0.3f * dx, cy + 0.3f * v, cx + dx, cy + v, 2.0f);
    }
}

void PanelDecoration::drawSawIcon (juce::Graphics& g, float x, float y, float s)
{
    strokeMark (g, openPath ({ { x, y + s }, { x + 2 * s, y }, { x + 2 * s, y + s } }));
}

void PanelDecoration::drawPulseIcon (juce::Graphics& g, float x, float y, float s)
{
    strokeMark (g, openPath ({ { x, y + s }, { x, y }, { x + s, y }, { x + s, y + s },
                               { x + 2 * s, y + s }, { x + 2 * s, y } }));
}

void PanelDecoration::drawTriangleIcon (juce::Graphics& g, float x, float y, float s)
{
    strokeMark (g, openPath ({ { x, y + s / 2 }, { x + 0.75f * s, y }, { x + 1.5f * s, y + s },
                               { x + 2.25f * s, y + s / 2 } }));
}

void PanelDecoration::drawSineIcon (juce::Graphics& g, float x, float y, float s)
{
    // 0.95 of a period over 1.9 s, starting on the centre line and going down first.
    juce::Path path;
    path.startNewSubPath (x, y + s / 2);
    for (int i = 0; i < 20; ++i)
        path.lineTo (x + (float) i / 10.0f * s, y + s / 2 + std::sin ((float) i * 0.31415927f) * s * 0.5f);
    strokeMark (g, path);
}

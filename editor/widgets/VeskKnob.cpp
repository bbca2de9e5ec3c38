/*
 * Draws a rotary knob in three layers: optional pie arcs for track and value, a body image
 * rendered once by setBoundsAndCacheBackground, and a pointer line computed on every paint.
 * getSweep turns the slider value into a 0..1 fraction and an angle, and paint and both angle
 * getters use it, so stepMode changes them together.
 */
#include "VeskKnob.h"

#include <cmath>

namespace
{
void fillDisc (juce::Graphics& g, int cx, int cy, int radius)
{
    g.fillEllipse ((float) (cx - radius), (float) (cy - radius), (float) (2 * radius), (float) (2 * radius));
}

void fillPie (juce::Graphics& g, int cx, int cy, float radius, float from, float to, juce::uint32 colour)
{
    juce::Path pie;
    pie.addPieSegment ((float) cx - radius, (float) cy - radius, 2.0f * radius, 2.0f * radius, from, to, 0.4f);
    g.setColour (juce::Colour (colour));
    g.fillPath (pie);
}
} // namespace

VeskKnob::VeskKnob (bool isBipolar, bool withValueArc)
    : bipolar (isBipolar), drawValueArc (withValueArc)
{
    setRange (0.0, 1.0, 0.001);
    setMouseDragSensitivity (200);
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setWantsKeyboardFocus (false);
    setSize (600, 400);
}

VeskKnob::~VeskKnob() = default;

void VeskKnob::setBoundsAndCacheBackground (int x, int y, int width, int height)
{
    setBounds (x, y, width, height);

    // An empty size leaves no image, and paint then skips the body.
    if (width <= 0 || height <= 0)
    {
        backgroundImage = {};
        return;
    }

    backgroundImage = juce::Image (juce::Image::ARGB, width, height, true, juce::NativeImageType());
    juce::Graphics g (backgroundImage);
    renderBackgroundImage (g);
}

VeskKnob::Sweep VeskKnob::getSweep() const
{
    const auto range = getRange();
    const double value = getValue();
    float v = range.getLength() > 0.0 ? (float) ((value - range.getStart()) / range.getLength()) : 0.0f;
    float start = -sweepEnd;

    if (stepMode)
    {
        // Step mode rounds to five fractions: v = 0.6 gives (int) 2.9 = 2, so 0.4, and the angle
        // is 3.925 * 0.4 - 1.57 = 0.
        v = (float) (int) (v * 4.0f + 0.5f) / 5.0f;
        start = stepSweepStart;
    }

    return { v, start, (sweepEnd - start) * v + start };
}

float VeskKnob::getPointerAngle() const
{
    return getSweep().angle;
}

std::pair<float, float> VeskKnob::getValueArcAngles() const
{
    const auto s = getSweep();
    // Bipolar arcs start at 12 o'clock: v = 0.25 gives (0.25 - 0.5) * 2 * 2.355, about -1.18, an
    // anticlockwise arc.
    if (bipolar)
        return { 0.0f, (s.v - 0.5f) * 2.0f * sweepEnd };
    return { s.start, s.angle };
}

void VeskKnob::paint (juce::Graphics& g)
{
    const int cx = getWidth() / 2, cy = getHeight() / 2;
    const float r = 0.4f * (float) juce::jmin (getWidth(), getHeight());
    const auto s = getSweep();

    if (drawValueArc)
    {
        // A near-black pie one pixel wider sits behind the grey track, and the value arc is drawn
        // over the track.
        fillPie (g, cx, cy, r + 1.0f, s.start * 1.02f, 2.4021f, 0xff0f0f0f);
        fillPie (g, cx, cy, r, s.start, sweepEnd, 0x66969696);
        const auto arc = getValueArcAngles();
        fillPie (g, cx, cy, r, arc.first, arc.second, 0x66b4b4b4);
    }

    g.setColour (juce::Colour (0xff0f0f0f));
    fillDisc (g, cx, cy, (int) (r - 3.0f));

    if (backgroundImage.isValid())
        g.drawImageAt (backgroundImage, 0, 0);

    // c is |cos(angle)| * t, so with dir the tip lands at (sin, -cos) * t: for a 100-pixel knob (r
    // = 40) at angle 0, t = 33 and the line runs from cy - 9.9 to cy - 33.
    const float t = (float) (int) (r - 7.0f);
    const float sx = std::sin (s.angle) * t;
    const float c = std::sqrt (juce::jmax (0.0f, t * t - sx * sx));
    // The pointer points up for the upper half of the sweep and down below it.
    const float dir = (s.angle > -1.57f && s.angle < 1.57f) ? -1.0f : 1.0f;
    g.setColour (juce::Colour (0xcc969696));
    g.drawLine ((float) cx + 0.3f * sx, (float) cy + dir * 0.3f * c, (float) cx + sx, (float) cy + dir * c, 3.0f);
}

void VeskKnob::renderBackgroundImage (juce::Graphics& g) const
{
    const int cx = getWidth() / 2, cy = getHeight() / 2;
    const float r = 0.4f * (float) juce::jmin (getWidth(), getHeight());

    const int d = (int) (0.8f * r);
    juce::Path body;
    body.addEllipse ((float) (cx - d), (float) (cy - d), (float) (2 * d), (float) (2 * d));
    const int offset = (int) (r / 6.0f);
    // The shadow falls down and right by r / 6, from an ellipse of radius 0.8 r.
    juce::DropShadow (juce::Colour (0xbb000000), (int) (0.5f * r), { offset, offset }).drawForPath (g, body);

    g.setColour (juce::Colour (0xff0f0f0f));
    fillDisc (g, cx, cy, (int) (r - 5.0f));

    const int k2 = (int) (r - 6.0f);
    const auto topLeft = juce::Point<float> ((float) (cx - k2), (float) (cy - k2));
    const auto bottomRight = juce::Point<float> ((float) (cx + k2), (float) (cy + k2));

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff6f6d6d), topLeft, juce::Colour (0xff434141), bottomRight, true));
    fillDisc (g, cx, cy, k2);

    // The face at r - 7 covers the radial-gradient rim except for a one-pixel ring.
    juce::ColourGradient face (juce::Colour (0xff3e3c3c), topLeft, juce::Colour (0xff2a2828), bottomRight, false);
    face.addColour (0.5, juce::Colour (0xff2d2c2c));
    g.setGradientFill (face);
    fillDisc (g, cx, cy, (int) (r - 7.0f));
}

/*
 * Edits the processor's free envelope in one of two modes: a curve of points with left and right
 * handles, or a row of step values chosen by stepMode. Mouse handlers turn pixel positions into
 * 0..1 model coordinates through toModel and call the envelope's own operations, so the envelope
 * keeps its own rules. The drag handler sets the envelope's changed flag, and a timer repaints
 * whenever that flag is set and then clears it. paint draws either the steps or the curve and
 * points, and always lays the grid over them.
 */
#include "EnvelopeEditorView.h"
#include "FreeEnvelope.h"
#include "VeskAudioProcessor.h"
#include "VeskLookAndFeel.h"

#include <cmath>

namespace
{
constexpr float pointDiameter = 20.0f;
constexpr float handleDiameter = 10.0f;
// The fill alpha of unselected points and handles; the selected ones use the full text colour.
constexpr juce::uint8 unselectedAlpha = 0x7f;
constexpr int curveSampleSpacing = 3;
} // namespace

EnvelopeEditorView::EnvelopeEditorView (VeskAudioProcessor* p)
    : processor (p)
{
    setSize (100, 100);
    startTimer (timerIntervalMs);
}

EnvelopeEditorView::~EnvelopeEditorView()
{
    stopTimer();
}

FreeEnvelope& EnvelopeEditorView::envelope() const
{
    return processor->getFreeEnvelope();
}

// y is flipped so the top edge is 1: in a 200×100 view, pixel (50, 25) maps to (0.25, 0.75).
// toPixel inverts this and adds 0.5 so that (0.25, 0.75) lands on the pixel centre (50.5, 25.5).
juce::Point<float> EnvelopeEditorView::toModel (juce::Point<float> pixel) const noexcept
{
    return { pixel.x / (float) getWidth(), 1.0f - pixel.y / (float) getHeight() };
}

juce::Point<float> EnvelopeEditorView::toPixel (float x, float y) const noexcept
{
    return { (float) getWidth() * x + 0.5f, (float) getHeight() * (1.0f - y) + 0.5f };
}

// The negated range test also rejects NaN. A px exactly at the width gives floor(numSteps), so the
// last check sends the right edge to -1.
int EnvelopeEditorView::stepAt (float px) const noexcept
{
    if (! (px >= 0.0f && px <= (float) getWidth()))
        return -1;
    const int i = (int) std::floor (px / (float) getWidth() * FreeEnvelope::numSteps);
    return i < FreeEnvelope::numSteps ? i : -1;
}

//==============================================================================
void EnvelopeEditorView::mouseDown (const juce::MouseEvent& e)
{
    // In step mode only dragging draws, so a click without movement changes nothing.
    if (envelope().stepMode)
        return;

    // A handle of the selected point gets the click first; only a miss on every handle selects or
    // adds a point.
    const auto position = toModel (e.getPosition().toFloat());
    if (! envelope().selectControlPointAt (position.x, position.y))
        addPointAt (position.x, position.y);
    repaint();
}

// Deselecting first leaves at most the one chosen point selected, which mouseDrag relies on when
// it picks the first selected point.
void EnvelopeEditorView::addPointAt (float x, float y)
{
    auto& env = envelope();
    const int found = env.findPointAt (x, y);
    env.deselectAll();
    if (found >= 0)
        env.selectPoint (found);
    else
        env.insertPoint (x, y);   // selects the new point; refused (nothing added) when the list is full
}

void EnvelopeEditorView::mouseDrag (const juce::MouseEvent& e)
{
    auto& env = envelope();
    if (env.stepMode)
    {
        // Each drag event writes the step under the mouse, so a slow drag writes every step it
        // crosses. Above or below the view the value is clamped to +1 or -1.
        const int i = stepAt (e.position.x);
        // The vertical position maps to -1..+1 around the middle: in a view 100 pixels high, y =
        // 25 gives 0.25 × 2 = 0.5.
        if (i >= 0)
            env.setStep (i, 2.0f * ((1.0f - e.position.y / (float) getHeight()) - 0.5f));
        return;
    }

    // One copy of the list: its indices are those of the edits below, whatever happens between.
    const auto points = env.getPoints();
    int index = -1;
    for (size_t i = 0; i < points.size() && index < 0; ++i)
        if (points[i].selected)
            index = (int) i;
    if (index < 0)
        return;

    const auto position = toModel (e.getPosition().toFloat());
    const auto& point = points[(size_t) index];
    // A selected handle takes precedence, so a drag that began on a handle never moves the point
    // itself.
    if (point.leftSelected)
        env.moveControlPointLeft (index, position.x, position.y);
    else if (point.rightSelected)
        env.moveControlPointRight (index, position.x, position.y);
    else
        moveSelected (point.isStartPoint || point.isEndPoint, index, position.x, position.y, e);

    // Also raises the changed flag, so the timer repaints once more and clears it.
    env.changed = true;
    repaint();
}

void EnvelopeEditorView::moveSelected (bool isEdgePoint, int index, float x, float y, const juce::MouseEvent& e)
{
    // Releasing is not needed: once a drag goes more than deleteDistanceBelow pixels below the
    // view, the point is removed at once. The start and end points are never removed this way.
    if (e.y > getHeight() + deleteDistanceBelow && ! isEdgePoint)
    {
        envelope().removePoint (index);
        return;
    }
    // The model clamps to the view, keeps start and end at their x and moves the linked partner
    // with them unless the envelope is one-shot.
    envelope().movePoint (index, x, y);
}

void EnvelopeEditorView::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto& env = envelope();
    if (env.stepMode)
    {
        // A double-click resets the step under the pointer to zero; positions outside the view are
        // ignored.
        const int i = (int) std::floor (e.position.x / (float) getWidth() * FreeEnvelope::numSteps);
        if (i >= 0 && i < FreeEnvelope::numSteps)
            env.setStep (i, 0.0f);
        return;
    }

    // The double-click's first press has selected the point under it; start and end stay.
    if (env.removeSelectedPoint())
        repaint();
}

void EnvelopeEditorView::mouseExit (const juce::MouseEvent&)
{
    // Leaving the view drops the selection, so no point or handle stays highlighted or keeps
    // taking drags.
    if (! envelope().stepMode)
        envelope().deselectAll();
}

void EnvelopeEditorView::timerCallback()
{
    auto& env = envelope();
    // Any edit that sets the flag shows within one tick, even one made without a repaint call.
    if (env.changed)
    {
        env.changed = false;
        repaint();
    }
}

//==============================================================================
EnvelopeEditorView::BeatGrid EnvelopeEditorView::beatGrid (float numerator, float denominator, float timeFactor,
                                                           int maxDivisions) noexcept
{
    // Example: 4/4 with a time factor of 1 in a view 400 pixels wide gives barLength 4, raw 32 and
    // 32 divisions. The numerator is capped at maxDivisions, so 7 with maxDivisions 5 gives 5. A
    // time factor of 0 makes raw infinite, so the count becomes the limit.
    BeatGrid grid;
    // A numerator below 1 (or not a number) would make every line weight a multiple of 0.
    grid.barLength = numerator >= 1.0f ? (int) std::min (numerator, (float) std::max (1, maxDivisions)) : 1;

    // In double precision and limited before the conversion, so no time signature can overflow
    // the count or draw more lines than there are pixels.
    const double raw = (double) grid.barLength * (double) denominator / (double) timeFactor * 2.0;
    const double limit = (double) std::max (0, maxDivisions);
    int divisions = raw > 0.0 ? (int) std::min (raw, limit) : 0;
    // This keeps at least one bar of lines: 4/1 with a time factor of 16 gives raw 0.5 and so 0,
    // which is then raised to 4.
    if (grid.barLength > divisions)
        divisions = std::min (grid.barLength, std::max (0, maxDivisions));
    grid.divisions = divisions;
    return grid;
}

juce::uint8 EnvelopeEditorView::BeatGrid::alphaOf (int line) const noexcept
{
    const long long bar = barLength;
    if (line % (bar * bar) == 0)
        return 127;
    if (line % bar == 0)
        return 76;
    return 25;
}

//==============================================================================
void EnvelopeEditorView::paint (juce::Graphics& g)
{
    if (envelope().stepMode)
    {
        drawSteps (g);
    }
    else
    {
        drawCurve (g);
        drawPoints (g);
        g.setColour (juce::Colour (0x55151413));
        // The 3-pixel strip is centred on x = 0, so only its inner half lies inside the view.
        g.fillRect (-1.5f, 0.0f, 3.0f, (float) getHeight());   // the cycle's start
    }
    drawGrid (g);
}

void EnvelopeEditorView::drawSteps (juce::Graphics& g) const
{
    const auto& env = envelope();
    const int w = getWidth();
    const float h = (float) getHeight();
    g.setColour (juce::Colour (0xff779966));
    for (int i = 0; i < FreeEnvelope::numSteps; ++i)
    {
        // Integer edges, so the sixteen bars tile the width without seams.
        const int left = w * i / FreeEnvelope::numSteps;
        const int right = w * (i + 1) / FreeEnvelope::numSteps;
        // Half the height times the step value: positive values grow up from the middle line and
        // negative values grow down, and a zero step draws nothing.
        const float c = h * env.getStep (i) * 0.5f;
        if (c > 0.0f)
            g.fillRect ((float) left, h / 2.0f - c, (float) (right - left), c);
        else if (c < 0.0f)
            g.fillRect ((float) left, h / 2.0f, (float) (right - left), -c);
    }
}

void EnvelopeEditorView::drawCurve (juce::Graphics& g) const
{
    const auto& env = envelope();
    const int w = getWidth();
    juce::Path curve;
    // Samples every third pixel from 0, so the last point can fall up to two pixels short of the
    // right edge; a view of zero width gives an empty path.
    for (int px = 0; px < w; px += curveSampleSpacing)
    {
        const float t = (float) px / (float) w;
        const auto p = toPixel (t, env.getValueAt (t));
        if (px == 0)
            curve.startNewSubPath (p);
        else
            curve.lineTo (p);
    }
    g.setColour (findColour (VeskLookAndFeel::panelTextColourId));
    g.strokePath (curve, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void EnvelopeEditorView::drawPoints (juce::Graphics& g) const
{
    const auto c = findColour (VeskLookAndFeel::panelTextColourId);
    const auto faded = c.withAlpha (unselectedAlpha);
    auto circle = [] (juce::Point<float> centre, float diameter)
    {
        return juce::Rectangle<float> (diameter, diameter).withCentre (centre);
    };

    // Handles are drawn only for the selected point: the start point has no left handle and the
    // end point no right one.
    for (const auto& point : envelope().getPoints())
    {
        const auto centre = circle (toPixel (point.centerPointX, point.centerPointY), pointDiameter);
        g.setColour (point.selected ? c : faded);
        g.fillEllipse (centre);
        g.setColour (c);
        g.drawEllipse (centre, 2.0f);

        if (! point.selected)
            continue;
        if (! point.isStartPoint)
        {
            g.setColour (point.leftSelected ? c : faded);
            g.fillEllipse (circle (toPixel (point.controlPointLeftX, point.controlPointLeftY), handleDiameter));
        }
        if (! point.isEndPoint)
        {
            g.setColour (point.rightSelected ? c : faded);
            g.fillEllipse (circle (toPixel (point.controlPointRightX, point.controlPointRightY), handleDiameter));
        }
    }
}

void EnvelopeEditorView::drawGrid (juce::Graphics& g) const
{
    const auto& env = envelope();
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const auto text = findColour (VeskLookAndFeel::panelTextColourId);

    // A faint wash of the background colour over the whole view, under the lines.
    g.setColour (findColour (VeskLookAndFeel::panelBackgroundColourId).withAlpha ((juce::uint8) 25));
    g.fillRect (0.0f, 0.0f, w, h);

    const auto grid = beatGrid (env.getNumerator(), env.getDenominator(), env.getTimeFactor(), getWidth());
    // Only interior lines are drawn; the edges are left to the border rectangle drawn last.
    for (int i = 1; i < grid.divisions; ++i)
    {
        const float x = w * (float) i / (float) grid.divisions + 0.5f;
        g.setColour (text.withAlpha (grid.alphaOf (i)));
        g.drawLine (x, h + 0.5f, x, 0.5f, 1.0f);
    }

    // Fixed lines at the quarter levels, with the middle one stronger.
    for (auto [value, alpha] : { std::pair<float, juce::uint8> { 0.25f, 76 }, { 0.5f, 127 }, { 0.75f, 76 } })
    {
        const float y = h * (1.0f - value) + 0.5f;
        g.setColour (text.withAlpha (alpha));
        g.drawLine (0.5f, y, w + 0.5f, y, 1.0f);
    }

    g.setColour (text);
    g.drawRect (0.0f, 0.0f, w, h, 2.0f);
}

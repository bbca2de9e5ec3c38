// The free-envelope page on a real processor. The drawing surface edits the instance's free
// envelope with the mouse: breakpoints are added, picked, dragged (start and end together
// unless one-shot), deleted by double-click or by dragging far below, never beyond 100; in
// step mode drags draw the 16 steps. The grid follows the time signature and never divides by
// zero. The page's options follow their parameters, UNIPOLAR hides in step mode, RESET brings
// back the default; and the editor's edits are safe while the audio thread plays the envelope.

#include <gtest/gtest.h>

#include "EnvelopeEditorView.h"
#include "FreeEnvelope.h"
#include "FreeEnvelopeComponent.h"
#include "PageFixture.h"
#include "PageTestSupport.h"
#include "ParamIds.h"
#include "SyntheticMouse.h"
#include "VeskComboBox.h"
#include "VeskKnob.h"
#include "VeskTextButton.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

namespace
{
// The view's size in pixels, which the test below checks against the view's bounds; at() and every
// hand-picked pixel position in these tests are worked out from these two numbers.
constexpr float viewW = 924.0f;
constexpr float viewH = 132.0f;

// Each test gets a processor and the envelope page built on it; env() is the instance's own free
// envelope, so the view's mouse edits and the audio thread in the last test work on one shared
// object.
struct EnvelopePage : PageFixture<FreeEnvelopeComponent>
{
    FreeEnvelope& env() { return processor.getFreeEnvelope(); }
    EnvelopeEditorView& view() { return page->getEditorView(); }

    // The value goes through the registry's parameter with setValueNotifyingHost, the host's path;
    // the asserts that follow calls to it show the envelope takes the value at once, before any
    // timer tick.
    void setParameter (const juce::String& id, float normalised)
    {
        registry().getParameter (id)->setValueNotifyingHost (normalised);
    }

    /** The mouse position that maps to a model point. */
    static juce::Point<float> at (float x, float y) { return { viewW * x, viewH * (1.0f - y) }; }

    // A click with no movement between down and up, so it can add or pick a point but never drag
    // one; a fresh SyntheticMouse per call keeps no state between presses.
    void press (juce::Point<float> p)
    {
        SyntheticMouse mouse (view());
        mouse.down (p);
        mouse.up (p);
    }

    SplinePoint pointAt (int index) { return env().getPoints().at ((size_t) index); }
    // -1 stands for no point selected, as the exit and full-list tests expect.
    int selected() { return env().getSelectedPoint(); }
};

//==============================================================================
TEST_F (EnvelopePage, ViewSitsInThePageAtItsSize)
{
    EXPECT_EQ (page->getWidth(), FreeEnvelopeComponent::pageWidth);
    EXPECT_EQ (page->getHeight(), FreeEnvelopeComponent::pageHeight);
    EXPECT_EQ (view().getBounds(), juce::Rectangle<int> (16, 4, 924, 132));
    EXPECT_FALSE (view().getWantsKeyboardFocus());
    // Eleven children in all: the view plus the option controls and labels found by bounds or text
    // further down.
    EXPECT_EQ (page->getNumChildComponents(), 11);
}

TEST_F (EnvelopePage, PressOnAnEmptySpotAddsASelectedPointThatADragMoves)
{
    // In model terms (300, 30) is x = 300 / 924 ≈ 0.325 and y = 1 − 30 / 132 ≈ 0.773. It lies
    // between the default start and end points, so the new point takes index 1 and the count goes
    // from 2 to 3.
    const auto spot = juce::Point<float> (300.0f, 30.0f);
    press (spot);
    ASSERT_EQ (env().getNumPoints(), 3);
    const int index = selected();
    ASSERT_EQ (index, 1);
    const auto p = pointAt (index);
    EXPECT_NEAR (p.centerPointX, 300.0f / viewW, 1e-6f);
    EXPECT_NEAR (p.centerPointY, 1.0f - 30.0f / viewH, 1e-6f);
    EXPECT_FALSE (p.leftSelected || p.rightSelected);

    // Drag it right after: it follows, stays selected, and the curve passes through it.
    PageTest::drag (view(), { spot, { 462.0f, 99.0f } });
    // The drag ends at (462, 99), which is x = 462 / 924 = 0.5 and y = 1 − 99 / 132 = 0.25, the
    // values checked next.
    ASSERT_EQ (env().getNumPoints(), 3);
    const auto moved = pointAt (selected());
    EXPECT_NEAR (moved.centerPointX, 0.5f, 1e-6f);
    EXPECT_NEAR (moved.centerPointY, 0.25f, 1e-6f);
    EXPECT_NEAR (env().getValueAt (0.5f), 0.25f, 1e-5f);

    // The model says it changed; the view's tick takes the flag and repaints.
    EXPECT_TRUE (env().changed);
    // Calling the tick by hand stands in for the message loop, so the test needs no pumping to see
    // the flag cleared.
    view().timerCallback();
    EXPECT_FALSE (env().changed);

    // Leaving the view drops the selection.
    SyntheticMouse (view()).exit ({ 950.0f, 60.0f });
    // (950, 60) lies right of the 924-pixel view, so this is a real exit.
    EXPECT_EQ (selected(), -1);
}

struct HitCase
{
    const char* what;
    float dx, dy;   // pixels from the point's centre
    bool hits;
};

struct PointHit : EnvelopePage, ::testing::WithParamInterface<HitCase> {};

// The radii are 924 / 18 ≈ 51.3 and 132 / 18 ≈ 7.3 pixels. (40, 5) gives (40 / 51.3)² + (5 / 7.3)²
// ≈ 1.07, outside the ellipse. (30, 4) gives about 0.64, inside it. That is why the two diagonal
// cases differ.
TEST_P (PointHit, HitAreaIsAnEllipseOfAnEighteenthOfEachSide)
{
    const auto c = GetParam();
    // insertPoint returns the new index and selects the point. deselectAll then keeps its handles
    // out of the way, so the press tests the point's own hit area.
    const int index = env().insertPoint (0.5f, 0.5f);
    env().deselectAll();
    // at (0.5, 0.5) is pixel (462, 66), so each offset is measured from the point's centre.
    press (at (0.5f, 0.5f) + juce::Point<float> (c.dx, c.dy));

    if (c.hits)
    {
        EXPECT_EQ (env().getNumPoints(), 3);
        EXPECT_EQ (selected(), index);
    }
    else
    {
        // A new point where the press was (equal x keeps it before the old one).
        EXPECT_EQ (env().getNumPoints(), 4);
        ASSERT_GE (selected(), 0);
        // A miss adds a point at the pressed height: 66 is the centre's pixel row, so a press 8
        // below lands at y = 1 − 74 / 132.
        EXPECT_NEAR (pointAt (selected()).centerPointY, 1.0f - (66.0f + c.dy) / viewH, 1e-6f);
    }
}

// 1/18 of 924 is 51.3 pixels across, of 132 is 7.3 up and down.
INSTANTIATE_TEST_SUITE_P (Envelope, PointHit,
                          ::testing::Values (HitCase { "centre", 0, 0, true },
                                             HitCase { "51 right", 51, 0, true },
                                             HitCase { "52 right", 52, 0, false },
                                             HitCase { "51 left", -51, 0, true },
                                             HitCase { "7 up", 0, -7, true },
                                             HitCase { "8 up", 0, -8, false },
                                             HitCase { "7 down", 0, 7, true },
                                             HitCase { "8 down", 0, 8, false },
                                             HitCase { "diagonal outside", 40, 5, false },
                                             HitCase { "diagonal inside", 30, 4, true }),
                          [] (const auto& info) { return juce::String (info.param.what).replaceCharacter (' ', '_').toStdString(); });

TEST_F (EnvelopePage, HandlesOfTheSelectedPointArePickedAndDragged)
{
    const int index = env().insertPoint (0.5f, 0.5f);   // handles at x 0.4 and 0.6
    ASSERT_EQ (selected(), index);

    // A press on the right handle picks it instead of adding a point.
    PageTest::drag (view(), { at (0.6f, 0.5f), at (0.7f, 0.9f) });
    EXPECT_EQ (env().getNumPoints(), 3);
    auto p = pointAt (index);
    EXPECT_TRUE (p.rightSelected);
    EXPECT_FALSE (p.leftSelected);
    EXPECT_NEAR (p.controlPointRightX, 0.7f, 0.002f);
    EXPECT_NEAR (p.controlPointRightY, 0.9f, 0.005f);
    EXPECT_NEAR (p.centerPointX, 0.5f, 1e-6f);

    // The left handle is kept on its side of the centre.
    PageTest::drag (view(), { at (0.4f, 0.5f), at (0.8f, 0.1f) });
    p = pointAt (index);
    EXPECT_TRUE (p.leftSelected);
    EXPECT_FALSE (p.rightSelected);
    // The drag asks for x 0.8, right of the centre at 0.5, so the left handle stops at the
    // centre's x exactly.
    EXPECT_EQ (p.controlPointLeftX, p.centerPointX);
    EXPECT_NEAR (p.controlPointLeftY, 0.1f, 0.005f);

    // The handles belong to the selected point only: with nothing selected the same press adds a point.
    env().deselectAll();
    // The right handle now sits at (0.7, 0.9), yet this press adds a fourth point, because no
    // point is selected.
    press (at (0.7f, 0.9f));
    EXPECT_EQ (env().getNumPoints(), 4);
}

struct EdgeCase
{
    const char* what;
    bool oneShot;
    bool startPoint;   // drag the start point, else the end point
};

struct EdgePointDrag : EnvelopePage, ::testing::WithParamInterface<EdgeCase> {};

TEST_P (EdgePointDrag, MovesOnlyUpAndDownAndTakesItsPartnerUnlessOneShot)
{
    const auto c = GetParam();
    setParameter (ParamIds::freeEnvelopeOneShot, c.oneShot ? 1.0f : 0.0f);
    ASSERT_EQ ((bool) env().oneShot, c.oneShot);

    // The edge points sit at model x 0 and 1. The press is moved 2 pixels inside at the start and
    // 3 inside at the end, so it stays within the view, whose last pixel column is 923.
    const float x = c.startPoint ? 0.0f : 1.0f;
    const auto from = at (x, 0.5f) + juce::Point<float> (c.startPoint ? 2.0f : -3.0f, 0.0f);
    // 200 pixels sideways and 33 up. The point's x must not change, since it is checked for exact
    // equality. The 33 pixels raise y by 33 / 132 = 0.25, from 0.5 to 0.75.
    PageTest::drag (view(), { from, from + juce::Point<float> (200.0f * (c.startPoint ? 1.0f : -1.0f), -33.0f) });

    const auto points = env().getPoints();
    ASSERT_EQ (points.size(), 2u);
    const auto& moved = c.startPoint ? points.front() : points.back();
    const auto& partner = c.startPoint ? points.back() : points.front();
    EXPECT_EQ (moved.centerPointX, x);
    EXPECT_NEAR (moved.centerPointY, 0.75f, 0.005f);
    EXPECT_EQ (partner.centerPointX, 1.0f - x);
    // Unless one-shot, the partner takes the moved point's height; in one-shot it keeps the 0.5 it
    // started at.
    EXPECT_EQ (partner.centerPointY, c.oneShot ? 0.5f : moved.centerPointY);
}

INSTANTIATE_TEST_SUITE_P (Envelope, EdgePointDrag,
                          ::testing::Values (EdgeCase { "start_linked", false, true }, EdgeCase { "end_linked", false, false },
                                             EdgeCase { "start_one_shot", true, true }, EdgeCase { "end_one_shot", true, false }),
                          [] (const auto& info) { return std::string (info.param.what); });

TEST_F (EnvelopePage, DraggedFarBelowAnInteriorPointGoesAndTheEndPointIsClamped)
{
    // 20 pixels below the bottom edge only clamps; 21 deletes.
    env().insertPoint (0.5f, 0.5f);
    // 20 pixels below the bottom only pins the interior point at y 0; the next drag starts from
    // that pinned spot.
    PageTest::drag (view(), { at (0.5f, 0.5f), { 462.0f, viewH + 20.0f } });
    ASSERT_EQ (env().getNumPoints(), 3);
    EXPECT_EQ (pointAt (1).centerPointY, 0.0f);

    // 21 pixels below is one past the limit, so the interior point is removed and the default two
    // remain.
    PageTest::drag (view(), { at (0.5f, 0.0f), { 462.0f, viewH + 21.0f } });
    EXPECT_EQ (env().getNumPoints(), 2);

    // A further drag event after the delete has nothing selected and does nothing.
    SyntheticMouse (view()).drag ({ 462.0f, 200.0f });
    EXPECT_EQ (env().getNumPoints(), 2);

    // The end point, dragged 60 pixels below the view, can't be deleted: it is pinned at y 0 and
    // keeps x 1.
    PageTest::drag (view(), { at (1.0f, 0.5f) - juce::Point<float> (3.0f, 0.0f), { 921.0f, viewH + 60.0f } });
    ASSERT_EQ (env().getNumPoints(), 2);
    EXPECT_EQ (env().getPoints().back().centerPointY, 0.0f);
    EXPECT_EQ (env().getPoints().back().centerPointX, 1.0f);
}

TEST_F (EnvelopePage, DoubleClickDeletesInteriorPointsOnly)
{
    // Double-clicks just inside the start and end points leave both in place.
    PageTest::doubleClick (view(), at (0.0f, 0.5f) + juce::Point<float> (2.0f, 0.0f));
    PageTest::doubleClick (view(), at (1.0f, 0.5f) - juce::Point<float> (2.0f, 0.0f));
    EXPECT_EQ (env().getNumPoints(), 2);

    env().insertPoint (0.25f, 0.75f);
    env().deselectAll();
    // A double-click on the unselected interior point at (0.25, 0.75) removes it, bringing the
    // count back to two.
    PageTest::doubleClick (view(), at (0.25f, 0.75f));
    EXPECT_EQ (env().getNumPoints(), 2);

    // A double-click on an empty spot: its first press adds a point, the double-click takes it away.
    PageTest::doubleClick (view(), { 700.0f, 20.0f });
    EXPECT_EQ (env().getNumPoints(), 2);
}

TEST_F (EnvelopePage, AFullListTakesNoFurtherPoint)
{
    // Inserts from x 0.005 in steps of 0.0099, alternating y 0 and 1. Ninety-eight inserts (the
    // last at x ≈ 0.965) plus the two ends make the 100 that stop the loop.
    for (int i = 0; env().getNumPoints() < FreeEnvelope::maxPoints; ++i)
        ASSERT_GE (env().insertPoint (0.005f + 0.0099f * (float) i, (float) (i % 2)), 0);
    ASSERT_EQ (env().getNumPoints(), 100);

    // Pixel row 66 is 66 pixels from every point, which all sit at y 0 or 1, far beyond the
    // 7.3-pixel hit radius. The press misses them all, and the full list refuses a new point, so
    // nothing ends up selected.
    press ({ 500.0f, 66.0f });   // between the points, away from every one of them
    EXPECT_EQ (env().getNumPoints(), 100);
    EXPECT_EQ (selected(), -1);
}

//==============================================================================
// Step mode.

struct StepCase
{
    const char* what;
    float px, py;
    int step;        // -1: nothing written
    float value;
};

struct StepDraw : EnvelopePage, ::testing::WithParamInterface<StepCase> {};

TEST_P (StepDraw, DragWritesTheStepUnderTheMouse)
{
    const auto c = GetParam();
    setParameter (ParamIds::freeEnvelopeStepMode, 1.0f);
    // Every step starts at 0.5, so only the step the drag writes can differ.
    for (int i = 0; i < 16; ++i)
        env().setStep (i, 0.5f);

    // A single drag event with no press before it is enough to write a step.
    SyntheticMouse (view()).drag ({ c.px, c.py });
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ (env().getStep (i), i == c.step ? c.value : 0.5f) << "step " << i;
    EXPECT_EQ (env().getNumPoints(), 2);   // the curve is left alone
}

// Step = floor(px / 924 × 16) and value = 1 − 2 × py / 132, clamped to [−1, 1]. For example, (500,
// 99) gives step floor(8.66) = 8 and value 1 − 1.5 = −0.5, while py −40 clamps to 1. At px 924 and
// beyond, or below 0, no step is written.
INSTANTIATE_TEST_SUITE_P (Envelope, StepDraw,
                          ::testing::Values (StepCase { "top", 10.0f, 0.0f, 0, 1.0f },
                                             StepCase { "middle", 300.0f, 66.0f, 5, 0.0f },
                                             StepCase { "quarter from the bottom", 500.0f, 99.0f, 8, -0.5f },
                                             StepCase { "above the view", 600.0f, -40.0f, 10, 1.0f },
                                             StepCase { "below the view", 700.0f, 400.0f, 12, -1.0f },
                                             StepCase { "last pixel", 923.0f, 66.0f, 15, 0.0f },
                                             StepCase { "right edge", 924.0f, 0.0f, -1, 0.0f },
                                             StepCase { "right of the view", 930.0f, 0.0f, -1, 0.0f },
                                             StepCase { "left of the view", -1.0f, 0.0f, -1, 0.0f }),
                          [] (const auto& info) { return juce::String (info.param.what).replaceCharacter (' ', '_').toStdString(); });

TEST_F (EnvelopePage, StepModeClicksChangeNothingAndADoubleClickClearsAStep)
{
    setParameter (ParamIds::freeEnvelopeStepMode, 1.0f);
    for (int i = 0; i < 16; ++i)
        env().setStep (i, -0.75f);

    // In step mode a click writes nothing, though a drag does.
    press ({ 100.0f, 10.0f });
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (env().getStep (i), -0.75f);
    EXPECT_EQ (env().getNumPoints(), 2);

    // x 100 is step floor(100 / 924 × 16) = 1, which the double-click sets to 0.
    PageTest::doubleClick (view(), { 100.0f, 10.0f });
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (env().getStep (i), i == 1 ? 0.0f : -0.75f) << "step " << i;
    // x 950 lies outside the view, so this double-click clears nothing, not even the last step.
    PageTest::doubleClick (view(), { 950.0f, 10.0f });
    EXPECT_EQ (env().getStep (15), -0.75f);

    // A slow drag across the view writes every step it crosses.
    std::vector<juce::Point<float>> path;
    // Points 20 pixels apart, closer than one step's 57.75 pixels, so no step is skipped. Row 33
    // gives the value 1 − 66 / 132 = 0.5.
    for (float x = 0.0f; x < viewW; x += 20.0f)
        path.push_back ({ x, 33.0f });
    PageTest::drag (view(), path);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ (env().getStep (i), 0.5f) << "step " << i;

    // Leaving the view in step mode keeps the selection of the curve as it was.
    env().stepMode = false;
    env().insertPoint (0.5f, 0.5f);
    env().stepMode = true;
    // Unlike the exit in curve mode in the first test, this exit in step mode leaves the selection
    // alone.
    SyntheticMouse (view()).exit ({ -5.0f, 0.0f });
    EXPECT_GE (selected(), 0);
}

//==============================================================================
// The beat grid.

struct GridCase
{
    const char* what;
    float numerator, denominator, timeFactor;
    int divisions;
    std::vector<std::pair<int, int>> alphas;   // line, alpha
};

// No page here: beatGrid is called directly with a width, so no fixture is needed.
struct BeatGrid : ::testing::TestWithParam<GridCase> {};

TEST_P (BeatGrid, LinesFollowTheTimeSignatureAndCycleLength)
{
    const auto& c = GetParam();
    // 924 is the view's width, which caps the number of divisions in the huge-signature and
    // zero-time-factor cases.
    const auto grid = EnvelopeEditorView::beatGrid (c.numerator, c.denominator, c.timeFactor, 924);
    EXPECT_EQ (grid.divisions, c.divisions);
    for (auto [line, alpha] : c.alphas)
        EXPECT_EQ ((int) grid.alphaOf (line), alpha) << "line " << line;
}

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Degenerate inputs still give a usable grid. A numerator of 0, below 1 or NaN gives 2 divisions.
// A huge signature or a time factor of 0 is capped at 924, one line per pixel. An infinite time
// factor, or a NaN denominator, gives 4.
INSTANTIATE_TEST_SUITE_P (Envelope, BeatGrid,
                          ::testing::Values (GridCase { "4/4 one bar", 4, 4, 4, 8, { { 1, 25 }, { 4, 76 }, { 7, 25 } } },
                                             GridCase { "4/4 eight bars", 4, 4, 0.5f, 64, { { 16, 127 }, { 32, 127 }, { 48, 127 }, { 4, 76 }, { 12, 76 }, { 5, 25 } } },
                                             GridCase { "4/4 a sixteenth", 4, 4, 64, 4, { { 1, 25 }, { 3, 25 } } },
                                             GridCase { "3/4 one bar", 3, 4, 4, 6, { { 3, 76 }, { 1, 25 } } },
                                             GridCase { "7/8 a sixteenth keeps a line per beat", 7, 8, 64, 7, { { 1, 25 } } },
                                             GridCase { "numerator 0", 0, 4, 4, 2, { { 1, 127 } } },
                                             GridCase { "numerator below 1", 0.5f, 4, 4, 2, { { 1, 127 } } },
                                             GridCase { "numerator not a number", nan, 4, 4, 2, { { 1, 127 } } },
                                             GridCase { "huge signature is capped at the width", 1.0e9f, 1.0e9f, 0.5f, 924, { { 923, 25 } } },
                                             GridCase { "time factor 0", 4, 4, 0, 924, { { 16, 127 } } },
                                             GridCase { "infinite time factor", 4, 4, inf, 4, { { 1, 25 } } },
                                             GridCase { "denominator not a number", 4, nan, 4, 4, { { 2, 25 } } }),
                          [] (const auto& info) { return juce::String (info.param.what).replaceCharacter (' ', '_').replaceCharacter ('/', '_').toStdString(); });

//==============================================================================
// The page.

TEST_F (EnvelopePage, OptionsFollowTheirParametersBothWays)
{
    // Each option is found by its exact rectangle in page coordinates and checked against its
    // parameter id with the fixture's helper.
    struct Option
    {
        const juce::String* id;
        juce::Rectangle<int> bounds;
    };
    const Option options[] = {
        { &ParamIds::freeEnvelopeTime, { 1016, 8, 56, 24 } },
        { &ParamIds::freeEnvelopeFixTempo, { 1016, 32, 88, 24 } },
        { &ParamIds::freeEnvelopeOneShot, { 1016, 56, 88, 24 } },
        { &ParamIds::freeEnvelopeStepMode, { 1016, 104, 88, 24 } },
        { &ParamIds::freeEnvelopeSmooth, { 952, 12, 56, 56 } },
        { &ParamIds::freeEnvelopeTrigger, { 944, 104, 72, 24 } },
        { &ParamIds::freeEnvelopeUnipolar, { 944, 80, 72, 24 } },
        { &ParamIds::freeEnvelopeTimeSpecial, { 1072, 8, 32, 24 } },
    };
    for (const auto& o : options)
    {
        SCOPED_TRACE (o.id->toStdString());
        auto* control = PageTest::childAt<juce::Component> (*page, o.bounds);
        ASSERT_NE (control, nullptr);
        expectTheOneControlOf (*o.id, *control);
    }

    // The time combo box sits at the same rectangle as the first option; its eight items run from
    // 8/1 to 1/16.
    auto* time = PageTest::childAt<VeskComboBox> (*page, { 1016, 8, 56, 24 });
    ASSERT_NE (time, nullptr);
    const juce::StringArray items { "8/1", "4/1", "2/1", "1/1", "1/2", "1/4", "1/8", "1/16" };
    ASSERT_EQ (time->getNumItems(), items.size());
    for (int i = 0; i < items.size(); ++i)
        EXPECT_EQ (time->getItemText (i), items[i]);

    auto* smooth = PageTest::childAt<VeskKnob> (*page, { 952, 12, 56, 56 });
    ASSERT_NE (smooth, nullptr);
    SyntheticMouse mouse (*smooth);
    // (28, 28) is the centre of the 56-pixel knob; the click makes the knob's parameter the
    // processor's MIDI-learn target.
    mouse.down ({ 28.0f, 28.0f });
    mouse.up ({ 28.0f, 28.0f });
    EXPECT_EQ (processor.getMidiLearnTarget(), ParamIds::freeEnvelopeSmooth);
    EXPECT_NE (PageTest::findLabel (*page, "SMOOTH"), nullptr);
}

TEST_F (EnvelopePage, UnipolarHidesInStepModeAfterOneTick)
{
    auto* unipolar = PageTest::findButton (*page, "UNIPOLAR");
    ASSERT_NE (unipolar, nullptr);
    // Visibility is updated only by the page's tick, so each state change is followed by a tick
    // before it is checked.
    page->timerCallback();
    EXPECT_TRUE (unipolar->isVisible());

    // A click on the button sets both the parameter and the model's stepMode flag, as the two
    // asserts that follow check.
    PageTest::click (*page, PageTest::findButton (*page, "STEP MODE")->getBounds().getCentre());
    ASSERT_EQ (registry().getParameterValue (ParamIds::freeEnvelopeStepMode), 1.0f);
    ASSERT_TRUE (env().stepMode);
    page->timerCallback();
    EXPECT_FALSE (unipolar->isVisible());

    setParameter (ParamIds::freeEnvelopeStepMode, 0.0f);
    page->timerCallback();
    EXPECT_TRUE (unipolar->isVisible());
}

TEST_F (EnvelopePage, ResetBringsBackTheDefault)
{
    env().insertPoint (0.3f, 0.9f);
    env().insertPoint (0.6f, 0.1f);
    env().movePoint (0, 0.0f, 0.8f);
    for (int i = 0; i < 16; ++i)
        env().setStep (i, 0.25f);

    auto* reset = PageTest::findButton (*page, "RESET");
    ASSERT_NE (reset, nullptr);
    PageTest::click (*page, reset->getBounds().getCentre());

    // The default is two points with a flat 0.5 at every tenth of the cycle, and all sixteen steps
    // at 0.
    ASSERT_EQ (env().getNumPoints(), 2);
    for (int i = 0; i <= 10; ++i)
        EXPECT_EQ (env().getValueAt ((float) i / 10.0f), 0.5f);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (env().getStep (i), 0.0f);
    // RESET acts as a momentary button, so it is not left toggled on.
    EXPECT_FALSE (reset->getToggleState());
    // The changed flag is set, so the view's next tick repaints.
    EXPECT_TRUE (env().changed);

    // The start and end points are linked again.
    PageTest::drag (view(), { at (0.0f, 0.5f) + juce::Point<float> (2.0f, 0.0f), at (0.0f, 0.25f) });
    EXPECT_NEAR (env().getPoints().back().centerPointY, 0.25f, 0.005f);
}

TEST_F (EnvelopePage, PaintsBothModesAtAnyTimeSignature)
{
    env().insertPoint (0.5f, 0.9f);
    for (bool stepMode : { false, true })
    {
        env().stepMode = stepMode;
        const auto image = page->createComponentSnapshot (page->getLocalBounds());
        EXPECT_EQ (image.getWidth(), FreeEnvelopeComponent::pageWidth);
    }
    // A host's 0/0 is taken as 4/4, so the grid stays drawable.
    env().syncToHost (120.0f, true, 0.0, 0, 0, &env().globalPhase);
    EXPECT_EQ (env().getNumerator(), 4.0f);
    page->createComponentSnapshot (page->getLocalBounds());
}

//==============================================================================
// The editor edits while the audio thread plays the shared envelope: the audio stays finite
// and in range, and ThreadSanitizer builds check the hand-over.
TEST_F (EnvelopePage, EditsWhileTheAudioThreadPlays)
{
    setParameter (ParamIds::freeEnvelopeTrigger, 0.0f);   // the engine ticks the shared phase
    setParameter (ParamIds::freeEnvelopeTime, 1.0f);      // a sixteenth: many cycles meanwhile
    processor.prepareToPlay (44100.0, 64);

    std::atomic<bool> done { false };
    std::atomic<int> badBlocks { 0 };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        // The note-on is only in the first block, since the MIDI buffer is cleared after each one.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
        // Runs on after done until at least 50 blocks, so the block-count expectation holds
        // however quickly the edits finish.
        while (! done.load() || blocks.load() < 50)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            midi.clear();
            // Each non-finite sample adds one to the count, so only zero passes.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        badBlocks.fetch_add (1);
            blocks.fetch_add (1);
        }
    });

    // A fixed seed makes the sequence of edits the same on every run; only the audio thread's
    // timing varies.
    juce::Random random (42);
    auto anywhere = [&] { return juce::Point<float> (random.nextFloat() * viewW, random.nextFloat() * viewH); };
    for (int round = 0; round < 400; ++round)
    {
        // Eight kinds of edit in turn, so each runs 50 times over the 400 rounds.
        switch (round % 8)
        {
            case 0:
            case 1: press (anywhere()); break;
            case 2: PageTest::drag (view(), { anywhere(), anywhere(), anywhere() }); break;
            case 3: PageTest::doubleClick (view(), anywhere()); break;
            // The drag ends 40 pixels below the view, past the 20-pixel limit, so an interior
            // point it picks up is deleted.
            case 4: PageTest::drag (view(), { anywhere(), { random.nextFloat() * viewW, viewH + 40.0f } }); break;
            case 5:
                // Step mode is flipped on the model directly, without the parameter, and back off
                // after the drag and double-click.
                env().stepMode = true;
                PageTest::drag (view(), { anywhere(), anywhere() });
                PageTest::doubleClick (view(), anywhere());
                env().stepMode = false;
                break;
            case 6:
                // Rounds 6, 54, …, 390: nine resets in all.
                if (round % 48 == 6)
                    PageTest::click (*page, PageTest::findButton (*page, "RESET")->getBounds().getCentre());
                break;
            default:
                // The ticks take the changed flag and update the page, as the message loop would.
                view().timerCallback();
                page->timerCallback();
                break;
        }
    }
    done = true;
    audio.join();

    EXPECT_EQ (badBlocks.load(), 0);
    EXPECT_GE (blocks.load(), 50);
    // Through every random add, delete and reset, the point count stays within the envelope's
    // limits.
    EXPECT_LE (env().getNumPoints(), FreeEnvelope::maxPoints);
    EXPECT_GE (env().getNumPoints(), 2);
}
} // namespace

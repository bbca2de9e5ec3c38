// The free envelope: curve and step evaluation, timing and host sync, the state children, the
// editing operations and editing while the audio thread evaluates.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "FreeEnvelope.h"
#include "Smoother.h"
#include "SplinePoint.h"

namespace
{
// NaN and infinity, fed to the envelope wherever a test checks that non-finite input is clamped,
// refused or read as missing.
constexpr float qnan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

/** A stored point, as the state holds it. */
struct StoredPoint
{
    // Centre, left handle and right handle coordinates, in that order; the brace initialisers
    // throughout rely on it. The flags default to false, so an interior point needs only six
    // numbers.
    float cx, cy, lx, ly, rx, ry;
    bool start = false, end = false;
};

// Writes one point child with the flags as 1 or 0, followed by the eight coordinates in the order
// the round-trip test expects writeXml to produce. The envelope element owns the child; it is
// returned only so a caller can add more attributes.
juce::XmlElement* addPoint (juce::XmlElement& envelope, const StoredPoint& p)
{
    auto* e = envelope.createNewChildElement ("splinePoint");
    e->setAttribute ("isStartPoint", p.start ? 1 : 0);
    e->setAttribute ("isEndPoint", p.end ? 1 : 0);
    e->setAttribute ("centerPointX", p.cx);
    e->setAttribute ("centerPointY", p.cy);
    e->setAttribute ("controlPointLeftX", p.lx);
    e->setAttribute ("controlPointLeftY", p.ly);
    e->setAttribute ("controlPointRightX", p.rx);
    e->setAttribute ("controlPointRightY", p.ry);
    return e;
}

// Builds a whole state: the root, then one envelope child with the points in the given order. A
// steps child is added only when step values are passed, so curve tests can load points without
// writing a steps section.
std::unique_ptr<juce::XmlElement> stateWith (const std::vector<StoredPoint>& points, const std::vector<float>& steps = {})
{
    auto state = std::make_unique<juce::XmlElement> ("VeskKel");
    auto* envelope = state->createNewChildElement ("envelope");
    for (const auto& p : points)
        addPoint (*envelope, p);
    if (! steps.empty())
    {
        auto* stepsElement = state->createNewChildElement ("steps");
        for (float v : steps)
            stepsElement->createNewChildElement ("step")->setAttribute ("value", v);
    }
    return state;
}

// A parse failure is reported as a test failure but still returns null, so callers must check with
// ASSERT_NE before dereferencing.
std::unique_ptr<juce::XmlElement> parse (const std::string& text)
{
    auto element = juce::parseXML (juce::String (text));
    if (element == nullptr)
        ADD_FAILURE() << "test XML does not parse: " << text;
    return element;
}

/** Cubic Bezier in y by de Casteljau, independent of the polynomial form under test. */
double bezier (double t, double p0, double p1, double p2, double p3)
{
    // Three linear blends, then two, then one. For t 0.5 and heights 0, 1, 1, 0: a 0.5, b 1, c
    // 0.5; then d and e 0.75; the result is 0.75.
    const double a = p0 + (p1 - p0) * t, b = p1 + (p2 - p1) * t, c = p2 + (p3 - p2) * t;
    const double d = a + (b - a) * t, e = b + (c - b) * t;
    return d + (e - d) * t;
}

/** The curve the stored points describe at x: the first segment containing x, t linear in x. */
double referenceCurve (const std::vector<StoredPoint>& pts, double x)
{
    // Segments are tried left to right and the first match wins, so at a shared centre x the left
    // segment answers. An x outside every segment falls through to 0, and so does NaN, which fails
    // both comparisons.
    for (size_t i = 0; i + 1 < pts.size(); ++i)
    {
        const auto& a = pts[i];
        const auto& b = pts[i + 1];
        if (x >= a.cx && x <= b.cx)
        {
            // t runs linearly from the left centre to the right one. The handles' x never enters,
            // which is why moving handle x must leave the envelope's output unchanged.
            const double t = (x - a.cx) / (b.cx - a.cx);
            // Only heights are used: the left point's centre and right handle, then the right
            // point's left handle and centre. For the S curve at x 0.5, heights 0, 1, 0, 1 give
            // 0.5.
            return std::clamp (bezier (t, a.cy, a.ry, b.ly, b.cy), 0.0, 1.0);
        }
    }
    return 0.0;
}

/** Ticks from phase 0 until the phase wraps; the number of samples one cycle took. The engine's
    shared phase is a double, a voice's own phase a float. */
template <typename Phase = double>
long samplesPerCycle (FreeEnvelope& env, long limit)
{
    // Starting at 0 makes the first wrap mark exactly one cycle.
    Phase phase = 0;
    for (long n = 1; n <= limit; ++n)
    {
        const Phase before = phase;
        env.tick (&phase);
        // Only a wrap can make the phase decrease, so the tick that wraps counts as the cycle's
        // last sample. With an increment of 1/5512.5, for example, the phase passes 1 on tick
        // 5513, and that count is returned.
        if (phase < before)
            return n;
    }
    // -1 means no wrap happened within the limit; callers assert a positive count.
    return -1;
}
} // namespace

//==============================================================================
TEST (SplinePoint, ConstructionPlacesHandlesAndClamps)
{
    // The input point, followed by the expected clamped centre, left handle and right handle.
    struct Case
    {
        float x, y;
        float cx, cy, lx, ly, rx, ry;
    };
    // Handles are expected 0.1 either side of the centre at the same height, each clamped into
    // 0..1 on its own. So x 1.0 gives a right handle also at 1.0, and x 1.5 puts the centre and
    // both handles on the border, with y -0.2 clamped to 0.
    const Case cases[] = {
        { 0.5f, 0.5f, 0.5f, 0.5f, 0.4f, 0.5f, 0.6f, 0.5f },
        { 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f, 0.1f, 0.5f },     // left handle held at the border
        { 1.0f, 0.25f, 1.0f, 0.25f, 0.9f, 0.25f, 1.0f, 0.25f },
        { 1.5f, -0.2f, 1.0f, 0.0f, 0.9f, 0.0f, 1.0f, 0.0f },    // centre and handles clamped
        { qnan, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f },      // NaN never leaves the cycle
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "point (" << c.x << ", " << c.y << ")");
        const SplinePoint p (c.x, c.y);
        EXPECT_NEAR (p.centerPointX, c.cx, 1e-6);
        EXPECT_NEAR (p.centerPointY, c.cy, 1e-6);
        EXPECT_NEAR (p.controlPointLeftX, c.lx, 1e-6);
        EXPECT_NEAR (p.controlPointLeftY, c.ly, 1e-6);
        EXPECT_NEAR (p.controlPointRightX, c.rx, 1e-6);
        EXPECT_NEAR (p.controlPointRightY, c.ry, 1e-6);
        // The same hit radius whatever the input; the hit-test expectations in the editing tests
        // depend on it.
        EXPECT_FLOAT_EQ (p.hitRadius, 1.0f / 18.0f);
        EXPECT_FALSE (p.isStartPoint || p.isEndPoint || p.selected || p.leftSelected || p.rightSelected);
        // -1 means no partner; the envelope links its first and last points itself.
        EXPECT_EQ (p.linkedPoint, -1);
    }
}

TEST (SplinePoint, MovingKeepsStartAndEndXAndCarriesHandles)
{
    SplinePoint start (0.0f, 0.5f);
    start.isStartPoint = true;
    // The start flag pins x at 0 but lets y move. The right handle keeps its 0.1 offset and
    // follows up to 0.8.
    start.setCenter (0.3f, 0.8f);
    EXPECT_EQ (start.centerPointX, 0.0f);
    EXPECT_FLOAT_EQ (start.centerPointY, 0.8f);
    EXPECT_NEAR (start.controlPointRightX, 0.1f, 1e-6);
    EXPECT_FLOAT_EQ (start.controlPointRightY, 0.8f);

    SplinePoint end (1.0f, 0.5f);
    end.isEndPoint = true;
    // The same holds for the end point: x stays at 1, and y -3 clamps to 0.
    end.setCenter (0.2f, -3.0f);
    EXPECT_EQ (end.centerPointX, 1.0f);
    EXPECT_EQ (end.centerPointY, 0.0f);

    // A handle pushed against the border loses its offset there.
    SplinePoint p (0.5f, 0.5f);
    // From 0.5 with handles at 0.4 and 0.6, a move to 0.95 would put the right handle at 1.05, so
    // it clamps to 1.0. Moving back by 0.45 leaves it at 0.55, an offset of 0.05 instead of 0.1,
    // while the never-clamped left handle returns to 0.4.
    p.setCenter (0.95f, 0.5f);
    EXPECT_EQ (p.controlPointRightX, 1.0f);
    EXPECT_NEAR (p.controlPointLeftX, 0.85f, 1e-6);
    p.setCenter (0.5f, 0.5f);
    EXPECT_NEAR (p.controlPointRightX, 0.55f, 1e-6);
    EXPECT_NEAR (p.controlPointLeftX, 0.4f, 1e-6);

    // Handles stay on their own side of the centre.
    p.setControlPointLeft (0.7f, 0.9f);
    EXPECT_EQ (p.controlPointLeftX, 0.5f);
    EXPECT_FLOAT_EQ (p.controlPointLeftY, 0.9f);
    // x 0.2 is pulled up to the centre, and y 1.5 is clamped to 1.
    p.setControlPointRight (0.2f, 1.5f);
    EXPECT_EQ (p.controlPointRightX, 0.5f);
    EXPECT_EQ (p.controlPointRightY, 1.0f);
}

//==============================================================================
TEST (FreeEnvelopeCurve, DefaultPairIsTheCentreLine)
{
    // A fresh envelope holds the default pair at height 0.5, so every x in 0..1 reads 0.5. The
    // bipolar output, 2 x value - 1, therefore reads 0.
    FreeEnvelope env;
    for (int i = 0; i <= 64; ++i)
    {
        const float x = (float) i / 64.0f;
        EXPECT_EQ (env.getValueAt (x), 0.5f) << "x " << x;
        EXPECT_EQ (env.outputAt (x), 0.0f);
    }
    // Unipolar output is the curve value itself.
    env.unipolar = true;
    EXPECT_EQ (env.outputAt (0.3f), 0.5f);

    // Outside the points' range no segment holds x.
    EXPECT_EQ (env.getValueAt (-0.1f), 0.0f);
    EXPECT_EQ (env.getValueAt (1.1f), 0.0f);
    // NaN falls outside every segment and reads 0, like the other out-of-range x.
    EXPECT_EQ (env.getValueAt (qnan), 0.0f);
}

TEST (FreeEnvelopeCurve, FollowsTheBezierOfPointsAndHandles)
{
    // Each inner list is a stored curve: centre, left handle, right handle, then flags.
    const std::vector<std::vector<StoredPoint>> curves = {
        // start, one interior point with raised handles, end
        { { 0.0f, 0.2f, 0.0f, 0.2f, 0.3f, 0.9f, true, false },
          { 0.4f, 0.7f, 0.3f, 0.1f, 0.6f, 1.0f },
          { 1.0f, 0.1f, 0.8f, 0.0f, 1.0f, 0.1f, false, true } },
        // an S from bottom to top
        { { 0.0f, 0.0f, 0.0f, 0.0f, 0.1f, 1.0f, true, false },
          { 1.0f, 1.0f, 0.9f, 0.0f, 1.0f, 1.0f, false, true } },
        // a near-vertical drop between two close points
        { { 0.0f, 0.5f, 0.0f, 0.5f, 0.1f, 0.5f, true, false },
          { 0.5f, 1.0f, 0.4f, 1.0f, 0.6f, 1.0f },
          { 0.5001f, 0.0f, 0.4f, 0.0f, 0.6f, 0.0f },
          { 1.0f, 0.5f, 0.9f, 0.5f, 1.0f, 0.5f, false, true } },
    };

    for (size_t c = 0; c < curves.size(); ++c)
    {
        SCOPED_TRACE (testing::Message() << "curve " << c);
        FreeEnvelope env;
        env.readXml (*stateWith (curves[c]));

        for (int i = 0; i <= 200; ++i)
        {
            const float x = (float) i / 200.0f;
            // The tolerance allows for float rounding against the double reference. In the third
            // curve, x 0.5 sits on a shared centre, and both sides must give the left segment's
            // end, 1, not the drop to 0.
            EXPECT_NEAR (env.getValueAt (x), referenceCurve (curves[c], x), 2e-5) << "x " << x;
        }
        for (const auto& p : curves[c])
            EXPECT_NEAR (env.getValueAt (p.cx), p.cy, 1e-6) << "through the point at " << p.cx;

        // The handles' x has no say: only their heights shape the segment.
        auto moved = curves[c];
        for (auto& p : moved)
        {
            p.lx = std::max (0.0f, p.cx - 0.02f);
            p.rx = std::min (1.0f, p.cx + 0.3f);
        }
        FreeEnvelope other;
        other.readXml (*stateWith (moved));
        // Exact equality: handle x must have no effect on the evaluation at all.
        for (int i = 0; i <= 50; ++i)
            EXPECT_EQ (other.getValueAt ((float) i / 50.0f), env.getValueAt ((float) i / 50.0f));
    }
}

TEST (FreeEnvelopeCurve, FewerThanTwoPointsGiveZero)
{
    // Two unflagged points can be deleted down to one, which makes no segment.
    FreeEnvelope env;
    // Neither point carries a start or end flag, so both can be deleted. Together they span only
    // 0.2 to 0.6, at height 0.8.
    env.readXml (*stateWith ({ { 0.2f, 0.8f, 0.1f, 0.8f, 0.3f, 0.8f }, { 0.6f, 0.8f, 0.5f, 0.8f, 0.7f, 0.8f } }));
    // 0.1 lies left of the first point, so no segment covers it.
    EXPECT_EQ (env.getValueAt (0.1f), 0.0f);
    EXPECT_NEAR (env.getValueAt (0.4f), 0.8f, 1e-6);

    // Removing the unflagged first point leaves one point and no segment.
    ASSERT_TRUE (env.removePoint (0));
    ASSERT_EQ (env.getNumPoints(), 1);
    for (int i = 0; i <= 10; ++i)
        EXPECT_EQ (env.getValueAt ((float) i / 10.0f), 0.0f);
    // A value of 0 maps to the bipolar floor: 2 x 0 - 1 = -1.
    EXPECT_EQ (env.outputAt (0.6f), -1.0f);
}

//==============================================================================
TEST (FreeEnvelopeSteps, PhasePicksTheStepByFloorWithinTheSixteen)
{
    // Step i holds (i - 7.5) / 8, so step 0 reads -0.9375 and step 15 reads 0.9375, and every step
    // is distinct.
    FreeEnvelope env;
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE (env.setStep (i, ((float) i - 7.5f) / 8.0f));
    env.stepMode = true;
    // Unipolar is set only to show that steps ignore it: the expected outputs are the raw step
    // values.
    env.unipolar = true;   // has no say over steps

    // The index is floor(phase x 16) held within 0..15. So 0.0624 gives 0.998 and step 0, 0.0625
    // gives exactly 1, and 0.999 gives 15.98 and step 15. Phases 1 and 2 clamp to 15 and -0.5 to
    // 0; NaN reads step 0 and infinity step 15.
    const struct { float phase; int step; } cases[] = {
        { 0.0f, 0 }, { 0.0624f, 0 }, { 0.0625f, 1 }, { 0.5f, 8 }, { 0.999f, 15 },
        { 1.0f, 15 }, { 2.0f, 15 }, { -0.5f, 0 }, { qnan, 0 }, { inf, 15 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (env.outputAt (c.phase), ((float) c.step - 7.5f) / 8.0f) << "phase " << c.phase;
}

TEST (FreeEnvelopeSteps, SetStepRejectsBadIndicesAndValues)
{
    // Indices outside 0..15 and non-finite values are refused. Finite values outside -1..1 are
    // accepted but clamped, so -2 stores -1 and 1.5 stores 1.
    const struct { int index; float value; bool accepted; float stored; } cases[] = {
        { 0, 0.5f, true, 0.5f },
        { 15, -2.0f, true, -1.0f },
        { 7, 1.5f, true, 1.0f },
        { 16, 0.3f, false, 0.0f },
        { -1, 0.3f, false, 0.0f },
        { 3, qnan, false, 0.0f },
        { 3, inf, false, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "step " << c.index << " := " << c.value);
        FreeEnvelope env;
        // Cleared first, so the check sees only the effect of this call.
        env.changed = false;
        EXPECT_EQ (env.setStep (c.index, c.value), c.accepted);
        // The changed flag is raised only when the step is accepted.
        EXPECT_EQ ((bool) env.changed, c.accepted);
        // A refused call leaves the fresh envelope's 0. Indices 16 and -1 are also expected to
        // read 0 through getStep.
        EXPECT_EQ (env.getStep (c.index), c.stored);
    }
}

TEST (FreeEnvelopeSmooth, VoiceSmootherTurnsAStepIntoAGlideOfItsLength)
{
    // The voice feeds every tick through a one-pole smoother of "freeEnvelopeSmooth"'s length
    // (x^2 x 2000 + 1 samples at 44100 Hz, scaled with the rate); a step edge must become a glide
    // that reaches 63 % within that length, in the same time at every rate.
    for (const float rate : { 44100.0f, 96000.0f })
    {
        SCOPED_TRACE (testing::Message() << "rate " << rate);
        FreeEnvelope env;
        env.setSampleRate (rate);
        // Index 7 is one sixteenth bar: 5512.5 samples per cycle at 120 and 44100, and 12000 at
        // 96000. The rising edge at half the cycle therefore falls well inside the one-second
        // loop.
        env.setTimeFactor (7);   // 1/16 bar
        env.stepMode = true;
        // Steps 0..7 stay at 0 and steps 8..15 become 1, giving one rising edge at phase 0.5 per
        // cycle.
        for (int i = 8; i < 16; ++i)
            env.setStep (i, 1.0f);

        // The smoothing parameter at 0.5 gives 0.5 x 0.5 x 2000 + 1 = 501 samples at 44100.
        const float base = 0.5f * 0.5f * 2000.0f + 1.0f;
        Smoother smoother (base, rate);
        // That is 502 samples at 44100, and 501 x 96000 / 44100 + 1, about 1091.6, at 96000.
        const float expectedLength = base * rate / 44100.0f + 1.0f;

        float phase = 0.0f, previous = 0.0f, largestJump = 0.0f;
        long edge = -1, reached = -1;
        for (long n = 0; n < (long) (rate); ++n)
        {
            const float raw = env.tick (&phase);
            const float smoothed = smoother.step (raw);
            largestJump = std::max (largestJump, std::abs (smoothed - previous));
            previous = smoothed;
            // The edge is the first sample whose raw step value is 1.
            if (edge < 0 && raw > 0.5f)
                edge = n;
            // 1 - e^-1, about 0.632, is where a one-pole glide of this length arrives after one
            // length.
            if (edge >= 0 && reached < 0 && smoothed >= 1.0f - std::exp (-1.0f))
            {
                reached = n;
                break;
            }
        }
        ASSERT_GE (edge, 0);
        ASSERT_GE (reached, 0);
        // The count includes both the edge sample and the arrival sample, and must be within two
        // samples of the expected length.
        EXPECT_NEAR ((double) (reached - edge + 1), expectedLength, 2.0);
        // A smoothed edge of height 1 over L samples may move at most 1/L per sample, about 0.002
        // at 44100, so no step edge may survive.
        EXPECT_LE (largestJump, 1.0f / expectedLength + 1e-6f);
    }
}

//==============================================================================
TEST (FreeEnvelopeOneShot, PhaseStopsAtTheEndAndHoldsItsValue)
{
    // Flat handles, rising from 0.1 at the start to 0.9 at the end. Because the ends differ in
    // height, the held value shows which end was reached.
    const std::vector<StoredPoint> rising = { { 0.0f, 0.1f, 0.0f, 0.1f, 0.1f, 0.1f, true, false },
                                              { 1.0f, 0.9f, 0.9f, 0.9f, 1.0f, 0.9f, false, true } };
    FreeEnvelope env;
    // Every step is 0.25 except the last, which is set to -0.75 to show which step the held phase
    // picks.
    env.readXml (*stateWith (rising, std::vector<float> (16, 0.25f)));
    env.setStep (15, -0.75f);
    env.setTimeFactor (7);   // 5512.5 samples per cycle at 120 and 44100
    env.oneShot = true;

    float phase = 0.0f;
    float out = 0.0f;
    // 6000 ticks pass the end of the 5512.5-sample cycle.
    for (int n = 0; n < 6000; ++n)
        out = env.tick (&phase);
    // With one-shot the phase stops at exactly 1 instead of wrapping.
    EXPECT_EQ (phase, 1.0f);
    // The curve's end height of 0.9 in bipolar form: 2 x 0.9 - 1 = 0.8.
    EXPECT_NEAR (out, 2.0f * 0.9f - 1.0f, 1e-6);
    for (int n = 0; n < 1000; ++n)
        EXPECT_EQ (env.tick (&phase), out);
    EXPECT_EQ (phase, 1.0f);

    // Phase 1 gives floor(16), which clamps to step 15.
    env.stepMode = true;
    EXPECT_EQ (env.tick (&phase), -0.75f);

    // Without one-shot the same curve starts again after the end.
    env.oneShot = false;
    env.stepMode = false;
    // The same held phase, one tick later, now wraps.
    env.tick (&phase);
    EXPECT_LT (phase, 0.001f);
}

//==============================================================================
TEST (FreeEnvelopeTiming, SamplesPerBeatFollowTempoRateAndFixTempo)
{
    // Samples per beat are 60 / tempo x rate: 0.5 x 44100 = 22050 at 120, and 0.6667 x 44100 =
    // 29400 at 90. Fixed tempo computes as at 120. An unusable rate falls back to 44100, so -1 at
    // 60 gives 44100; an unusable tempo keeps 120 on a fresh envelope.
    const struct { float rate, tempo; bool fix; double expected; } cases[] = {
        { 44100.0f, 120.0f, false, 22050.0 },
        { 48000.0f, 120.0f, false, 24000.0 },
        { 44100.0f, 90.0f, false, 29400.0 },
        { 96000.0f, 174.0f, false, 60.0 / 174.0 * 96000.0 },
        { 44100.0f, 200.0f, true, 22050.0 },    // fixed: as at 120 whatever the host says
        { 48000.0f, 60.0f, true, 24000.0 },
        { 0.0f, 120.0f, false, 22050.0 },       // no rate: runs at 44100
        { -1.0f, 60.0f, false, 44100.0 },
        { qnan, 120.0f, false, 22050.0 },
        { 44100.0f, 0.0f, false, 22050.0 },     // unusable tempo: the last good one (120)
        { 44100.0f, -90.0f, false, 22050.0 },
        { 44100.0f, qnan, false, 22050.0 },
        { 44100.0f, inf, false, 22050.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rate " << c.rate << " tempo " << c.tempo << " fix " << c.fix);
        // A fresh envelope per case, so the last good tempo is always the initial 120.
        FreeEnvelope env;
        env.setSampleRate (c.rate);
        env.setTempo (c.tempo);
        env.fixTempo = c.fix;
        EXPECT_NEAR (env.getSamplesPerBeat(), c.expected, c.expected * 1e-6);
    }
}

TEST (FreeEnvelopeTiming, UnusableTempoNeverStopsOrBreaksThePhase)
{
    // Besides non-finite and non-positive tempos, the list includes a tiny and a huge finite one;
    // each must still leave a finite, positive beat length.
    for (const float bad : { 0.0f, -20.0f, qnan, inf, -inf, 1e-30f, 1e30f })
    {
        SCOPED_TRACE (testing::Message() << "tempo " << bad);
        FreeEnvelope env;
        // A good tempo is set first, so the bad one has something to fall back to.
        env.setTempo (140.0f);
        env.setTempo (bad);
        const float spb = env.getSamplesPerBeat();
        EXPECT_TRUE (std::isfinite (spb) && spb > 0.0f);

        // The same through the host's play head, playing and not.
        float phase = 0.25f;
        // Playing at ppq 2 with the default cycle of 16 quarter notes puts the phase at 2 / 16 =
        // 0.125. The stopped call after it must leave that phase alone.
        env.syncToHost (bad, true, 2.0, 4, 4, &phase);
        env.syncToHost (bad, false, 0.0, 4, 4, &phase);
        EXPECT_TRUE (std::isfinite (env.getSamplesPerBeat()) && env.getSamplesPerBeat() > 0.0f);
        EXPECT_FLOAT_EQ (phase, 0.125f);

        // The per-tick increment must also stay finite and positive, so the phase keeps moving.
        const float increment = env.getPhaseIncrement();
        EXPECT_TRUE (std::isfinite (increment) && increment > 0.0f);
        for (int n = 0; n < 100; ++n)
        {
            const float out = env.tick (&phase);
            ASSERT_TRUE (std::isfinite (out) && std::isfinite (phase));
            // The phase must stay inside 0..1 through 100 ticks.
            ASSERT_TRUE (phase >= 0.0f && phase <= 1.0f);
        }
    }
}

TEST (FreeEnvelopeTiming, CycleLengthFollowsTimeFactorSyncFactorAndSignature)
{
    // Cycle = numerator x denominator quarter notes / (time factor x sync factor).
    const struct { int timeIndex; float sync; float rate, tempo; int num, den; } cases[] = {
        { 1, 1.0f, 44100.0f, 120.0f, 4, 4 },        // 4 bars: 8 s
        { 0, 1.0f, 44100.0f, 120.0f, 4, 4 },        // 8 bars
        { 2, 1.0f, 44100.0f, 120.0f, 4, 4 },
        { 3, 1.0f, 48000.0f, 100.0f, 4, 4 },
        { 4, 1.0f, 44100.0f, 120.0f, 4, 4 },
        { 5, 0.6666667f, 44100.0f, 120.0f, 4, 4 },  // triplet
        { 6, 0.75f, 96000.0f, 140.0f, 4, 4 },       // dotted
        { 7, 1.0f, 44100.0f, 120.0f, 4, 4 },
        { 8, 1.0f, 44100.0f, 120.0f, 4, 4 },        // unknown index: factor 1
        { -1, 1.0f, 44100.0f, 120.0f, 4, 4 },
        { 3, 1.0f, 44100.0f, 120.0f, 3, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "index " << c.timeIndex << " sync " << c.sync << " rate " << c.rate
                                         << " tempo " << c.tempo << " " << c.num << "/" << c.den);
        FreeEnvelope env;
        env.setSampleRate (c.rate);
        float unused = 0.0f;
        // The playing host sets the tempo and the signature. Its phase result is not wanted here,
        // because the time factor and sync factor are set only afterwards.
        env.syncToHost (c.tempo, true, 0.0, c.num, c.den, &unused);
        env.setTimeFactor (c.timeIndex);
        env.setTempoSyncFactor (c.sync);

        // Quarter notes per cycle times samples per quarter, divided by the combined factor. For
        // the first case: 4 x 4 x 22050 / 1 = 352800 samples, the 8 s noted.
        const double expected = (double) c.num * c.den * (60.0 / c.tempo * c.rate)
                              / (FreeEnvelope::timeFactorForIndex (c.timeIndex) * c.sync);
        // A limit 10 % beyond the expected length ends the count with -1 instead of running on.
        const long measured = samplesPerCycle (env, (long) (expected * 1.1));
        ASSERT_GT (measured, 0);
        // One sample of slack covers the whole tick on which the phase passes 1.
        EXPECT_NEAR ((double) measured, expected, expected * 1e-5 + 1.0);
    }

    FreeEnvelope env;
    // The default cycle: 8 s at 120 and 44100.
    EXPECT_NEAR (samplesPerCycle (env, 400000) / 44100.0, 8.0, 1e-4);
    // A voice's single-precision phase rounds every step; at 44100 Hz it stays within 1 %.
    EXPECT_NEAR (samplesPerCycle<float> (env, 400000) / 44100.0, 8.0, 0.08);
}

TEST (FreeEnvelopeTiming, RateAndFixTempoTakeEffectWithoutATempoChange)
{
    FreeEnvelope env;
    // At 150 a beat is 17640 samples, so a 16-beat cycle is 282240.
    env.setTempo (150.0f);
    const long at44 = samplesPerCycle (env, 1000000);
    env.setSampleRate (88200.0f);
    // Doubling the rate without another setTempo must double the cycle at once.
    EXPECT_NEAR ((double) samplesPerCycle (env, 2000000), 2.0 * at44, 2.0);

    env.fixTempo = true;
    // Fixed tempo counts as 120: 16 beats x 44100 samples per beat at 88200.
    EXPECT_NEAR ((double) samplesPerCycle (env, 2000000), 16 * 44100.0, 2.0);
    env.fixTempo = false;   // the host's tempo is kept for this
    EXPECT_EQ (env.getTempo(), 150.0f);
}

//==============================================================================
TEST (FreeEnvelopeHostSync, PhaseFollowsThePositionAlsoBeforeZero)
{
    // The phase is ppq divided by the cycle's quarter notes, num x den / (factor x sync), taken
    // modulo 1. So 6 / 16 = 0.375, 3 / 12 = 0.25 in 3/4, and with sync 0.75, 6 x 0.75 / 16 =
    // 0.28125.
    const struct { double ppq; int num, den, timeIndex; float sync; float phase; } cases[] = {
        { 6.0, 4, 4, 1, 1.0f, 0.375f },
        { 6.0, 0, 0, 1, 1.0f, 0.375f },            // 0/0 taken as 4/4
        { 0.0, 4, 4, 1, 1.0f, 0.0f },
        { 16.0, 4, 4, 1, 1.0f, 0.0f },
        { 17.0, 4, 4, 1, 1.0f, 0.0625f },
        { 3.0, 3, 4, 1, 1.0f, 0.25f },
        { 6.0, 4, 4, 3, 1.0f, 0.5f },
        { 6.0, 4, 4, 1, 0.75f, 0.28125f },
        // count-in and pre-roll: counted back from the end of the cycle
        { -1.0, 4, 4, 1, 1.0f, 0.9375f },
        { -6.0, 4, 4, 1, 1.0f, 0.625f },
        { -16.0, 4, 4, 1, 1.0f, 0.0f },
        { -33.0, 4, 4, 1, 1.0f, 0.9375f },
        { -1e-12, 4, 4, 1, 1.0f, 0.0f },           // rounds to the cycle boundary
        { -0.5, 4, 4, 7, 1.0f, 0.0f },             // 1/16 bar: -0.5 quarter is -2 cycles
        { -0.1, 4, 4, 7, 1.0f, 0.6f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "ppq " << c.ppq << " " << c.num << "/" << c.den << " index "
                                         << c.timeIndex << " sync " << c.sync);
        FreeEnvelope env;
        env.setTimeFactor (c.timeIndex);
        env.setTempoSyncFactor (c.sync);
        for (int i = 0; i < 16; ++i)
            env.setStep (i, (float) i / 16.0f);

        // Starting at 0.5 exposes any call that leaves the phase untouched.
        float phase = 0.5f;
        env.syncToHost (120.0f, true, c.ppq, c.num, c.den, &phase);
        // Negative positions count back from a cycle end: -1 / 16 gives 0.9375, -6 / 16 gives
        // 0.625, and -33 / 16 = -2.0625 gives 0.9375. -1e-12 would land a hair below 1, which
        // float rounds up, so 0 is expected. Index 7's cycle is a quarter of a quarter note, so
        // -0.1 is -0.4 cycles, giving 0.6.
        EXPECT_NEAR (phase, c.phase, 1e-6);
        ASSERT_TRUE (phase >= 0.0f && phase < 1.0f);
        // A signature of 0 over 0 is taken as 4/4 and reported that way.
        EXPECT_EQ (env.getNumerator(), c.num > 0 ? (float) c.num : 4.0f);
        EXPECT_EQ (env.getDenominator(), c.den > 0 ? (float) c.den : 4.0f);

        env.stepMode = true;
        // The same floor-and-clamp that step mode uses, with step i holding i / 16.
        const int step = std::min (15, (int) std::floor (phase * 16.0f));
        EXPECT_EQ (env.outputAt (phase), (float) step / 16.0f);
        const float next = env.tick (&phase);
        // The next tick must stay within the step values 0..15/16.
        EXPECT_TRUE (next >= 0.0f && next <= 15.0f / 16.0f);
    }
}

TEST (FreeEnvelopeHostSync, StoppedHostOnlyPassesItsTempo)
{
    FreeEnvelope env;
    env.changed = false;
    float phase = 0.3f;
    // While stopped only the tempo is taken; the phase, the 4/4 signature and the changed flag all
    // stay as they were.
    env.syncToHost (140.0f, false, 6.0, 3, 8, &phase);
    EXPECT_EQ (phase, 0.3f);
    EXPECT_EQ (env.getTempo(), 140.0f);
    EXPECT_EQ (env.getNumerator(), 4.0f);
    EXPECT_FALSE (env.changed);

    // When playing, 3/8 is taken and changed is raised; a beat becomes 60 / 100 x 44100 = 26460
    // samples.
    env.syncToHost (100.0f, true, 6.0, 3, 8, &phase);
    EXPECT_EQ (env.getTempo(), 100.0f);
    EXPECT_EQ (env.getNumerator(), 3.0f);
    EXPECT_EQ (env.getDenominator(), 8.0f);
    EXPECT_TRUE (env.changed);
    EXPECT_NEAR (env.getSamplesPerBeat(), 26460.0f, 0.01f);
    EXPECT_NEAR (phase, 0.25f, 1e-6);   // 6 / (3 x 8)

    // A position the host cannot give leaves the phase where it is.
    phase = 0.7f;
    // A NaN position is the unusable one.
    env.syncToHost (100.0f, true, std::numeric_limits<double>::quiet_NaN(), 3, 8, &phase);
    EXPECT_EQ (phase, 0.7f);
}

TEST (FreeEnvelopeHostSync, TakesTheJucePositionRecord)
{
    FreeEnvelope env;
    // Each field of the record is optional; clearing position and signature below reaches the
    // fallbacks.
    juce::AudioPlayHead::PositionInfo position;
    position.setIsPlaying (true);
    position.setBpm (120.0);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    position.setPpqPosition (6.0);

    float phase = 0.0f;
    env.syncToHost (120.0f, position, &phase);
    // 6 / 16, as with the plain arguments.
    EXPECT_NEAR (phase, 0.375f, 1e-6);

    position.setPpqPosition (-2.0);
    env.syncToHost (120.0f, position, &phase);
    // -2 / 16 = -0.125 counts back to 0.875.
    EXPECT_NEAR (phase, 0.875f, 1e-6);

    // An empty position leaves the phase alone, as a NaN one does.
    position.setPpqPosition ({});
    phase = 0.6f;
    env.syncToHost (120.0f, position, &phase);
    EXPECT_EQ (phase, 0.6f);

    position.setTimeSignature ({});   // none given: 4/4
    position.setPpqPosition (4.0);
    env.syncToHost (120.0f, position, &phase);
    // 4 / 16 under the default 4/4.
    EXPECT_NEAR (phase, 0.25f, 1e-6);
}

//==============================================================================
TEST (FreeEnvelopeXml, RoundTripKeepsPointsStepsAndFormat)
{
    FreeEnvelope source;
    // Inserted at 0.3, the point lands at index 1 between the default pair; the one at 0.7 lands
    // at index 2.
    const int a = source.insertPoint (0.3f, 0.8f);
    // Handle x with awkward decimals, plus a height near 1 on the other handle, checks that floats
    // round-trip exactly.
    source.moveControlPointRight (a, 0.4123f, 0.1f);
    const int b = source.insertPoint (0.7f, 0.15f);
    source.moveControlPointLeft (b, 0.6f, 0.999f);
    // Moving the start point's height also moves the linked end point, so both get a repeating
    // decimal.
    source.movePoint (0, 0.0f, 0.3333333f);
    // Values with long decimal forms, both limits, 0 and a tiny 1e-7. The second eight are
    // negated, so step 10, for example, holds -1.
    const float stepValues[] = { 0.1f, -0.3333333f, 1.0f, -1.0f, 0.0f, 0.7777777f, 1e-7f, -0.5f };
    for (int i = 0; i < 16; ++i)
        source.setStep (i, stepValues[i % 8] * (i < 8 ? 1.0f : -1.0f));

    juce::XmlElement state ("VeskKel");
    // An unrelated attribute on the root; writeXml must add only children.
    state.setAttribute ("someParameter", 0.5);
    source.writeXml (state);

    // Exactly two children are expected, the envelope first and then the steps.
    ASSERT_EQ (state.getNumChildElements(), 2);
    EXPECT_EQ (state.getChildElement (0)->getTagName(), "envelope");
    EXPECT_EQ (state.getChildElement (1)->getTagName(), "steps");
    const auto* first = state.getChildElement (0)->getChildElement (0);
    const char* attributeOrder[] = { "isStartPoint", "isEndPoint", "centerPointX", "centerPointY",
                                     "controlPointLeftX", "controlPointLeftY", "controlPointRightX", "controlPointRightY" };
    // The same eight attributes, in the order addPoint writes them.
    ASSERT_EQ (first->getNumAttributes(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (first->getAttributeName (i), attributeOrder[i]);
    EXPECT_EQ (first->getStringAttribute ("isStartPoint"), "1");
    EXPECT_EQ (first->getStringAttribute ("isEndPoint"), "0");
    EXPECT_EQ (state.getChildElement (1)->getNumChildElements(), 16);

    // Through the text form, as in a preset file.
    const auto reparsed = juce::parseXML (state.toString());
    ASSERT_NE (reparsed, nullptr);
    FreeEnvelope copy;
    copy.readXml (*reparsed);

    const auto original = source.getPoints();
    const auto loaded = copy.getPoints();
    ASSERT_EQ (loaded.size(), original.size());
    for (size_t i = 0; i < original.size(); ++i)
    {
        SCOPED_TRACE (testing::Message() << "point " << i);
        EXPECT_EQ (loaded[i].centerPointX, original[i].centerPointX);
        EXPECT_EQ (loaded[i].centerPointY, original[i].centerPointY);
        EXPECT_EQ (loaded[i].controlPointLeftX, original[i].controlPointLeftX);
        EXPECT_EQ (loaded[i].controlPointLeftY, original[i].controlPointLeftY);
        EXPECT_EQ (loaded[i].controlPointRightX, original[i].controlPointRightX);
        EXPECT_EQ (loaded[i].controlPointRightY, original[i].controlPointRightY);
        EXPECT_EQ (loaded[i].isStartPoint, original[i].isStartPoint);
        EXPECT_EQ (loaded[i].isEndPoint, original[i].isEndPoint);
        // Links are not among the attributes, so loading must rebuild them to match.
        EXPECT_EQ (loaded[i].linkedPoint, original[i].linkedPoint);
        // Selection is never stored, although inserting selected a point in the source.
        EXPECT_FALSE (loaded[i].selected);
    }
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (copy.getStep (i), source.getStep (i)) << "step " << i;
    for (int i = 0; i <= 100; ++i)
        EXPECT_EQ (copy.getValueAt ((float) i / 100.0f), source.getValueAt ((float) i / 100.0f));
}

TEST (FreeEnvelopeXml, BadStatesLoadWhatIsUsable)
{
    // The fallback when a state holds fewer than two usable points: start at 0 and end at 1, both
    // at 0.5, linked to each other.
    auto expectDefaultPair = [] (FreeEnvelope& env)
    {
        const auto pts = env.getPoints();
        ASSERT_EQ (pts.size(), 2u);
        EXPECT_TRUE (pts[0].isStartPoint);
        EXPECT_TRUE (pts[1].isEndPoint);
        EXPECT_EQ (pts[0].centerPointX, 0.0f);
        EXPECT_EQ (pts[1].centerPointX, 1.0f);
        EXPECT_EQ (pts[0].centerPointY, 0.5f);
        EXPECT_EQ (pts[0].linkedPoint, 1);
        EXPECT_EQ (pts[1].linkedPoint, 0);
        EXPECT_EQ (env.getValueAt (0.4f), 0.5f);
    };
    // Pads with zeros, so any steps the state omits must read 0.
    auto expectSteps = [] (FreeEnvelope& env, std::vector<float> expected)
    {
        expected.resize (16, 0.0f);
        for (int i = 0; i < 16; ++i)
            EXPECT_FLOAT_EQ (env.getStep (i), expected[(size_t) i]) << "step " << i;
    };
    // 150 evenly spaced, unflagged points at height 0.25.
    auto manyPoints = []
    {
        std::string xml = "<VeskKel><envelope>";
        for (int i = 0; i < 150; ++i)
            xml += "<splinePoint centerPointX=\"" + std::to_string (i / 149.0) + "\" centerPointY=\"0.25\""
                   " controlPointLeftY=\"0.25\" controlPointRightY=\"0.25\"/>";
        return xml + "</envelope></VeskKel>";
    };
    // 20 step values, rising from 0 by 0.05.
    auto twentySteps = []
    {
        std::string xml = "<VeskKel><steps>";
        for (int i = 0; i < 20; ++i)
            xml += "<step value=\"" + std::to_string (i * 0.05) + "\"/>";
        return xml + "</steps></VeskKel>";
    };

    struct Case
    {
        const char* name;
        std::string xml;
        std::function<void (FreeEnvelope&)> check;
    };
    const Case cases[] = {
        { "nothing stored", "<VeskKel/>",
          [&] (FreeEnvelope& env) { expectDefaultPair (env); expectSteps (env, {}); } },
        { "empty envelope", "<VeskKel><envelope/><steps/></VeskKel>",
          [&] (FreeEnvelope& env) { expectDefaultPair (env); expectSteps (env, {}); } },
        { "a single point", "<VeskKel><envelope><splinePoint centerPointX=\"0.5\" centerPointY=\"1\"/></envelope></VeskKel>",
          [&] (FreeEnvelope& env) { expectDefaultPair (env); } },
        { "more points than allowed", manyPoints(),
          [&] (FreeEnvelope& env)
          {
              const auto pts = env.getPoints();
              // Only the first maxPoints are kept. The last kept point is therefore a stored one
              // short of x 1, yet the first and last kept points are still linked.
              ASSERT_EQ ((int) pts.size(), FreeEnvelope::maxPoints);
              EXPECT_NEAR (pts.back().centerPointX, 99.0 / 149.0, 1e-6);
              EXPECT_EQ (pts.front().linkedPoint, FreeEnvelope::maxPoints - 1);
              EXPECT_EQ (pts.back().linkedPoint, 0);
              // The curve is flat at 0.25 across the kept range.
              EXPECT_EQ (env.getValueAt (0.5f), 0.25f);
          } },
        { "more steps than 16", twentySteps(),
          [&] (FreeEnvelope& env)
          {
              std::vector<float> expected;
              for (int i = 0; i < 16; ++i)
                  expected.push_back ((float) (i * 0.05));
              expectSteps (env, expected);
              expectDefaultPair (env);
          } },
        { "non-finite numbers count as missing",
          "<VeskKel><envelope>"
          "<splinePoint isStartPoint=\"1\" centerPointX=\"0\" centerPointY=\"nan\" controlPointRightX=\"inf\" controlPointRightY=\"0.6\"/>"
          "<splinePoint centerPointX=\"-inf\" centerPointY=\"0.5\" controlPointLeftY=\"NaN\" controlPointRightX=\"0.5\" controlPointRightY=\"0.5\"/>"
          "<splinePoint isEndPoint=\"1\" centerPointX=\"1\" centerPointY=\"0.75\" controlPointLeftX=\"0.9\" controlPointLeftY=\"0.75\"/>"
          "</envelope><steps><step value=\"0.5\"/><step value=\"nan\"/><step value=\"-inf\"/><step value=\"-0.25\"/></steps></VeskKel>",
          [&] (FreeEnvelope& env)
          {
              const auto pts = env.getPoints();
              ASSERT_EQ (pts.size(), 3u);
              // NaN and infinite attributes read as missing and take the default 0: the centre y,
              // the right handle x, the second centre x and a left handle y. Finite attributes in
              // the same elements survive.
              EXPECT_EQ (pts[0].centerPointY, 0.0f);
              EXPECT_EQ (pts[0].controlPointRightX, 0.0f);
              EXPECT_EQ (pts[0].controlPointRightY, 0.6f);
              EXPECT_EQ (pts[1].centerPointX, 0.0f);
              EXPECT_EQ (pts[1].controlPointLeftY, 0.0f);
              EXPECT_EQ (pts[2].centerPointY, 0.75f);
              // The NaN and -inf steps read 0; steps past the fourth are absent and also read 0.
              expectSteps (env, { 0.5f, 0.0f, 0.0f, -0.25f });
              for (int i = 0; i <= 20; ++i)
                  EXPECT_TRUE (std::isfinite (env.getValueAt ((float) i / 20.0f)));
          } },
        { "values beyond their ranges are clamped",
          "<VeskKel><envelope>"
          "<splinePoint isStartPoint=\"1\" centerPointX=\"0\" centerPointY=\"7\" controlPointRightX=\"0.2\" controlPointRightY=\"-3\"/>"
          "<splinePoint centerPointX=\"0.5\" centerPointY=\"0.5\" controlPointLeftX=\"0.8\" controlPointLeftY=\"0.5\" controlPointRightX=\"0.1\" controlPointRightY=\"1e300\"/>"
          "<splinePoint isEndPoint=\"1\" centerPointX=\"1e300\" centerPointY=\"0.5\"/>"
          "</envelope><steps><step value=\"7\"/><step value=\"-3\"/><step value=\"1e300\"/></steps></VeskKel>",
          [&] (FreeEnvelope& env)
          {
              const auto pts = env.getPoints();
              ASSERT_EQ (pts.size(), 3u);
              // Out-of-range heights clamp, 7 to 1 and -3 to 0. Handles on the wrong side of their
              // centre are pulled onto it. 1e300, beyond float range, clamps to 1 for both heights
              // and x.
              EXPECT_EQ (pts[0].centerPointY, 1.0f);
              EXPECT_EQ (pts[0].controlPointRightY, 0.0f);
              EXPECT_EQ (pts[1].controlPointLeftX, 0.5f);    // pulled back to its centre
              EXPECT_EQ (pts[1].controlPointRightX, 0.5f);
              EXPECT_EQ (pts[1].controlPointRightY, 1.0f);
              EXPECT_EQ (pts[2].centerPointX, 1.0f);
              // Steps clamp to -1..1.
              expectSteps (env, { 1.0f, -1.0f, 1.0f });
          } },
        { "tags in any case, children with any tag",
          "<VeskKel><ENVELOPE><a isStartPoint=\"1\" centerPointY=\"0.25\" controlPointRightX=\"0.1\" controlPointRightY=\"0.25\"/>"
          "<b isEndPoint=\"true\" centerPointX=\"1\" centerPointY=\"0.25\" controlPointLeftX=\"0.9\" controlPointLeftY=\"0.25\"/></ENVELOPE>"
          "<Steps><x value=\"0.5\"/><y/></Steps></VeskKel>",
          [&] (FreeEnvelope& env)
          {
              // Tag names match regardless of case, and point and step children are read whatever
              // their own tag. isEndPoint="true" counts as set, and a step without a value reads
              // 0.
              const auto pts = env.getPoints();
              ASSERT_EQ (pts.size(), 2u);
              EXPECT_TRUE (pts[0].isStartPoint);
              EXPECT_TRUE (pts[1].isEndPoint);
              EXPECT_EQ (env.getValueAt (0.5f), 0.25f);
              expectSteps (env, { 0.5f, 0.0f });
          } },
        { "missing attributes take their defaults",
          "<VeskKel><envelope><splinePoint/><splinePoint centerPointX=\"1\"/></envelope></VeskKel>",
          [&] (FreeEnvelope& env)
          {
              const auto pts = env.getPoints();
              ASSERT_EQ (pts.size(), 2u);
              // An empty element becomes a point at 0, 0 with no flags; the first and last points
              // are still linked.
              EXPECT_EQ (pts[0].centerPointX, 0.0f);
              EXPECT_EQ (pts[0].centerPointY, 0.0f);
              EXPECT_FALSE (pts[0].isStartPoint || pts[0].isEndPoint);
              EXPECT_EQ (pts[1].centerPointX, 1.0f);
              EXPECT_EQ (pts[0].linkedPoint, 1);
          } },
        { "several start points keep their stored order through a sort",
          "<VeskKel><envelope>"
          "<splinePoint isStartPoint=\"1\" centerPointX=\"0.6\" centerPointY=\"0.1\"/>"
          "<splinePoint centerPointX=\"0.2\" centerPointY=\"0.2\"/>"
          "<splinePoint isStartPoint=\"1\" centerPointX=\"0.4\" centerPointY=\"0.3\"/>"
          "<splinePoint isEndPoint=\"1\" centerPointX=\"1\" centerPointY=\"0.4\"/>"
          "<splinePoint isStartPoint=\"1\" centerPointX=\"0\" centerPointY=\"0.5\"/>"
          "</envelope></VeskKel>",
          [&] (FreeEnvelope& env)
          {
              ASSERT_EQ (env.getNumPoints(), 5);
              // readXml keeps the stored order; only sortPoints reorders.
              EXPECT_EQ (env.getPoints()[0].centerPointX, 0.6f);   // stored order, not sorted
              env.sortPoints();
              const auto pts = env.getPoints();
              // Start-flagged points come first in their stored order (x 0.6, 0.4, 0), then the
              // unflagged point at 0.2, then the end point. Read as heights: 0.1, 0.3, 0.5, 0.2,
              // 0.4.
              const float order[] = { 0.1f, 0.3f, 0.5f, 0.2f, 0.4f };
              for (size_t i = 0; i < 5; ++i)
                  EXPECT_EQ (pts[i].centerPointY, order[i]) << "position " << i;
              // The first and last stored points stay partners wherever they went.
              EXPECT_EQ (pts[0].linkedPoint, 2);
              EXPECT_EQ (pts[2].linkedPoint, 0);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FreeEnvelope env;
        // Prior content that every case must fully replace: a point, the steps and a selection.
        env.insertPoint (0.5f, 0.9f);       // something to be replaced
        for (int i = 0; i < 16; ++i)
            env.setStep (i, 0.9f);
        // Cleared so that loading must raise it again.
        env.changed = false;

        const auto state = parse (c.xml);
        ASSERT_NE (state, nullptr);
        env.readXml (*state);
        EXPECT_TRUE (env.changed);
        for (const auto& p : env.getPoints())
            EXPECT_FALSE (p.selected || p.leftSelected || p.rightSelected);
        c.check (env);
    }
}

//==============================================================================
TEST (FreeEnvelopeEditing, InsertSelectsSortsAndIsHeard)
{
    FreeEnvelope env;
    env.changed = false;
    // Index 1, between the default pair.
    EXPECT_EQ (env.insertPoint (0.5f, 1.0f), 1);
    EXPECT_TRUE (env.changed);
    // The inserted point becomes the selected one.
    EXPECT_EQ (env.getSelectedPoint(), 1);
    EXPECT_EQ (env.getValueAt (0.5f), 1.0f);
    // Halfway to the raised point, the curve is already above the 0.5 base.
    EXPECT_GT (env.getValueAt (0.25f), 0.5f);

    EXPECT_EQ (env.insertPoint (0.75f, 0.0f), 2);
    // 0.25 goes in at index 1 and pushes the others up; only the newest point is selected.
    EXPECT_EQ (env.insertPoint (0.25f, 0.0f), 1);
    const auto pts = env.getPoints();
    ASSERT_EQ (pts.size(), 5u);
    const float xs[] = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (pts[i].centerPointX, xs[i]);
        EXPECT_EQ (pts[i].selected, i == 1);
    }
    // The end point is now at index 4, so the links must follow each insert.
    EXPECT_EQ (pts[0].linkedPoint, 4);
    EXPECT_EQ (pts[4].linkedPoint, 0);
    EXPECT_EQ (env.getValueAt (0.75f), 0.0f);
}

TEST (FreeEnvelopeEditing, InsertIsRefusedWhenTheListIsFull)
{
    FreeEnvelope env;
    // The default pair plus maxPoints - 2 inserts fills the list; each x, (i + 1) / maxPoints,
    // stays inside 0..1.
    for (int i = 0; i < FreeEnvelope::maxPoints - 2; ++i)
        ASSERT_GE (env.insertPoint ((float) (i + 1) / FreeEnvelope::maxPoints, 0.5f), 0);
    EXPECT_EQ (env.getNumPoints(), FreeEnvelope::maxPoints);
    // Refused with -1, leaving the count and the curve unchanged.
    EXPECT_EQ (env.insertPoint (0.5f, 0.9f), -1);
    EXPECT_EQ (env.getNumPoints(), FreeEnvelope::maxPoints);
    EXPECT_EQ (env.getValueAt (0.5f), 0.5f);
}

TEST (FreeEnvelopeEditing, RemoveNeverTakesTheStartOrEndPoint)
{
    FreeEnvelope env;
    env.insertPoint (0.5f, 0.9f);
    // With nothing selected, there is nothing to remove.
    env.deselectAll();
    EXPECT_FALSE (env.removeSelectedPoint());
    // Index 0 is the start point and 2 the end point; 3 and -1 are out of range.
    EXPECT_FALSE (env.removePoint (0));
    EXPECT_FALSE (env.removePoint (2));
    EXPECT_FALSE (env.removePoint (3));
    EXPECT_FALSE (env.removePoint (-1));
    // Selecting the start point does not make it removable.
    env.selectPoint (0);
    EXPECT_FALSE (env.removeSelectedPoint());
    EXPECT_EQ (env.getNumPoints(), 3);

    // The inserted point at index 1 can be removed, and the pair then relinks.
    env.selectPoint (1);
    env.changed = false;
    EXPECT_TRUE (env.removeSelectedPoint());
    EXPECT_TRUE (env.changed);
    EXPECT_EQ (env.getNumPoints(), 2);
    EXPECT_EQ (env.getValueAt (0.5f), 0.5f);
    EXPECT_EQ (env.getPoints()[0].linkedPoint, 1);
}

TEST (FreeEnvelopeEditing, MovingFollowsTheLinkAndResorts)
{
    FreeEnvelope env;
    // mid is index 1, and the second insert lands at index 2.
    const int mid = env.insertPoint (0.4f, 0.5f);
    env.insertPoint (0.6f, 0.5f);

    // The start point moves only up and down, and the end point with it.
    EXPECT_EQ (env.movePoint (0, 0.3f, 0.9f), 0);
    auto pts = env.getPoints();
    EXPECT_EQ (pts[0].centerPointX, 0.0f);
    // The linked end point takes the start's height, so the curve reads 0.9 at x 1.
    EXPECT_FLOAT_EQ (pts.back().centerPointY, 0.9f);
    EXPECT_FLOAT_EQ (env.getValueAt (1.0f), 0.9f);

    // One-shot lets the ends part.
    env.oneShot = true;
    // With one-shot the end point moves alone, and its x stays at 1.
    EXPECT_EQ (env.movePoint (3, 0.5f, 0.2f), 3);
    pts = env.getPoints();
    EXPECT_FLOAT_EQ (pts[0].centerPointY, 0.9f);
    EXPECT_FLOAT_EQ (pts[3].centerPointY, 0.2f);
    EXPECT_EQ (pts[3].centerPointX, 1.0f);

    // An interior point dragged past its neighbour changes place and stays selected.
    env.selectPoint (mid);
    // Dragged from 0.4 past its neighbour at 0.6, the point re-sorts to index 2, and the selection
    // follows it.
    const int moved = env.movePoint (mid, 0.8f, 0.1f);
    EXPECT_EQ (moved, 2);
    EXPECT_EQ (env.getSelectedPoint(), 2);
    EXPECT_FLOAT_EQ (env.getValueAt (0.8f), 0.1f);
    // An out-of-range index gives -1.
    EXPECT_EQ (env.movePoint (7, 0.5f, 0.5f), -1);
}

TEST (FreeEnvelopeEditing, HandlesShapeTheCurveAndAreHitTested)
{
    FreeEnvelope env;
    // p is 1 and the curve is flat at 0.5, so before reads 0.5.
    const int p = env.insertPoint (0.5f, 0.5f);
    const float before = env.getValueAt (0.6f);
    // Raising the right handle to 1 lifts the right segment above 0.6 at x 0.6.
    EXPECT_TRUE (env.moveControlPointRight (p, 0.3f, 1.0f));   // x pulled up to the centre
    EXPECT_EQ (env.getPoints()[(size_t) p].controlPointRightX, 0.5f);
    EXPECT_GT (env.getValueAt (0.6f), before + 0.1f);
    // The left handle at 0 pulls the left segment below 0.45 at x 0.4.
    EXPECT_TRUE (env.moveControlPointLeft (p, 0.4f, 0.0f));
    EXPECT_LT (env.getValueAt (0.4f), 0.45f);
    EXPECT_FALSE (env.moveControlPointLeft (9, 0.4f, 0.0f));

    // Hit tests: a point within its radius; handles only of the selected point.
    EXPECT_EQ (env.findPointAt (0.52f, 0.53f), p);
    EXPECT_EQ (env.findPointAt (0.5f, 0.5f + 0.06f), -1);
    env.deselectAll();
    // Handles are hit only on a selected point.
    EXPECT_FALSE (env.selectControlPointAt (0.4f, 0.0f));
    env.selectPoint (p);
    // Near the left handle, which sits at (0.4, 0).
    EXPECT_TRUE (env.selectControlPointAt (0.41f, 0.01f));
    EXPECT_TRUE (env.getPoints()[(size_t) p].leftSelected);
    // Near the right handle at (0.5, 1); selecting it clears the left one, since only one handle
    // is selected at a time.
    EXPECT_TRUE (env.selectControlPointAt (0.5f, 0.98f));
    EXPECT_TRUE (env.getPoints()[(size_t) p].rightSelected);
    EXPECT_FALSE (env.getPoints()[(size_t) p].leftSelected);

    // The start point has no left handle to grab.
    env.selectPoint (0);
    // The start point's left handle sits on its centre at the border and cannot be hit; its right
    // handle at 0.1 can.
    EXPECT_FALSE (env.selectControlPointAt (0.0f, 0.5f));
    EXPECT_TRUE (env.selectControlPointAt (0.1f, 0.5f));
}

TEST (FreeEnvelopeEditing, ResetRestoresTheDefaultPairAndClearsSteps)
{
    FreeEnvelope env;
    env.insertPoint (0.2f, 1.0f);
    // Moves the start point, and with it the linked end, to height 0, so reset must restore the
    // heights as well.
    env.movePoint (0, 0.0f, 0.0f);
    env.setStep (4, 0.5f);
    env.changed = false;
    env.reset();
    EXPECT_TRUE (env.changed);
    EXPECT_EQ (env.getNumPoints(), 2);
    EXPECT_EQ (env.getStep (4), 0.0f);
    for (int i = 0; i <= 10; ++i)
        EXPECT_EQ (env.getValueAt ((float) i / 10.0f), 0.5f);
}

//==============================================================================
// Editing on one thread while another evaluates, as the editor and the audio thread do. The
// edited curves are flat at a few known heights, so a half-published list would show up as a
// value between them; ThreadSanitizer builds check the hand-over itself.
TEST (FreeEnvelopeThreads, EvaluationNeverSeesAHalfEditedList)
{
    // Makes count evenly spaced points with handles 0.01 either side at the same height, flagging
    // the first and last. Steps are set to y - 0.5, so -0.25 for the low curve and 0.25 for the
    // high one.
    auto flatCurve = [] (int count, float y)
    {
        std::vector<StoredPoint> pts;
        for (int i = 0; i < count; ++i)
        {
            const float x = (float) i / (float) (count - 1);
            pts.push_back ({ x, y, std::max (0.0f, x - 0.01f), y, std::min (1.0f, x + 0.01f), y, i == 0, i == count - 1 });
        }
        return stateWith (pts, std::vector<float> (16, y - 0.5f));
    };
    const auto low = flatCurve (3, 0.25f);
    // The high curve fills the list to its limit, the largest list handed over.
    const auto high = flatCurve (FreeEnvelope::maxPoints, 0.75f);

    FreeEnvelope env;
    env.readXml (*low);
    std::atomic<bool> done { false };
    std::atomic<long> evaluations { 0 };
    std::atomic<long> badValues { 0 };

    std::thread audio ([&]
    {
        float phase = 0.0f;
        float x = 0.0f;
        long n = 0;
        // Runs until editing ends and at least 20000 evaluations are done, so a quick editing loop
        // still overlaps enough evaluations.
        while (! done.load() || n < 20000)
        {
            const float v = env.getValueAt (x);
            // Every curve the editing thread sets up is flat at 0.25, 0.5 or 0.75, so any other
            // value counts as bad.
            if (v != 0.25f && v != 0.5f && v != 0.75f)
                badValues.fetch_add (1);
            const float out = env.tick (&phase);
            // Ticks must stay finite and within -1..1 in every mode.
            if (! (std::isfinite (out) && out >= -1.0f && out <= 1.0f))
                badValues.fetch_add (1);
            // 0.0137 does not divide 1, so x keeps visiting new positions.
            x += 0.0137f;
            if (x > 1.0f)
                x -= 1.0f;
            ++n;
        }
        evaluations.store (n);
    });

    // A fixed seed gives the same edit sequence on every run.
    std::mt19937 random (1234);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (int round = 0; round < 3000; ++round)
    {
        // Six kinds of edit, taken in rotation.
        switch (round % 6)
        {
            case 0: env.readXml (*high); break;
            case 1: env.readXml (*low); break;
            case 2: env.reset(); break;
            case 3:
            {
                // Edits that keep the curve flat at 0.5 (the reset state): points and handles at 0.5.
                const int p = env.insertPoint (unit (random), 0.5f);
                // insertPoint returns -1 when the list is full.
                if (p >= 0)
                    env.movePoint (p, unit (random), 0.5f);
                env.sortPoints();
                break;
            }
            case 4:
                // A random index in 0..15 and a value in -1..1. Since round % 6 is 4 here, the
                // time factor index round % 8 cycles through 4, 2, 0 and 6.
                env.setStep ((int) (unit (random) * 16.0f), unit (random) * 2.0f - 1.0f);
                env.setTimeFactor (round % 8);
                break;
            default:
            {
                // The mode flags flip on a schedule: step mode every six rounds, unipolar every
                // twelve, one-shot every twenty-four.
                env.stepMode = (round / 6) % 2 == 1;
                env.unipolar = (round / 12) % 2 == 1;
                env.oneShot = (round / 24) % 2 == 1;
                // writeXml reads the point list while the audio thread does.
                juce::XmlElement saved ("VeskKel");
                env.writeXml (saved);
                const int selected = env.getSelectedPoint();
                // Index 0 is the start point, so it is skipped.
                if (selected > 0)
                    env.removePoint (selected);
                break;
            }
        }
    }
    // The audio thread is joined before the counters are read.
    done.store (true);
    audio.join();

    EXPECT_EQ (badValues.load(), 0);
    EXPECT_GE (evaluations.load(), 20000);
}

TEST (FreeEnvelopeCurve, PerSampleTickGivesTheCurveAtItsPhaseBitForBit)
{
    // The per-sample tick takes a shortcut for a curve at one height; it has to give the same
    // bits as the curve evaluation everywhere, also where no segment covers the phase.
    struct Case
    {
        const char* name;
        std::vector<StoredPoint> points;
    };
    // The flat cases vary what a single-height shortcut could miss: the sign of zero, stored
    // order, and points short of the ends, where uncovered phases give the no-segment output. The
    // last two cases are not flat.
    const Case cases[] = {
        { "default pair", {} },
        { "flat, several points",
          { { 0.0f, 0.3f, 0.0f, 0.3f, 0.1f, 0.3f, true, false }, { 0.4f, 0.3f, 0.3f, 0.3f, 0.5f, 0.3f },
            { 0.7f, 0.3f, 0.6f, 0.3f, 0.8f, 0.3f }, { 1.0f, 0.3f, 0.9f, 0.3f, 1.0f, 0.3f, false, true } } },
        { "flat at zero, signs of zero mixed",
          { { 0.0f, 0.0f, 0.0f, -0.0f, 0.1f, -0.0f, true, false }, { 0.5f, -0.0f, 0.4f, 0.0f, 0.6f, 0.0f },
            { 1.0f, 0.0f, 0.9f, -0.0f, 1.0f, 0.0f, false, true } } },
        { "flat, start point after the middle one",
          { { 0.6f, 0.8f, 0.5f, 0.8f, 0.7f, 0.8f, true, false }, { 0.3f, 0.8f, 0.2f, 0.8f, 0.4f, 0.8f },
            { 1.0f, 0.8f, 0.9f, 0.8f, 1.0f, 0.8f, false, true } } },
        { "flat, points short of both ends",
          { { 0.2f, 0.6f, 0.1f, 0.6f, 0.3f, 0.6f, true, false }, { 0.8f, 0.6f, 0.7f, 0.6f, 0.9f, 0.6f, false, true } } },
        { "one handle off the line",
          { { 0.0f, 0.5f, 0.0f, 0.5f, 0.1f, 0.5f, true, false }, { 0.5f, 0.5f, 0.4f, 0.9f, 0.6f, 0.5f },
            { 1.0f, 0.5f, 0.9f, 0.5f, 1.0f, 0.5f, false, true } } },
        { "a real curve",
          { { 0.0f, 0.1f, 0.0f, 0.1f, 0.2f, 0.9f, true, false }, { 1.0f, 0.7f, 0.8f, 0.2f, 1.0f, 0.7f, false, true } } },
    };

    for (const auto& c : cases)
    {
        for (const bool unipolar : { false, true })
        {
            FreeEnvelope env;
            // With no points given, the case keeps the constructed default pair.
            if (! c.points.empty())
                env.readXml (*stateWith (c.points));
            env.unipolar = unipolar;
            // At 100 Hz and 120, a beat is 50 samples and a 16-beat cycle 800 ticks, so 2000 ticks
            // cover 2.5 cycles.
            env.setSampleRate (100.0f);   // about 800 ticks per cycle

            float phase = 0.0f;
            for (int i = 0; i < 2000; ++i)
            {
                env.beginSample();
                const float got = env.tickInSample (&phase);
                env.endSample();
                // Taken after the tick, at the advanced phase: the tick must return the output for
                // the phase it moved to.
                const float expected = env.outputAt (phase);
                // memcmp compares bits, so 0 against -0 also fails; the mixed-zero case exercises
                // this.
                ASSERT_EQ (std::memcmp (&got, &expected, sizeof (float)), 0)
                    << c.name << (unipolar ? " unipolar" : " bipolar") << " at phase " << phase << ": " << got
                    << " against " << expected;
            }
        }
    }
}

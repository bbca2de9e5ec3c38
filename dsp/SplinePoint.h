#pragma once

/** One breakpoint of the free envelope's curve, with a Bezier handle on each side.

    All coordinates are normalised: x is the position in the cycle (0..1), y the value (0..1,
    0.5 being the centre line). The left handle never lies right of the centre, the right handle
    never left of it. Start and end points keep their x when moved, so the curve always spans
    the whole cycle. A plain record: the envelope keeps these in a list that it copies whenever
    it hands a finished version to the audio thread. */
struct SplinePoint
{
    static constexpr float defaultHitRadius = 1.0f / 18.0f;

    /** Radius (model units) within which the editor's hit tests find the point or a handle. */
    float hitRadius = defaultHitRadius;
    float centerPointX = 0.0f;
    float centerPointY = 0.0f;
    float controlPointLeftX = 0.0f;
    float controlPointLeftY = 0.0f;
    float controlPointRightX = 0.0f;
    float controlPointRightY = 0.0f;
    bool isStartPoint = false;
    bool isEndPoint = false;
    bool selected = false;
    bool leftSelected = false;
    bool rightSelected = false;
    /** Index, in the envelope's point list, of the partner whose height follows this point's
        (the start point's partner is the end point and the other way round), or -1. An index
        rather than a pointer because the list is copied and re-sorted; the envelope re-maps it
        whenever points move in the list. */
    int linkedPoint = -1;

    SplinePoint() = default;

    /** A point with its handles 0.1 to either side at the same height (clamped to the cycle). */
    SplinePoint (float x, float y) noexcept
        : centerPointX (x), centerPointY (y),
          controlPointLeftX (x - 0.1f), controlPointLeftY (y),
          controlPointRightX (x + 0.1f), controlPointRightY (y)
    {
        setCenter (x, y);
    }

    /** Moves the point (clamped to 0..1; start and end points keep their x) and its handles with
        it. A handle pushed past the border stays at the border and loses its offset. */
    void setCenter (float x, float y) noexcept
    {
        x = clamp01 (x);
        y = clamp01 (y);
        const float leftDx = controlPointLeftX - centerPointX;
        const float leftDy = controlPointLeftY - centerPointY;
        const float rightDx = controlPointRightX - centerPointX;
        const float rightDy = controlPointRightY - centerPointY;

        if (! isStartPoint && ! isEndPoint)
            centerPointX = x;
        centerPointY = y;

        controlPointLeftX = clamp01 (centerPointX + leftDx);
        controlPointLeftY = clamp01 (centerPointY + leftDy);
        controlPointRightX = clamp01 (centerPointX + rightDx);
        controlPointRightY = clamp01 (centerPointY + rightDy);
    }

    void setControlPointLeft (float x, float y) noexcept
    {
        controlPointLeftX = clamp01 (x);
        controlPointLeftY = clamp01 (y);
        if (controlPointLeftX > centerPointX)
            controlPointLeftX = centerPointX;
    }

    void setControlPointRight (float x, float y) noexcept
    {
        controlPointRightX = clamp01 (x);
        controlPointRightY = clamp01 (y);
        if (controlPointRightX < centerPointX)
            controlPointRightX = centerPointX;
    }

    /** Clamps to 0..1; a NaN becomes 0 so that no coordinate can ever leave the cycle. */
    static float clamp01 (float v) noexcept
    {
        return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f;
    }
};

#pragma once

#include <juce_graphics/juce_graphics.h>
#include <cstdint>

/** One socket of the patch-cable overlay: a 24 x 24 box at a fixed place on the main panel,
    either a modulation source or a modulation target. Cables attach at the box's centre. */
struct ConnectorJack
{
    static constexpr int size = 24;

    bool isSource = false;
    /** Index into `ModMatrix::sourceNames`; meaningful for source jacks only. */
    int32_t sourceId = 0;
    /** Index into `ModMatrix::targetNames`; meaningful for target jacks only. */
    int32_t targetId = 0;
    /** Top-left corner of the box in panel coordinates. */
    int32_t x = 0;
    int32_t y = 0;

    /** Strictly inside the box: a point on its edge belongs to neither the jack nor its
        neighbour, so two adjacent boxes never both claim a press. */
    bool boxContains (int px, int py) const noexcept
    {
        return x < px && px < x + size && y < py && py < y + size;
    }

    juce::Point<int> getCentre() const noexcept { return { x + size / 2, y + size / 2 }; }
};

/*
 * Sizes the allpass buffer once and later re-uses its front part at shorter lengths.
 */
#include "ReverbAllpass.h"

#include <algorithm>

void ReverbAllpass::allocate (int capacity)
{
    buffer.assign ((size_t) std::max (capacity, 1), 0.0f);
    // Re-clamps the current length into the new capacity, so a fresh allpass gets length 1.
    setLength (length);
}

void ReverbAllpass::setLength (int newLength) noexcept
{
    length = buffer.empty() ? 0 : std::clamp (newLength, 1, getCapacity());
    index = 0;
    clear();
}

void ReverbAllpass::clear() noexcept
{
    std::fill (buffer.begin(), buffer.begin() + length, 0.0f);
}

#include "ReverbDelayLine.h"

#include <algorithm>

void ReverbDelayLine::allocate (int capacity)
{
    buffer.assign ((size_t) std::max (capacity, 3), 0.0f);
    setLength (length);
}

void ReverbDelayLine::setLength (int newLength) noexcept
{
    // Three samples is the shortest line the interpolated comb read can walk safely.
    length = std::clamp (newLength, 3, std::max (3, getCapacity()));
    if (buffer.empty())
        length = 0;
    writeIndex = 0;
    clear();
}

void ReverbDelayLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.begin() + length, 0.0f);
}

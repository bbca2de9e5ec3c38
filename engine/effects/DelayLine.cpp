#include "DelayLine.h"

#include <algorithm>
#include <cmath>

namespace
{
// Four seconds and one sample at rate, as a buffer length.
double lengthFor (float rate) noexcept
{
    return std::floor ((double) rate * 4.0 + 1.0);
}
} // namespace

DelayLine::DelayLine (float rate)
{
    capacity = (int) lengthFor (std::max (rate, maxSampleRate));
    buffer = std::make_unique<float[]> ((size_t) capacity);
    setSampleRate (rate);
}

void DelayLine::setSampleRate (float rate) noexcept
{
    if (! (rate > 0.0f) || ! std::isfinite (rate))
        return;

    sampleRate = rate;
    size = (int) std::min ((double) capacity, lengthFor (rate));
    clear();
    timeSmoother.setSampleRate (rate);
    lowPass.setSampleRate (rate);
    highPass.setSampleRate (rate);
}

void DelayLine::clear() noexcept
{
    std::fill (buffer.get(), buffer.get() + size, 0.0f);
    writePosition = size - 1;
}

void DelayLine::recoverNonFinite() noexcept
{
    timeSmoother.recover();
    // Whatever reaches the buffer has passed both filters, so a value that is not a number in
    // the loop shows in their states.
    if (! std::isfinite (lowPass.y1 + lowPass.z1 + highPass.x1 + highPass.y1))
    {
        lowPass.y1 = lowPass.z1 = 0.0f;
        highPass.x1 = highPass.y1 = 0.0f;
        clear();
    }
}

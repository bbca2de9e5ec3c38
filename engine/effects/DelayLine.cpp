#include "DelayLine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
    // A plain byte fill: the audio thread clears seconds of line whenever a change asks for it,
    // and in builds that instrument every store (ThreadSanitizer) an element loop takes
    // milliseconds per clear where a byte fill is one range.
    std::memset (buffer.get(), 0, sizeof (float) * (size_t) size);
    writePosition = size - 1;
}

void DelayLine::recoverNonFinite() noexcept
{
    timeSmoother.recover();
    // Whatever reaches the buffer has passed both filters, so a value that is not a number in
    // the loop shows in their states.
    if (! std::isfinite (lowPass.y1 + lowPass.z1 + highPass.x1 + highPass.y1))
        clearAll();
}

void DelayLine::clearAll() noexcept
{
    lowPass.y1 = lowPass.z1 = 0.0f;
    highPass.x1 = highPass.y1 = 0.0f;
    clear();
}

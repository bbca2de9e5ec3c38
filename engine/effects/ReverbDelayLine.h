#pragma once

#include <cstddef>
#include <vector>

/** A circular delay line of the reverb, used both as the pre-delay (read at a fixed fraction of
    its length) and as a comb (read with linear interpolation and fed back).

    The buffer is allocated once for the longest length the line will ever need; changing the
    length afterwards only re-uses that memory, so the audio thread can re-tune the network for
    a new sample rate without allocating. */
class ReverbDelayLine
{
public:
    ReverbDelayLine() = default;

    /** Reserves room for `capacity` samples. Allocates: call before audio runs. */
    void allocate (int capacity);

    /** Uses the first `newLength` samples of the buffer (at least 3, at most the capacity),
        zeroes them and restarts at index 0. No allocation. */
    void setLength (int newLength) noexcept;

    /** Zeroes the samples in use. */
    void clear() noexcept;

    int getLength() const noexcept { return length; }
    int getCapacity() const noexcept { return (int) buffer.size(); }

    /** Pre-delay step: writes x and returns the sample written int((length - 2) * position + 1)
        steps earlier. `position` is expected in 0..1. */
    float delay (float x, float position) noexcept
    {
        const int offset = (int) ((float) (length - 2) * position + 1.0f);
        int readIndex = writeIndex - offset;
        if (readIndex < 0)
            readIndex += length;
        const float out = buffer[(std::size_t) readIndex];
        write (x);
        return out;
    }

    /** Comb step: reads at the fraction `q` of the length with linear interpolation, writes
        the read value times `feedback` plus `input`, returns the read value. */
    float comb (float input, float feedback, float q) noexcept
    {
        // The modulation may carry q a hair outside 0..1; the read must stay inside the line.
        q = q < 0.0f ? 0.0f : (q > 1.0f ? 1.0f : q);
        const float r = (float) (length - 2) * q + 1.0f;
        const int i = (int) r;
        const float f = r - (float) i;
        int ia = writeIndex - i;
        if (ia < 0)
            ia += length;
        int ib = ia - 1;
        if (ib < 0)
            ib += length;
        const float out = (1.0f - f) * buffer[(std::size_t) ia] + f * buffer[(std::size_t) ib];
        write (out * feedback + input);
        return out;
    }

private:
    void write (float x) noexcept
    {
        buffer[(std::size_t) writeIndex] = x;
        if (++writeIndex >= length)
            writeIndex = 0;
    }

    std::vector<float> buffer;
    int length = 0;
    int writeIndex = 0;
};

#pragma once

#include <cstddef>
#include <vector>

/** Schroeder allpass of the reverb's diffusion stage. Like the delay lines it allocates its
    buffer once for the longest length and re-uses that memory for shorter ones. */
class ReverbAllpass
{
public:
    static constexpr float defaultGain = 0.68f;

    ReverbAllpass() = default;

    /** Reserves room for `capacity` samples. Allocates: call before audio runs. */
    void allocate (int capacity);

    /** Uses the first `newLength` samples (at least 1, at most the capacity), zeroed. No allocation. */
    void setLength (int newLength) noexcept;

    void clear() noexcept;

    int getLength() const noexcept { return length; }
    int getCapacity() const noexcept { return (int) buffer.size(); }

    float process (float input) noexcept
    {
        const float v = buffer[(std::size_t) index];
        const float t = v * gain + input;
        buffer[(std::size_t) index] = t;
        if (++index >= length)
            index = 0;
        return v - t * gain;
    }

private:
    std::vector<float> buffer;
    int length = 0;
    int index = 0;
    float gain = defaultGain;
};

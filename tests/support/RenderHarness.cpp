/*
 * Runs a real instance of the plug-in offline, the way a host would. The instance is prepared with
 * the chosen layout, sample rate and block size. MIDI queued at absolute sample positions is
 * handed to whichever block it falls in. An optional scripted play head is moved on after every
 * block while it reports playing. render splits any length into blocks of at most the configured
 * size and joins their stereo output. Below that sit measures of the output: denormal counts,
 * peak, rms, and a pitch estimator that takes the first deep dip of a normalised difference
 * function and refines it over multiples of the period.
 */
#include "RenderHarness.h"

#include "VeskAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace render
{
void Stereo::append (const Stereo& other)
{
    left.insert (left.end(), other.left.begin(), other.left.end());
    right.insert (right.end(), other.right.begin(), other.right.end());
}

//==============================================================================
class RenderHarness::ScriptedPlayHead : public juce::AudioPlayHead
{
public:
    // Returns whatever position holds, including nothing. This lets a test show the processor a
    // play head that has no position.
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    juce::Optional<PositionInfo> position;
};

RenderHarness::RenderHarness() : RenderHarness (PlayConfig {}) {}

RenderHarness::RenderHarness (const PlayConfig& config) : playConfig (config)
{
    instance.reset (createPluginFilter());
    // vesk() casts without any check, so this confirms at construction that the factory made the
    // expected processor type.
    jassert (dynamic_cast<VeskAudioProcessor*> (instance.get()) != nullptr);
    prepare();
}

RenderHarness::~RenderHarness()
{
    if (instance != nullptr)
    {
        // Resources are released and the play head is detached before the instance is destroyed,
        // so the instance never points at a play head that is gone.
        instance->releaseResources();
        instance->setPlayHead (nullptr);
    }
    instance.reset();
}

VeskAudioProcessor& RenderHarness::vesk() noexcept
{
    return static_cast<VeskAudioProcessor&> (*instance);
}

void RenderHarness::prepare()
{
    // What a host does before it starts playing: layout first, then rate and block size.
    instance->setPlayConfigDetails (playConfig.numInputs, playConfig.numOutputs, playConfig.sampleRate, playConfig.blockSize);
    instance->prepareToPlay (playConfig.sampleRate, playConfig.blockSize);
}

void RenderHarness::reconfigure (const PlayConfig& config)
{
    // Resources are released before the new layout and rate are applied, the way a host does
    // between sessions.
    instance->releaseResources();
    playConfig = config;
    prepare();
}

//==============================================================================
void RenderHarness::addMidi (std::int64_t samplePosition, const juce::MidiMessage& message)
{
    // Kept in time order; events at the same position keep the order they were added in.
    const auto at = std::upper_bound (pending.begin(), pending.end(), samplePosition,
                                      [] (std::int64_t p, const auto& entry) { return p < entry.first; });
    // With events queued at 0, 64, 64 and 128, a new event at 64 goes in after both existing 64s.
    pending.insert (at, { samplePosition, message });
}

void RenderHarness::noteOn (std::int64_t samplePosition, int note, int velocity, int channel)
{
    addMidi (samplePosition, juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity));
}

void RenderHarness::noteOff (std::int64_t samplePosition, int note, int channel)
{
    addMidi (samplePosition, juce::MidiMessage::noteOff (channel, note));
}

void RenderHarness::controller (std::int64_t samplePosition, int number, int value, int channel)
{
    addMidi (samplePosition, juce::MidiMessage::controllerEvent (channel, number, value));
}

juce::AudioProcessorParameter* RenderHarness::findParameter (const juce::String& id) const
{
    // Only parameters that carry an id can match, and the first match is returned.
    for (auto* parameter : instance->getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            if (withId->getParameterID() == id)
                return parameter;
    return nullptr;
}

bool RenderHarness::setParameter (const juce::String& id, float normalisedValue)
{
    if (auto* parameter = findParameter (id))
    {
        // The value is normalised (0..1), as a host sends it. An unknown id returns false and
        // changes nothing.
        parameter->setValueNotifyingHost (normalisedValue);
        return true;
    }
    return false;
}

float RenderHarness::getParameter (const juce::String& id) const
{
    if (auto* parameter = findParameter (id))
        return parameter->getValue();
    return -1.0f;
}

//==============================================================================
void RenderHarness::setPosition (const juce::AudioPlayHead::PositionInfo& info)
{
    // The play head is created once and reused, so setPosition and setPlayHeadWithoutPosition both
    // act on the same object.
    if (playHead == nullptr)
        playHead = std::make_unique<ScriptedPlayHead>();
    playHead->position = info;
    instance->setPlayHead (playHead.get());
}

void RenderHarness::setPlayHeadWithoutPosition()
{
    if (playHead == nullptr)
        playHead = std::make_unique<ScriptedPlayHead>();
    playHead->position = {};
    instance->setPlayHead (playHead.get());
}

void RenderHarness::removePlayHead()
{
    // The scripted play head is kept after removal, so a later setPosition reuses it.
    instance->setPlayHead (nullptr);
}

void RenderHarness::advancePlayHead (int numSamples)
{
    // Nothing moves unless a position exists and reports playing, so a stopped transport stays
    // where it is.
    if (playHead == nullptr || ! playHead->position.hasValue() || ! playHead->position->getIsPlaying())
        return;

    auto& info = *playHead->position;
    // 512 samples at 48000 Hz give 0.0106667 s. At 120 bpm, the ppq position then advances by
    // 0.0106667 × 120 / 60 = 0.0213333.
    const double seconds = numSamples / playConfig.sampleRate;
    if (const auto samples = info.getTimeInSamples())
        info.setTimeInSamples (*samples + numSamples);
    if (const auto time = info.getTimeInSeconds())
        info.setTimeInSeconds (*time + seconds);
    const auto bpm = info.getBpm();
    const auto ppq = info.getPpqPosition();
    // The ppq position advances only when the tempo is known, finite and positive. Otherwise it is
    // left as it was.
    if (bpm.hasValue() && ppq.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
        info.setPpqPosition (*ppq + seconds * *bpm / 60.0);
}

//==============================================================================
void RenderHarness::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numSamples = buffer.getNumSamples();
    const std::int64_t end = position + numSamples;

    auto due = pending.begin();
    // Because pending is sorted, the scan stops at the first event at or after the block's end. An
    // event whose position has already passed is delivered at offset 0 rather than dropped.
    for (; due != pending.end() && due->first < end; ++due)
        midi.addEvent (due->second, (int) std::max<std::int64_t> (0, due->first - position));
    // Delivered events are erased, so each one reaches the processor exactly once.
    pending.erase (pending.begin(), due);

    instance->processBlock (buffer, midi);

    // The play head advances after processing, so each block sees the position of its first
    // sample.
    advancePlayHead (numSamples);
    position = end;
}

Stereo RenderHarness::renderBlock (int numSamples)
{
    const int ins = instance->getTotalNumInputChannels();
    const int outs = instance->getTotalNumOutputChannels();
    // The buffer has as many channels as the larger of the input and output counts, and at least
    // one. It is cleared, so any inputs read silence.
    juce::AudioBuffer<float> buffer (std::max (1, std::max (ins, outs)), numSamples);
    buffer.clear();
    juce::MidiBuffer midi;
    processBlock (buffer, midi);

    Stereo out;
    // With one output channel, right is a copy of left. With no outputs, both channels are
    // silence.
    if (outs >= 1)
        out.left.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + numSamples);
    else
        out.left.assign ((std::size_t) numSamples, 0.0f);
    if (outs >= 2)
        out.right.assign (buffer.getReadPointer (1), buffer.getReadPointer (1) + numSamples);
    else
        out.right = out.left;
    return out;
}

Stereo RenderHarness::render (int numSamples)
{
    Stereo out;
    out.left.reserve ((std::size_t) numSamples);
    out.right.reserve ((std::size_t) numSamples);
    for (int done = 0; done < numSamples;)
    {
        // Only the last block can be shorter: 1000 samples with a block size of 512 render as 512
        // and then 488.
        const int n = std::min (playConfig.blockSize, numSamples - done);
        out.append (renderBlock (n));
        done += n;
    }
    return out;
}

Stereo RenderHarness::renderSeconds (double seconds)
{
    // The length is rounded to the nearest whole sample.
    return render ((int) std::lround (seconds * playConfig.sampleRate));
}
} // namespace render

//==============================================================================
namespace render
{
std::size_t countDenormals (const std::vector<float>& x)
{
    std::size_t count = 0;
    for (const float v : x)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &v, sizeof bits);
        // In an IEEE single-precision float, an all-zero exponent with a non-zero mantissa is a
        // subnormal. Zero itself has a zero mantissa and is not counted. memcpy reads the bits
        // without type punning.
        if ((bits & 0x7f800000u) == 0 && (bits & 0x007fffffu) != 0)
            ++count;
    }
    return count;
}

bool isClean (const std::vector<float>& x)
{
    return measure::allFinite (x) && countDenormals (x) == 0;
}

bool isClean (const Stereo& x)
{
    return isClean (x.left) && isClean (x.right);
}

double peak (const Stereo& x)
{
    return std::max (measure::maxAbs (x.left), measure::maxAbs (x.right));
}

double rms (const Stereo& x)
{
    const double l = measure::rms (x.left), r = measure::rms (x.right);
    // This is the square root of the mean of the two channels' powers. For example, l = 1 and r =
    // 0 give sqrt(0.5) ≈ 0.707.
    return std::sqrt (0.5 * (l * l + r * r));
}

double estimatePitch (const std::vector<float>& x, double sampleRate, std::size_t start, std::size_t count,
                      double minFrequency, double maxFrequency)
{
    // Invalid arguments return 0, the same value returned when no pitch is found.
    if (start >= x.size() || ! (sampleRate > 0.0) || ! (minFrequency > 0.0) || ! (maxFrequency > minFrequency))
        return 0.0;
    // A count of 0 means the window runs to the end of x.
    const std::size_t end = count == 0 ? x.size() : std::min (x.size(), start + count);
    const std::size_t length = end - start;

    if (length < 8)
        return 0.0;

    // Every lag is compared over the same window, at least as long as the longest lag.
    const auto minLag = (std::size_t) std::max (2.0, std::floor (sampleRate / maxFrequency));
    // At 44100 Hz, a 2000 Hz maximum gives minLag floor(22.05) = 22. A 50 Hz minimum gives
    // ceil(882) = 882 for maxLag, though maxLag is capped at half the length minus one.
    const auto maxLag = std::min ((std::size_t) std::ceil (sampleRate / minFrequency), length / 2 - 1);
    if (maxLag < minLag + 2)
        return 0.0;
    // The largest index read is start + (window - 1) + (maxLag + 1), which equals start + length -
    // 1. So every lag up to maxLag + 1 stays inside the range.
    const std::size_t window = length - maxLag - 1;

    // Squared difference d(lag) and its cumulative mean normalised form d'(lag), d'(0) = 1.
    std::vector<double> difference (maxLag + 2, 0.0), normalised (maxLag + 2, 1.0);
    double runningSum = 0.0;
    for (std::size_t lag = 1; lag <= maxLag + 1; ++lag)
    {
        double sum = 0.0;
        for (std::size_t n = 0; n < window; ++n)
        {
            const double d = (double) x[start + n] - (double) x[start + n + lag];
            sum += d * d;
        }
        difference[lag] = sum;
        runningSum += sum;
        // The normalised value is d(lag) × lag divided by the sum of d(1) through d(lag). When the
        // signal is silent and every difference is zero, it stays 1, so no dip is reported.
        normalised[lag] = runningSum > 0.0 ? sum * (double) lag / runningSum : 1.0;
    }

    // The first dip below the threshold, followed down to its minimum: the period, not one of
    // its multiples.
    constexpr double threshold = 0.15;
    std::size_t best = 0;
    for (std::size_t lag = minLag; lag <= maxLag; ++lag)
    {
        if (normalised[lag] < threshold)
        {
            // From the first lag below the threshold, the loop walks down to the local minimum.
            while (lag + 1 <= maxLag && normalised[lag + 1] < normalised[lag])
                ++lag;
            best = lag;
            break;
        }
    }
    // When no lag falls below the threshold, there is no pitch.
    if (best == 0)
        return 0.0;

    // A parabola through the plain differences around a dip gives its sub-sample lag.
    const auto refinedDip = [&] (std::size_t around)
    {
        // The search looks for the smallest plain difference from around-2 to around+2, with the
        // lower end kept at 2 or above and the upper end capped at maxLag. Since dip lies between
        // 2 and maxLag, dip-1 and dip+1 are always inside the table.
        std::size_t dip = std::max<std::size_t> (2, around - std::min<std::size_t> (around, 2));
        for (std::size_t lag = dip; lag <= std::min (maxLag, around + 2); ++lag)
            if (difference[lag] < difference[dip])
                dip = lag;
        const double a = difference[dip - 1], b = difference[dip], c = difference[dip + 1];
        const double denominator = a - 2.0 * b + c;
        // For a = 4, b = 1 and c = 2, the denominator is 4 and the offset is 0.5 × 2 / 4 = 0.25. A
        // denominator of zero or less gives no offset.
        return (double) dip + (denominator > 0.0 ? 0.5 * (a - c) / denominator : 0.0);
    };

    // Then the dips at 2, 4, 8 ... periods, each found where the last estimate puts it: the
    // interpolation error is divided by the number of periods spanned.
    double period = refinedDip (best);
    // The search doubles the number of periods while the dip and a margin of 3 stay within maxLag.
    // With a period of 100.3 and maxLag 882, it refines at 2, 4 and 8 periods and stops before 16.
    for (std::size_t periods = 2; (double) periods * period + 3.0 <= (double) maxLag; periods *= 2)
        period = refinedDip ((std::size_t) std::lround ((double) periods * period)) / (double) periods;
    return sampleRate / period;
}
} // namespace render

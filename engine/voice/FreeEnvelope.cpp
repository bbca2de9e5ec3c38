#include "FreeEnvelope.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <numeric>
#include <thread>

namespace
{
// Tempos and rates outside these bounds would overflow samples per beat or make the phase step
// meaningless; hosts never report them, broken ones might.
constexpr float minTempo = 0.001f;
constexpr float maxTempo = 1.0e6f;
constexpr float maxSampleRate = 1.0e7f;

/** The tag comparison of every state reader: element names without regard to case. */
const juce::XmlElement* firstChildNamed (const juce::XmlElement& parent, const char* tag)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (tag))
            return child;
    return nullptr;
}

/** A number attribute; missing, unreadable or non-finite values give the fallback. */
double readNumber (const juce::XmlElement& element, const char* name, double fallback)
{
    if (! element.hasAttribute (name))
        return fallback;
    const double value = element.getDoubleAttribute (name, fallback);
    return std::isfinite (value) ? value : fallback;
}

/** A coordinate, clamped while still a double so that the narrowing can never overflow. */
float readCoordinate (const juce::XmlElement& element, const char* name)
{
    return (float) juce::jlimit (0.0, 1.0, readNumber (element, name, 0.0));
}

/** Start point first, end point last, the others by x; equal points keep their order. A point
    flagged as both counts as a start point. Unlike a plain "a is the start point" test this is a
    strict weak order also when a stored list holds several start points, which the sort needs. */
int sortRank (const SplinePoint& p) noexcept
{
    return p.isStartPoint ? 0 : (p.isEndPoint ? 2 : 1);
}

bool goesBefore (const SplinePoint& a, const SplinePoint& b) noexcept
{
    const int rankA = sortRank (a);
    const int rankB = sortRank (b);
    if (rankA != rankB)
        return rankA < rankB;
    return rankA == 1 && a.centerPointX < b.centerPointX;
}
} // namespace

//==============================================================================
FreeEnvelope::FreeEnvelope()
{
    for (auto& readers : curveReaders)
        readers.store (0);

    const juce::ScopedLock sl (lock);
    points.reserve ((size_t) maxPoints);
    resetPointsLocked();
    for (auto& step : steps)
        step = 0.0f;
    changed = true;
}

//==============================================================================
// Publication. The writer rewrites only the buffer that is not live, and only once its reader
// count is 0; a reader counts itself in before it checks that the buffer it chose is still the
// live one. With sequentially consistent operations on both sides, a reader that passes the
// check cannot be in a buffer the writer has started to rewrite.

int FreeEnvelope::pinCurve() const noexcept
{
    for (;;)
    {
        const int slot = liveCurve.load();
        curveReaders[(size_t) slot].fetch_add (1);
        if (liveCurve.load() == slot)
            return slot;
        // Switched in between: the writer may be about to rewrite this one. Count out and take
        // the new live buffer (this only repeats while edits keep arriving in between).
        curveReaders[(size_t) slot].fetch_sub (1);
    }
}

void FreeEnvelope::unpinCurve (int slot) const noexcept
{
    curveReaders[(size_t) slot].fetch_sub (1);
}

void FreeEnvelope::publishLocked()
{
    const int target = 1 - liveCurve.load();

    // An evaluation that pinned this buffer before the last switch may still be inside; it takes
    // no longer than one walk over the points.
    while (curveReaders[(size_t) target].load() != 0)
        std::this_thread::yield();

    Curve& curve = curves[(size_t) target];
    const int count = std::min ((int) points.size(), maxPoints);
    for (int i = 0; i < count; ++i)
    {
        const auto& p = points[(size_t) i];
        curve.nodes[(size_t) i] = { p.centerPointX, p.centerPointY, p.controlPointLeftY, p.controlPointRightY };
    }
    curve.count = count;
    curve.findFlatness();

    liveCurve.store (target);
}

void FreeEnvelope::Curve::findFlatness() noexcept
{
    flat = false;
    if (count < 2)
        return;

    // The same bits, not just equal values: with 0 and -0 mixed the constant term would not
    // come out the same on every segment.
    const auto bits = [] (float f) noexcept
    {
        uint32_t b;
        std::memcpy (&b, &f, sizeof (b));
        return b;
    };
    const uint32_t v = bits (nodes[0].y);
    for (int i = 0; i < count; ++i)
    {
        const CurveNode& n = nodes[(size_t) i];
        if (bits (n.y) != v || (i > 0 && (bits (n.leftY) != v || ! (nodes[(size_t) i - 1].x <= n.x)))
            || (i + 1 < count && bits (n.rightY) != v))
            return;
    }

    // With the points in order of x the segments cover first..last x without a gap.
    flatFrom = nodes[0].x;
    flatTo = nodes[(size_t) count - 1].x;
    flatValue = evaluate (*this, flatFrom);
    flat = true;
}

//==============================================================================
// Evaluation

float FreeEnvelope::getValueAt (float x) const noexcept
{
    const int slot = pinCurve();
    const float value = evaluate (curves[(size_t) slot], x);
    unpinCurve (slot);
    return value;
}

float FreeEnvelope::stepAt (float phase) const noexcept
{
    // Floor, clamped to the 16 steps: phase 1 (the end of a one-shot) plays the last step,
    // and nothing outside 0..1 can index outside the array.
    const float scaled = phase * (float) numSteps;
    int index = 0;
    if (scaled >= 1.0f)
        index = scaled < (float) (numSteps - 1) ? (int) scaled : numSteps - 1;
    return steps[(size_t) index];
}

float FreeEnvelope::outputAt (float phase) const noexcept
{
    if (stepMode)
        return stepAt (phase);

    const float value = getValueAt (phase);
    return unipolar ? value : 2.0f * value - 1.0f;
}

float FreeEnvelope::getSamplesPerBeat() const noexcept
{
    const float rate = sampleRate;
    return fixTempo ? 0.5f * rate : 60.0f / tempo * rate;
}

float FreeEnvelope::getPhaseIncrement() const noexcept
{
    return (1.0f / (denominator * getSamplesPerBeat())) * (tempoSyncFactor * timeFactor) / numerator;
}

template <typename Phase>
float FreeEnvelope::tickPhase (Phase* phase) noexcept
{
    const Phase p = advancePhase (*phase, getPhaseIncrement(), oneShot);
    *phase = p;
    return outputAt ((float) p);
}

void FreeEnvelope::beginSample() noexcept
{
    // Nothing is taken yet: a sample in which nothing ticks (no voice sounding in trigger mode)
    // costs nothing here.
    sampleOpen = true;
}

void FreeEnvelope::takeSample() noexcept
{
    sampleSlot = pinCurve();
    sampleIncrement = getPhaseIncrement();
    sampleOneShot = oneShot;
    sampleStepMode = stepMode;
    sampleUnipolar = unipolar;
}

void FreeEnvelope::endSample() noexcept
{
    if (sampleSlot >= 0)
        unpinCurve (sampleSlot);
    sampleSlot = -1;
    sampleOpen = false;
}

float FreeEnvelope::tickInSample (double* phase) noexcept
{
    if (sampleSlot < 0)
        takeSample();
    const double p = advancePhase (*phase, sampleIncrement, sampleOneShot);
    *phase = p;
    const float x = (float) p;
    if (sampleStepMode)
        return stepAt (x);
    const float value = evaluateFast (curves[(size_t) sampleSlot], x);
    return sampleUnipolar ? value : 2.0f * value - 1.0f;
}

float FreeEnvelope::tick (float* phase) noexcept   { return tickPhase (phase); }
float FreeEnvelope::tick (double* phase) noexcept  { return tickPhase (phase); }

//==============================================================================
// Timing

void FreeEnvelope::setSampleRate (float rate) noexcept
{
    if (! (std::isfinite (rate) && rate > 0.0f))
        rate = 44100.0f;
    sampleRate = juce::jlimit (1.0f, maxSampleRate, rate);
}

void FreeEnvelope::setTempo (float beatsPerMinute) noexcept
{
    if (std::isfinite (beatsPerMinute) && beatsPerMinute > 0.0f)
        tempo = juce::jlimit (minTempo, maxTempo, beatsPerMinute);
}

float FreeEnvelope::timeFactorForIndex (int index) noexcept
{
    static constexpr float factors[] = { 0.5f, 1.0f, 2.0f, 4.0f, 8.0f, 16.0f, 32.0f, 64.0f };
    return index >= 0 && index < (int) std::size (factors) ? factors[index] : 1.0f;
}

void FreeEnvelope::setTimeFactor (int index) noexcept
{
    timeFactor = timeFactorForIndex (index);
    changed = true;
}

void FreeEnvelope::setTempoSyncFactor (float factor) noexcept
{
    if (std::isfinite (factor) && factor > 0.0f)
        tempoSyncFactor = factor;
}

double FreeEnvelope::positionOf (const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    const auto ppq = position.getPpqPosition();
    return ppq.hasValue() ? *ppq : std::numeric_limits<double>::quiet_NaN();
}

void FreeEnvelope::syncToHost (float hostTempo, const juce::AudioPlayHead::PositionInfo& position, float* phase) noexcept
{
    const auto signature = position.getTimeSignature();
    syncPhase (hostTempo, position.getIsPlaying(), positionOf (position),
               signature.hasValue() ? signature->numerator : 0, signature.hasValue() ? signature->denominator : 0, phase);
}

void FreeEnvelope::syncToHost (float hostTempo, const juce::AudioPlayHead::PositionInfo& position, double* phase) noexcept
{
    const auto signature = position.getTimeSignature();
    syncPhase (hostTempo, position.getIsPlaying(), positionOf (position),
               signature.hasValue() ? signature->numerator : 0, signature.hasValue() ? signature->denominator : 0, phase);
}

void FreeEnvelope::syncToHost (float hostTempo, bool isPlaying, double ppqPosition,
                               int hostNumerator, int hostDenominator, float* phase) noexcept
{
    syncPhase (hostTempo, isPlaying, ppqPosition, hostNumerator, hostDenominator, phase);
}

void FreeEnvelope::syncToHost (float hostTempo, bool isPlaying, double ppqPosition,
                               int hostNumerator, int hostDenominator, double* phase) noexcept
{
    syncPhase (hostTempo, isPlaying, ppqPosition, hostNumerator, hostDenominator, phase);
}

template <typename Phase>
void FreeEnvelope::syncPhase (float hostTempo, bool isPlaying, double ppqPosition,
                              int hostNumerator, int hostDenominator, Phase* phase) noexcept
{
    if (! isPlaying)
    {
        setTempo (hostTempo);
        return;
    }

    const float num = hostNumerator > 0 ? (float) hostNumerator : 4.0f;
    const float den = hostDenominator > 0 ? (float) hostDenominator : 4.0f;
    const bool usableTempo = std::isfinite (hostTempo) && hostTempo > 0.0f;

    if ((usableTempo && tempo != hostTempo) || numerator != num || denominator != den)
    {
        setTempo (hostTempo);
        numerator = num;
        denominator = den;
        changed = true;
    }

    if (phase == nullptr || ! std::isfinite (ppqPosition))
        return;

    // The floor, not truncation: a count-in or pre-roll (negative position) must land inside the
    // cycle as well, counting back from its end.
    const double h = (double) tempoSyncFactor * (double) timeFactor / num * (ppqPosition / den);
    Phase p = (Phase) (h - std::floor (h));
    if (! (p < Phase (1)))   // just below a cycle boundary the value rounds up to 1: that is the start
        p = Phase (0);
    *phase = p;
}

//==============================================================================
// Editing

std::vector<SplinePoint> FreeEnvelope::defaultPoints()
{
    std::vector<SplinePoint> pair;
    pair.reserve ((size_t) maxPoints);
    SplinePoint start (0.0f, 0.5f), end (1.0f, 0.5f);
    start.isStartPoint = true;
    end.isEndPoint = true;
    start.linkedPoint = 1;
    end.linkedPoint = 0;
    pair.push_back (start);
    pair.push_back (end);
    return pair;
}

void FreeEnvelope::resetPointsLocked()
{
    points = defaultPoints();
    sortPointsLocked (-1);
    publishLocked();
}

int FreeEnvelope::sortPointsLocked (int trackedIndex)
{
    const int n = (int) points.size();
    std::vector<int> order ((size_t) n);
    std::iota (order.begin(), order.end(), 0);
    std::stable_sort (order.begin(), order.end(),
                      [this] (int a, int b) { return goesBefore (points[(size_t) a], points[(size_t) b]); });

    std::vector<int> newIndex ((size_t) n);
    for (int k = 0; k < n; ++k)
        newIndex[(size_t) order[(size_t) k]] = k;

    std::vector<SplinePoint> sorted;
    sorted.reserve ((size_t) std::max (n, maxPoints));
    for (int k = 0; k < n; ++k)
    {
        SplinePoint p = points[(size_t) order[(size_t) k]];
        p.linkedPoint = p.linkedPoint >= 0 && p.linkedPoint < n ? newIndex[(size_t) p.linkedPoint] : -1;
        sorted.push_back (p);
    }
    points.swap (sorted);

    return trackedIndex >= 0 && trackedIndex < n ? newIndex[(size_t) trackedIndex] : -1;
}

void FreeEnvelope::sortPoints()
{
    const juce::ScopedLock sl (lock);
    sortPointsLocked (-1);
    publishLocked();
}

void FreeEnvelope::reset()
{
    const juce::ScopedLock sl (lock);
    resetPointsLocked();
    for (auto& step : steps)
        step = 0.0f;
    changed = true;
}

int FreeEnvelope::insertPoint (float x, float y)
{
    const juce::ScopedLock sl (lock);
    if ((int) points.size() >= maxPoints)
        return -1;

    for (auto& p : points)
        p.selected = p.leftSelected = p.rightSelected = false;

    SplinePoint point (x, y);
    point.selected = true;

    // Between the start point and the rest; the sort puts it in place.
    const int position = points.size() < 2 ? (int) points.size() : 1;
    for (auto& p : points)
        if (p.linkedPoint >= position)
            ++p.linkedPoint;
    points.insert (points.begin() + position, point);

    const int index = sortPointsLocked (position);
    changed = true;
    publishLocked();
    return index;
}

bool FreeEnvelope::removePoint (int index)
{
    const juce::ScopedLock sl (lock);
    if (index < 0 || index >= (int) points.size())
        return false;
    if (points[(size_t) index].isStartPoint || points[(size_t) index].isEndPoint)
        return false;

    points.erase (points.begin() + index);
    for (auto& p : points)
    {
        if (p.linkedPoint == index)
            p.linkedPoint = -1;
        else if (p.linkedPoint > index)
            --p.linkedPoint;
    }

    sortPointsLocked (-1);
    changed = true;
    publishLocked();
    return true;
}

bool FreeEnvelope::removeSelectedPoint()
{
    const juce::ScopedLock sl (lock);   // re-entered by removePoint: one edit, not two
    return removePoint (getSelectedPoint());
}

int FreeEnvelope::movePoint (int index, float x, float y)
{
    const juce::ScopedLock sl (lock);
    if (index < 0 || index >= (int) points.size())
        return -1;

    auto& point = points[(size_t) index];
    point.setCenter (x, y);

    // Start and end move up and down together so that a looping curve joins without a jump;
    // a one-shot curve does not loop, so there they are free.
    const int partner = point.linkedPoint;
    if (partner >= 0 && partner < (int) points.size() && partner != index && ! oneShot)
        points[(size_t) partner].setCenter (x, y);

    const int newIndex = sortPointsLocked (index);
    changed = true;
    publishLocked();
    return newIndex;
}

bool FreeEnvelope::moveControlPointLeft (int index, float x, float y)
{
    const juce::ScopedLock sl (lock);
    if (index < 0 || index >= (int) points.size())
        return false;
    points[(size_t) index].setControlPointLeft (x, y);
    changed = true;
    publishLocked();
    return true;
}

bool FreeEnvelope::moveControlPointRight (int index, float x, float y)
{
    const juce::ScopedLock sl (lock);
    if (index < 0 || index >= (int) points.size())
        return false;
    points[(size_t) index].setControlPointRight (x, y);
    changed = true;
    publishLocked();
    return true;
}

bool FreeEnvelope::setStep (int index, float value) noexcept
{
    if (index < 0 || index >= numSteps || ! std::isfinite (value))
        return false;
    steps[(size_t) index] = juce::jlimit (-1.0f, 1.0f, value);
    changed = true;
    return true;
}

float FreeEnvelope::getStep (int index) const noexcept
{
    return index >= 0 && index < numSteps ? steps[(size_t) index].load() : 0.0f;
}

//==============================================================================
// Selection

int FreeEnvelope::findPointAt (float x, float y) const
{
    const juce::ScopedLock sl (lock);
    for (size_t i = 0; i < points.size(); ++i)
    {
        const auto& p = points[i];
        if (std::hypot (p.centerPointX - x, p.centerPointY - y) <= p.hitRadius)
            return (int) i;
    }
    return -1;
}

int FreeEnvelope::getSelectedPoint() const
{
    const juce::ScopedLock sl (lock);
    for (size_t i = 0; i < points.size(); ++i)
        if (points[i].selected)
            return (int) i;
    return -1;
}

void FreeEnvelope::selectPoint (int index)
{
    const juce::ScopedLock sl (lock);
    for (size_t i = 0; i < points.size(); ++i)
    {
        auto& p = points[i];
        p.selected = (int) i == index;
        p.leftSelected = p.rightSelected = false;
    }
}

void FreeEnvelope::deselectAll()
{
    selectPoint (-1);
}

bool FreeEnvelope::selectControlPointAt (float x, float y)
{
    const juce::ScopedLock sl (lock);
    const int index = getSelectedPoint();
    if (index < 0)
        return false;

    auto& p = points[(size_t) index];
    const bool leftHit = ! p.isStartPoint
                      && std::hypot (p.controlPointLeftX - x, p.controlPointLeftY - y) <= p.hitRadius;
    const bool rightHit = ! p.isEndPoint
                       && std::hypot (p.controlPointRightX - x, p.controlPointRightY - y) <= p.hitRadius;
    if (! leftHit && ! rightHit)
        return false;

    p.leftSelected = leftHit;
    p.rightSelected = ! leftHit;
    return true;
}

std::vector<SplinePoint> FreeEnvelope::getPoints() const
{
    const juce::ScopedLock sl (lock);
    return points;
}

int FreeEnvelope::getNumPoints() const
{
    const juce::ScopedLock sl (lock);
    return (int) points.size();
}

//==============================================================================
// State

void FreeEnvelope::writeXml (juce::XmlElement& state) const
{
    auto* envelope = new juce::XmlElement ("envelope");
    {
        const juce::ScopedLock sl (lock);
        for (const auto& p : points)
        {
            auto* point = envelope->createNewChildElement ("splinePoint");
            point->setAttribute ("isStartPoint", p.isStartPoint ? 1 : 0);
            point->setAttribute ("isEndPoint", p.isEndPoint ? 1 : 0);
            point->setAttribute ("centerPointX", (double) p.centerPointX);
            point->setAttribute ("centerPointY", (double) p.centerPointY);
            point->setAttribute ("controlPointLeftX", (double) p.controlPointLeftX);
            point->setAttribute ("controlPointLeftY", (double) p.controlPointLeftY);
            point->setAttribute ("controlPointRightX", (double) p.controlPointRightX);
            point->setAttribute ("controlPointRightY", (double) p.controlPointRightY);
        }
    }
    state.addChildElement (envelope);

    auto* stepsElement = state.createNewChildElement ("steps");
    for (const auto& step : steps)
        stepsElement->createNewChildElement ("step")->setAttribute ("value", (double) step.load());
}

void FreeEnvelope::readXml (const juce::XmlElement& state)
{
    // Everything is parsed before the lock is taken; each bad item is dropped or defaulted on
    // its own, so one broken point or step does not lose the rest.
    std::vector<SplinePoint> loaded;
    loaded.reserve ((size_t) maxPoints);

    if (const auto* envelope = firstChildNamed (state, "envelope"))
    {
        for (auto* child : envelope->getChildIterator())
        {
            if ((int) loaded.size() >= maxPoints)
                break;

            SplinePoint p (readCoordinate (*child, "centerPointX"), readCoordinate (*child, "centerPointY"));
            p.setControlPointLeft (readCoordinate (*child, "controlPointLeftX"), readCoordinate (*child, "controlPointLeftY"));
            p.setControlPointRight (readCoordinate (*child, "controlPointRightX"), readCoordinate (*child, "controlPointRightY"));
            p.isStartPoint = child->getBoolAttribute ("isStartPoint", false);
            p.isEndPoint = child->getBoolAttribute ("isEndPoint", false);
            loaded.push_back (p);
        }
    }

    // Fewer than two points make no curve the editor could work with (it never removes the
    // start and end points): such a state gets the default pair, as one without an envelope.
    if (loaded.size() < 2)
    {
        loaded = defaultPoints();
    }
    else
    {
        loaded.front().linkedPoint = (int) loaded.size() - 1;
        loaded.back().linkedPoint = 0;
    }

    std::array<float, numSteps> stepValues {};
    if (const auto* stepsElement = firstChildNamed (state, "steps"))
    {
        int i = 0;
        for (auto* child : stepsElement->getChildIterator())
        {
            if (i >= numSteps)
                break;
            stepValues[(size_t) i++] = (float) juce::jlimit (-1.0, 1.0, readNumber (*child, "value", 0.0));
        }
    }

    const juce::ScopedLock sl (lock);
    points.swap (loaded);   // kept in the stored order
    publishLocked();
    for (int i = 0; i < numSteps; ++i)
        steps[(size_t) i] = stepValues[(size_t) i];
    changed = true;
}

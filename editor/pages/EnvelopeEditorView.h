#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class FreeEnvelope;
class VeskAudioProcessor;

/** The drawing surface of the free envelope.

    Spline mode: a press on an empty spot adds a breakpoint there, a press on a breakpoint or
    on a handle of the selected one picks it up for dragging; interior points are deleted by a
    double-click or by dragging them more than 20 pixels below the view. The start and end
    points stay at the edges and, unless the envelope is one-shot, move up and down together.
    Step mode: dragging draws the 16 step values, a double-click clears one.

    Model coordinates run 0..1 on both axes with y = 1 at the top; a mouse position (px, py)
    is the model point (px / w, 1 - py / h). Every edit goes through the envelope's
    index-based operations, which publish a finished list to the audio thread, and the view
    keeps no point of its own between calls. An 80 ms timer repaints when the model changed. */
class EnvelopeEditorView : public juce::Component,
                           private juce::Timer
{
public:
    static constexpr int timerIntervalMs = 80;
    /** An interior point dragged further than this below the view is deleted. */
    static constexpr int deleteDistanceBelow = 20;

    explicit EnvelopeEditorView (VeskAudioProcessor* processor);
    ~EnvelopeEditorView() override;

    /** The beat grid: the cycle is cut into `divisions` equal parts, and line i (1 .. divisions
        - 1) is drawn with `alphaOf (i)`. */
    struct BeatGrid
    {
        int divisions = 0;
        int barLength = 1;   // the time-signature numerator, at least 1

        /** 127 on multiples of barLength squared, else 76 on multiples of barLength, else 25. */
        juce::uint8 alphaOf (int line) const noexcept;
    };

    /** Two lines per denominator beat across one cycle (numerator x denominator / timeFactor x 2
        divisions, at least one per numerator beat), at most maxDivisions so that a strange time
        signature never draws more lines than the view has pixels. A numerator below 1 counts
        as 1. */
    static BeatGrid beatGrid (float numerator, float denominator, float timeFactor, int maxDivisions) noexcept;

    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;

private:
    FreeEnvelope& envelope() const;
    juce::Point<float> toModel (juce::Point<float> pixel) const noexcept;
    juce::Point<float> toPixel (float x, float y) const noexcept;
    /** The step under a horizontal pixel position, or -1 outside the sixteen. */
    int stepAt (float px) const noexcept;

    void addPointAt (float x, float y);
    /** Moves the selected point, or deletes it when it is an interior point dragged far below. */
    void moveSelected (bool isEdgePoint, int index, float x, float y, const juce::MouseEvent& e);

    void drawSteps (juce::Graphics& g) const;
    void drawCurve (juce::Graphics& g) const;
    void drawPoints (juce::Graphics& g) const;
    void drawGrid (juce::Graphics& g) const;

    VeskAudioProcessor* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvelopeEditorView)
};

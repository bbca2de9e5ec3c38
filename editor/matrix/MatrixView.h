#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "ConnectorJack.h"

class ConnectorTargetButton;
class ConntectorIntensityDialog;
class ModMatrix;
class VeskAudioProcessor;
class VeskDisplayParemterChangedCallback;

/** The patch-cable overlay of the modulation matrix. It lies transparent over the whole main
    panel and carries 49 jacks next to the controls they belong to; a cable is made by dragging
    from a jack to one of the other kind (or clicking one, then the other), and every connection
    whose two ends have jacks hangs as a sagging cable between them. Above each target jack an
    invisible button opens the connection dialog of that target, and a small frame shows the
    intensities of up to three of its connections.

    Outside the jacks the overlay lets the mouse through to the panel, except while a cable
    follows the mouse or the dialog shows. It edits the matrix only through the matrix's own
    operations and repaints from a 100 ms timer when the matrix reports a change (an edit here,
    or a state load on any thread). */
class MatrixView : public juce::Component,
                   public juce::Button::Listener,
                   private juce::Timer
{
public:
    static constexpr int numJacks = 49;
    static constexpr int timerIntervalMs = 100;

    MatrixView (VeskAudioProcessor* processor, juce::Component* panel, VeskDisplayParemterChangedCallback* display);
    ~MatrixView() override;

    /** Whether a jack's mouse area holds the point: a source jack's box, or a target jack's box
        widened to cover its button above and its caption below. Also notes whether the jack
        under the point would take the cable being dragged. */
    bool isOverJack (int x, int y);

    /** Connects the dragged cable when the event lies in the box of a jack of the other kind;
        with the right mouse button it also opens that target's dialog. */
    bool connectDraggedCable (const juce::MouseEvent& event);

    // Cable colours and alpha; static so that the rules can be checked on their own.
    static juce::Colour getCableColour (int source) noexcept;
    /** The user's cable alpha as the cables use it: a value that is no finite number counts as
        the default. */
    static float getEffectiveCableAlpha (float settingsAlpha) noexcept;
    /** 0 at or below 0, 255 at or above 1, else the integer part of alpha x 255.996. */
    static juce::uint8 alphaToByte (float alpha) noexcept;
    /** The inner bar of connection slot j (0..2) in the frame of a target button with bounds
        button: full width at intensity 0 or 1, empty at 0.5; the intensity is clamped to 0..1
        for drawing. */
    static juce::Rectangle<float> getIntensityBar (juce::Rectangle<int> button, int slot, float intensity) noexcept;

    // What the tests and the panel look at.
    const juce::OwnedArray<ConnectorJack>& getJacks() const noexcept { return jacks; }
    const juce::OwnedArray<ConnectorTargetButton>& getTargetButtons() const noexcept { return targetButtons; }
    ConntectorIntensityDialog& getDialog() const noexcept { return *dialog; }
    bool isDialogShowing() const noexcept;
    const ConnectorJack* getDraggedJack() const noexcept { return draggedJack; }
    juce::Point<int> getDragPosition() const noexcept { return { dragX, dragY }; }
    bool isDropAllowed() const noexcept { return dropAllowed; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void buttonClicked (juce::Button*) override;
    void timerCallback() override;

private:
    void attachCable (ConnectorJack* jack, juce::Point<int> position);
    void detachCable();
    void showDialog (int targetId, juce::Point<int> anchor);
    void drawJack (juce::Graphics&, const ConnectorJack&) const;
    void drawIntensityBars (juce::Graphics&, const ConnectorTargetButton&) const;
    void drawCable (juce::Graphics&, juce::Point<int> from, juce::Point<int> to, bool dragged, juce::Colour colour) const;
    const ConnectorJack* findSourceJack (int source) const noexcept;
    const ConnectorJack* findTargetJack (int target) const noexcept;

    VeskAudioProcessor* processor;
    juce::Component* panel;   // the owning main panel
    juce::OwnedArray<ConnectorJack> jacks;
    juce::OwnedArray<ConnectorTargetButton> targetButtons;
    ConnectorJack* draggedJack = nullptr;
    int dragX = 0;
    int dragY = 0;
    bool dropAllowed = false;
    std::unique_ptr<ConntectorIntensityDialog> dialog;
    ModMatrix* modMatrix;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MatrixView)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

struct SequencerStep;
class VeskAudioProcessor;
class VeskSliderComponent;
class VeskTextButton;

/** One column of the step editor: shows and edits one sequencer step in place.

    From the top: the step number over the LED that lights while the step plays (a press on
    this strip opens the step menu), the slide ("S") and pause ("P") toggles, the velocity
    slider with the note offset written over it, and the "+" and "-" buttons that move the note
    offset by a semitone within +-48. Message thread only; the step's fields are atomics that
    the audio thread reads while it plays. */
class VeskSequencerStep : public juce::Component,
                          public juce::Button::Listener,
                          public juce::Slider::Listener
{
public:
    /** "+" and "-" stop at this many semitones either way. */
    static constexpr int noteOffsetLimit = 48;
    /** A press above this many pixels from the column's top opens the step menu. */
    static constexpr int menuStripHeight = 30;
    static constexpr float dimmedAlpha = 0.3f;

    /** Step-menu item ids. */
    enum MenuItem
    {
        deleteStepItem = 1,
        copyStepItem = 2,
        setVelocityGlobalItem = 3,
        pasteStepItem = 4,
        resetAllItem = 5,
        randomNotesItem = 10,
        randomVelocityItem = 12,
        randomNotes1OctaveItem = 13,
        randomNotes2OctaveItem = 14,
        randomNotes3OctaveItem = 15,
        randomNotes4OctaveItem = 16,
        randomVelocityHighItem = 18,
        randomNotes5OctaveItem = 19
    };

    /** text: the column's number, shown on the LED strip. */
    VeskSequencerStep (VeskAudioProcessor* processor, SequencerStep* step, juce::String text);
    ~VeskSequencerStep() override;

    /** Copies the step into the controls without notifications, so nothing calls back. */
    void refresh();
    /** Places the column (each value truncated) and its children. */
    void setBoundsAndLayout (float x, float y, float width, float height);

    /** Columns at or beyond the active step count are drawn faded but still edit their step. */
    void setInactive (bool shouldBeInactive);
    bool isInactive() const noexcept { return inactive; }

    /** The step menu as it opens on the LED strip. */
    static juce::PopupMenu createStepMenu();
    /** Carries out a step-menu result for the column's step. A null column (closed before the
        menu returned) or an unknown result does nothing. */
    static void handleMenuResult (int result, VeskSequencerStep* column);

    /** The offsets "+" and "-" give: one semitone on, but never past +-48 in that direction
        (an offset already beyond the limit is brought back to it). */
    static int raisedNoteOffset (int offset) noexcept;
    static int loweredNoteOffset (int offset) noexcept;

    SequencerStep& getStep() const noexcept { return *step; }
    VeskTextButton& getLedButton() const noexcept { return *ledButton; }

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void buttonClicked (juce::Button* button) override;
    void sliderValueChanged (juce::Slider* slider) override;

protected:
    /** Shows the menu next to the LED strip; the result reaches handleMenuResult for this
        column, or nobody once the column is gone. */
    virtual void showStepMenu();

private:
    SequencerStep* step;
    VeskAudioProcessor* processor;
    std::unique_ptr<VeskTextButton> ledButton;
    std::unique_ptr<VeskTextButton> slideButton;
    std::unique_ptr<VeskTextButton> pauseButton;
    std::unique_ptr<VeskTextButton> plusButton;
    std::unique_ptr<VeskTextButton> minusButton;
    std::unique_ptr<VeskSliderComponent> velocitySlider;
    juce::Label noteOffsetLabel;
    juce::Label stepNumberLabel;
    bool inactive = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskSequencerStep)
};

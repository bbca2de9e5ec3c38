#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "ModConnection.h"
#include "VeskShowOnDisplayCallback.h"

class ModMatrix;
class VeskComboBox;
class VeskDeleteButton;
class VeskDisplayParemterChangedCallback;
class VeskKnob;

/** The pop-up of the matrix overlay that lists every connection of one target: per connection
    the source's name, a bipolar intensity knob, a delete button and a box choosing the source
    that scales the depth. Turning or hovering a knob shows the resulting depth on the display.

    It is a child of the overlay only while shown; the overlay sets its target and anchor and
    rebuilds it. Rows are built from copies of the target's connections; each row names its
    connection by (source, target) and by how many earlier rows share that pair, so that a
    stored state holding the same pair twice still edits the connection the row shows. */
class ConntectorIntensityDialog : public juce::Component,
                                  public juce::Slider::Listener,
                                  public juce::ComboBox::Listener,
                                  public juce::Button::Listener,
                                  public VeskShowOnDisplayCallback
{
public:
    static constexpr int width = 110;
    static constexpr int rowHeight = 101;
    static constexpr int firstRowY = 20;

    ConntectorIntensityDialog (ModMatrix* modMatrix, VeskDisplayParemterChangedCallback* display);
    ~ConntectorIntensityDialog() override;

    /** The target whose connections the next `rebuild` lists, and the point (overlay
        coordinates) the dialog is placed around. */
    void setTarget (int targetId, int anchorX, int anchorY);
    int getTargetId() const noexcept { return targetId; }
    juce::Point<int> getAnchor() const noexcept { return { anchorX, anchorY }; }

    /** Rebuilds the rows from the target's current connections and places the dialog; it is
        visible exactly when the target has a connection. */
    void rebuild();

    /** True for the dialog itself, one of its labels and one of its knobs. */
    bool containsControl (const juce::Component* component) const;

    int getNumRows() const noexcept { return connections.size(); }
    const juce::Array<ModConnection>& getConnections() const noexcept { return connections; }
    VeskKnob* getKnob (int row) const noexcept { return knobs[row]; }
    VeskComboBox* getAmountSourceBox (int row) const noexcept { return amountSourceBoxes[row]; }
    VeskDeleteButton* getDeleteButton (int row) const noexcept { return deleteButtons[row]; }
    /** Two labels per row: the source's name, then "CONTROL AMOUNT". */
    juce::Label* getLabel (int index) const noexcept { return labels[index]; }

    void paint (juce::Graphics&) override;
    void sliderValueChanged (juce::Slider*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void buttonClicked (juce::Button*) override;
    void showOnDisplay (juce::Slider*) override;

private:
    /** How many rows before row share its (source, target) pair. */
    int occurrenceOf (int row) const;
    /** Sets the intensity of row's connection from its knob and shows the depth. */
    void applyKnob (int row);

    ModMatrix* modMatrix;
    VeskDisplayParemterChangedCallback* display;
    int targetId = 0;
    int anchorX = 0;
    int anchorY = 0;

    juce::OwnedArray<juce::Label> labels;
    juce::OwnedArray<VeskKnob> knobs;
    juce::OwnedArray<VeskComboBox> amountSourceBoxes;
    juce::OwnedArray<VeskDeleteButton> deleteButtons;
    /** Row i was built from entry i. */
    juce::Array<ModConnection> connections;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConntectorIntensityDialog)
};

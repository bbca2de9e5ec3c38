/*
 * Shows every modulation connection to one matrix target as a stack of rows, each with the
 * source's name, an intensity knob, a delete button, a caption and an amount-source box.
 * setTarget() must come before rebuild(), which reads the target's connections from the ModMatrix,
 * builds the rows and places the dialog around the stored anchor. Each edit is written back to the
 * matrix by source, target and occurrence, which tells apart duplicate connections of the same
 * pair. Knob edits also show the resulting depth on the display callback, and deleting a
 * connection rebuilds the whole dialog.
 */
#include "ConntectorIntensityDialog.h"

#include "ModMatrix.h"
#include "VeskComboBox.h"
#include "VeskDeleteButton.h"
#include "VeskDisplayParemterChangedCallback.h"
#include "VeskKnob.h"
#include "VeskLookAndFeel.h"
#include "VeskPlate.h"

ConntectorIntensityDialog::ConntectorIntensityDialog (ModMatrix* matrix, VeskDisplayParemterChangedCallback* displayToUse)
    : modMatrix (matrix), display (displayToUse)
{
}

ConntectorIntensityDialog::~ConntectorIntensityDialog() = default;

// Only stores the target and anchor; nothing changes on screen until rebuild().
void ConntectorIntensityDialog::setTarget (int target, int x, int y)
{
    targetId = target;
    anchorX = x;
    anchorY = y;
}

// Clears every row before refilling, so repeated calls never stack controls.
void ConntectorIntensityDialog::rebuild()
{
    removeAllChildren();
    labels.clear();
    knobs.clear();
    amountSourceBoxes.clear();
    connections.clearQuick();
    deleteButtons.clear();

    // The connections array is indexed by row, and so are knobs, deleteButtons and
    // amountSourceBoxes, since each loop pass adds exactly one of each; labels get two per row.
    modMatrix->getConnectionsForTarget (targetId, connections);
    setVisible (! connections.isEmpty());

    int y = firstRowY;
    for (const auto& c : connections)
    {
        auto* name = labels.add (new juce::Label (modMatrix->sourceNames[c.source], modMatrix->sourceNames[c.source]));
        name->setBounds (10, y, 90, 14);
        name->setFont (juce::Font ("Verdana", 12.0f, juce::Font::bold));
        name->setJustificationType (juce::Justification::centred);
        name->setEditable (false);
        addAndMakeVisible (name);

        auto* knob = knobs.add (new VeskKnob (true, true));
        addAndMakeVisible (knob);
        knob->setBoundsAndCacheBackground (10, y + 14, 90, 40);
        knob->setDoubleClickReturnValue (true, 0.5);
        knob->setValue (c.intensity, juce::dontSendNotification);
        knob->addListener (this);
        knob->setShowOnDisplayCallback (this);

        auto* remove = deleteButtons.add (new VeskDeleteButton());
        remove->setBounds (75, y + 24, 20, 20);
        remove->addListener (this);
        addAndMakeVisible (remove);

        auto* caption = labels.add (new juce::Label ("MODULATE AMOUNT", "CONTROL AMOUNT"));
        caption->setBounds (10, y + 54, 90, 14);
        caption->setFont (juce::Font ("Verdana", 8.0f, juce::Font::bold));
        caption->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (caption);

        auto* box = amountSourceBoxes.add (new VeskComboBox());
        box->setBounds (18, y + 68, 74, 28);
        // Item IDs are the source index plus one, because ComboBox treats ID 0 as no selection;
        // sources with empty names are left out.
        for (int s = 0; s < modMatrix->sourceNames.size(); ++s)
            if (modMatrix->sourceNames[s].isNotEmpty())
                box->addItem (modMatrix->sourceNames[s], s + 1);
        box->setSelectedId (c.amountSource + 1, juce::dontSendNotification);
        box->addListener (this);
        addAndMakeVisible (box);

        y += rowHeight;
    }

    // The dialog is vertically centred on the anchor, and its left edge is clamped at 0; for
    // example, anchorX 30 gives x = 0 rather than -15.
    setBounds (juce::jmax (0, anchorX - 45), anchorY - y / 2, width, y + 20);
}

// Returns true for the dialog itself and its labels and knobs only.
bool ConntectorIntensityDialog::containsControl (const juce::Component* component) const
{
    if (component == this)
        return true;
    for (auto* label : labels)
        if (component == label)
            return true;
    for (auto* knob : knobs)
        if (component == knob)
            return true;
    return false;
}

// Counts the earlier rows with the same source and target: if rows 0 and 2 share a pair, row 2
// gives 1 and so picks the second such connection in the matrix.
int ConntectorIntensityDialog::occurrenceOf (int row) const
{
    const auto& c = connections.getReference (row);
    int occurrence = 0;
    for (int i = 0; i < row; ++i)
        if (connections.getReference (i).source == c.source && connections.getReference (i).target == c.target)
            ++occurrence;
    return occurrence;
}

void ConntectorIntensityDialog::applyKnob (int row)
{
    const auto& c = connections.getReference (row);
    const auto changed = modMatrix->setConnectionIntensity (c.source, c.target, (float) knobs[row]->getValue(),
                                                            occurrenceOf (row));

    // The depth in the target's own units (semitones, Hz, ...); "+2" as a source doubles it.
    const float depth = changed.amount * modMatrix->targetRange[c.target] * modMatrix->sourceScale[c.source];
    // For example, an amount of 0.5 with a target range of 12 and a source scale of 1 shows
    // "6.00".
    display->displayText (modMatrix->targetNames[c.target], juce::String (depth, 2));
}

void ConntectorIntensityDialog::sliderValueChanged (juce::Slider* slider)
{
    const int row = knobs.indexOf (dynamic_cast<VeskKnob*> (slider));
    if (row >= 0)
        applyKnob (row);
}

// Runs through the change path, so the knob's value is written to the matrix as well as shown.
void ConntectorIntensityDialog::showOnDisplay (juce::Slider* slider)
{
    sliderValueChanged (slider);
}

void ConntectorIntensityDialog::comboBoxChanged (juce::ComboBox* box)
{
    const int row = amountSourceBoxes.indexOf (dynamic_cast<VeskComboBox*> (box));
    if (row < 0)
        return;

    const auto& c = connections.getReference (row);
    // Subtracting one turns the item ID back into a source index; with nothing selected this gives
    // -1.
    modMatrix->setConnectionAmountSource (c.source, c.target, box->getSelectedId() - 1, occurrenceOf (row));
}

void ConntectorIntensityDialog::buttonClicked (juce::Button* button)
{
    const int row = deleteButtons.indexOf (dynamic_cast<VeskDeleteButton*> (button));
    if (row < 0)
        return;

    const auto& c = connections.getReference (row);
    modMatrix->removeConnection (c.source, c.target, occurrenceOf (row));

    // Deletes the button whose click is being delivered; JUCE's click dispatch checks for that.
    rebuild();
}

// Both the shadow and the plate are inset 10 pixels, leaving a margin for the shadow's spread and
// offset.
void ConntectorIntensityDialog::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    juce::DropShadow (juce::Colour (0x55000000), 4, { 2, 2 }).drawForRectangle (g, { 10, 10, w - 20, h - 20 });

    VeskPlate::draw (g, juce::Rectangle<int> (10, 10, w - 20, h - 20).toFloat(),
                     findColour (VeskLookAndFeel::panelBackgroundColourId));
}

/*
 * One column of the sequencer's step editor, bound to a single SequencerStep that it reads and
 * writes directly. The constructor builds the LED strip with the step number, slide and pause
 * toggles, a velocity slider under the note-offset label, and plus and minus buttons, each set
 * from the step's current values. The button and slider callbacks write to the step and then call
 * refresh, which copies every field back into the controls without notifications, so refresh never
 * triggers those callbacks again. A press on the top strip opens a menu whose result goes to the
 * processor's sequencer, using the step's index.
 */
#include "VeskSequencerStep.h"
#include "Sequencer.h"
#include "VeskAudioProcessor.h"
#include "VeskLookAndFeel.h"
#include "VeskSliderComponent.h"
#include "VeskTextButton.h"

VeskSequencerStep::VeskSequencerStep (VeskAudioProcessor* p, SequencerStep* s, juce::String text)
    : step (s), processor (p)
{
    stepNumberLabel.setText (text, juce::dontSendNotification);
    stepNumberLabel.setFont (juce::Font (11.0f, juce::Font::bold));
    stepNumberLabel.setColour (juce::Label::textColourId, juce::Colour (0xff3c3737));
    stepNumberLabel.setJustificationType (juce::Justification::centred);
    // The number lies over the LED, so it must let clicks through for the column's mouseDown to
    // see presses on the strip.
    stepNumberLabel.setInterceptsMouseClicks (false, false);

    // The LED only shows; presses on the strip reach the column, which opens the menu.
    ledButton = std::make_unique<VeskTextButton> ("");
    ledButton->setInterceptsMouseClicks (false, true);
    addAndMakeVisible (*ledButton);
    addAndMakeVisible (stepNumberLabel);

    slideButton = std::make_unique<VeskTextButton> ("S");
    slideButton->addListener (this);
    slideButton->squareCorners = true;
    // dontSendNotification keeps the initial value from being written back into the step through
    // buttonClicked.
    slideButton->setToggleState (step->slide, juce::dontSendNotification);
    addAndMakeVisible (*slideButton);

    pauseButton = std::make_unique<VeskTextButton> ("P");
    pauseButton->addListener (this);
    pauseButton->squareCorners = true;
    pauseButton->setToggleState (step->pause, juce::dontSendNotification);
    addAndMakeVisible (*pauseButton);

    velocitySlider = std::make_unique<VeskSliderComponent>();
    velocitySlider->addListener (this);
    // As with the toggles, no notification, so the constructor never writes to step->velocity.
    velocitySlider->setValue (step->velocity, juce::dontSendNotification);
    addAndMakeVisible (*velocitySlider);

    noteOffsetLabel.setText (juce::String ((int) step->noteoffset), juce::dontSendNotification);
    noteOffsetLabel.setFont (juce::Font (14.0f, juce::Font::bold));
    noteOffsetLabel.setColour (juce::Label::textColourId, juce::Colour (0xff0f0f0f));
    noteOffsetLabel.setJustificationType (juce::Justification::centred);
    // The label shares its bounds with the velocity slider, so clicks must pass through to the
    // slider beneath.
    noteOffsetLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (noteOffsetLabel);

    plusButton = std::make_unique<VeskTextButton> ("+");
    minusButton = std::make_unique<VeskTextButton> ("-");
    for (auto* button : { plusButton.get(), minusButton.get() })
    {
        button->addListener (this);
        button->setToggleState (false, juce::dontSendNotification);
        // Plus and minus are momentary and cleared above; flashOnClick is set only on these two.
        button->flashOnClick = true;
        button->squareCorners = true;
        addAndMakeVisible (*button);
    }

    refresh();
}

VeskSequencerStep::~VeskSequencerStep()
{
    // The buttons and the slider go first; the two labels are members.
    plusButton.reset();
    minusButton.reset();
    pauseButton.reset();
    slideButton.reset();
    ledButton.reset();
    velocitySlider.reset();
}

void VeskSequencerStep::refresh()
{
    pauseButton->setToggleState (step->pause, juce::dontSendNotification);
    noteOffsetLabel.setText (juce::String ((int) step->noteoffset), juce::dontSendNotification);
    slideButton->setToggleState (step->slide, juce::dontSendNotification);
    velocitySlider->setValue (step->velocity, juce::dontSendNotification);
}

void VeskSequencerStep::setBoundsAndLayout (float x, float y, float width, float height)
{
    // Bounds are cut to whole pixels, and the children stack in rows of 20, 20, 20, 26, 20 and 20
    // at y 0, 20, 40, 60, 86 and 106, 126 pixels in all. A taller column leaves empty space at the
    // bottom.
    setBounds ((int) x, (int) y, (int) width, (int) height);
    const int w = getWidth();
    stepNumberLabel.setBounds (0, 0, w, 20);
    ledButton->setBounds (0, 0, w, 20);
    slideButton->setBounds (0, 20, w, 20);
    pauseButton->setBounds (0, 40, w, 20);
    velocitySlider->setBoundsAndSensitivity (0, 60, w, 26);
    noteOffsetLabel.setBounds (0, 60, w, 26);
    plusButton->setBounds (0, 86, w, 20);
    minusButton->setBounds (0, 106, w, 20);
}

void VeskSequencerStep::setInactive (bool shouldBeInactive)
{
    inactive = shouldBeInactive;
    // The children fade, the column's own background does not; they still take every click.
    const float alpha = inactive ? dimmedAlpha : 1.0f;
    for (auto* child : getChildren())   // all eight controls
        child->setAlpha (alpha);   // repaints only when the alpha changes
}

void VeskSequencerStep::paint (juce::Graphics& g)
{
    // Only the column's own area shows this fill; the children paint over it.
    g.fillAll (findColour (VeskLookAndFeel::panelBackgroundColourId));
}

void VeskSequencerStep::mouseDown (const juce::MouseEvent& e)
{
    // Only presses in the top strip count; the LED and the number let them through, and any press
    // lower down does nothing here.
    if (e.y < menuStripHeight)
        showStepMenu();
}

juce::PopupMenu VeskSequencerStep::createStepMenu()
{
    juce::PopupMenu generators;
    generators.addItem (randomNotesItem, "Random Notes");
    generators.addItem (randomNotes1OctaveItem, "Random Notes 1 Octave");
    generators.addItem (randomNotes2OctaveItem, "Random Notes 2 Octave");
    generators.addItem (randomNotes3OctaveItem, "Random Notes 3 Octave");
    generators.addItem (randomNotes4OctaveItem, "Random Notes 4 Octave");
    generators.addItem (randomNotes5OctaveItem, "Random Notes 5 Octave");
    generators.addItem (randomVelocityItem, "Random Velocity I");
    generators.addItem (randomVelocityHighItem, "Random Velocity II");

    juce::PopupMenu menu;
    menu.addItem (resetAllItem, "Reset All");
    menu.addItem (deleteStepItem, "Delete Step");
    menu.addItem (copyStepItem, "Copy Step");
    menu.addItem (pasteStepItem, "Paste Step");
    menu.addItem (setVelocityGlobalItem, "Set Velocity Global");
    menu.addSubMenu ("Random Pattern Generator", generators);
    return menu;
}

void VeskSequencerStep::showStepMenu()
{
    // The menu is asynchronous; forComponent tracks the column, so the callback receives null if
    // the column is deleted before the menu closes.
    createStepMenu().showMenuAsync (juce::PopupMenu::Options()
                                        .withTargetComponent (ledButton.get())
                                        .withMinimumWidth (getWidth()),
                                    juce::ModalCallbackFunction::forComponent (handleMenuResult, this));
}

void VeskSequencerStep::handleMenuResult (int result, VeskSequencerStep* column)
{
    // The column was deleted while its menu was still open.
    if (column == nullptr)
        return;

    auto& sequencer = column->processor->getSequencer();
    // The index is read when the menu closes, not when it opened.
    const int index = column->step->index;
    // A dismissed menu returns 0 and falls through to default.
    switch (result)
    {
        case deleteStepItem: sequencer.deleteStep (index); break;
        case copyStepItem: sequencer.copyStep (index); break;
        case setVelocityGlobalItem: sequencer.setVelocityGlobal (index); break;
        case pasteStepItem: sequencer.pasteStep (index); break;
        case resetAllItem: sequencer.resetAllSteps(); break;
        case randomNotesItem: sequencer.randomNotes(); break;
        case randomVelocityItem: sequencer.randomVelocity(); break;
        case randomNotes1OctaveItem: sequencer.randomNoteOctaves (1); break;
        case randomNotes2OctaveItem: sequencer.randomNoteOctaves (2); break;
        case randomNotes3OctaveItem: sequencer.randomNoteOctaves (3); break;
        case randomNotes4OctaveItem: sequencer.randomNoteOctaves (4); break;
        case randomVelocityHighItem: sequencer.randomVelocityHigh(); break;
        case randomNotes5OctaveItem: sequencer.randomNoteOctaves (5); break;
        default: break;
    }
    // The step editor's next tick shows the result in every column.
}

int VeskSequencerStep::raisedNoteOffset (int offset) noexcept
{
    // Clamps at noteOffsetLimit: an offset already at or above the limit becomes the limit,
    // anything else goes up by one.
    return offset >= noteOffsetLimit ? noteOffsetLimit : offset + 1;
}

int VeskSequencerStep::loweredNoteOffset (int offset) noexcept
{
    // The mirror of raisedNoteOffset: an offset at or below -noteOffsetLimit becomes
    // -noteOffsetLimit, anything else goes down by one.
    return offset <= -noteOffsetLimit ? -noteOffsetLimit : offset - 1;
}

void VeskSequencerStep::buttonClicked (juce::Button* button)
{
    // Slide and pause copy the button's current toggle state into the step; plus and minus step
    // the offset through the clamps.
    if (button == slideButton.get())
        step->slide = slideButton->getToggleState();
    else if (button == pauseButton.get())
        step->pause = pauseButton->getToggleState();
    else if (button == plusButton.get())
        step->noteoffset = raisedNoteOffset (step->noteoffset);
    else if (button == minusButton.get())
        step->noteoffset = loweredNoteOffset (step->noteoffset);
    // Called after every click so that the note-offset label shows the new value.
    refresh();
}

void VeskSequencerStep::sliderValueChanged (juce::Slider* slider)
{
    if (slider == velocitySlider.get())
        step->velocity = (float) velocitySlider->getValue();
    refresh();
}

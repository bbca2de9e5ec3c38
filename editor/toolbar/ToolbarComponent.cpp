/*
 * Builds the editor's top bar, in which every element is a child of one overlay: the preset box,
 * four text buttons, the tuning label with its padlock, and the load and save browsers. Clicks
 * arrive in buttonClicked, which either opens a browser or writes the processor's MIDI learn and
 * tuning lock flags. A 200 ms timer copies the tuning file name from the processor into the label.
 * The destructor stops the timer and removes the listeners before it releases any children.
 */
#include "ToolbarComponent.h"

#include "PresetFiles.h"
#include "VeskAudioProcessor.h"

namespace
{
// The description shown by both preset browsers' filters.
const juce::String presetsDescription { "Vesk-Kel Presets" };
}

// The load browser lists only files with the preset extension, while the save filter's "*.*"
// pattern does not hold names to that extension.
ToolbarComponent::ToolbarComponent (VeskAudioProcessor* processorToUse, EditorSizing* editor,
                                    VeskColourComponent* colourComponent)
    : loadFilter ("*" + PresetFiles::dottedExtension(), juce::String(), presetsDescription),
      saveFilter ("*.*", juce::String(), presetsDescription),
      processor (processorToUse)
{
    // This overlay is passed as the owner, so the preset menu's tuning browser and colour dialog
    // open over the toolbar.
    presetBox = std::make_unique<PresetComponent> (processor, editor, this, colourComponent);
    addAndMakeVisible (*presetBox);

    const std::pair<VeskSimpleTextButtonComponent*, const char*> buttons[] = {
        { &loadButton, "LOAD" },
        { &saveButton, "SAVE" },
        { &midiLearnButton, "MIDI LEARN" },
        { &midiClearButton, "MIDI CLEAR" },
    };

    for (const auto& [button, text] : buttons)
    {
        // MIDI LEARN stays on or off; the others are push buttons that flash.
        button->setTextAndFlash (text, button != &midiLearnButton);
        // Every button starts off; MIDI LEARN then takes the processor's state just below.
        button->setToggleState (false, juce::dontSendNotification);
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    // Learning may still be armed from an earlier editor: the button shows it.
    midiLearnButton.setToggleState (processor->midiLearnOn.load(), juce::dontSendNotification);

    // "microtuning" shows only until the first timer tick replaces it with the file name or
    // noTuningText.
    tuningLabel = std::make_unique<juce::Label> ("Label", "microtuning");
    tuningLabel->setFont (juce::Font ("Verdana", 12.0f, juce::Font::plain).withTypefaceStyle ("Regular"));
    tuningLabel->setJustificationType (juce::Justification::centredRight);
    tuningLabel->setEditable (false, false, false);
    tuningLabel->setColour (juce::Label::textColourId, juce::Colour (0xffaaaaaa));
    tuningLabel->setColour (juce::TextEditor::textColourId, juce::Colour (0xffffffff));
    tuningLabel->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xffcccccc));
    addAndMakeVisible (*tuningLabel);

    tuningLockButton = std::make_unique<VeskLockButton>();
    tuningLockButton->setToggleState (processor->tuningLocked.load(), juce::dontSendNotification);
    tuningLockButton->addListener (this);
    addAndMakeVisible (*tuningLockButton);

    // Both browsers start in the presets folder from the settings, and openBrowser may move them
    // to the current preset's folder.
    const juce::File presetsFolder (processor->settings.getPresetsDirectory());
    loadBrowser = std::make_unique<VeskFileBrowserComponent> (VeskFileBrowserComponent::openFlags, presetsFolder,
                                                              &loadFilter, this, processor,
                                                              VeskFileBrowserComponent::presetKind);
    saveBrowser = std::make_unique<VeskFileBrowserComponent> (VeskFileBrowserComponent::saveFlags, presetsFolder,
                                                              &saveFilter, this, processor,
                                                              VeskFileBrowserComponent::presetKind);

    // The overlay itself takes no clicks, but its children still do, so the panel underneath stays
    // usable.
    setInterceptsMouseClicks (false, true);
    startTimer (timerIntervalMs);
}

ToolbarComponent::~ToolbarComponent()
{
    // The timer is stopped first so that timerCallback cannot reach tuningLabel after it is reset.
    stopTimer();

    for (auto* button : { &loadButton, &saveButton, &midiLearnButton, &midiClearButton })
        button->removeListener (this);

    tuningLockButton->removeListener (this);

    // The browsers and the preset box (whose menu owns the tuning browser and the colour dialog)
    // may be shown as children: they go while this component can still let go of them.
    tuningLockButton.reset();
    tuningLabel.reset();
    presetBox.reset();
    saveBrowser.reset();
    loadBrowser.reset();
}

void ToolbarComponent::setBoundsAndLayout (int, int, int width, int height)
{
    setBounds (0, 0, width, height);

    // The arrows sit at both ends of the box's 272 pixels (246 + 26 = 272).
    presetBox->setBounds (14, 6, 272, 26);
    presetBox->getPreviousButton().setBounds (0, 0, 26, 26);
    presetBox->getNextButton().setBounds (246, 0, 26, 26);

    // Each element 6 pixels to the right of the one before it.
    int x = presetBox->getRight();
    const auto place = [&x] (juce::Component& c, int w, int h)
    {
        // Traced from the box's right edge at 286: LOAD 292–352, SAVE 358–418, MIDI CLEAR 424–524,
        // MIDI LEARN 530–630, label 636–736, padlock 742–766.
        x = (int) ((float) x + 6.0f);
        c.setBounds (x, 6, w, h);
        x = c.getRight();
    };

    place (loadButton, 60, 26);
    place (saveButton, 60, 26);
    place (midiClearButton, 100, 26);
    place (midiLearnButton, 100, 26);
    place (*tuningLabel, 100, 26);
    // The padlock is 28 pixels tall, two more than the rest of the row.
    place (*tuningLockButton, 24, 28);
}

void ToolbarComponent::timerCallback()
{
    const auto name = processor->getTuningFileName();
    // An empty name from the processor shows as noTuningText.
    tuningLabel->setText (name.isNotEmpty() ? name : noTuningText, juce::dontSendNotification);
}

void ToolbarComponent::openBrowser (VeskFileBrowserComponent& browser)
{
    // In the current preset's folder with its name typed in, while that file exists; else where
    // the browser was last.
    browser.setRootIfExists (processor->getPresetPath());
    // showInOwner sizes the browser to the overlay and adds it as a child.
    browser.showInOwner();
}

void ToolbarComponent::buttonClicked (juce::Button* button)
{
    // For MIDI LEARN and the padlock, the toggle state read here is the one the click has just
    // set, and the processor's flag copies it.
    if (button == &loadButton)
        openBrowser (*loadBrowser);
    else if (button == &saveButton)
        openBrowser (*saveBrowser);
    else if (button == &midiLearnButton)
        processor->midiLearnOn.store (midiLearnButton.getToggleState());
    else if (button == &midiClearButton)
        processor->clearMidiMap();
    else if (button == tuningLockButton.get())
        processor->tuningLocked.store (tuningLockButton->getToggleState());
}

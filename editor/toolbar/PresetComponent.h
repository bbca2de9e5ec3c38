#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "PresetFileList.h"
#include "PresetMenu.h"
#include "VeskArrowButtonComponent.h"
#include "VeskAudioProcessor.h"

class EditorSizing;
class VeskColourComponent;

// The preset box at the left of the toolbar: the name of the current preset between a previous
// and a next arrow. The arrows step through the preset files of the presets folder (all of them,
// in natural path order, no wrap-around); a click anywhere else opens the options menu.
//
// The name shown follows the processor's: the processor tells the box when it changed (on any
// thread), so an open editor that nobody touches does not wake up a hundred times a second to
// compare two strings.
//
// Message thread only.
class PresetComponent : public juce::Component,
                        public juce::Button::Listener,
                        private VeskAudioProcessor::PresetNameListener
{
public:
    PresetComponent (VeskAudioProcessor* processor, EditorSizing* editor, juce::Component* owner,
                     VeskColourComponent* colourComponent);
    ~PresetComponent() override;

    // Takes over the processor's preset name when it changed.
    void updateShownName();
    void paint (juce::Graphics& g) override;
    void buttonClicked (juce::Button* button) override;

    // Opens the options menu at the box (any mouse button, anywhere but on the arrows).
    void mouseDown (const juce::MouseEvent& event) override;
    static void menuResultCallback (int result, PresetComponent* box);

    // Every preset file under the presets folder, in natural full-path order; the list kept from
    // the last walk while no folder of the tree changed (the full check). The arrows check less
    // (PresetFileList::getForStep), and the menu hands the list its walk whenever it opens.
    juce::Array<juce::File> listPresetFiles();

    // Loads the preset delta places away from the current one in that list (the first one when
    // the current preset is not in it and delta is +1); nothing beyond either end. A preset that
    // does not load is stepped over in the same direction; when none loads, nothing changes.
    void stepPreset (int delta);

    PresetMenu& getPresetMenu() noexcept { return *presetMenu; }
    VeskArrowButtonComponent& getPreviousButton() noexcept { return previousButton; }
    VeskArrowButtonComponent& getNextButton() noexcept { return nextButton; }
    const juce::String& getShownName() const noexcept { return shownName; }

private:
    void presetNameChanged() override { updateShownName(); }

    VeskArrowButtonComponent previousButton;
    VeskArrowButtonComponent nextButton;
    std::unique_ptr<PresetMenu> presetMenu;
    VeskAudioProcessor* processor;
    juce::String shownName { "Default" };
    PresetFileList presetFiles;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetComponent)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "PresetListCache.h"
#include "PresetMenu.h"
#include "VeskArrowButtonComponent.h"
#include "VeskAudioProcessor.h"

class EditorSizing;
class VeskColourComponent;

// The preset box at the left of the toolbar: the name of the current preset between a previous
// and a next arrow. The arrows step through the preset files of the presets folder (all of them,
// in natural path order, no wrap-around); a click anywhere else opens the options menu.
//
// A preset chosen with the arrows or in the menu that does not load changes nothing, and the box
// says so in place of the name for a few seconds: "Not loaded" for a file that holds no program,
// "Could not read" for one that could not be read at all.
//
// The name shown follows the processor's: the processor tells the box when it changed (on any
// thread), so an open editor that nobody touches does not wake up a hundred times a second to
// compare two strings.
//
// Message thread only.
class PresetComponent : public juce::Component,
                        public juce::Button::Listener,
                        private VeskAudioProcessor::PresetNameListener,
                        private juce::Timer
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
    // (PresetListCache::getForStep), and the menu hands the list its walk whenever it opens.
    juce::Array<juce::File> listPresetFiles();

    // Loads the preset delta places away from the current one in that list (the first one when
    // the current preset is not in it and delta is +1); nothing beyond either end. The current
    // preset is found in the list as CurrentPresetFinder finds it (by its path, its real folder,
    // or after a restored state by its name). A preset that does not load is stepped over in the
    // same direction; when none loads, nothing changes and the box says so. One step reads at
    // most maxStepFiles files and, past its first, maxStepBytes bytes: a step that stops there
    // leaves the sound as it was, and the next step in the same direction from the same preset
    // goes on after the last file it tried.
    void stepPreset (int delta);

    static constexpr int maxStepFiles = 64;
    static constexpr juce::int64 maxStepBytes = 16 * 1024 * 1024;

    // Shows that the file did not load, and whether because it could not be read at all, in
    // place of the name for noticeMs milliseconds.
    void showNotLoaded (const juce::File& file, VeskAudioProcessor::PresetLoad why);
    static constexpr int noticeMs = 4000;

    PresetMenu& getPresetMenu() noexcept { return *presetMenu; }
    VeskArrowButtonComponent& getPreviousButton() noexcept { return previousButton; }
    VeskArrowButtonComponent& getNextButton() noexcept { return nextButton; }
    const juce::String& getShownName() const noexcept { return shownName; }
    // The text shown in place of the name while it stands; empty otherwise.
    const juce::String& getNotice() const noexcept { return notice; }

private:
    void presetNameChanged() override { updateShownName(); }
    // The notice's time is up.
    void timerCallback() override;
    void setNotice (const juce::String& text);

    // Where a step that stopped at its bound left off: the next step in the same direction from
    // the same preset goes on after that file.
    struct StoppedStep
    {
        juce::String presetPath, presetName, lastTried;
        int delta = 0;
    };

    VeskArrowButtonComponent previousButton;
    VeskArrowButtonComponent nextButton;
    std::unique_ptr<PresetMenu> presetMenu;
    VeskAudioProcessor* processor;
    juce::String shownName { "Default" };
    juce::String notice;
    PresetListCache presetFiles;
    StoppedStep stoppedStep;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetComponent)
};

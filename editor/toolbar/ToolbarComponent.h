#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "PresetComponent.h"
#include "VeskFileBrowserComponent.h"
#include "VeskLockButton.h"
#include "VeskSimpleTextButtonComponent.h"

class VeskAudioProcessor;
class EditorSizing;
class VeskColourComponent;

// The top bar of the editor on a transparent overlay as large as the main panel: the preset box,
// LOAD and SAVE, MIDI CLEAR, MIDI LEARN, the name of the tuning file and the tuning padlock, in
// one row at fixed positions. The overlay paints nothing and takes no clicks itself, so the
// panel's controls underneath stay usable; the preset browsers, the tuning browser and the colour
// dialog are shown as its children, in front of the panel.
//
// Message thread only.
class ToolbarComponent : public juce::Component,
                         public juce::Button::Listener,
                         public juce::Timer
{
public:
    ToolbarComponent (VeskAudioProcessor* processor, EditorSizing* editor, VeskColourComponent* colourComponent);
    ~ToolbarComponent() override;

    // The overlay takes (0, 0, width, height), whatever x and y say; the row keeps its fixed
    // positions at any size.
    void setBoundsAndLayout (int x, int y, int width, int height);

    // Shows the tuning file's name, or "NO MICROTUNING"; every 200 ms.
    void timerCallback() override;
    void buttonClicked (juce::Button* button) override;

    PresetComponent& getPresetBox() noexcept { return *presetBox; }
    VeskFileBrowserComponent& getLoadBrowser() noexcept { return *loadBrowser; }
    VeskFileBrowserComponent& getSaveBrowser() noexcept { return *saveBrowser; }
    VeskSimpleTextButtonComponent& getLoadButton() noexcept { return loadButton; }
    VeskSimpleTextButtonComponent& getSaveButton() noexcept { return saveButton; }
    VeskSimpleTextButtonComponent& getMidiLearnButton() noexcept { return midiLearnButton; }
    VeskSimpleTextButtonComponent& getMidiClearButton() noexcept { return midiClearButton; }
    juce::Label& getTuningLabel() noexcept { return *tuningLabel; }
    VeskLockButton& getTuningLockButton() noexcept { return *tuningLockButton; }

    static constexpr int timerIntervalMs = 200;
    inline static const juce::String noTuningText { "NO MICROTUNING" };

private:
    void openBrowser (VeskFileBrowserComponent& browser);

    // Declared before the browsers, which keep pointers to them, so that they go after them.
    juce::WildcardFileFilter loadFilter;
    juce::WildcardFileFilter saveFilter;

    std::unique_ptr<VeskFileBrowserComponent> loadBrowser;
    std::unique_ptr<VeskFileBrowserComponent> saveBrowser;
    VeskSimpleTextButtonComponent loadButton, saveButton, midiLearnButton, midiClearButton;
    std::unique_ptr<PresetComponent> presetBox;
    VeskAudioProcessor* processor;
    std::unique_ptr<juce::Label> tuningLabel;
    std::unique_ptr<VeskLockButton> tuningLockButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToolbarComponent)
};

#pragma once

// The toolbar without the main panel: a real instance (createPluginFilter) with its editor shell,
// a 1136 x 896 stand-in for the panel that takes the user colours onto the look-and-feel as the
// panel does, and the toolbar over it. The instance's presets folder is a folder of the temporary
// home that holds one preset at its top level, so no factory bank is unpacked into it.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ParamIds.h"
#include "ScopedTempHome.h"
#include "ToolbarComponent.h"
#include "VeskAudioProcessor.h"
#include "VeskAudioProcessorEditor.h"
#include "PanelColourScheme.h"
#include "VeskColourComponent.h"
#include "VeskLookAndFeel.h"

#include <functional>
#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

// Stands where the main panel will stand: 1136 x 896, the toolbar's parent, and the colour
// component that copies the user colours from the settings onto the look-and-feel.
class PanelStandIn : public juce::Component,
                     public VeskColourComponent
{
public:
    explicit PanelStandIn (VeskAudioProcessor& p) : processor (p)
    {
        setSize (VeskAudioProcessorEditor::editorWidth, VeskAudioProcessorEditor::editorHeight);
        setVisible (true);
    }

    void colourChanged() override
    {
        ++colourChanges;
        PanelColourScheme::publish (*VeskLookAndFeel::getShared(), processor.settings);
    }

    VeskAudioProcessor& processor;
    int colourChanges = 0;
};

class ToolbarRig
{
public:
    // fillPresets, when given, adds to the presets folder before the instance is made.
    explicit ToolbarRig (const std::function<void (const juce::File&)>& fillPresets = nullptr)
    {
        presetsFolder = home.getHome().getChildFile ("presets");
        presetsFolder.createDirectory();
        presetsFolder.getChildFile ("Init.veskkel").replaceWithText ("<VESK-Sola presetName=\"Init\"/>");

        if (fillPresets != nullptr)
            fillPresets (presetsFolder);

        // The settings file names the presets folder before the instance reads it.
        const auto settingsFile = home.getConfigHome().getChildFile ("YornAudioLine/Vesk-Kel.xml");
        settingsFile.getParentDirectory().createDirectory();
        juce::XmlElement properties ("PROPERTIES");
        auto* value = properties.createNewChildElement ("VALUE");
        value->setAttribute ("name", ParamIds::specialPresetsDirectory);
        value->setAttribute ("val", presetsFolder.getFullPathName());
        properties.writeTo (settingsFile);

        juce::LookAndFeel::setDefaultLookAndFeel (VeskLookAndFeel::getShared());

        instance.reset (createPluginFilter());
        editor.reset (dynamic_cast<VeskAudioProcessorEditor*> (instance->createEditorIfNeeded()));
        panel = std::make_unique<PanelStandIn> (vesk());
        panel->colourChanged();
        panel->colourChanges = 0;
    }

    ~ToolbarRig()
    {
        toolbar.reset();
        panel.reset();
        editor.reset();
        instance.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    VeskAudioProcessor& vesk() { return static_cast<VeskAudioProcessor&> (*instance); }

    // Runs the message loop for a while: delivers what JUCE posts (typed text, button clicks,
    // change messages).
    static void pump (int ms = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    // Runs the message loop until a browser's list has taken all its folder's read gives; false
    // when it has not after a minute.
    static bool waitForList (const VeskFileListComponent& list)
    {
        for (int i = 0; i < 12000 && list.isReading(); ++i)
            pump (5);

        return ! list.isReading();
    }

    // Shows a browser and waits until its folder is listed.
    static bool showAndList (VeskFileBrowserComponent& browser)
    {
        browser.showInOwner();
        return waitForList (browser.getFileList());
    }

    // A click through JUCE's own path (enabled check, clicked(), listeners). Shorter than the
    // 200 ms flash of the flashing buttons, so a flash is still seen afterwards.
    static void click (juce::Button& button)
    {
        button.triggerClick();
        pump();
    }

    // The toolbar over the stand-in, laid out as the panel lays it out.
    ToolbarComponent& makeToolbar (int width = VeskAudioProcessorEditor::editorWidth,
                                   int height = VeskAudioProcessorEditor::editorHeight)
    {
        toolbar = std::make_unique<ToolbarComponent> (&vesk(), editor.get(), panel.get());
        panel->setSize (width, height);
        panel->addAndMakeVisible (*toolbar);
        toolbar->setBoundsAndLayout (0, 0, width, height);
        return *toolbar;
    }

    // A preset file written by the instance itself, with filter 1's cutoff at the given value
    // so that a load can be told from another.
    juce::File savePreset (const juce::String& relativePath, float cutoff)
    {
        const auto file = presetsFolder.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        const auto keepName = vesk().getPresetName();
        const auto keepPath = vesk().getPresetPath();
        const float keepCutoff = cutoffValue();
        setCutoff (cutoff);
        vesk().savePreset (file);
        setCutoff (keepCutoff);
        vesk().setPresetName (keepName);
        vesk().setPresetPath (keepPath);
        return file;
    }

    float cutoffValue() { return vesk().getParamRegistry().getParameter (ParamIds::filter1Cutoff)->getValue(); }
    void setCutoff (float v) { vesk().getParamRegistry().getParameter (ParamIds::filter1Cutoff)->setValueNotifyingHost (v); }

    ScopedTempHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    juce::File presetsFolder;
    std::unique_ptr<juce::AudioProcessor> instance;
    std::unique_ptr<VeskAudioProcessorEditor> editor;
    std::unique_ptr<PanelStandIn> panel;
    std::unique_ptr<ToolbarComponent> toolbar;
};

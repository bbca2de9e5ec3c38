#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

class VeskAudioProcessor;
class SubComponent;

/** The editor window content: one fixed-size main panel, scaled as a whole with the window.
    The scale of the last resize is remembered in the user settings. */
class VeskAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int editorWidth = 1136;
    static constexpr int editorHeight = 896;
    static constexpr int minEditorWidth = 227;
    static constexpr int minEditorHeight = 179;
    static constexpr int maxEditorSize = 8000;
    static constexpr double editorAspectRatio = (double) (1136.0f / 896.0f);

    explicit VeskAudioProcessorEditor (VeskAudioProcessor& processor);
    ~VeskAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    SubComponent* getMainPanel() const noexcept { return panel.get(); }

private:
    VeskAudioProcessor& vProcessor;
    std::unique_ptr<SubComponent> panel;
    juce::ComponentBoundsConstrainer constrainer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskAudioProcessorEditor)
};

#include "VeskAudioProcessorEditor.h"
#include "SubComponent.h"
#include "VeskAudioProcessor.h"

VeskAudioProcessorEditor::VeskAudioProcessorEditor (VeskAudioProcessor& p)
    : juce::AudioProcessorEditor (p), vProcessor (p)
{
    panel = std::make_unique<SubComponent> (vProcessor, *this);
    panel->setSize (editorWidth, editorHeight);

    constrainer.setSizeLimits (minEditorWidth, minEditorHeight, maxEditorSize, maxEditorSize);
    constrainer.setFixedAspectRatio (editorAspectRatio);
    setConstrainer (&constrainer);
    setResizable (true, true);

    const float scale = vProcessor.settings.getScale();
    // Rounded, not truncated: the scale stored by a resize must give back the same width, or
    // the window would shrink by a pixel each time it is opened again.
    setSize (juce::roundToInt ((double) scale * editorWidth), juce::roundToInt ((double) scale * editorHeight));

    addAndMakeVisible (*panel);
}

VeskAudioProcessorEditor::~VeskAudioProcessorEditor()
{
    panel.reset();
}

void VeskAudioProcessorEditor::paint (juce::Graphics&) {}

void VeskAudioProcessorEditor::resized()
{
    const float scale = (float) getWidth() / (float) editorWidth;
    vProcessor.settings.setScale (scale);
    if (panel != nullptr)
        panel->setTransform (juce::AffineTransform::scale (scale));
}

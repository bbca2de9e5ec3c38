#include "SubComponent.h"
#include "VeskAudioProcessor.h"
#include "VeskAudioProcessorEditor.h"

SubComponent::SubComponent (VeskAudioProcessor& p, VeskAudioProcessorEditor& e)
    : vProcessor (p), editor (e)
{
    setSize (VeskAudioProcessorEditor::editorWidth, VeskAudioProcessorEditor::editorHeight);
}

SubComponent::~SubComponent() = default;

void SubComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2b2b2b));
}

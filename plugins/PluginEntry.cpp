// The program's entry point: the one place that knows both the processor and its editor. The
// format wrappers, the tests and the tools make their instances through createPluginFilter.
#include "VeskAudioProcessor.h"
#include "VeskAudioProcessorEditor.h"

static juce::AudioProcessorEditor* makeEditor (VeskAudioProcessor& processor)
{
    return new VeskAudioProcessorEditor (processor);
}

// Also installed when the program loads, so that an instance constructed directly (as some tests
// do) in a program that contains this entry point opens the same editor.
[[maybe_unused]] static const bool editorFactoryInstalled = (VeskAudioProcessor::setEditorFactory (&makeEditor), true);

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    VeskAudioProcessor::setEditorFactory (&makeEditor);
    return new VeskAudioProcessor();
}

// The whole editor, as a host opens it.
#include "SnapshotRegistration.h"
#include "VeskAudioProcessor.h"

static const SnapshotRegistration reg { "editor", [] (VeskAudioProcessor& p) -> std::unique_ptr<juce::Component>
{
    return std::unique_ptr<juce::Component> (p.createEditorIfNeeded());
} };

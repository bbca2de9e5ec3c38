// The whole editor, as a host opens it, after the display's first tick (a real editor shows the
// preset name within 100 ms).
#include "SnapshotRegistration.h"
#include "SubComponent.h"
#include "VeskAudioProcessor.h"
#include "VeskAudioProcessorEditor.h"
#include "VeskDisplay.h"

static const SnapshotRegistration reg { "editor", [] (VeskAudioProcessor& p) -> std::unique_ptr<juce::Component>
{
    std::unique_ptr<juce::Component> editor (p.createEditorIfNeeded());

    if (auto* shell = dynamic_cast<VeskAudioProcessorEditor*> (editor.get()))
        if (auto* panel = shell->getMainPanel())
            if (auto* display = panel->getDisplay())
                display->timerCallback();

    return editor;
} };

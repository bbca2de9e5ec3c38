// The whole editor as a user sees it once it is open: its timers have ticked (the toolbar's, the
// slowest, every 200 ms), so the preset box, the tuning label and the display show what they show
// in a host rather than the texts they are built with.
#include "SnapshotRegistration.h"
#include "ToolbarComponent.h"
#include "VeskAudioProcessor.h"

static const SnapshotRegistration reg { "editor", [] (VeskAudioProcessor& p) -> std::unique_ptr<juce::Component>
{
    std::unique_ptr<juce::Component> editor (p.createEditorIfNeeded());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ToolbarComponent::timerIntervalMs + 150);
    return editor;
} };

// The main panel's own painting alone, without a widget over it, in the user's colours.
#include "PanelDecoration.h"
#include "SnapshotRegistration.h"
#include "VeskAudioProcessor.h"
#include "VeskAudioProcessorEditor.h"

namespace
{
class DecorationView : public juce::Component
{
public:
    explicit DecorationView (const PanelDecoration::Colours& c) : colours (c)
    {
        setOpaque (true);
        setSize (VeskAudioProcessorEditor::editorWidth, VeskAudioProcessorEditor::editorHeight);
    }

    void paint (juce::Graphics& g) override { PanelDecoration::paint (g, colours, getWidth()); }

private:
    PanelDecoration::Colours colours;
};
} // namespace

static const SnapshotRegistration reg { "decoration", [] (VeskAudioProcessor& p) -> std::unique_ptr<juce::Component>
{
    return std::make_unique<DecorationView> (PanelDecoration::Colours::fromSettings (p.settings));
} };

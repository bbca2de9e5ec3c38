// The toolbar row on the panel's strip, the colour dialog, and the preset browsers with the
// factory presets listed, each over a stand-in for the main panel that puts the user colours and
// the framework colours of lists, text boxes and menus on the look-and-feel as the panel does.
#include "ColourDialog.h"
#include "SnapshotRegistration.h"
#include "ToolbarComponent.h"
#include "VeskAudioProcessor.h"
#include "VeskColourComponent.h"
#include "VeskLookAndFeel.h"

namespace
{
class PanelBackdrop : public juce::Component,
                      public VeskColourComponent
{
public:
    PanelBackdrop (VeskAudioProcessor& p, int width, int height)
        : processor (p)
    {
        colourChanged();
        setSize (width, height);
        toolbar = std::make_unique<ToolbarComponent> (&processor, nullptr, this);
        addAndMakeVisible (*toolbar);
        toolbar->setBoundsAndLayout (0, 0, width, height);
        toolbar->timerCallback();
        toolbar->getPresetBox().timerCallback();
    }

    void colourChanged() override
    {
        const auto& s = processor.settings;
        const juce::Colour background ((juce::uint32) s.backgroundColour), text ((juce::uint32) s.textColour);
        const juce::Colour dark (0xff454545), light (0xffcccccc), highlight (0xffaa3232);

        const std::pair<int, juce::Colour> colours[] = {
            { VeskLookAndFeel::panelBackgroundColourId, background },
            { VeskLookAndFeel::panelTextColourId, text },
            { VeskLookAndFeel::panelBorderColourId, juce::Colour ((juce::uint32) s.borderColour) },
            { juce::Label::textColourId, text },
            { juce::TextEditor::textColourId, text },
            { juce::TextEditor::backgroundColourId, dark },
            { juce::TextEditor::outlineColourId, dark },
            { juce::ListBox::backgroundColourId, dark },
            { juce::ListBox::outlineColourId, dark },
            { juce::ComboBox::outlineColourId, dark },
            { juce::ComboBox::backgroundColourId, dark },
            { juce::PopupMenu::backgroundColourId, dark },
            { juce::TextEditor::highlightColourId, highlight },
            { juce::PopupMenu::highlightedBackgroundColourId, highlight },
            { juce::DirectoryContentsDisplayComponent::highlightColourId, highlight },
            { juce::DirectoryContentsDisplayComponent::textColourId, light },
            { juce::ListBox::textColourId, light },
            { juce::ComboBox::textColourId, light },
            { juce::PopupMenu::textColourId, light },
        };

        auto& lnf = *VeskLookAndFeel::getShared();
        for (const auto& [id, colour] : colours)
            lnf.setColour (id, colour);

        repaint();
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (VeskLookAndFeel::panelBackgroundColourId));

        // The main panel's dark strip under the toolbar row.
        g.setColour (juce::Colour (0xff141010));
        g.fillRect (0, 0, getWidth(), 36);
    }

    // Lets the browser's scanning thread list the folder and the list show it.
    static void waitForList (VeskFileBrowserComponent& browser)
    {
        auto& list = browser.getBrowser().getDisplayComponent()->directoryContentsList;
        for (int i = 0; i < 300 && list.isStillLoading(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }

    VeskAudioProcessor& processor;
    std::unique_ptr<ToolbarComponent> toolbar;
};

const SnapshotRegistration toolbarView { "toolbar", [] (VeskAudioProcessor& p) -> std::unique_ptr<juce::Component>
{
    return std::make_unique<PanelBackdrop> (p, 1136, 40);
} };

const SnapshotRegistration colourDialogView { "colour-dialog", [] (VeskAudioProcessor& p) -> std::unique_ptr<juce::Component>
{
    auto backdrop = std::make_unique<PanelBackdrop> (p, 570, 590);
    backdrop->toolbar->getPresetBox().getPresetMenu().handleResult (PresetMenu::changeColoursId);
    return backdrop;
} };

// A preset browser as its toolbar button opens it: in the current preset's folder with that
// preset's name filled in, the folder listed.
std::unique_ptr<juce::Component> browserView (VeskAudioProcessor& p, bool save)
{
    auto backdrop = std::make_unique<PanelBackdrop> (p, 1136, 896);
    auto& toolbar = *backdrop->toolbar;
    auto& browser = save ? toolbar.getSaveBrowser() : toolbar.getLoadBrowser();
    (save ? toolbar.getSaveButton() : toolbar.getLoadButton()).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    PanelBackdrop::waitForList (browser);
    return backdrop;
}

const SnapshotRegistration loadBrowserView { "browser", [] (VeskAudioProcessor& p) { return browserView (p, false); } };
const SnapshotRegistration saveBrowserView { "browser-save", [] (VeskAudioProcessor& p) { return browserView (p, true); } };
} // namespace

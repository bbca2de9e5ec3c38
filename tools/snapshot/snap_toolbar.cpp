// The toolbar row on the panel's strip, the colour dialog, and the preset browsers with the
// factory presets listed, each over a stand-in for the main panel that puts the user colours and
// the colours derived from them on the look-and-feel with the panel's own code.
#include "ColourDialog.h"
#include "FileReader.h"
#include "PanelColourScheme.h"
#include "SnapshotRegistration.h"
#include "ToolbarComponent.h"
#include "VeskAudioProcessor.h"
#include "VeskColourComponent.h"
#include "VeskLookAndFeel.h"

#include <cerrno>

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
        toolbar->getPresetBox().updateShownName();
    }

    void colourChanged() override
    {
        PanelColourScheme::publish (*VeskLookAndFeel::getShared(), processor.settings);
        repaint();
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (VeskLookAndFeel::panelBackgroundColourId));

        // The main panel's dark strip under the toolbar row.
        g.setColour (juce::Colour (0xff141010));
        g.fillRect (0, 0, getWidth(), 36);
    }

    VeskAudioProcessor& processor;
    std::unique_ptr<ToolbarComponent> toolbar;
};

const SnapshotRegistration toolbarView { "toolbar", [] (VeskAudioProcessor& p) -> std::unique_ptr<juce::Component>
{
    return std::make_unique<PanelBackdrop> (p, 1136, 40);
} };

// The box after a chosen preset file that holds no program: it says so in place of the name.
const SnapshotRegistration notLoadedToolbarView { "toolbar-not-loaded", [] (VeskAudioProcessor& p) -> std::unique_ptr<juce::Component>
{
    auto backdrop = std::make_unique<PanelBackdrop> (p, 1136, 40);
    backdrop->toolbar->getPresetBox().showNotLoaded (juce::File (p.getPresetPath()).getSiblingFile ("Broken Pad.veskkel"),
                                                     { VeskAudioProcessor::PresetLoad::noProgram });
    return backdrop;
} };

// The box after a chosen preset file that could not be read: it says so in place of the name.
const SnapshotRegistration notReadToolbarView { "toolbar-not-read", [] (VeskAudioProcessor& p) -> std::unique_ptr<juce::Component>
{
    auto backdrop = std::make_unique<PanelBackdrop> (p, 1136, 40);
    backdrop->toolbar->getPresetBox().showNotLoaded (juce::File (p.getPresetPath()).getSiblingFile ("Lost Pad.veskkel"),
                                                     { VeskAudioProcessor::PresetLoad::notRead });
    return backdrop;
} };

const SnapshotRegistration colourDialogView { "colour-dialog", [] (VeskAudioProcessor& p) -> std::unique_ptr<juce::Component>
{
    auto backdrop = std::make_unique<PanelBackdrop> (p, 570, 590);
    backdrop->toolbar->getPresetBox().getPresetMenu().handleResult (PresetMenu::changeColoursId);
    return backdrop;
} };

// A preset browser as its toolbar button opens it: in the current preset's folder, listed, with
// that preset's name filled in and its row selected.
// The user colours may be replaced first, as the colour dialog does; a name may then be typed.
std::unique_ptr<juce::Component> browserView (VeskAudioProcessor& p, bool save,
                                              const ColourDialog::Scheme* scheme = nullptr,
                                              const juce::String& typedName = {})
{
    if (scheme != nullptr)
    {
        p.settings.backgroundColour = scheme->background;
        p.settings.textColour = scheme->text;
        p.settings.borderColour = scheme->border;
    }

    // A few presets beside the default one, so that rows with sizes and dates show unselected.
    const auto current = juce::File (p.getPresetPath());
    const auto currentName = p.getPresetName();
    for (const auto* name : { "Init Pad", "Warm Bass 2", "Warm Bass 10" })
        p.savePreset (current.getSiblingFile (juce::String (name) + ".veskkel"));
    p.setPresetPath (current.getFullPathName());
    p.setPresetName (currentName);

    auto backdrop = std::make_unique<PanelBackdrop> (p, 1136, 896);
    auto& toolbar = *backdrop->toolbar;
    auto& browser = save ? toolbar.getSaveBrowser() : toolbar.getLoadBrowser();
    (save ? toolbar.getSaveButton() : toolbar.getLoadButton()).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    // The folder is read on a thread of its own: the picture shows it whole.
    while (browser.getFileList().isReading())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    if (typedName.isNotEmpty())
        browser.getBrowser().setFileName (typedName);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    return backdrop;
}

const ColourDialog::Scheme& scheme (const char* name)
{
    for (const auto& s : ColourDialog::schemes)
        if (juce::String (s.name) == name)
            return s;
    return ColourDialog::schemes[0];
}

const SnapshotRegistration loadBrowserView { "browser", [] (VeskAudioProcessor& p) { return browserView (p, false); } };
const SnapshotRegistration saveBrowserView { "browser-save", [] (VeskAudioProcessor& p) { return browserView (p, true); } };
const SnapshotRegistration blackBrowserView { "browser-black", [] (VeskAudioProcessor& p)
{
    return browserView (p, false, &scheme ("Black"));
} };
const SnapshotRegistration whiteSaveBrowserView { "browser-save-white", [] (VeskAudioProcessor& p)
{
    return browserView (p, true, &scheme ("White"));
} };
// LOAD on a file that holds no program: the browser stays open and says so.
const SnapshotRegistration notLoadedBrowserView { "browser-not-loaded", [] (VeskAudioProcessor& p) -> std::unique_ptr<juce::Component>
{
    const auto broken = juce::File (p.getPresetPath()).getSiblingFile ("Broken Pad.veskkel");
    broken.replaceWithText ("no program here");
    p.setPresetPath (broken.getFullPathName());
    auto view = browserView (p, false);
    static_cast<PanelBackdrop&> (*view).toolbar->getLoadBrowser().confirm();
    return view;
} };
// LOAD on a program whose reads fail (a failing disk): the browser stays open and says that the
// file could not be read.
const SnapshotRegistration notReadBrowserView { "browser-not-read", [] (VeskAudioProcessor& p) -> std::unique_ptr<juce::Component>
{
    const auto lost = juce::File (p.getPresetPath()).getSiblingFile ("Lost Pad.veskkel");
    p.savePreset (lost);
    FileReader::failReadsForTests (lost, EIO);
    auto view = browserView (p, false);
    static_cast<PanelBackdrop&> (*view).toolbar->getLoadBrowser().confirm();
    FileReader::failReadsForTests (lost, 0);
    return view;
} };
// A name of 300 bytes: no file system here takes it, and the browser says so.
const SnapshotRegistration longNameBrowserView { "browser-save-long-name", [] (VeskAudioProcessor& p)
{
    return browserView (p, true, nullptr, juce::String::repeatedString ("Long Pad ", 33) + "End");
} };
// The LOAD browser in a folder of 2,000 presets, opened at one in the middle: its row selected and
// scrolled to, the scroll bar beside the list.
const SnapshotRegistration manyBrowserView { "browser-many", [] (VeskAudioProcessor& p)
{
    const auto many = juce::File (p.getPresetPath()).getParentDirectory().getChildFile ("Many");
    many.createDirectory();
    for (int i = 1; i <= 2000; ++i)
        many.getChildFile ("Preset " + juce::String (i) + ".veskkel").replaceWithText ("<VESK-Sola presetName=\"x\"/>");
    p.setPresetPath (many.getChildFile ("Preset 1000.veskkel").getFullPathName());
    p.setPresetName ("Preset 1000");
    return browserView (p, false);
} };
} // namespace

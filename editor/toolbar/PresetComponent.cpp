#include "PresetComponent.h"

#include "CurrentPresetFinder.h"
#include "FileIdentity.h"
#include "PresetFiles.h"
#include "PresetFormat.h"
#include "Utf8Bytes.h"
#include "VeskAudioProcessor.h"

#include <set>

PresetComponent::PresetComponent (VeskAudioProcessor* processorToUse, EditorSizing* editor,
                                  juce::Component* owner, VeskColourComponent* colourComponent)
    : processor (processorToUse)
{
    for (auto* arrow : { &previousButton, &nextButton })
    {
        arrow->pointsLeft = (arrow == &previousButton);
        arrow->flashOnClick = true;
        arrow->setClickingTogglesState (true);
        arrow->setWantsKeyboardFocus (false);
        arrow->setToggleState (false, juce::dontSendNotification);
        arrow->addListener (this);
        addAndMakeVisible (*arrow);
    }

    presetMenu = std::make_unique<PresetMenu> (processor, editor, owner, colourComponent);
    presetMenu->onPresetNotLoaded = [this] (const juce::File& file, VeskAudioProcessor::PresetLoad why) { showNotLoaded (file, why); };
    presetMenu->setKeptList (&presetFiles);
    processor->addPresetNameListener (this);
}

PresetComponent::~PresetComponent()
{
    stopTimer();
    processor->removePresetNameListener (this);
    previousButton.removeListener (this);
    nextButton.removeListener (this);
}

void PresetComponent::updateShownName()
{
    auto name = processor->getPresetName();

    if (name != shownName)
    {
        shownName = std::move (name);
        setNotice ({});
        repaint();
    }
}

void PresetComponent::showNotLoaded (const juce::File& file, VeskAudioProcessor::PresetLoad why)
{
    const auto* what = why.outcome == VeskAudioProcessor::PresetLoad::notRead ? "Could not read: " : "Not loaded: ";
    setNotice (what + Utf8Bytes::shown (file.getFileNameWithoutExtension()));
    startTimer (noticeMs);
}

void PresetComponent::timerCallback()
{
    setNotice ({});
}

void PresetComponent::setNotice (const juce::String& text)
{
    if (text.isEmpty())
        stopTimer();

    if (text != notice)
    {
        notice = text;
        repaint();
    }
}

void PresetComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const juce::Colour light (0xffc8c8c8);

    g.setColour (light);
    g.fillRoundedRectangle (1.0f, 1.0f, (float) (w - 2), (float) (h - 2), 4.0f);

    g.setColour (juce::Colour (isEnabled() ? 0xff222121 : 0xff161616));
    g.fillRoundedRectangle (2.0f, 2.0f, (float) (w - 4), (float) (h - 4), 4.0f);

    // The two square arrow cells.
    g.setColour (light);
    g.drawLine ((float) h, 1.0f, (float) h, (float) (h - 2), 1.0f);
    g.drawLine ((float) (w - h), 1.0f, (float) (w - h), (float) (h - 2), 1.0f);

    g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), 14.0f, juce::Font::bold));
    g.drawText (notice.isNotEmpty() ? notice : shownName, 0, 0, w, h, juce::Justification::centred, true);
}

void PresetComponent::buttonClicked (juce::Button* button)
{
    if (button == &nextButton)
        stepPreset (+1);
    else if (button == &previousButton)
        stepPreset (-1);

    updateShownName();
}

void PresetComponent::mouseDown (const juce::MouseEvent&)
{
    const auto options = juce::PopupMenu::Options().withTargetComponent (this).withMinimumWidth (getWidth());
    presetMenu->buildMenu().showMenuAsync (options, juce::ModalCallbackFunction::forComponent (menuResultCallback, this));
}

void PresetComponent::menuResultCallback (int result, PresetComponent* box)
{
    if (box != nullptr)
        box->presetMenu->handleResult (result);
}

juce::Array<juce::File> PresetComponent::listPresetFiles()
{
    return presetFiles.get (juce::File (processor->settings.getPresetsDirectory()));
}

void PresetComponent::stepPreset (int delta)
{
    if (delta == 0)
        return;

    const juce::File folder (processor->settings.getPresetsDirectory());
    const auto currentPath = processor->getPresetPath();
    const auto currentName = processor->getPresetName();
    std::set<juce::String> tried; // full paths, each tried once in a step
    juce::File lastFailed;
    VeskAudioProcessor::PresetLoad lastFailure { VeskAudioProcessor::PresetLoad::noProgram };
    juce::int64 bytesRead = 0;
    int filesRead = 0;

    // Goes on from where the last step stopped at its bound, while the same preset is current.
    const bool goOn = stoppedStep.delta == delta && stoppedStep.presetPath == currentPath && stoppedStep.presetName == currentName;
    const auto goOnAfter = goOn ? stoppedStep.lastTried : juce::String();
    stoppedStep = {};
    setNotice ({});

    // A listed preset that does not load (not a program, or not to be opened by its listed path)
    // is stepped over in the same direction; one that loads ends the step. A file that failed
    // changes nothing, so a step over nothing but such files leaves the sound as it was.
    // The kept list may miss a change it cannot see (a link's target that went away): the first
    // listed file that is no preset file any more has the tree walked once more, from the same
    // place, before the step goes on.
    for (int walk = 0; walk < 2; ++walk)
    {
        const auto& files = presetFiles.getForStep (folder, currentPath);
        int index = goOnAfter.isNotEmpty() ? files.indexOf (juce::File (goOnAfter)) : -1;

        if (index < 0)
        {
            CurrentPresetFinder finder (currentPath, currentName);
            presetFiles.offerFoldersTo (finder);

            for (const auto& file : files)
                finder.offer (file);

            index = finder.getFound() != juce::File() ? files.indexOf (finder.getFound()) : -1;
        }

        bool stale = false;

        for (int i = index + delta; i >= 0 && i < files.size() && ! stale; i += delta)
        {
            const auto& file = files.getReference (i);

            if (tried.count (file.getFullPathName()) > 0)
                continue;

            if (! PresetFiles::isPresetFile (file))
            {
                tried.insert (file.getFullPathName());
                stale = walk == 0;
                continue;
            }

            // The first file is always read, so that every step gets on; then the bound. A file
            // too large to be a document is refused unread. The size is looked up by the path's
            // own bytes: juce::File's looks at another path for a name that is not UTF-8.
            const auto fileSize = FileIdentity::of (file).size;
            const auto size = fileSize > PresetFormat::maxDocumentBytes ? 0 : fileSize;

            if (filesRead > 0 && (filesRead >= maxStepFiles || bytesRead + size > maxStepBytes))
            {
                stoppedStep = { currentPath, currentName, lastFailed.getFullPathName(), delta };
                showNotLoaded (lastFailed, lastFailure);
                return;
            }

            tried.insert (file.getFullPathName());
            ++filesRead;
            bytesRead += size;

            const auto load = processor->loadPreset (file);

            if (load)
                return;

            lastFailed = file;
            lastFailure = load;
        }

        if (! stale)
            break;

        presetFiles.forget();
    }

    if (lastFailed != juce::File())
        showNotLoaded (lastFailed, lastFailure);
}

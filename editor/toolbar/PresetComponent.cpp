#include "PresetComponent.h"

#include "PresetFiles.h"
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
    presetMenu->setKeptList (&presetFiles);
    processor->addPresetNameListener (this);
}

PresetComponent::~PresetComponent()
{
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
    g.drawText (shownName, 0, 0, w, h, juce::Justification::centred, true);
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
    const auto current = processor->getPresetPath();
    std::set<juce::String> tried; // full paths, each tried once in a step

    // A listed preset that does not load (not a program, or not to be opened by its listed path)
    // is stepped over in the same direction; one that loads ends the step. A file that failed
    // changes nothing, so a step over nothing but such files leaves the sound as it was.
    // The kept list may miss a change it cannot see (a link's target that went away): the first
    // listed file that is no preset file any more has the tree walked once more, from the same
    // place, before the step goes on.
    for (int walk = 0; walk < 2; ++walk)
    {
        const auto& files = presetFiles.getForStep (folder, current);
        int index = -1;

        for (int i = 0; i < files.size(); ++i)
        {
            if (files.getReference (i).getFullPathName() == current)
            {
                index = i;
                break;
            }
        }

        bool stale = false;

        for (int i = index + delta; i >= 0 && i < files.size() && ! stale; i += delta)
        {
            const auto& file = files.getReference (i);

            if (! tried.insert (file.getFullPathName()).second)
                continue;

            if (! PresetFiles::isPresetFile (file))
                stale = walk == 0;
            else if (processor->loadPresetIfProgram (file))
                return;
        }

        if (! stale)
            return;

        presetFiles.forget();
    }
}

/*
 * A panel for picking the three interface colours: three slider-only colour selectors, one button
 * per scheme and an OK button, all at fixed pixel positions. The selectors and buttons report to
 * the dialog itself, which on any change writes all three colours to the processor's settings and
 * tells the colour component to apply them. Before each showing the selectors are reloaded from
 * the look-and-feel's panel colours. OK only detaches the panel from its owner, so the same object
 * can be shown again.
 */
#include "ColourDialog.h"

#include "VeskAudioProcessor.h"
#include "VeskColourComponent.h"
#include "VeskLookAndFeel.h"

ColourDialog::ColourDialog (VeskAudioProcessor* processorToUse, juce::Component* ownerToUse,
                            VeskColourComponent* colourComponentToUse)
    : owner (ownerToUse), colourComponent (colourComponentToUse), processor (processorToUse)
{
    // The component keeps only a raw pointer to this effect, so the destructor clears it before
    // the member is destroyed.
    shadow = std::make_unique<juce::DropShadowEffect>();
    shadow->setShadowProperties (juce::DropShadow());
    setComponentEffect (shadow.get());

    setSize (dialogWidth, dialogHeight);

    // Without an owner the panel is left unplaced; showInOwner does nothing in that case either.
    if (owner != nullptr)
        setCentrePosition (owner->getWidth() / 2, owner->getHeight() / 2);

    const std::pair<juce::ColourSelector*, juce::Rectangle<int>> selectors[] = {
        { &backgroundSelector, { 20, 60, 200, 200 } },
        { &textSelector, { 220, 60, 200, 200 } },
        { &borderSelector, { 220, 270, 200, 200 } },
    };

    for (const auto& [selector, bounds] : selectors)
    {
        // A transparent background lets the panel's own rounded fill show through the selectors.
        selector->setColour (juce::ColourSelector::backgroundColourId, juce::Colour (0x00000000));
        selector->addChangeListener (this);
        addAndMakeVisible (*selector);
        selector->setBounds (bounds);
    }

    titleLabel.setText ("Choose background and text colour:", juce::dontSendNotification);
    titleLabel.setBounds (margin + 10, margin + 5, 500, 50);
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (0xff000000));
    addAndMakeVisible (titleLabel);

    for (size_t i = 0; i < schemes.size(); ++i)
    {
        auto& button = schemeButtons[i];
        button = std::make_unique<VeskTextButton> (schemes[i].name);
        // Each scheme button sits 30 px below the one before: the fifth (i = 4) is at y 190.
        button->setBounds (440, 70 + 30 * (int) i, 60, 20);
        button->flashOnClick = true;
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    okButton = std::make_unique<VeskTextButton> ("OK");
    // Centred at the bottom: with the 530 x 550 size this gives x 225, y 510.
    okButton->setBounds (getWidth() / 2 - 40, getHeight() - 40, 80, 20);
    okButton->setToggleState (false, juce::dontSendNotification);
    okButton->flashOnClick = true;
    okButton->addListener (this);
    addAndMakeVisible (*okButton);
}

ColourDialog::~ColourDialog()
{
    // Must happen before the shadow member is freed, which comes after this body.
    setComponentEffect (nullptr);

    for (auto* selector : { &backgroundSelector, &textSelector, &borderSelector })
        selector->removeChangeListener (this);
}

void ColourDialog::syncFromSettings()
{
    // The main panel keeps the user colours on the look-and-feel, which is where they are
    // read back from.
    backgroundSelector.setCurrentColour (findColour (VeskLookAndFeel::panelBackgroundColourId, false));
    textSelector.setCurrentColour (findColour (VeskLookAndFeel::panelTextColourId, false));
    borderSelector.setCurrentColour (findColour (VeskLookAndFeel::panelBorderColourId, false));
    // The title is drawn in the chosen text colour so it previews that colour.
    titleLabel.setColour (juce::Label::textColourId, textSelector.getCurrentColour());
}

void ColourDialog::showInOwner()
{
    if (owner == nullptr)
        return;

    syncFromSettings();
    // Centred again because the owner may have been resized since construction.
    setCentrePosition (owner->getWidth() / 2, owner->getHeight() / 2);
    owner->addAndMakeVisible (this);
}

void ColourDialog::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (processor != nullptr)
    {
        auto& settings = processor->settings;
        // All three colours are written whichever selector changed, so the single callback serves
        // every source, including a null one.
        settings.setBackgroundColour (backgroundSelector.getCurrentColour());
        settings.setTextColour (textSelector.getCurrentColour());
        settings.setBorderColour (borderSelector.getCurrentColour());
    }

    if (colourComponent != nullptr)
        colourComponent->colourChanged();

    titleLabel.setColour (juce::Label::textColourId, textSelector.getCurrentColour());
}

void ColourDialog::buttonClicked (juce::Button* button)
{
    if (button == okButton.get())
    {
        if (owner != nullptr)
            owner->removeChildComponent (this);

        // Applied once more on closing, so the settings hold what the selectors show.
        changeListenerCallback (nullptr);
        return;
    }

    for (size_t i = 0; i < schemes.size(); ++i)
    {
        if (button == schemeButtons[i].get())
        {
            backgroundSelector.setCurrentColour (juce::Colour (schemes[i].background));
            textSelector.setCurrentColour (juce::Colour (schemes[i].text));
            borderSelector.setCurrentColour (juce::Colour (schemes[i].border));
            // Applied at once here instead of waiting for the selectors' own change messages.
            changeListenerCallback (nullptr);
            return;
        }
    }
}

void ColourDialog::paint (juce::Graphics& g)
{
    // Inset by the margin on each side (10, 10, 510 x 530 at the default size), leaving room for
    // the drop shadow outside the rounded panel.
    const auto area = juce::Rectangle<int> (margin, margin, getWidth() - 2 * margin, getHeight() - 2 * margin).toFloat();

    g.setColour (findColour (VeskLookAndFeel::panelBackgroundColourId));
    g.fillRoundedRectangle (area, 5.0f);
    g.setColour (juce::Colour (0xff000000));
    g.drawRoundedRectangle (area, 5.0f, 1.0f);
}

/*
 * Moves the panel's colours between the user settings and a shared look-and-feel. publish writes
 * the three user colours from the settings first, then reads text and background back from the
 * look-and-feel to write the derived framework colours, so the second pass depends on the first.
 * takeUserColours goes the other way and copies into the settings only the colours that differ.
 * The derived colours come from a fixed table that maps each framework colour id to a source: the
 * panel text or background, a darkened background, fixed widget greys and highlight, or white.
 */
#include "PanelColourScheme.h"
#include "PanelDecoration.h"
#include "UserSettings.h"
#include "VeskLookAndFeel.h"

// Each channel is scaled and truncated, never rounded. A red of 200 gives 200 × 0.7692308 =
// 153.85, which becomes 153. Because the factor is below 1, the result always stays within 0 to
// 255.
juce::Colour PanelColourScheme::dimmedForTabText (juce::Colour background) noexcept
{
    const auto dim = [] (juce::uint8 component)
    {
        return (juce::uint8) (int) ((float) component * tabTextDimFactor);
    };

    return juce::Colour (dim (background.getRed()), dim (background.getGreen()), dim (background.getBlue()),
                         background.getAlpha());
}

// The table is built once, on the first call. Its order is the order in which
// publishDerivedColours writes the colours.
const std::array<PanelColourScheme::DerivedColour, 24>& PanelColourScheme::derivedColours() noexcept
{
    static const std::array<DerivedColour, 24> colours { {
        { juce::Label::textColourId, Source::text },
        { juce::DirectoryContentsDisplayComponent::highlightColourId, Source::highlight },
        { juce::DirectoryContentsDisplayComponent::textColourId, Source::widgetText },
        { juce::TextEditor::textColourId, Source::text },
        { juce::TextEditor::backgroundColourId, Source::widgetBackground },
        { juce::TextEditor::highlightColourId, Source::highlight },
        { juce::TextEditor::outlineColourId, Source::widgetBackground },
        { juce::ListBox::textColourId, Source::widgetText },
        { juce::ListBox::backgroundColourId, Source::widgetBackground },
        { juce::ListBox::outlineColourId, Source::widgetBackground },
        { juce::ComboBox::outlineColourId, Source::widgetBackground },
        { juce::ComboBox::textColourId, Source::widgetText },
        { juce::ComboBox::backgroundColourId, Source::widgetBackground },
        { juce::PopupMenu::highlightedBackgroundColourId, Source::highlight },
        { juce::PopupMenu::textColourId, Source::widgetText },
        { juce::PopupMenu::backgroundColourId, Source::widgetBackground },
        { juce::TabbedButtonBar::tabTextColourId, Source::dimmedBackground },
        { juce::TabbedButtonBar::frontOutlineColourId, Source::white },
        { juce::TabbedButtonBar::frontTextColourId, Source::background },
        // The file browser copies these onto its path box and name box when it is made (and its
        // "file:" label follows the name box's text); without them both boxes are white.
        // They match the combo boxes and lists beside them, so every text of the browser reads
        // light on dark whatever the user colours.
        { juce::FileBrowserComponent::currentPathBoxBackgroundColourId, Source::widgetBackground },
        { juce::FileBrowserComponent::currentPathBoxTextColourId, Source::widgetText },
        { juce::FileBrowserComponent::currentPathBoxArrowColourId, Source::widgetText },
        { juce::FileBrowserComponent::filenameBoxBackgroundColourId, Source::widgetBackground },
        { juce::FileBrowserComponent::filenameBoxTextColourId, Source::widgetText },
    } };
    return colours;
}

void PanelColourScheme::publishUserColours (juce::LookAndFeel& lookAndFeel, const UserSettings& settings)
{
    // In this order: background, text, border.
    const auto colours = PanelDecoration::Colours::fromSettings (settings);
    lookAndFeel.setColour (VeskLookAndFeel::panelBackgroundColourId, colours.background);
    lookAndFeel.setColour (VeskLookAndFeel::panelTextColourId, colours.text);
    lookAndFeel.setColour (VeskLookAndFeel::panelBorderColourId, colours.border);
}

void PanelColourScheme::takeUserColours (const juce::LookAndFeel& lookAndFeel, UserSettings& settings)
{
    // Each settings field is paired with the look-and-feel id that holds its colour.
    const std::pair<juce::int64*, int> fields[] = {
        { &settings.backgroundColour, VeskLookAndFeel::panelBackgroundColourId },
        { &settings.textColour, VeskLookAndFeel::panelTextColourId },
        { &settings.borderColour, VeskLookAndFeel::panelBorderColourId },
    };

    for (const auto& [field, colourId] : fields)
    {
        const auto colour = lookAndFeel.findColour (colourId);

        // A field is only rewritten when it decodes to a different colour. A stored value whose
        // bits above the low 32 are set but whose colour matches keeps those bits unchanged.
        if (PanelDecoration::Colours::fromSettingsValue (*field) != colour)
            *field = PanelDecoration::Colours::toSettingsValue (colour);
    }
}

void PanelColourScheme::publishDerivedColours (juce::LookAndFeel& lookAndFeel, juce::Colour text, juce::Colour background)
{
    for (const auto& derived : derivedColours())
    {
        const auto colour = [&]
        {
            switch (derived.source)
            {
                case Source::text:              return text;
                case Source::background:        return background;
                case Source::dimmedBackground:  return dimmedForTabText (background);
                case Source::highlight:         return juce::Colour (widgetHighlightColour);
                case Source::widgetText:        return juce::Colour (widgetTextColour);
                case Source::widgetBackground:  return juce::Colour (widgetBackgroundColour);
                // White breaks out of the switch and reaches the return below. That return also
                // covers any Source value not listed.
                case Source::white:             break;
            }
            return juce::Colour (0xffffffff);
        }();

        lookAndFeel.setColour (derived.colourId, colour);
    }
}

void PanelColourScheme::publish (juce::LookAndFeel& lookAndFeel, const UserSettings& settings)
{
    publishUserColours (lookAndFeel, settings);
    // Text and background are read back from the look-and-feel, not from the settings. This means
    // the derived colours use exactly what publishUserColours has just stored.
    publishDerivedColours (lookAndFeel,
                           lookAndFeel.findColour (VeskLookAndFeel::panelTextColourId),
                           lookAndFeel.findColour (VeskLookAndFeel::panelBackgroundColourId));
}

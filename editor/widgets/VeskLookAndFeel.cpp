#include "VeskLookAndFeel.h"

#include <VeskBinaryData.h>

#include <atomic>

namespace
{
std::atomic<VeskLookAndFeel*> instance { nullptr };

juce::CriticalSection& instanceLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::Typeface::Ptr carriedTypeface (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}
} // namespace

VeskLookAndFeel* VeskLookAndFeel::getInstance()
{
    if (auto* existing = instance.load (std::memory_order_acquire))
        return existing;

    const juce::ScopedLock lock (instanceLock());

    if (auto* existing = instance.load (std::memory_order_acquire))
        return existing;

    // The desktop is made first so that JUCE's shutdown, which deletes in reverse order of
    // creation, deletes this look-and-feel while the desktop still exists: the destructor can
    // then take itself out of the desktop's hands.
    juce::Desktop::getInstance();

    auto* created = new VeskLookAndFeel();
    instance.store (created, std::memory_order_release);
    return created;
}

VeskLookAndFeel::VeskLookAndFeel()
    : displayFace (carriedTypeface (VeskBinaryData::LatoBlack_ttf, VeskBinaryData::LatoBlack_ttfSize)),
      sans (carriedTypeface (VeskBinaryData::DejaVuSans_ttf, VeskBinaryData::DejaVuSans_ttfSize)),
      sansBold (carriedTypeface (VeskBinaryData::DejaVuSansBold_ttf, VeskBinaryData::DejaVuSansBold_ttfSize))
{
    // JUCE caches a typeface per family and style once resolved, whatever look-and-feel
    // resolved it: faces found before this one was made must be looked up again.
    juce::Typeface::clearTypefaceCache();
}

VeskLookAndFeel::~VeskLookAndFeel()
{
    auto* self = this;
    instance.compare_exchange_strong (self, nullptr);

    // JUCE asserts when a look-and-feel still in use is deleted.
    auto& desktop = juce::Desktop::getInstance();
    if (&desktop.getDefaultLookAndFeel() == this)
        desktop.setDefaultLookAndFeel (nullptr);
}

//==============================================================================
juce::Typeface::Ptr VeskLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    if (font.getTypefaceName() == "Arial Black")
        return displayFace;

    // "Verdana" and the default sans are not on every machine, and a family that is not
    // installed draws nothing at all: the carried sans stands in for all of them.
    return font.isBold() ? sansBold : sans;
}

//==============================================================================
juce::Button* VeskLookAndFeel::createFileBrowserGoUpButton()
{
    auto* button = new juce::DrawableButton ("up", juce::DrawableButton::ImageOnButtonBackground);

    juce::Path arrow;
    arrow.addArrow ({ 50.0f, 100.0f, 50.0f, 0.0f }, 40.0f, 100.0f, 50.0f);

    juce::DrawablePath image;
    image.setFill (findColour (panelTextColourId));
    image.setPath (arrow);
    button->setImages (&image);
    return button;
}

void VeskLookAndFeel::layoutFileBrowserComponent (juce::FileBrowserComponent& browser,
                                                  juce::DirectoryContentsDisplayComponent* fileList,
                                                  juce::FilePreviewComponent* preview,
                                                  juce::ComboBox* pathBox,
                                                  juce::TextEditor* filenameBox,
                                                  juce::Button* goUpButton)
{
    const int height = browser.getHeight();
    int w = browser.getWidth() - 16;

    if (preview != nullptr)
    {
        const int p = w / 3;
        preview->setBounds (8 + w - p, 0, p, height);
        w -= p + 4;
    }

    if (pathBox != nullptr)
        pathBox->setBounds (8, 4, w - 56, 22);
    if (goUpButton != nullptr)
        goUpButton->setBounds (w - 42, 4, 50, 22);

    int y = 30;
    if (auto* list = dynamic_cast<juce::Component*> (fileList))
    {
        list->setBounds (8, 30, w, height - 60);
        y = list->getBottom() + 4;
    }

    if (filenameBox != nullptr)
    {
        // Only a save browser lets the user type a name; the box keeps its place either way.
        if (! browser.isSaveMode())
            filenameBox->setVisible (false);
        filenameBox->setBounds (58, y, w - 50, 22);

        // The browser gives its "file:" label no colour, so it would take the labels' text
        // colour, made for the panel's background, on the browser's own: it reads as the name
        // in the box beside it does.
        for (auto* child : browser.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                if (label->getAttachedComponent() == filenameBox)
                    label->setColour (juce::Label::textColourId,
                                      browser.findColour (juce::FileBrowserComponent::filenameBoxTextColourId));
    }
}

void VeskLookAndFeel::drawFileBrowserRow (juce::Graphics& g, int width, int height, const juce::File& file,
                                          const juce::String& filename, juce::Image* icon,
                                          const juce::String& fileSizeDescription,
                                          const juce::String& fileTimeDescription, bool isDirectory,
                                          bool isItemSelected, int itemIndex,
                                          juce::DirectoryContentsDisplayComponent& list)
{
    // JUCE draws the size and date columns in a fixed dark grey that vanishes on the dark list:
    // the row is drawn without them, then they are drawn in the list's text colour (its
    // highlighted text colour on the selected row), where and as large as JUCE puts them.
    LookAndFeel_V3::drawFileBrowserRow (g, width, height, file, filename, icon, {}, {}, isDirectory,
                                        isItemSelected, itemIndex, list);

    if (width <= fileColumnsMinWidth || isDirectory)
        return;

    const auto colourId = isItemSelected ? juce::DirectoryContentsDisplayComponent::highlightedTextColourId
                                         : juce::DirectoryContentsDisplayComponent::textColourId;
    auto* listComponent = dynamic_cast<juce::Component*> (&list);
    g.setColour (listComponent != nullptr ? listComponent->findColour (colourId) : findColour (colourId));
    g.setFont ((float) height * 0.5f);

    const int sizeX = juce::roundToInt ((float) width * 0.7f);
    const int dateX = juce::roundToInt ((float) width * 0.8f);
    g.drawFittedText (fileSizeDescription, sizeX, 0, dateX - sizeX - 8, height, juce::Justification::centredRight, 1);
    g.drawFittedText (fileTimeDescription, dateX, 0, width - 8 - dateX, height, juce::Justification::centredRight, 1);
}

//==============================================================================
void VeskLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int, int)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
}

juce::Font VeskLookAndFeel::getPopupMenuFont()
{
    return juce::Font (16.0f * scaleFactor, juce::Font::bold);
}

void VeskLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                                 int& idealWidth, int& idealHeight)
{
    LookAndFeel_V2::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
    // Separators as tall as items.
    idealHeight = (int) (20.0f * scaleFactor);
}

//==============================================================================
int VeskLookAndFeel::getTabButtonOverlap (int) { return 2; }

int VeskLookAndFeel::getTabButtonBestWidth (juce::TabBarButton&, int) { return 150; }

void VeskLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const auto a = button.getActiveArea();
    g.setColour (findColour (panelBorderColourId));
    g.fillRoundedRectangle ((float) a.getX() + 1.0f, (float) a.getY() + 1.0f,
                            (float) a.getWidth() - 4.0f, (float) a.getHeight() - 2.0f, 4.0f);
    drawTabButtonText (button, g, isMouseOver, isMouseDown);
}

void VeskLookAndFeel::drawTabButtonText (juce::TabBarButton& button, juce::Graphics& g, bool, bool)
{
    const auto area = button.getTextArea().toFloat();
    auto length = area.getWidth();
    auto depth = area.getHeight();
    const auto& bar = button.getTabbedButtonBar();

    if (bar.isVertical())
        std::swap (length, depth);

    juce::Font font ("Arial Black", "Bold", tabFontHeight);
    font.setUnderline (button.hasKeyboardFocus (false));

    juce::AffineTransform t;
    switch (bar.getOrientation())
    {
        case juce::TabbedButtonBar::TabsAtLeft:
            t = t.rotated (-juce::MathConstants<float>::halfPi).translated (area.getX(), area.getBottom());
            break;
        case juce::TabbedButtonBar::TabsAtRight:
            t = t.rotated (juce::MathConstants<float>::halfPi).translated (area.getRight(), area.getY());
            break;
        case juce::TabbedButtonBar::TabsAtTop:
        case juce::TabbedButtonBar::TabsAtBottom:
        default:
            t = t.translated (area.getX(), area.getY());
            break;
    }

    auto specified = [&] (int id) { return button.isColourSpecified (id) || isColourSpecified (id); };

    // Full strength in every state: the tabs carry their own background colours.
    juce::Colour colour;
    if (button.isFrontTab() && specified (juce::TabbedButtonBar::frontTextColourId))
        colour = findColour (juce::TabbedButtonBar::frontTextColourId);
    else if (specified (juce::TabbedButtonBar::tabTextColourId))
        colour = findColour (juce::TabbedButtonBar::tabTextColourId);
    else
        colour = button.getTabBackgroundColour().contrasting (1.0f);

    g.setColour (colour);
    g.setFont (font);
    g.addTransform (t);
    g.drawFittedText (button.getButtonText().trim(), 0, 0, (int) length, (int) depth,
                      juce::Justification::centred, juce::jmax (1, (int) depth / 12));
}

void VeskLookAndFeel::createTabButtonShape (juce::TabBarButton& button, juce::Path& p, bool, bool)
{
    const auto a = button.getActiveArea();
    const auto w = (float) a.getWidth();
    const auto h = (float) a.getHeight();

    // The outline starts on the side that faces the tab's page.
    juce::Point<float> corners[] = { { 0.0f, h }, { 0.0f, 0.0f }, { w, 0.0f }, { w, h } };
    int first = 0;
    switch (button.getTabbedButtonBar().getOrientation())
    {
        case juce::TabbedButtonBar::TabsAtBottom: first = 1; break;
        case juce::TabbedButtonBar::TabsAtLeft:   first = 2; break;
        case juce::TabbedButtonBar::TabsAtRight:  first = 1; break;
        case juce::TabbedButtonBar::TabsAtTop:
        default:                                  first = 0; break;
    }

    juce::Path outline;
    outline.startNewSubPath (corners[first]);
    for (int i = 1; i < 4; ++i)
        outline.lineTo (corners[(first + i) % 4]);
    outline.closeSubPath();

    p = outline.createPathWithRoundedCorners (2.0f);
}

void VeskLookAndFeel::fillTabButtonShape (juce::TabBarButton& button, juce::Graphics& g, const juce::Path& path, bool, bool)
{
    const bool front = button.isFrontTab();
    auto fill = findColour (panelBorderColourId);
    if (! front)
        fill = fill.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (fill.getAlpha() * 0.1f)));

    g.setColour (fill);
    g.fillPath (path);

    g.setColour (button.findColour (front ? juce::TabbedButtonBar::frontOutlineColourId
                                          : juce::TabbedButtonBar::tabOutlineColourId));
    g.strokePath (path, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

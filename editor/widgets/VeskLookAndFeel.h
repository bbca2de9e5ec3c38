#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's one look-and-feel. It draws popup menus, tabs and the file browser's layout
    and rows in the instrument's style, carries the three user colours of the interface, and serves
    every font from the typefaces the plug-in carries, so that text looks the same on every machine.

    Whoever changes the three user colours on it sends its change message (synchronously, on the
    message thread): every open main panel, of whichever instance, listens and takes them.

    One instance per process: getInstance() / getShared() create it on first use from any thread
    and never return null. JUCE deletes it with its other shutdown objects; by then it has made
    itself no longer the desktop's default. */
class VeskLookAndFeel : public juce::LookAndFeel_V3,
                        public juce::ChangeBroadcaster,
                        private juce::DeletedAtShutdown
{
public:
    enum ColourIds
    {
        panelBackgroundColourId = 94001,
        panelBorderColourId = 94002,
        panelTextColourId = 94003
    };

    static VeskLookAndFeel* getInstance();
    static VeskLookAndFeel* getShared() { return getInstance(); }

    ~VeskLookAndFeel() override;

    /** "Arial Black" exactly: the carried display face; every other family (the default sans,
        "Verdana", anything unknown): the carried sans, in bold for bold fonts. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override {}
    void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}

    juce::Button* createFileBrowserGoUpButton() override;
    void layoutFileBrowserComponent (juce::FileBrowserComponent& browser,
                                     juce::DirectoryContentsDisplayComponent* fileList,
                                     juce::FilePreviewComponent* preview,
                                     juce::ComboBox* pathBox,
                                     juce::TextEditor* filenameBox,
                                     juce::Button* goUpButton) override;
    void drawFileBrowserRow (juce::Graphics&, int width, int height, const juce::File&, const juce::String& filename,
                             juce::Image* icon, const juce::String& fileSizeDescription,
                             const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                             int itemIndex, juce::DirectoryContentsDisplayComponent&) override;

    /** A file row narrower than this shows no size and date columns (JUCE's rule). */
    static constexpr int fileColumnsMinWidth = 450;

    // The items themselves are drawn by LookAndFeel_V2::drawPopupMenuItem, with this font.
    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

    int getTabButtonOverlap (int tabDepth) override;
    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawTabButtonText (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int, int) override {}
    void createTabButtonShape (juce::TabBarButton&, juce::Path&, bool isMouseOver, bool isMouseDown) override;
    void fillTabButtonShape (juce::TabBarButton&, juce::Graphics&, const juce::Path&, bool isMouseOver, bool isMouseDown) override;

    static constexpr float tabFontHeight = 23.7f;

    /** The carried faces, for tests and for code that wants one directly. */
    juce::Typeface::Ptr getDisplayTypeface() const { return displayFace; }
    juce::Typeface::Ptr getSansTypeface (bool bold) const { return bold ? sansBold : sans; }

private:
    VeskLookAndFeel();

    // Multiplies the popup-menu font and item heights.
    const float scaleFactor = 1.0f;

    // Made once: a typeface made from memory keeps its own copy of the font data.
    juce::Typeface::Ptr displayFace, sans, sansBold;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskLookAndFeel)
};

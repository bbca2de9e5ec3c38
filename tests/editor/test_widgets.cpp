// The editor's widget family, headless: the look-and-feel (fonts, popup menus, tabs, file-browser
// layout), the parameter display and its tick rules, the slider attachment, knobs and sliders
// (painting, dragging, posting to the display, MIDI learn), the buttons and the combo box.
// Mouse events are synthesised and timer callbacks called directly.

#include <gtest/gtest.h>

#include "ScopedTempHome.h"
#include "SyntheticMouse.h"
#include "VeskArrowButtonComponent.h"
#include "VeskAudioProcessor.h"
#include "VeskComboBox.h"
#include "VeskDisplay.h"
#include "VeskKnob.h"
#include "VeskLockButton.h"
#include "VeskLookAndFeel.h"
#include "VeskSimpleTextButtonComponent.h"
#include "VeskSliderAttachment.h"
#include "VeskSliderComponent.h"
#include "VeskTextButton.h"

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

// The plugin's factory as a host calls it; ProcessorWidgetTest casts its result to
// VeskAudioProcessor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
//==============================================================================
// The editor installs the look-and-feel as the default before it makes anything; so do the tests.
class WidgetTest : public ::testing::Test
{
protected:
    // The gui member is constructed before this body runs, so JUCE is already initialised when the
    // look-and-feel is installed.
    WidgetTest() { juce::LookAndFeel::setDefaultLookAndFeel (&lnf()); }
    // Runs before the gui member is destroyed, so the default is cleared while JUCE is still up
    // and no later test inherits it.
    ~WidgetTest() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    // Returns the shared instance, the same object getInstance hands out, as the lifetime test
    // checks.
    static VeskLookAndFeel& lnf() { return *VeskLookAndFeel::getShared(); }

    // Draws the component and its children into a new image at scale 1, so one pixel is one
    // component unit.
    static juce::Image render (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); }

    static bool sameImage (const juce::Image& a, const juce::Image& b)
    {
        // Images of different sizes never match; otherwise every pixel is compared, and one
        // differing pixel fails the match.
        if (a.getBounds() != b.getBounds())
            return false;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }

    // A pixel is dark only if it is mostly opaque (alpha above 128) and its perceived brightness
    // is under 0.35, so transparent and mid-grey pixels do not count.
    static bool isDark (juce::Colour c) { return c.getAlpha() > 128 && c.getPerceivedBrightness() < 0.35f; }

    static int darkPixels (const juce::Image& image, juce::Rectangle<int> area)
    {
        int n = 0;
        // Rows and columns run from the area's top-left edge up to, but not including, its bottom
        // and right edges.
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += isDark (image.getPixelAt (x, y)) ? 1 : 0;
        return n;
    }

    // How much darker than white an area is, summed over its pixels.
    static float ink (const juce::Image& image, juce::Rectangle<int> area)
    {
        float sum = 0.0f;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                sum += 1.0f - image.getPixelAt (x, y).getPerceivedBrightness();
        return sum;
    }

    // The fixture's only member, so JUCE stays initialised from before the constructor body until
    // after the destructor body.
    juce::ScopedJuceInitialiser_GUI gui;
};

// With the real instrument, made as a host makes it, in a throw-away home.
class ProcessorWidgetTest : public WidgetTest
{
protected:
    // The parameter tree the attachments bind to, reached through the processor's registry.
    juce::AudioProcessorValueTreeState& state() { return processor->getParamRegistry().getValueTreeState(); }
    // Dereferences without a check, so the id must name a registered parameter.
    juce::RangedAudioParameter& parameter (const juce::String& id) { return *processor->getParamRegistry().getParameter (id); }

    // Declared before the processor, so the processor is created after the temporary home exists
    // and destroyed before it goes.
    ScopedTempHome home;
    std::unique_ptr<VeskAudioProcessor> processor { static_cast<VeskAudioProcessor*> (createPluginFilter()) };
};

// Records what the display is asked to show.
struct RecordingDisplay : VeskDisplayParemterChangedCallback
{
    void displayParameterValue (juce::String paramId, float value) override
    {
        // Counts every parameter post and keeps only the latest id and value; a lastValue of -1
        // means nothing has been posted yet.
        ++posts;
        lastId = paramId;
        lastValue = value;
    }
    // Free text is only counted; its lines are not kept.
    void displayText (juce::String, juce::String) override { ++texts; }

    int posts = 0, texts = 0;
    juce::String lastId;
    float lastValue = -1.0f;
};

//==============================================================================
// Look-and-feel
//==============================================================================
enum class Face { display, sans, sansBold };

// One font request: family, style flags, an optional typeface style, and which of the three
// carried faces it must resolve to.
struct TypefaceCase
{
    const char* label;
    const char* family;
    int flags;
    const char* typefaceStyle; // empty: none set
    Face face;
};

// Only the exact family "Arial Black" maps to the display face, whatever its bold flag or style; a
// lower-case or trailing-blank spelling falls through to the sans faces like any other family.
// Among those, a bold flag or a "Bold" style picks the bold sans, italic still gets the plain one,
// and JUCE's default serif and monospaced names and an uninstalled family also get the plain sans.
const TypefaceCase typefaceCases[] = {
    { "ArialBlackBold", "Arial Black", juce::Font::bold, "", Face::display },
    { "ArialBlackPlain", "Arial Black", juce::Font::plain, "", Face::display },
    { "ArialBlackStyleBold", "Arial Black", juce::Font::plain, "Bold", Face::display },
    { "ArialBlackLowerCase", "arial black", juce::Font::plain, "", Face::sans },
    { "ArialBlackLowerCaseBold", "arial black", juce::Font::bold, "", Face::sansBold },
    { "ArialBlackTrailingBlank", "Arial Black ", juce::Font::plain, "", Face::sans },
    { "VerdanaPlain", "Verdana", juce::Font::plain, "", Face::sans },
    { "VerdanaBoldFlag", "Verdana", juce::Font::bold, "", Face::sansBold },
    { "VerdanaStyleBold", "Verdana", juce::Font::plain, "Bold", Face::sansBold },
    { "VerdanaItalic", "Verdana", juce::Font::italic, "", Face::sans },
    { "DefaultSans", "<Sans-Serif>", juce::Font::plain, "", Face::sans },
    { "DefaultSansBold", "<Sans-Serif>", juce::Font::bold, "", Face::sansBold },
    { "DefaultSerif", "<Serif>", juce::Font::plain, "", Face::sans },
    { "DefaultMonospaced", "<Monospaced>", juce::Font::plain, "", Face::sans },
    { "NotInstalled", "No Such Family", juce::Font::plain, "", Face::sans },
};

TEST_F (WidgetTest, EveryFontIsServedFromTheCarriedFacesAndDrawsText)
{
    // The three faces the look-and-feel carries, fetched once; each case below compares pointers
    // against these.
    const std::map<Face, juce::Typeface::Ptr> faces = {
        { Face::display, lnf().getDisplayTypeface() },
        { Face::sans, lnf().getSansTypeface (false) },
        { Face::sansBold, lnf().getSansTypeface (true) },
    };
    EXPECT_EQ (faces.at (Face::display)->getName(), "Lato");
    EXPECT_EQ (faces.at (Face::display)->getStyle(), "Black");
    EXPECT_EQ (faces.at (Face::sans)->getName(), "DejaVu Sans");
    EXPECT_EQ (faces.at (Face::sansBold)->getName(), "DejaVu Sans");
    EXPECT_EQ (faces.at (Face::sansBold)->getStyle(), "Bold");

    for (const auto& c : typefaceCases)
    {
        SCOPED_TRACE (c.label);
        // Built with the case's family, size 12 and flags; when a typeface style is given it
        // replaces the one the flags imply.
        juce::Font font (c.family, 12.0f, c.flags);
        if (juce::String (c.typefaceStyle).isNotEmpty())
            font = font.withTypefaceStyle (c.typefaceStyle);

        const auto expected = faces.at (c.face);
        // Pointer identity: the request must come back as the carried face object itself, not
        // another object with the same name.
        EXPECT_EQ (lnf().getTypefaceForFont (font).get(), expected.get());
        // What JUCE itself draws with: resolved through the default look-and-feel.
        EXPECT_EQ (font.getTypefacePtr().get(), expected.get());

        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, "Sample Text 42", 0.0f, 0.0f);
        // Text laid out and measured with the face must span more than 40 units at size 12, so the
        // face yields real glyph widths.
        EXPECT_GT (glyphs.getBoundingBox (0, -1, true).getWidth(), 40.0f);
        EXPECT_GT (font.getStringWidthFloat ("Sample Text 42"), 40.0f);
    }

    // One object per face, whatever the size: nothing is made per request.
    EXPECT_EQ (lnf().getTypefaceForFont (juce::Font ("Verdana", 30.0f, juce::Font::bold)).get(),
               lnf().getTypefaceForFont (juce::Font ("Verdana", 8.5f, juce::Font::bold)).get());
}

// Uses its own initialiser instead of the fixture, so the first font below resolves under JUCE's
// own default look-and-feel.
TEST (LookAndFeelFonts, FacesResolvedBeforeTheInstanceWasMadeAreLookedUpAgain)
{
    // JUCE caches a face per family once resolved, whichever look-and-feel resolved it. Text
    // measured before the first editor made the instance must not keep JUCE's own choice.
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Font verdana ("Verdana", 12.0f, juce::Font::plain);
    // Resolving here, before the instance is the default, puts JUCE's own choice for this family
    // into its cache.
    const auto before = verdana.getTypefacePtr();

    juce::LookAndFeel::setDefaultLookAndFeel (VeskLookAndFeel::getShared());
    juce::Font again ("Verdana", 12.0f, juce::Font::plain);
    // A new font of the same family must now get the carried sans face, so the earlier cached
    // choice is not reused.
    EXPECT_EQ (again.getTypefacePtr().get(), VeskLookAndFeel::getShared()->getSansTypeface (false).get());
    // A default-constructed font must also resolve to the carried sans face.
    EXPECT_EQ (juce::Font().getTypefacePtr().get(), VeskLookAndFeel::getShared()->getSansTypeface (false).get());
    // Cleared before the initialiser goes out of scope, as the fixture's destructor does.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST_F (WidgetTest, PopupMenuItemsAndSeparatorsAreTwentyPixelsHigh)
{
    const auto font = lnf().getPopupMenuFont();
    EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_TRUE (font.isBold());
    EXPECT_FLOAT_EQ (font.getHeight(), 16.0f);

    struct Case
    {
        const char* text;
        bool separator;
        int standardHeight;
    };
    // Text items are tried with no standard height (0), one above what the font needs (30) and one
    // below it (12); separators with 0 and 30.
    for (const auto& c : { Case { "Load Preset...", false, 0 }, Case { "Load Preset...", false, 30 },
                           Case { "Load Preset...", false, 12 }, Case { "", true, 0 }, Case { "", true, 30 } })
    {
        SCOPED_TRACE (juce::String (c.text) + " " + juce::String (c.standardHeight));
        int w = -1, h = -1;
        lnf().getIdealPopupMenuItemSize (c.text, c.separator, c.standardHeight, w, h);
        // Items and separators alike are 20 high, whatever standard height is asked for.
        EXPECT_EQ (h, 20);

        if (c.separator)
        {
            // A separator's width is 50 regardless of the standard height.
            EXPECT_EQ (w, 50);
        }
        else
        {
            // The width is the one JUCE's menus compute from the font and their own item height.
            auto f = font;
            // Worked: with standard height 12 the limit is 12 / 1.3 ≈ 9.23, so the 16-high font
            // shrinks to 9.23 and the item height is 12, giving text width + 24; with 30 the limit
            // is about 23.1, the font stays 16 and the width is text width + 60; with 0 the font
            // stays and the item height is round (16 × 1.3) = 21, giving text width + 42.
            if (c.standardHeight > 0 && f.getHeight() > (float) c.standardHeight / 1.3f)
                f.setHeight ((float) c.standardHeight / 1.3f);
            const int itemHeight = c.standardHeight > 0 ? c.standardHeight : juce::roundToInt (f.getHeight() * 1.3f);
            EXPECT_EQ (w, f.getStringWidth (c.text) + itemHeight * 2);
        }
    }
}

TEST_F (WidgetTest, PopupMenuDrawsItsBackgroundSeparatorsAndHighlight)
{
    // Distinct background and highlight colours, so each pixel below can be told apart by exact
    // comparison.
    lnf().setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff454545));
    lnf().setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xffaa3232));

    // Cleared to transparent; the background is drawn over the whole 100 × 60 image first.
    juce::Image image (juce::Image::ARGB, 100, 60, true);
    {
        juce::Graphics g (image);
        lnf().drawPopupMenuBackground (g, 100, 60);
        // A separator in the top 20 rows: separator flag set, active, not highlighted, no text.
        lnf().drawPopupMenuItem (g, { 0, 0, 100, 20 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
        // A highlighted, active item with text in rows 20 to 39, below the separator so the two do
        // not overlap.
        lnf().drawPopupMenuItem (g, { 0, 20, 100, 20 }, false, true, true, false, false, "Item", {}, nullptr, nullptr);
    }

    // Row 50 lies below both items, so it shows the plain background.
    EXPECT_EQ (image.getPixelAt (50, 50), juce::Colour (0xff454545));
    // The separator: a dark row at h/2 - 1 and a light row below it, 5 pixels in from each side.
    EXPECT_NE (image.getPixelAt (50, 9), juce::Colour (0xff454545));
    EXPECT_NE (image.getPixelAt (50, 10), juce::Colour (0xff454545));
    // Row 8 is above the separator's two rows and x = 2 lies inside its 5-pixel side margin, so
    // both keep the background.
    EXPECT_EQ (image.getPixelAt (50, 8), juce::Colour (0xff454545));
    EXPECT_EQ (image.getPixelAt (2, 9), juce::Colour (0xff454545));
    // The highlight fills the item less one pixel all round.
    EXPECT_EQ (image.getPixelAt (98, 21), juce::Colour (0xffaa3232));
    // x = 99 is the item's last column, inside the one-pixel margin, so it keeps the background.
    EXPECT_EQ (image.getPixelAt (99, 30), juce::Colour (0xff454545));
}

// A bar 1128 wide and 29 deep with three tabs; the colour passed with each tab plays no part in
// the bodies checked below.
class TabBarTest : public WidgetTest
{
protected:
    TabBarTest()
    {
        for (const auto* name : { "MOD ENV", "SEQUENCER", "FX" })
            bar.addTab (name, juce::Colour (0x00d3d3d3), -1);
        bar.setBounds (0, 0, 1128, 29);
    }

    juce::TabbedButtonBar bar { juce::TabbedButtonBar::TabsAtTop };
};

TEST_F (TabBarTest, TabsAre150WideAndOverlapByTwo)
{
    // The overlap is 2 at any depth, including 0 and depths far beyond the bar's.
    for (const int depth : { 0, 29, 400 })
        EXPECT_EQ (lnf().getTabButtonOverlap (depth), 2);

    for (int i = 0; i < bar.getNumTabs(); ++i)
    {
        auto* button = bar.getTabButton (i);
        // The best width ignores the depth it is given, so even a 3-deep bar asks for 150.
        EXPECT_EQ (lnf().getTabButtonBestWidth (*button, 29), 150);
        EXPECT_EQ (lnf().getTabButtonBestWidth (*button, 3), 150);
        EXPECT_EQ (button->getWidth(), 150);
        // Each tab starts 150 − 2 = 148 to the right of the last: tab 0 at 0, tab 1 at 148, tab 2
        // at 296.
        EXPECT_EQ (button->getX(), i * 148);
    }
}

TEST_F (TabBarTest, TabBodiesAreBlackUntilTheBorderColourIsSetAndTextIsAlwaysFullStrength)
{
    // No border colour is set yet, so the bodies of tab 0 and tab 1 (x = 152) render opaque black.
    auto image = render (bar);
    EXPECT_EQ (image.getPixelAt (4, 14), juce::Colour (0xff000000)) << "tab bodies before the user colours";
    EXPECT_EQ (image.getPixelAt (148 + 4, 14), juce::Colour (0xff000000));

    lnf().setColour (VeskLookAndFeel::panelBorderColourId, juce::Colour (0xff096192));
    lnf().setColour (juce::TabbedButtonBar::tabTextColourId, juce::Colour (0xff7e8587));
    lnf().setColour (juce::TabbedButtonBar::frontTextColourId, juce::Colour (0xffa4adb0));
    image = render (bar);
    // Once set, the border colour fills the body, not the colour the tab was added with.
    EXPECT_EQ (image.getPixelAt (4, 14), juce::Colour (0xff096192));

    // The front tab's text in the front colour, the others in the tab colour, at full opacity.
    auto textPixels = [] (const juce::Image& im, int x0, juce::Colour colour)
    {
        // Counts pixels exactly equal to the colour in one tab's 146 columns from x0 over all 29
        // rows; exact comparison leaves out faded or antialiased pixels, so only fully opaque text
        // reaches the thresholds.
        int n = 0;
        for (int y = 0; y < 29; ++y)
            for (int x = x0; x < x0 + 146; ++x)
                n += im.getPixelAt (x, y) == colour ? 1 : 0;
        return n;
    };
    // Tab 0, the front tab, is searched from x = 0 and tab 2 from x = 296; the larger threshold
    // goes with the front tab's longer caption.
    EXPECT_GT (textPixels (image, 0, juce::Colour (0xffa4adb0)), 50);
    EXPECT_GT (textPixels (image, 296, juce::Colour (0xff7e8587)), 20);

    // Disabling tab 2 must change no pixel of the whole bar.
    bar.getTabButton (2)->setEnabled (false);
    EXPECT_TRUE (sameImage (render (bar), image)) << "a disabled tab looks like an enabled one";
}

TEST_F (TabBarTest, TabShapeIsTheActiveAreaWithSlightlyRoundedCorners)
{
    auto* button = bar.getTabButton (0);
    juce::Path shape;
    // The shape for tab 0, neither under the mouse nor pressed.
    lnf().createTabButtonShape (*button, shape, false, false);
    const auto area = button->getActiveArea();
    const auto bounds = shape.getBounds();
    EXPECT_FLOAT_EQ (bounds.getWidth(), (float) area.getWidth());
    EXPECT_FLOAT_EQ (bounds.getHeight(), (float) area.getHeight());
    // A point 1 in from the left at mid-height is inside, so the side is straight there, while a
    // point 0.2 in from both edges falls in the cut-away corner.
    EXPECT_TRUE (shape.contains (1.0f, (float) area.getHeight() / 2.0f));
    EXPECT_FALSE (shape.contains (0.2f, 0.2f)) << "the corners are rounded";
}

TEST_F (WidgetTest, GoUpButtonIsAnArrowInThePanelTextColour)
{
    // The first pass leaves the panel text colour unset, which reads as black; the later passes
    // set an opaque and a half-transparent colour before the button is made.
    for (const auto colour : { juce::Colour (0xff000000), juce::Colour (0xff373131), juce::Colour (0x80ffffff) })
    {
        if (colour != juce::Colour (0xff000000))
            lnf().setColour (VeskLookAndFeel::panelTextColourId, colour);

        // A new button each pass, owned here, so each pass sees the colour current when it is
        // made.
        std::unique_ptr<juce::Button> button (lnf().createFileBrowserGoUpButton());
        auto* drawableButton = dynamic_cast<juce::DrawableButton*> (button.get());
        ASSERT_NE (drawableButton, nullptr);
        EXPECT_EQ (button->getName(), "up");
        EXPECT_EQ (drawableButton->getStyle(), juce::DrawableButton::ImageOnButtonBackground);
        auto* arrow = dynamic_cast<juce::DrawablePath*> (drawableButton->getNormalImage());
        ASSERT_NE (arrow, nullptr);
        EXPECT_EQ (arrow->getFill().colour, colour);
        // The arrow path spans 100 × 100 in its own coordinates; the drawable button scales it to
        // its bounds.
        EXPECT_EQ (arrow->getPath().getBounds(), (juce::Rectangle<float> (0.0f, 0.0f, 100.0f, 100.0f)));
    }
}

// Expected child bounds for one browser mode; previewBounds stays empty when there is no preview.
struct BrowserCase
{
    const char* name;
    bool preview, save;
    juce::Rectangle<int> previewBounds, pathBox, upButton, list, filenameBox;
};

// Worked: at 1136 × 846 without a preview the path box is 1064 wide from x = 8, the up button
// follows 6 later at x = 1078 and the list spans 1120; a preview takes x = 755 onward, 373 wide
// and full height, and the path box, up button, list and filename box all shrink or move left by
// 377. Open and save share every rectangle.
const BrowserCase browserCases[] = {
    { "OpenWithoutPreview", false, false, {}, { 8, 4, 1064, 22 }, { 1078, 4, 50, 22 }, { 8, 30, 1120, 786 }, { 58, 820, 1070, 22 } },
    { "SaveWithoutPreview", false, true, {}, { 8, 4, 1064, 22 }, { 1078, 4, 50, 22 }, { 8, 30, 1120, 786 }, { 58, 820, 1070, 22 } },
    { "OpenWithPreview", true, false, { 755, 0, 373, 846 }, { 8, 4, 687, 22 }, { 701, 4, 50, 22 }, { 8, 30, 743, 786 }, { 58, 820, 693, 22 } },
    { "SaveWithPreview", true, true, { 755, 0, 373, 846 }, { 8, 4, 687, 22 }, { 701, 4, 50, 22 }, { 8, 30, 743, 786 }, { 58, 820, 693, 22 } },
};

TEST_F (WidgetTest, FileBrowserLayoutAtTheEditorsBrowserSize)
{
    // A temporary home gives the browser a directory to start in.
    ScopedTempHome home;
    // A preview that ignores selection changes; only its bounds are checked.
    struct Preview : juce::FilePreviewComponent
    {
        void selectedFileChanged (const juce::File&) override {}
    };

    for (const auto& c : browserCases)
    {
        SCOPED_TRACE (c.name);
        Preview preview;
        // canSelectFiles is set in every mode; only the open or save flag differs.
        const int flags = (c.save ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode)
                          | juce::FileBrowserComponent::canSelectFiles;
        // No filter; the preview is passed only in the preview cases.
        juce::FileBrowserComponent browser (flags, home.getHome(), nullptr, c.preview ? &preview : nullptr);
        // The size is set after construction, so the checks see the layout done on resize.
        browser.setSize (1136, 846);

        juce::ComboBox* pathBox = nullptr;
        juce::TextEditor* filenameBox = nullptr;
        juce::Button* upButton = nullptr;
        // Children are told apart by type, and the up button by the name the look-and-feel's
        // button carries.
        for (auto* child : browser.getChildren())
        {
            if (auto* box = dynamic_cast<juce::ComboBox*> (child))
                pathBox = box;
            else if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
                filenameBox = editor;
            else if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getName() == "up")
                upButton = button;
        }
        // The file list is taken from the browser's display component.
        auto* list = dynamic_cast<juce::Component*> (browser.getDisplayComponent());
        ASSERT_TRUE (pathBox != nullptr && filenameBox != nullptr && upButton != nullptr && list != nullptr);

        EXPECT_EQ (pathBox->getBounds(), c.pathBox);
        EXPECT_EQ (upButton->getBounds(), c.upButton);
        EXPECT_EQ (list->getBounds(), c.list);
        EXPECT_EQ (filenameBox->getBounds(), c.filenameBox) << "laid out, shown or not";
        // The filename box is visible only in save mode.
        EXPECT_EQ (filenameBox->isVisible(), c.save);
        if (c.preview)
            EXPECT_EQ (preview.getBounds(), c.previewBounds);
    }
}

// The three panel colour ids must keep these numeric values.
TEST_F (WidgetTest, UnsetUserColoursReadAsBlackAndTheIdsAreTheStoredOnes)
{
    EXPECT_EQ ((int) VeskLookAndFeel::panelBackgroundColourId, 94001);
    EXPECT_EQ ((int) VeskLookAndFeel::panelBorderColourId, 94002);
    EXPECT_EQ ((int) VeskLookAndFeel::panelTextColourId, 94003);

    // A component with no colour of its own resolves through the default look-and-feel, which this
    // fixture installs.
    juce::Component component;
    for (const int id : { 94001, 94002, 94003 })
        EXPECT_EQ (component.findColour (id), juce::Colour (0xff000000));

    // A colour set on the shared instance is then seen by any component that falls back to it.
    lnf().setColour (VeskLookAndFeel::panelBackgroundColourId, juce::Colour (0xffa4adb0));
    EXPECT_EQ (component.findColour (VeskLookAndFeel::panelBackgroundColourId), juce::Colour (0xffa4adb0));
}

//==============================================================================
// Display
//==============================================================================
class DisplayTest : public ProcessorWidgetTest
{
};

TEST_F (DisplayTest, ShowsThePresetNameFromTheFirstTickAndFollowsRenames)
{
    VeskDisplay display (processor.get());
    EXPECT_TRUE (display.isOpaque());
    bool clicks = true, childClicks = true;
    // Both flags must come back false, so neither the display nor its children take clicks.
    display.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);
    EXPECT_TRUE (display.isTimerRunning());
    // The display polls on a 100 ms timer; the tests call timerCallback directly instead of
    // waiting for it.
    EXPECT_EQ (display.getTimerInterval(), 100);
    // Before its first tick the display shows no name, even though the processor already has one.
    EXPECT_EQ (display.getShownPresetName(), "");

    display.timerCallback();
    EXPECT_EQ (display.getShownPresetName(), processor->getPresetName());
    EXPECT_FALSE (display.getShownPresetName().isEmpty());
    // A tick without any post leaves both lines empty.
    EXPECT_EQ (display.getNameLine(), "");
    EXPECT_EQ (display.getValueLine(), "");

    processor->setPresetName ("Bright Pad");
    // The rename reaches the processor at once, but the display keeps its last copy until its own
    // tick.
    EXPECT_NE (display.getShownPresetName(), "Bright Pad") << "only a tick takes the name";
    display.timerCallback();
    EXPECT_EQ (display.getShownPresetName(), "Bright Pad");

    // A preset load names the preset after its file.
    const auto file = home.getHome().getChildFile ("Warm Strings.veskkel");
    ASSERT_TRUE (processor->savePreset (file));
    processor->setPresetName ("other");
    // The name set just before is replaced by the file's name without its extension.
    processor->loadPreset (file);
    display.timerCallback();
    EXPECT_EQ (display.getShownPresetName(), "Warm Strings");

    // With a null processor, a tick leaves the name empty and a parameter post produces no name
    // line.
    VeskDisplay withoutProcessor (nullptr);
    withoutProcessor.displayParameterValue ("pan", 0.75f);
    withoutProcessor.timerCallback();
    EXPECT_EQ (withoutProcessor.getShownPresetName(), "");
    EXPECT_EQ (withoutProcessor.getNameLine(), "");
}

// One post to the display: either a parameter id with a normalised value, or two free text lines.
struct DisplayPost
{
    bool isParameter;
    juce::String first; // parameter ID or first line
    float value;
    juce::String second;
};

// Shorthands for the two kinds of post in the case table below.
DisplayPost param (const char* id, float value) { return { true, id, value, {} }; }
DisplayPost text (const char* first, const char* second) { return { false, first, 0.0f, second }; }

// The posts made before a first tick, the posts made after it, and the lines expected after the
// second tick.
struct TickCase
{
    const char* name;
    std::vector<DisplayPost> earlierTick, posts;
    const char* nameLine;
    const char* valueLine;
};

TEST_F (DisplayTest, TickTurnsTheLastPostIntoTheTwoLines)
{
    // The last post before a tick wins, parameter or text. A parameter post shows its name and
    // formatted value: pan at 0.75 reads "0.50", fine tune at 0.25 reads "-0.50". An id that names
    // no parameter leaves the lines as they were, whether text or a parameter set them, and a tick
    // with no new post keeps the previous lines.
    const TickCase cases[] = {
        { "Nothing", {}, {}, "", "" },
        { "Parameter", {}, { param ("pan", 0.75f) }, "Pan:", "0.50" },
        { "ParameterThenText", {}, { param ("pan", 0.75f), text ("Osc 1", "Saw") }, "Osc 1:", "Saw" },
        { "TextThenParameter", {}, { text ("Osc 1", "Saw"), param ("pan", 0.75f) }, "Pan:", "0.50" },
        { "TwoParameters", {}, { param ("pan", 0.75f), param ("fineTune", 0.25f) }, "Fine Tune:", "-0.50" },
        { "UnknownIdKeepsTheLines", { text ("Kept", "line") }, { param ("noSuchParameter", 0.5f) }, "Kept:", "line" },
        { "UnknownIdAfterAParameter", { param ("volume", 0.5f) }, { param ("filter9Cutoff", 0.5f) }, "Volume:", "-12.04 dB" },
        { "EmptyFirstLineStillGetsItsColon", {}, { text ("", "x") }, ":", "x" },
        { "NewTickWithoutPostKeepsTheLines", { param ("pan", 0.75f) }, {}, "Pan:", "0.50" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new display per case, so nothing posted in one case carries into the next.
        VeskDisplay display (processor.get());
        auto post = [&display] (const std::vector<DisplayPost>& posts)
        {
            for (const auto& p : posts)
                if (p.isParameter)
                    display.displayParameterValue (p.first, p.value);
                else
                    display.displayText (p.first, p.second);
        };

        // The first tick settles whatever the earlier posts left; the case's own posts then come
        // before the second tick.
        post (c.earlierTick);
        display.timerCallback();
        post (c.posts);
        // Only a text post is checked here, since a parameter post shows nothing until the next
        // tick.
        if (! c.posts.empty() && ! c.posts.back().isParameter)
            EXPECT_EQ (display.getValueLine(), c.posts.back().second) << "free lines are set at once";
        display.timerCallback();

        EXPECT_EQ (display.getNameLine(), c.nameLine);
        EXPECT_EQ (display.getValueLine(), c.valueLine);
    }
}

TEST_F (DisplayTest, EveryParameterShowsItsNameAndValueTextWithinTheLineLengths)
{
    VeskDisplay display (processor.get());
    // Every registered parameter, at its minimum, an inner value and its maximum.
    for (auto* p : processor->getParamRegistry().getParametersInOrder())
        for (const float value : { 0.0f, 0.37f, 1.0f })
        {
            SCOPED_TRACE (p->getParameterID() + " " + juce::String (value));
            display.displayParameterValue (p->getParameterID(), value);
            display.timerCallback();
            // The name line is the name cut to 50 characters plus a colon, so at most 51; the
            // value line is the parameter's text cut to 20 and must never be empty.
            EXPECT_EQ (display.getNameLine(), p->getName (50) + ":");
            EXPECT_EQ (display.getValueLine(), p->getText (value, 20));
            EXPECT_LE (display.getNameLine().length(), 51);
            EXPECT_LE (display.getValueLine().length(), 20);
            EXPECT_FALSE (display.getValueLine().isEmpty());
        }
}

TEST_F (DisplayTest, LongValueIsCutAtTheRightEdgeWithoutEllipsis)
{
    lnf().setColour (VeskLookAndFeel::panelBackgroundColourId, juce::Colour (0xffa4adb0));
    VeskDisplay display (processor.get());
    display.setBounds (0, 0, 208, 100);
    // Thirty Ws do not fit the 208-unit width, so the value line must be cut.
    display.displayText ("Name", juce::String::repeatedString ("W", 30));
    display.timerCallback();

    const auto image = render (display);
    // Columns 199 to 207 of the lower rows stay free of text, leaving a margin on the right; the
    // left 10 columns stay empty too.
    EXPECT_EQ (darkPixels (image, { 199, 60, 9, 40 }), 0) << "nothing beyond the text rectangle";
    EXPECT_EQ (darkPixels (image, { 0, 60, 10, 40 }), 0);
    // Full-height strokes reach the right edge: letters, not the low dots of an ellipsis.
    EXPECT_GT (darkPixels (image, { 186, 68, 12, 10 }), 5);
    // The top rows hold the preset name taken by the tick, drawn in the same image.
    EXPECT_GT (darkPixels (image, { 10, 5, 188, 30 }), 20) << "the preset name";
}

//==============================================================================
// Attachment
//==============================================================================
class AttachmentTest : public ProcessorWidgetTest
{
protected:
    // One recorder for every attachment in a test, so posts add up across them.
    RecordingDisplay display;
};

TEST_F (AttachmentTest, BindsTheWidgetAndPostsOnlyWhenTheWidgetAsks)
{
    // Set before the knob is bound, so binding must copy the parameter's current value into the
    // knob.
    parameter ("filter1Cutoff").setValueNotifyingHost (0.25f);
    VeskKnob knob (false, true);
    // setBoundsAndCacheBackground places the knob and renders its body image.
    knob.setBoundsAndCacheBackground (0, 0, 64, 64);
    VeskSliderAttachment attachment (&display, state(), "filter1Cutoff", knob);

    // The attachment registers itself as the knob's callback for display posts.
    EXPECT_EQ (knob.getShowOnDisplayCallback(), &attachment);
    EXPECT_DOUBLE_EQ (knob.getValue(), (double) parameter ("filter1Cutoff").getValue());

    // Automation and preset loads change the knob, never the display.
    parameter ("filter1Cutoff").setValueNotifyingHost (0.6f);
    EXPECT_NEAR (knob.getValue(), 0.6, 1e-6);
    // A synchronous notification writes the knob's value into the parameter before the next line
    // runs.
    knob.setValue (0.7, juce::sendNotificationSync);
    EXPECT_NEAR (parameter ("filter1Cutoff").getValue(), 0.7f, 1e-6f);
    EXPECT_EQ (display.posts, 0);

    // Only an explicit request posts, and it posts the knob's current value; the argument may be
    // null.
    attachment.showOnDisplay (nullptr);
    EXPECT_EQ (display.posts, 1);
    EXPECT_EQ (display.lastId, "filter1Cutoff");
    EXPECT_FLOAT_EQ (display.lastValue, (float) knob.getValue());

    // A second attachment with a null display, bound to the same knob; its requests are dropped.
    VeskSliderAttachment silent (nullptr, state(), "pan", knob);
    silent.showOnDisplay (&knob);
    EXPECT_EQ (display.posts, 1) << "an attachment without a display posts nothing";
}

TEST_F (AttachmentTest, KeepsItsOwnCopyOfTheParameterId)
{
    VeskSliderComponent slider;
    // The id lives in a heap string freed right after construction, so later posts can only name
    // the parameter if the attachment made its own copy.
    auto id = std::make_unique<juce::String> (juce::String ("filter1") + "Cutoff");
    VeskSliderAttachment attachment (&display, state(), *id, slider);
    id.reset();

    // Entering the slider posts, and the post must still carry the full id.
    SyntheticMouse (slider).enter ({ 5.0f, 5.0f });
    EXPECT_EQ (display.lastId, "filter1Cutoff");
    EXPECT_EQ (attachment.getParameterId(), "filter1Cutoff");
}

TEST_F (AttachmentTest, EitherTearDownOrderLeavesNothingBehind)
{
    {
        // The attachment first: the widget keeps working and no longer calls it.
        VeskKnob knob (false, true);
        auto attachment = std::make_unique<VeskSliderAttachment> (&display, state(), "pan", knob);
        attachment.reset();
        // Destroying the attachment clears the knob's callback, so the widget holds no pointer to
        // it.
        EXPECT_EQ (knob.getShowOnDisplayCallback(), nullptr);
        SyntheticMouse mouse (knob);
        mouse.enter ({ 10.0f, 10.0f });
        mouse.wheel ({ 10.0f, 10.0f }, 0.1f);
        EXPECT_EQ (display.posts, 0);
        // Once its attachment is gone, the parameter no longer moves the knob.
        parameter ("pan").setValueNotifyingHost (0.1f);
        EXPECT_NE (knob.getValue(), 0.1) << "no longer bound";
    }
    {
        // The widget first: the parameter moves on without it and the attachment goes quietly.
        auto slider = std::make_unique<VeskSliderComponent>();
        VeskSliderAttachment attachment (&display, state(), "pan", *slider);
        // The slider is destroyed while the attachment lives on; the attachment must then neither
        // touch it nor post.
        slider.reset();
        parameter ("pan").setValueNotifyingHost (0.9f);
        attachment.showOnDisplay (nullptr);
        EXPECT_EQ (display.posts, 0);
    }
    {
        // A widget handed to a second attachment keeps that one when the first goes.
        VeskKnob knob (true, true);
        // Binding the knob to a second attachment makes that one its callback, and destroying the
        // first must not clear the second's registration.
        auto first = std::make_unique<VeskSliderAttachment> (&display, state(), "pan", knob);
        VeskSliderAttachment second (&display, state(), "volume", knob);
        first.reset();
        EXPECT_EQ (knob.getShowOnDisplayCallback(), &second);
    }
}

TEST_F (AttachmentTest, RefusesASliderThatCannotReportToTheDisplay)
{
    juce::Slider plain;
    plain.setValue (0.123);
    // A plain juce::Slider has no way to report to the display, so construction throws
    // std::invalid_argument before any binding.
    EXPECT_THROW (VeskSliderAttachment (&display, state(), "pan", plain), std::invalid_argument);
    parameter ("pan").setValueNotifyingHost (0.8f);
    EXPECT_DOUBLE_EQ (plain.getValue(), 0.123) << "left unbound";
}

//==============================================================================
// Knobs and sliders
//==============================================================================
struct AngleCase
{
    // A knob value, the mode, and the pointer angle in radians expected for it.
    double value;
    bool stepMode;
    float angle;
};

TEST_F (WidgetTest, KnobPointerAnglesInBothModes)
{
    // Continuous mode spreads 0 to 1 linearly over ±2.355 rad, so 0.25 gives −2.355 + 0.25 × 4.71
    // = −1.1775. Step mode snaps to five angles 0.785 apart, from −1.57 to 1.57, switching at
    // 0.125, 0.375, 0.625 and 0.875, so 0.124 still shows −1.57 and 0.125 already −0.785.
    const AngleCase cases[] = {
        { 0.0, false, -2.355f },   { 0.5, false, 0.0f },      { 1.0, false, 2.355f },    { 0.25, false, -1.1775f },
        { 0.0, true, -1.57f },     { 0.124, true, -1.57f },   { 0.125, true, -0.785f },  { 0.374, true, -0.785f },
        { 0.375, true, 0.0f },     { 0.624, true, 0.0f },     { 0.625, true, 0.785f },   { 0.874, true, 0.785f },
        { 0.875, true, 1.57f },    { 1.0, true, 1.57f },
    };

    VeskKnob knob (false, true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.value) + (c.stepMode ? " step" : ""));
        // stepMode is a plain field, so one knob serves every case.
        knob.stepMode = c.stepMode;
        knob.setValue (c.value);
        EXPECT_NEAR (knob.getPointerAngle(), c.angle, 1e-5f);
    }
}

struct ArcCase
{
    // One knob setup and whether its value arc must cover the sample point.
    const char* name;
    bool bipolar, drawValueArc;
    double value;
    bool valueArcAtUpperLeft; // the value arc covers the angle -0.785 (upper left)
};

TEST_F (WidgetTest, KnobArcsFollowTheFlagsAndTheValue)
{
    // A plain arc runs from −2.355 to the value's angle and reaches −0.785 once the value is at
    // least 1/3: 0.3 gives −0.942 (not covered), 0.4 gives −0.471 (covered). A bipolar arc runs
    // from the top (0) towards the value, so it covers −0.785 only at or below 1/3, as at 0.25
    // (−1.1775) and 0; 0.5 draws no value arc and 0.75 goes clockwise.
    const ArcCase cases[] = {
        { "PlainAtZero", false, true, 0.0, false },       { "PlainAtPointThree", false, true, 0.3, false },
        { "PlainAtPointFour", false, true, 0.4, true },   { "PlainAtOne", false, true, 1.0, true },
        { "BipolarAtHalf", true, true, 0.5, false },      { "BipolarBelowHalf", true, true, 0.25, true },
        { "BipolarAboveHalf", true, true, 0.75, false },  { "BipolarAtZero", true, true, 0.0, true },
    };

    // A pixel on the arcs' ring at -0.785 rad, outside the dark disc; knobs without a body image.
    auto ringPixel = [] (VeskKnob& knob) { return WidgetTest::render (knob).getPixelAt (14, 14); };
    // Placed with plain setBounds, so no body image is rendered and the sample pixel sees only
    // what lies on the ring.
    auto knobAt = [] (bool bipolar, bool arc, double value)
    {
        auto knob = std::make_unique<VeskKnob> (bipolar, arc);
        knob->setBounds (0, 0, 64, 64);
        knob->setValue (value);
        return knob;
    };

    // The two reference colours: a plain knob at 0 shows only the track there, one at 1 has its
    // value arc across it. (14, 14) is 18 left of and 18 above the centre (32, 32), on the −0.785
    // diagonal.
    const auto trackOnly = ringPixel (*knobAt (false, true, 0.0));
    const auto withValue = ringPixel (*knobAt (false, true, 1.0));
    // The track is opaque and the two references differ, so each case matches exactly one of them.
    ASSERT_EQ (trackOnly.getAlpha(), 255);
    ASSERT_NE (trackOnly, withValue);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto knob = knobAt (c.bipolar, c.drawValueArc, c.value);
        EXPECT_EQ (ringPixel (*knob), c.valueArcAtUpperLeft ? withValue : trackOnly);
    }

    // For a bipolar knob the arc starts at the top and ends at the value's angle; at 0.25 that end
    // is −1.1775.
    const auto bipolarLow = knobAt (true, true, 0.25)->getValueArcAngles();
    EXPECT_FLOAT_EQ (bipolarLow.first, 0.0f);
    EXPECT_NEAR (bipolarLow.second, -1.1775f, 1e-5f) << "anticlockwise from the top";

    // Without arcs nothing is drawn on the ring, whatever the other flag says.
    for (const bool bipolar : { false, true })
        for (const double value : { 0.0, 0.5, 1.0 })
            EXPECT_EQ (ringPixel (*knobAt (bipolar, false, value)).getAlpha(), 0);
}

TEST_F (WidgetTest, KnobPointerIsDrawnAtItsAngle)
{
    for (const bool stepMode : { false, true })
        for (const double value : { 0.0, 0.3, 0.5, 0.8, 1.0 })
        {
            SCOPED_TRACE (juce::String (value) + (stepMode ? " step" : ""));
            // Bipolar without arcs, so nothing on the ring competes with the pointer at the sample
            // points.
            VeskKnob knob (true, false);
            knob.setBounds (0, 0, 64, 64);
            knob.stepMode = stepMode;
            knob.setValue (value);
            const float angle = knob.getPointerAngle();
            const auto image = render (knob);
            // Two thirds of the way out along the pointer, and the same distance the other way.
            const float t = 18.0f * 0.65f;
            const auto on = image.getPixelAt (32 + (int) std::lround (std::sin (angle) * t), 32 - (int) std::lround (std::cos (angle) * t));
            const auto off = image.getPixelAt (32 - (int) std::lround (std::sin (angle) * t), 32 + (int) std::lround (std::cos (angle) * t));
            // The pointer is bright where it points, and the mirrored point stays dark.
            EXPECT_GT (on.getPerceivedBrightness(), 0.3f);
            EXPECT_LT (off.getPerceivedBrightness(), 0.1f);
        }
}

TEST_F (WidgetTest, KnobBodyIsRenderedOnceWhenPlaced)
{
    VeskKnob knob (false, true);
    // Until placed, the knob keeps the 600 × 400 size it is constructed with and has no body
    // image.
    EXPECT_EQ (knob.getWidth(), 600);
    EXPECT_EQ (knob.getHeight(), 400);
    EXPECT_FALSE (knob.getBackgroundImage().isValid());

    // Never placed: only the dark disc under the pointer.
    knob.setBounds (0, 0, 64, 64);
    knob.setValue (0.5);
    // (32, 40) is 8 below the centre, where without a body only the disc colour shows.
    EXPECT_EQ (render (knob).getPixelAt (32, 40), juce::Colour (0xff0f0f0f));

    // Places the knob and renders a 64 × 64 body image with an alpha channel.
    knob.setBoundsAndCacheBackground (10, 20, 64, 64);
    EXPECT_EQ (knob.getBounds(), (juce::Rectangle<int> (10, 20, 64, 64)));
    const auto body = knob.getBackgroundImage();
    ASSERT_TRUE (body.isValid());
    EXPECT_EQ (body.getWidth(), 64);
    EXPECT_EQ (body.getHeight(), 64);
    EXPECT_TRUE (body.hasAlphaChannel());
    // The corner pixel outside the face is transparent while the point below the centre is opaque.
    EXPECT_EQ (body.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (body.getPixelAt (32, 40).getAlpha(), 255);
    EXPECT_NE (body.getPixelAt (32, 40), juce::Colour (0xff0f0f0f)) << "the face gradient";
    // Once cached, the body image is what paints at that point.
    EXPECT_EQ (render (knob).getPixelAt (32, 40), body.getPixelAt (32, 40));

    // A plain setBounds keeps the 64-wide body although the knob is now 80 wide; only another
    // setBoundsAndCacheBackground renders it again at 80.
    knob.setBounds (10, 20, 80, 80);
    EXPECT_EQ (knob.getBackgroundImage().getWidth(), 64) << "plain bounds changes keep the body";
    knob.setBoundsAndCacheBackground (10, 20, 80, 80);
    EXPECT_EQ (knob.getBackgroundImage().getWidth(), 80);
}

TEST_F (WidgetTest, WidgetsStartAsTheEditorExpects)
{
    VeskKnob knob (true, false);
    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ (knob.getMinimum(), 0.0);
    EXPECT_EQ (knob.getMaximum(), 1.0);
    // Knob steps of 0.001 over 0 to 1, dragged vertically with 200 pixels for the full range.
    EXPECT_EQ (knob.getInterval(), 0.001);
    EXPECT_EQ (knob.getMouseDragSensitivity(), 200);
    EXPECT_FALSE (knob.getWantsKeyboardFocus());
    EXPECT_FALSE (knob.stepMode);
    EXPECT_TRUE (knob.isBipolar());
    EXPECT_FALSE (knob.drawsValueArc());
    EXPECT_EQ (knob.getShowOnDisplayCallback(), nullptr);

    VeskSliderComponent slider;
    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::LinearVertical);
    EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (slider.getInterval(), 1e-7);
    EXPECT_FALSE (slider.getWantsKeyboardFocus());
    // setBoundsAndSensitivity ties the drag sensitivity to the height, so a 120-high slider gets
    // 120.
    slider.setBoundsAndSensitivity (3, 4, 20, 120);
    EXPECT_EQ (slider.getBounds(), (juce::Rectangle<int> (3, 4, 20, 120)));
    EXPECT_EQ (slider.getMouseDragSensitivity(), 120);
}

TEST_F (ProcessorWidgetTest, KnobDragsTwoHundredPixelsForTheRangeAndDoubleClickReturnsToTheDefault)
{
    RecordingDisplay display;
    auto& cutoff = parameter ("filter1Cutoff");
    VeskKnob knob (false, true);
    knob.setBoundsAndCacheBackground (0, 0, 64, 64);
    VeskSliderAttachment attachment (&display, state(), "filter1Cutoff", knob);
    // Set after binding, so the drag starts from 0.2.
    cutoff.setValueNotifyingHost (0.2f);

    SyntheticMouse mouse (knob);
    mouse.down ({ 32.0f, 32.0f });
    // Worked: from the press at y = 32 to −18 is 50 pixels up, a quarter of 200, so 0.2 + 0.25 =
    // 0.45.
    mouse.drag ({ 32.0f, -18.0f });
    EXPECT_NEAR (knob.getValue(), 0.45, 1e-3);
    // Now 100 pixels up from the press, half the range, giving 0.7; the 28-pixel move sideways
    // adds nothing.
    mouse.drag ({ 60.0f, -68.0f });
    EXPECT_NEAR (knob.getValue(), 0.7, 1e-3) << "only the vertical distance counts";
    EXPECT_NEAR (cutoff.getValue(), 0.7f, 1e-3f);
    // 532 pixels up would pass 1, so the value stops at the maximum.
    mouse.drag ({ 32.0f, -500.0f });
    EXPECT_DOUBLE_EQ (knob.getValue(), 1.0);
    mouse.up ({ 32.0f, -500.0f });

    // A double-click resets both knob and parameter to the parameter's default.
    mouse.doubleClick ({ 32.0f, 32.0f });
    EXPECT_NEAR (knob.getValue(), cutoff.getDefaultValue(), 1e-6);
    EXPECT_NEAR (cutoff.getValue(), cutoff.getDefaultValue(), 1e-6f);
}

TEST_F (ProcessorWidgetTest, SliderFollowsTheMouseAlongItsHeightAndDoubleClickReturnsToTheDefault)
{
    auto& attack = parameter ("ampAttack");
    VeskSliderComponent slider;
    slider.setBoundsAndSensitivity (0, 0, 20, 120);
    // A null display: this test looks only at values.
    VeskSliderAttachment attachment (nullptr, state(), "ampAttack", slider);

    SyntheticMouse mouse (slider);
    // Pressing below the 120-unit height gives 0 at once, so the slider follows the mouse position
    // rather than a relative drag.
    mouse.down ({ 10.0f, 200.0f });
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.0);
    // Above the top gives 1.
    mouse.drag ({ 10.0f, -50.0f });
    EXPECT_DOUBLE_EQ (slider.getValue(), 1.0);
    // y = 60 is half of 120 from the top, giving about 0.5, and the parameter holds the same
    // value.
    mouse.drag ({ 10.0f, 60.0f });
    EXPECT_NEAR (slider.getValue(), 0.5, 0.05);
    EXPECT_NEAR (attack.getValue(), (float) slider.getValue(), 1e-6f);
    mouse.up ({ 10.0f, 60.0f });

    // The double-click returns the parameter to its default.
    mouse.doubleClick ({ 10.0f, 10.0f });
    EXPECT_NEAR (attack.getValue(), attack.getDefaultValue(), 1e-6f);
}

TEST_F (WidgetTest, SliderBarRisesFromTheBottom)
{
    lnf().setColour (VeskLookAndFeel::panelBackgroundColourId, juce::Colour (0xffa4adb0));
    lnf().setColour (VeskLookAndFeel::panelBorderColourId, juce::Colour (0xff096192));
    // The expected fills: the empty part is a fixed base colour mixed 30% toward the background,
    // the bar the same base mixed 60% toward the border colour.
    const auto empty = juce::Colour (0xff776666).interpolatedWith (juce::Colour (0xffa4adb0), 0.3f);
    const auto bar = juce::Colour (0xff776666).interpolatedWith (juce::Colour (0xff096192), 0.6f);

    VeskSliderComponent slider;
    // 106 high gives 100 rows of travel between 3-row margins at top and bottom.
    slider.setBoundsAndSensitivity (0, 0, 20, 106);
    for (const double value : { 0.0, 0.25, 0.5, 1.0 })
    {
        SCOPED_TRACE (value);
        slider.setValue (value);
        const auto image = render (slider);
        // Worked: value 0.25 gives 3 + round (100 × 0.75) = 78, so row 79 is bar and row 76 empty;
        // at 0 the top would be 103, below the checked rows, and jmin keeps the check on row 102.
        const int top = 3 + (int) std::lround (100.0 * (1.0 - value)); // the bar's first row
        if (value > 0.0)
            EXPECT_EQ (image.getPixelAt (10, 102), bar);
        if (value < 1.0)
            EXPECT_EQ (image.getPixelAt (10, 4), empty);
        EXPECT_EQ (image.getPixelAt (10, juce::jmin (102, top + 1)), value > 0.0 ? bar : empty);
        EXPECT_EQ (image.getPixelAt (10, juce::jmax (4, top - 2)), value < 1.0 ? empty : bar);
        // Column 1 is the frame, the same colour at every value.
        EXPECT_EQ (image.getPixelAt (1, 50), juce::Colour (0xff0f0f0f));
    }
}

//------------------------------------------------------------------------------
enum class WidgetKind { knob, slider };

// A widget kind, whether it is enabled, the mouse actions, and the number of posts they must
// cause.
struct PostCase
{
    const char* name;
    WidgetKind kind;
    bool enabled;
    std::function<void (SyntheticMouse&)> act;
    int posts;
};

TEST_F (AttachmentTest, EnterDragAndWheelPostButPressingDoesNot)
{
    const juce::Point<float> p { 10.0f, 30.0f };
    // Entering, each drag and each wheel step post once; pressing, releasing and leaving post
    // nothing. A disabled knob still posts for a drag or a wheel.
    const PostCase cases[] = {
        { "KnobEnter", WidgetKind::knob, true, [p] (SyntheticMouse& m) { m.enter (p); }, 1 },
        { "KnobDown", WidgetKind::knob, true, [p] (SyntheticMouse& m) { m.down (p); }, 0 },
        { "KnobDownUp", WidgetKind::knob, true, [p] (SyntheticMouse& m) { m.down (p); m.up (p); }, 0 },
        { "KnobDownAndTwoDrags", WidgetKind::knob, true, [p] (SyntheticMouse& m) { m.down (p); m.drag (p.translated (0, -5)); m.drag (p.translated (0, -9)); }, 2 },
        { "KnobWheel", WidgetKind::knob, true, [p] (SyntheticMouse& m) { m.wheel (p, 0.2f); }, 1 },
        { "KnobExit", WidgetKind::knob, true, [p] (SyntheticMouse& m) { m.exit (p); }, 0 },
        { "DisabledKnobDrag", WidgetKind::knob, false, [p] (SyntheticMouse& m) { m.down (p); m.drag (p.translated (0, -5)); }, 1 },
        { "DisabledKnobWheel", WidgetKind::knob, false, [p] (SyntheticMouse& m) { m.wheel (p, 0.2f); }, 1 },
        { "SliderEnter", WidgetKind::slider, true, [p] (SyntheticMouse& m) { m.enter (p); }, 1 },
        { "SliderDown", WidgetKind::slider, true, [p] (SyntheticMouse& m) { m.down (p); }, 0 },
        { "SliderDownAndDrag", WidgetKind::slider, true, [p] (SyntheticMouse& m) { m.down (p); m.drag (p.translated (0, 10)); }, 1 },
        { "SliderWheel", WidgetKind::slider, true, [p] (SyntheticMouse& m) { m.wheel (p, -0.3f); }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The recorder is reset so each case counts from zero.
        display = {};
        // Held as the common base type so knobs and sliders run through one path.
        std::unique_ptr<VeskDisplaySlider> widget;
        if (c.kind == WidgetKind::knob)
        {
            auto knob = std::make_unique<VeskKnob> (false, true);
            knob->setBoundsAndCacheBackground (0, 0, 64, 64);
            widget = std::move (knob);
        }
        else
        {
            auto slider = std::make_unique<VeskSliderComponent>();
            slider->setBoundsAndSensitivity (0, 0, 20, 100);
            widget = std::move (slider);
        }
        // The enabled state is set before binding and stays for the whole case.
        widget->setEnabled (c.enabled);
        VeskSliderAttachment attachment (&display, state(), "osc1Pw", *widget);

        SyntheticMouse mouse (*widget);
        c.act (mouse);
        EXPECT_EQ (display.posts, c.posts);
        if (c.posts > 0)
        {
            EXPECT_EQ (display.lastId, "osc1Pw");
            EXPECT_FLOAT_EQ (display.lastValue, (float) widget->getValue()) << "the value after the move";
        }
    }
}

TEST_F (ProcessorWidgetTest, PressingAHookedKnobOrSliderMakesItsParameterTheLearnTarget)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<juce::Component> (VeskAudioProcessor&)> make;
        const char* target; // after the press; "" = left as it was ("pan")
    };
    // Only knobs and sliders hooked to a processor through setMidiLearnTarget rename the target on
    // a press, a disabled knob included; hooking again with a null processor unhooks, and unhooked
    // widgets, buttons and the combo box leave the target alone.
    const Case cases[] = {
        { "HookedKnob", [] (VeskAudioProcessor& p)
          {
              auto k = std::make_unique<VeskKnob> (false, true);
              k->setMidiLearnTarget (&p, "filter1Cutoff");
              return std::unique_ptr<juce::Component> (std::move (k));
          }, "filter1Cutoff" },
        { "HookedDisabledKnob", [] (VeskAudioProcessor& p)
          {
              auto k = std::make_unique<VeskKnob> (true, false);
              k->setMidiLearnTarget (&p, "lfo1Rate");
              k->setEnabled (false);
              return std::unique_ptr<juce::Component> (std::move (k));
          }, "lfo1Rate" },
        { "UnhookedKnob", [] (VeskAudioProcessor&) { return std::unique_ptr<juce::Component> (std::make_unique<VeskKnob> (false, true)); }, "" },
        { "KnobUnhookedAgain", [] (VeskAudioProcessor& p)
          {
              auto k = std::make_unique<VeskKnob> (false, true);
              k->setMidiLearnTarget (&p, "volume");
              k->setMidiLearnTarget (nullptr, "volume");
              return std::unique_ptr<juce::Component> (std::move (k));
          }, "" },
        { "HookedSlider", [] (VeskAudioProcessor& p)
          {
              auto s = std::make_unique<VeskSliderComponent>();
              s->setMidiLearnTarget (&p, "ampAttack");
              return std::unique_ptr<juce::Component> (std::move (s));
          }, "ampAttack" },
        { "UnhookedSlider", [] (VeskAudioProcessor&) { return std::unique_ptr<juce::Component> (std::make_unique<VeskSliderComponent>()); }, "" },
        { "TextButton", [] (VeskAudioProcessor&) { return std::unique_ptr<juce::Component> (std::make_unique<VeskTextButton> ("ON")); }, "" },
        { "ComboBox", [] (VeskAudioProcessor&) { return std::unique_ptr<juce::Component> (std::make_unique<VeskComboBox>()); }, "" },
        { "LockButton", [] (VeskAudioProcessor&) { return std::unique_ptr<juce::Component> (std::make_unique<VeskLockButton>()); }, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Reset before each case, so a press that names nothing is seen as "pan".
        processor->setMidiLearnTarget ("pan");
        auto widget = c.make (*processor);
        widget->setBounds (0, 0, 40, 40);
        SyntheticMouse mouse (*widget);
        mouse.enter ({ 20.0f, 20.0f });
        EXPECT_EQ (processor->getMidiLearnTarget(), "pan") << "hovering names nothing";
        mouse.down ({ 20.0f, 20.0f });
        mouse.up ({ 20.0f, 20.0f });
        EXPECT_EQ (processor->getMidiLearnTarget(), juce::String (c.target).isEmpty() ? "pan" : c.target);
    }

    // The target is named whether learning is armed or not, and the mapping follows the arming.
    processor->midiLearnOn = false;
    VeskKnob knob (false, true);
    knob.setMidiLearnTarget (processor.get(), "osc2Volume");
    // A temporary SyntheticMouse is enough; the press alone, without a release, names the target.
    SyntheticMouse (knob).down ({ 5.0f, 5.0f });
    EXPECT_EQ (processor->getMidiLearnTarget(), "osc2Volume");
}

//==============================================================================
// Buttons and combo box
//==============================================================================
struct ClickCounter : juce::Button::Listener
{
    // Records the toggle state each click notification sees, in order.
    void buttonClicked (juce::Button* b) override { statesSeen.push_back (b->getToggleState()); }
    std::vector<bool> statesSeen;
};

// A click as a user's: JUCE's own click path (clicked(), then the listeners), delivered by the
// message loop, which runs only until the click has been handled: a flash timer that happens to
// come due is then still waiting in the queue.
void click (juce::Button& button)
{
    struct Watch : juce::Button::Listener
    {
        // Set when the click reaches the listeners, which ends the dispatch loop below.
        void buttonClicked (juce::Button*) override { handled = true; }
        bool handled = false;
    } watch;

    button.addListener (&watch);
    // triggerClick posts the click to the message thread, so nothing happens until the loop runs.
    button.triggerClick();
    // Runs the loop in 1 ms slices, up to 5000 of them, stopping as soon as the click has been
    // handled.
    for (int i = 0; i < 5000 && ! watch.handled; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    // Removed before the stack-held watcher goes out of scope.
    button.removeListener (&watch);
    // Fails the test if the click never arrived within the slices.
    EXPECT_TRUE (watch.handled);
}

struct FlashCase
{
    // How to make the button, whether it flashes, and the toggle state expected after each click.
    const char* name;
    std::function<std::unique_ptr<juce::Button>()> make;
    bool flash;
    std::vector<bool> statesAfterClicks; // without a timer tick in between
};

TEST_F (WidgetTest, FlashingButtonsAreOnAtOnceAndOffWhenTheTimerFires)
{
    // A plain text or simple button toggles on each click: on, off, on. A flashing one is on after
    // every click and its 200 ms timer restarts each time, so it stays on until a tick. An arrow
    // without flash does not toggle at all.
    const FlashCase cases[] = {
        { "TextButton", [] { return std::unique_ptr<juce::Button> (std::make_unique<VeskTextButton> ("SYNC")); }, false, { true, false, true } },
        { "TextButtonFlash", []
          {
              auto b = std::make_unique<VeskTextButton> ("TRIGGER");
              b->flashOnClick = true;
              return std::unique_ptr<juce::Button> (std::move (b));
          }, true, { true, true, true } },
        { "SimpleButton", []
          {
              auto b = std::make_unique<VeskSimpleTextButtonComponent>();
              b->setTextAndFlash ("MIDI LEARN", false);
              return std::unique_ptr<juce::Button> (std::move (b));
          }, false, { true, false, true } },
        { "SimpleButtonFlash", []
          {
              auto b = std::make_unique<VeskSimpleTextButtonComponent>();
              b->setTextAndFlash ("LOAD", true);
              return std::unique_ptr<juce::Button> (std::move (b));
          }, true, { true, true, true } },
        { "ArrowFlash", []
          {
              auto b = std::make_unique<VeskArrowButtonComponent>();
              b->flashOnClick = true;
              return std::unique_ptr<juce::Button> (std::move (b));
          }, true, { true, true, true } },
        { "Arrow", [] { return std::unique_ptr<juce::Button> (std::make_unique<VeskArrowButtonComponent>()); }, false, { false, false, false } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto button = c.make();
        button->setBounds (0, 0, 60, 24);
        // Every button here is also a timer, reached through this cast.
        auto* timer = dynamic_cast<juce::Timer*> (button.get());
        ASSERT_NE (timer, nullptr);
        ClickCounter listener;
        button->addListener (&listener);

        for (size_t i = 0; i < c.statesAfterClicks.size(); ++i)
        {
            click (*button);
            EXPECT_EQ (button->getToggleState(), c.statesAfterClicks[i]) << "click " << i;
            // The timer runs in the flashing cases and is stopped in the others.
            EXPECT_EQ (timer->isTimerRunning(), c.flash);
            if (c.flash)
                EXPECT_EQ (timer->getTimerInterval(), 200) << "(re)started by every click";
        }
        ASSERT_EQ (listener.statesSeen.size(), c.statesAfterClicks.size());
        EXPECT_EQ (listener.statesSeen, c.statesAfterClicks) << "listeners come after clicked()";

        if (c.flash)
        {
            // Ticking the timer by hand ends the flash.
            timer->timerCallback();
            EXPECT_FALSE (button->getToggleState()) << "off when the flash ends";
            EXPECT_FALSE (timer->isTimerRunning());
            EXPECT_EQ (listener.statesSeen.size(), c.statesAfterClicks.size()) << "silently";
        }
        button->removeListener (&listener);
    }
}

TEST_F (ProcessorWidgetTest, FlashingTextButtonSendsOnToItsParameterAndShowsOffAfterwards)
{
    VeskTextButton button ("TRIGGER");
    button.flashOnClick = true;
    // JUCE's own button attachment, so the parameter follows the button's toggle state.
    juce::AudioProcessorValueTreeState::ButtonAttachment attachment (state(), "lfo1Sync", button);
    click (button);
    EXPECT_TRUE (button.getToggleState());
    // The click's on state reaches the parameter; after the tick only the button's return to off
    // is checked.
    EXPECT_GT (parameter ("lfo1Sync").getValue(), 0.5f);
    button.timerCallback();
    EXPECT_FALSE (button.getToggleState());
}

TEST_F (WidgetTest, TextButtonLooksSwitchedOffWhenDisabledAndWithHalfTransparentText)
{
    lnf().setColour (VeskLookAndFeel::panelBackgroundColourId, juce::Colour (0xffa4adb0));
    // A new button per look, so each render sees only the given toggle, enabled and corner
    // settings.
    auto look = [] (bool on, bool enabled, bool square)
    {
        VeskTextButton button ("ON");
        button.setBounds (0, 0, 60, 24);
        button.squareCorners = square;
        button.setToggleState (on, juce::dontSendNotification);
        button.setEnabled (enabled);
        return render (button);
    };

    for (const bool square : { false, true })
    {
        SCOPED_TRACE (square ? "square" : "rounded");
        const auto onImage = look (true, true, square), offImage = look (false, true, square);
        // (5, 12) lies on the fill near the left edge: the on and off fills are fixed colours
        // mixed 30% toward the panel background.
        EXPECT_EQ (onImage.getPixelAt (5, 12), juce::Colour (0xff77bb66).interpolatedWith (juce::Colour (0xffa4adb0), 0.3f));
        EXPECT_EQ (offImage.getPixelAt (5, 12), juce::Colour (0xff776666).interpolatedWith (juce::Colour (0xffa4adb0), 0.3f));
        // Disabled, on and off render identically.
        EXPECT_TRUE (sameImage (look (true, false, square), look (false, false, square)));
        // Ink over the caption area must drop by more than 5 when disabled.
        EXPECT_GT (ink (offImage, { 6, 4, 48, 16 }), ink (look (false, false, square), { 6, 4, 48, 16 }) + 5.0f)
            << "disabled text is lighter";
        EXPECT_EQ (onImage.getPixelAt (1, 1).getAlpha() == 255, square) << "only square corners fill the corner pixel";
    }
}

TEST_F (WidgetTest, LockButtonTogglesAndLooksTheSameEnabledAndDisabled)
{
    VeskLockButton lock;
    // Starts with this default name, without keyboard focus, and off.
    EXPECT_EQ (lock.getName(), "no name");
    EXPECT_FALSE (lock.getWantsKeyboardFocus());
    EXPECT_FALSE (lock.getToggleState());
    lock.setBounds (0, 0, 24, 28);

    ClickCounter listener;
    lock.addListener (&listener);
    // Two clicks give on then off, and the listener sees each new state.
    click (lock);
    click (lock);
    EXPECT_EQ (listener.statesSeen, (std::vector<bool> { true, false })) << "toggled before the listeners";
    lock.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (listener.statesSeen.size(), 2u) << "a silent change tells no listener";
    lock.removeListener (&listener);

    // In either toggle state, enabled and disabled renders are identical; only the toggle state
    // changes the picture.
    for (const bool on : { false, true })
    {
        lock.setToggleState (on, juce::dontSendNotification);
        lock.setEnabled (true);
        const auto enabledImage = render (lock);
        lock.setEnabled (false);
        EXPECT_TRUE (sameImage (render (lock), enabledImage));
    }
    lock.setToggleState (false, juce::dontSendNotification);
    const auto offImage = render (lock);
    lock.setToggleState (true, juce::dontSendNotification);
    EXPECT_FALSE (sameImage (render (lock), offImage));
}

TEST_F (WidgetTest, SimpleButtonAndArrowDrawTheirStates)
{
    VeskSimpleTextButtonComponent button;
    EXPECT_EQ (button.getName(), "no name");
    EXPECT_EQ (button.getCaption(), "");
    button.setTextAndFlash ("SAVE", true);
    EXPECT_EQ (button.getCaption(), "SAVE");
    EXPECT_FALSE (button.getWantsKeyboardFocus());
    EXPECT_TRUE (button.getClickingTogglesState());
    button.setBounds (0, 0, 60, 26);

    // (2, 13) lies on the left outline at mid-height.
    auto outline = [&] { return render (button).getPixelAt (2, 13); };
    EXPECT_EQ (outline(), juce::Colour (0xffc8c8c8));
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (outline(), juce::Colour (0xffc8c832));
    button.setEnabled (false);
    // Disabled, on or off: the grey at half strength over the dark box.
    const auto disabledOn = outline();
    button.setToggleState (false, juce::dontSendNotification);
    EXPECT_EQ (outline(), disabledOn);
    // Worked: red ≈ (200 + 34) / 2 = 117 and blue ≈ (200 + 33) / 2 = 116, within 2 for blending
    // round-off.
    EXPECT_NEAR (disabledOn.getRed(), (0xc8 + 0x22) / 2, 2);
    EXPECT_NEAR (disabledOn.getBlue(), (0xc8 + 0x21) / 2, 2);
    // (30, 4) is inside the box above the caption, showing the box's own colour.
    EXPECT_EQ (render (button).getPixelAt (30, 4), juce::Colour (0xff222121));

    button.setText ("LOADED");
    EXPECT_EQ (button.getCaption(), "LOADED");

    VeskArrowButtonComponent arrow;
    arrow.setBounds (0, 0, 26, 26);
    // pointsLeft is a plain field; the next render picks it up.
    arrow.pointsLeft = true;
    auto image = render (arrow);
    // (7, 13) and (19, 13) lie on the arrow's horizontal centre line at both ends, while (7, 7)
    // beside the tip stays transparent.
    EXPECT_EQ (image.getPixelAt (7, 13), juce::Colour (0xffc8c8c8)) << "the tip on the left";
    EXPECT_EQ (image.getPixelAt (19, 13), juce::Colour (0xffc8c8c8));
    EXPECT_EQ (image.getPixelAt (7, 7).getAlpha(), 0);
    arrow.pointsLeft = false;
    arrow.setToggleState (true, juce::dontSendNotification);
    image = render (arrow);
    // Toggled on and pointing right, the arrow is drawn in another colour, and (19, 7) beside the
    // tip stays clear.
    EXPECT_EQ (image.getPixelAt (15, 13), juce::Colour (0xff646464));
    EXPECT_EQ (image.getPixelAt (19, 7).getAlpha(), 0);
}

TEST_F (WidgetTest, ComboBoxShowsOnlyTheSelectedItemAndIgnoresKeys)
{
    VeskComboBox box;
    EXPECT_EQ (box.getName(), "");
    EXPECT_FALSE (box.isTextEditable());
    EXPECT_FALSE (box.getWantsKeyboardFocus());
    // Text and outline colours are fully transparent, so nothing drawn with them shows.
    EXPECT_EQ (box.findColour (juce::ComboBox::textColourId), juce::Colour (0x00000000));
    EXPECT_EQ (box.findColour (juce::TextEditor::outlineColourId), juce::Colour (0x00000000));
    box.setBounds (0, 0, 100, 20);

    const auto blank = render (box);
    // With nothing selected the plate holds no dark pixels.
    EXPECT_EQ (darkPixels (blank, { 4, 4, 92, 12 }), 0) << "no text without a selection";
    // The light plate is translucent over the dark frame.
    const auto plate = juce::Colour (0xff0f0f0f).overlaidWith (juce::Colour (0x66ffffff).interpolatedWith (juce::Colour (0xffffff00), 0.1f));
    const auto centre = blank.getPixelAt (50, 10);
    EXPECT_NEAR (centre.getRed(), plate.getRed(), 1);
    EXPECT_NEAR (centre.getGreen(), plate.getGreen(), 1);
    EXPECT_NEAR (centre.getBlue(), plate.getBlue(), 1);
    EXPECT_LT (centre.getBlue(), centre.getRed()) << "tinted yellow";
    // Column 1 is the dark frame around the plate.
    EXPECT_EQ (blank.getPixelAt (1, 10), juce::Colour (0xff0f0f0f));

    for (const auto* item : { "Sine", "Saw", "Square" })
        box.addItem (item, box.getNumItems() + 1);
    box.setSelectedId (2, juce::dontSendNotification);
    // With "Saw" selected the caption draws dark pixels on the plate.
    EXPECT_GT (darkPixels (render (box), { 4, 4, 92, 12 }), 10);

    for (const auto key : { juce::KeyPress (juce::KeyPress::downKey), juce::KeyPress (juce::KeyPress::upKey),
                            juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress ('s') })
    {
        // Every key, navigation or letter, is refused and leaves the selection on id 2.
        EXPECT_FALSE (box.keyPressed (key));
        EXPECT_EQ (box.getSelectedId(), 2);
    }

    // A label text that matches no item: nothing selected, nothing shown.
    box.setText ("Triangle", juce::dontSendNotification);
    EXPECT_EQ (box.getSelectedItemIndex(), -1);
    // The render is pixel for pixel the empty box from before.
    EXPECT_TRUE (sameImage (render (box), blank));
}

//==============================================================================
// Instance lifetime
//==============================================================================
TEST (LookAndFeelLifetime, OneInstanceThatLeavesTheDesktopWhenJuceShutsDown)
{
    // Two rounds, each with its own JUCE start-up and shutdown: the second must get a working
    // instance again after shutdown deleted the first.
    for (int round = 0; round < 2; ++round)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        // getInstance and getShared must agree, and repeated calls return the same pointer.
        auto* instance = VeskLookAndFeel::getInstance();
        ASSERT_NE (instance, nullptr);
        EXPECT_EQ (VeskLookAndFeel::getShared(), instance);
        EXPECT_EQ (VeskLookAndFeel::getInstance(), instance);

        // Installed the way the editor installs it, and still in use by a component.
        juce::LookAndFeel::setDefaultLookAndFeel (instance);
        // A label made after the default is set picks up the instance without being given it.
        juce::Label label ("l", "text");
        EXPECT_EQ (&label.getLookAndFeel(), instance);
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), instance);
        // JUCE's shutdown at the end of the scope deletes it, after taking it out of use.
    }
}
} // namespace

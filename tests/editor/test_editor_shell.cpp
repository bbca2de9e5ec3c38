// The editor shell without a window: it opens at the remembered scale, or the largest size the
// display holds, keeps its aspect ratio and size limits when the host or the resize corner changes
// its size, remembers the scale of every resize and scales the fixed-size main panel with it.

#include <gtest/gtest.h>

#include "RenderHarness.h"
#include "ScopedTempHome.h"
#include "SubComponent.h"
#include "VeskAudioProcessor.h"
#include "VeskAudioProcessorEditor.h"

#include <cmath>
#include <memory>

namespace
{
using Editor = VeskAudioProcessorEditor;

class EditorShellTest : public ::testing::Test
{
protected:
    std::unique_ptr<juce::AudioProcessorEditor> openEditor()
    {
        // As a plug-in client does it: one editor per instance, deleted when the window closes.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        EXPECT_NE (dynamic_cast<Editor*> (editor.get()), nullptr);
        return editor;
    }

    VeskAudioProcessor& vesk() { return static_cast<VeskAudioProcessor&> (*processor); }

    // The scale as the settings file holds it now (the settings re-read the file on every read).
    float storedScale()
    {
        EXPECT_TRUE (vesk().settings.getSettingsFile().isAChildOf (home.getHome()));
        return vesk().settings.getScale();
    }

    // The path of the editor's resize corner: the drag started, the requested bounds through the
    // constrainer, then onto the editor.
    static void dragTo (juce::AudioProcessorEditor& editor, int width, int height)
    {
        auto* constrainer = editor.getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        auto bounds = juce::Rectangle<int> (editor.getX(), editor.getY(), width, height);
        const auto unlimited = juce::Rectangle<int> (0, 0, 1 << 20, 1 << 20);
        constrainer->resizeStart();
        constrainer->checkBounds (bounds, editor.getBounds(), unlimited, false, false, true, true);
        editor.setBounds (bounds);
        constrainer->resizeEnd();
    }

    static void expectPanelScaledTo (const juce::AudioProcessorEditor& editor, float scale)
    {
        const auto* panel = static_cast<const Editor&> (editor).getMainPanel();
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getParentComponent(), &editor);
        EXPECT_TRUE (panel->isVisible());
        EXPECT_EQ (panel->getWidth(), Editor::editorWidth);
        EXPECT_EQ (panel->getHeight(), Editor::editorHeight);
        EXPECT_EQ (panel->getTransform(), juce::AffineTransform::scale (scale));
    }

    ScopedTempHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<juce::AudioProcessor> processor { createPluginFilter() };
};

struct OpenCase
{
    const char* name;
    float scale;   // 0: nothing stored yet
    int width, height;
};

class EditorOpenTest : public EditorShellTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P (EditorOpenTest, OpensAtTheStoredScale)
{
    const auto c = GetParam();
    if (c.scale > 0.0f)
        vesk().settings.setScale (c.scale);

    auto editor = openEditor();
    EXPECT_EQ (editor->getWidth(), c.width);
    EXPECT_EQ (editor->getHeight(), c.height);
    EXPECT_EQ (storedScale(), (float) c.width / 1136.0f);
    expectPanelScaledTo (*editor, (float) c.width / 1136.0f);
    EXPECT_TRUE (editor->isResizable());
}

INSTANTIATE_TEST_SUITE_P (Scales, EditorOpenTest,
                          ::testing::Values (OpenCase { "Unset", 0.0f, 1136, 896 }, OpenCase { "Full", 1.0f, 1136, 896 },
                                             OpenCase { "ThreeQuarters", 0.75f, 852, 672 },
                                             OpenCase { "Double", 2.0f, 2272, 1792 }, OpenCase { "Half", 0.5f, 568, 448 }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (EditorShellTest, ResizesKeepTheAspectRatioAndLimitsAndStoreEveryScale)
{
    auto editor = openEditor();
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 227);
    EXPECT_EQ (constrainer->getMinimumHeight(), 179);
    EXPECT_EQ (constrainer->getMaximumWidth(), 8000);
    EXPECT_EQ (constrainer->getMaximumHeight(), 8000);
    EXPECT_EQ (constrainer->getFixedAspectRatio(), (double) (1136.0f / 896.0f));

    const std::pair<int, int> requests[] = {
        { 1000, 1000 }, { 1704, 1344 }, { 500, 300 }, { 100, 50 }, { 1, 1 }, { 9000, 9000 },
        { 20000, 100 }, { 300, 5000 }, { 2272, 1792 }, { 1137, 897 },
    };
    for (const auto& [w, h] : requests)
    {
        SCOPED_TRACE (std::to_string (w) + " x " + std::to_string (h));
        dragTo (*editor, w, h);
        const int width = editor->getWidth(), height = editor->getHeight();
        EXPECT_GE (width, 227);
        EXPECT_GE (height, 179);
        EXPECT_LE (width, 8000);
        EXPECT_LE (height, 8000);
        EXPECT_NEAR (height, width * 896.0 / 1136.0, 1.0);

        const float scale = (float) width / 1136.0f;
        EXPECT_EQ (storedScale(), scale);
        expectPanelScaledTo (*editor, scale);
    }
}

TEST_F (EditorShellTest, ReopensAtTheSizeOfTheLastResize)
{
    // Every width the corner can reach must come back on reopening; several of them did not
    // when the size was computed from the stored scale by truncation (a pixel lost per reopening).
    for (const int width : { 1704, 1000, 999, 1293, 4567, 227, 8000 })
    {
        SCOPED_TRACE (width);
        int height = 0;
        {
            auto editor = openEditor();
            dragTo (*editor, width, juce::roundToInt (width * 896.0 / 1136.0));
            ASSERT_EQ (editor->getWidth(), width);
            height = editor->getHeight();
        }
        for (int reopening = 0; reopening < 3; ++reopening)
        {
            auto editor = openEditor();
            EXPECT_EQ (editor->getWidth(), width);
            EXPECT_NEAR (editor->getHeight(), height, 1);
            EXPECT_EQ (storedScale(), (float) width / 1136.0f);
        }
    }
}

// A host that lets the window manager size its window gives the editor any shape, without the
// constrainer: the whole panel shows, scaled to the width or the height, whichever leaves it
// smaller, centred; the room left shows the user's background colour; the scale shown is kept.
struct ShapeCase
{
    const char* name;
    int width, height;
    float scale;       // the panel's
    int left, top;     // where the panel sits
};

class EditorShapeTest : public EditorShellTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P (EditorShapeTest, ShowsTheWholePanelInAnyShape)
{
    const auto c = GetParam();
    const auto background = juce::Colour (0xff20c060);
    vesk().settings.setBackgroundColour (background);

    auto editor = openEditor();
    editor->setSize (c.width, c.height);   // imposed without the constrainer

    const auto* panel = static_cast<Editor&> (*editor).getMainPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getTransform(), juce::AffineTransform::scale (c.scale).translated ((float) c.left, (float) c.top));
    // Inside to the half pixel: the sizes the editor gives itself are rounded from a scale.
    const auto shown = panel->getLocalBounds().toFloat().transformedBy (panel->getTransform());
    EXPECT_TRUE (editor->getLocalBounds().toFloat().expanded (0.5f).contains (shown)) << shown.toString();
    EXPECT_EQ (storedScale(), c.scale);

    // The room left, at the middle of each of its bands, and the panel's own edge beside it.
    const auto picture = editor->createComponentSnapshot (editor->getLocalBounds());
    const int right = c.width - c.left, bottom = c.height - c.top;
    if (c.left > 1)
    {
        EXPECT_EQ (picture.getPixelAt (c.left / 2, c.height / 2), background);
        EXPECT_EQ (picture.getPixelAt ((c.width + right) / 2, c.height / 2), background);
    }
    if (c.top > 1)
    {
        EXPECT_EQ (picture.getPixelAt (c.width / 2, c.top / 2), background);
        EXPECT_EQ (picture.getPixelAt (c.width / 2, (c.height + bottom) / 2), background);
    }
    EXPECT_EQ (picture.getPixelAt (c.width / 2, c.height - 1).getAlpha(), 255);
}

INSTANTIATE_TEST_SUITE_P (
    Windows, EditorShapeTest,
    ::testing::Values (
        // Wider than the panel: held at the height, room at both sides.
        ShapeCase { "Wide", 1704, 600, 600.0f / 896.0f, 472, 0 }, ShapeCase { "Widened", 934, 688, 688.0f / 896.0f, 31, 0 },
        ShapeCase { "DraggedLarger", 819, 608, 608.0f / 896.0f, 24, 0 },
        // Taller: held at the width, room above and below.
        ShapeCase { "Tall", 600, 1200, 600.0f / 1136.0f, 0, 363 }, ShapeCase { "Small", 300, 400, 300.0f / 1136.0f, 0, 82 },
        // The panel's own shape, as the editor's sizes round it: no room left.
        ShapeCase { "Aspect", 852, 672, 0.75f, 0, 0 }, ShapeCase { "Rounded", 893, 704, 893.0f / 1136.0f, 0, 0 }),
    [] (const auto& info) { return std::string (info.param.name); });

// A display too small for the remembered scale: the editor opens at the largest size that fits
// its usable area, and the resize corner and dragging hosts stop there too.
// In a plug-in host's window it opens smaller by the room left for the host's parts around it;
// the constrainer still lets the user make it as large as the display.
struct FitCase
{
    int displayWidth, displayHeight;   // 0 x 0: no display known
    float storedScale;
    int width, height;                 // the size it opens at
    int largestWidth, largestHeight;   // the constrainer's largest size
    juce::Point<int> allowance {};     // room left around it when it opens
};

void PrintTo (const FitCase& c, std::ostream* os)
{
    *os << "scale " << c.storedScale << " on " << c.displayWidth << " x " << c.displayHeight << " less "
        << c.allowance.x << " x " << c.allowance.y;
}

class EditorFitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P (EditorFitTest, OpensAndGrowsNoLargerThanTheDisplay)
{
    const auto c = GetParam();
    const juce::Rectangle<int> area (0, 0, c.displayWidth, c.displayHeight);

    const float scale = Editor::fittingScale (c.storedScale, area, c.allowance);
    const auto size = Editor::sizeForScale (scale);
    EXPECT_EQ (size.x, c.width);
    EXPECT_EQ (size.y, c.height);

    const auto largest = Editor::largestSize (area);
    EXPECT_EQ (largest.x, c.largestWidth);
    EXPECT_EQ (largest.y, c.largestHeight);
}

INSTANTIATE_TEST_SUITE_P (
    Displays, EditorFitTest,
    ::testing::Values (
        // A laptop: the full size does not fit in height, three quarters does.
        FitCase { 1366, 768, 1.0f, 974, 768, 974, 768 }, FitCase { 1366, 768, 0.75f, 852, 672, 974, 768 },
        FitCase { 1280, 800, 1.0f, 1014, 800, 1014, 800 },
        // Large enough for the full size; a larger stored scale is held at the height.
        FitCase { 1920, 1080, 1.0f, 1136, 896, 1369, 1080 }, FitCase { 1920, 1200, 2.0f, 1521, 1200, 1521, 1200 },
        // A portrait display holds it at its width.
        FitCase { 800, 1280, 1.5f, 800, 631, 800, 631 },
        // Smaller than the editor's smallest size: that size, whatever is stored.
        FitCase { 200, 150, 1.0f, 227, 179, 227, 179 },
        // No display (headless): the stored scale as it is, and the fixed limits.
        FitCase { 0, 0, 2.0f, 2272, 1792, 8000, 8000 },
        // In a host: the laptop leaves room above and below for a title bar and a host's toolbar,
        // a smaller stored scale that fits with that room opens as it is, and a portrait display
        // leaves room at the sides.
        FitCase { 1366, 768, 1.0f, 893, 704, 974, 768, Editor::hostAllowance },
        FitCase { 1366, 768, 0.75f, 852, 672, 974, 768, Editor::hostAllowance },
        FitCase { 800, 1280, 1.5f, 784, 618, 800, 631, Editor::hostAllowance },
        // Full HD, also with a desktop panel taking 40 pixels, still opens the full size.
        FitCase { 1920, 1080, 1.0f, 1136, 896, 1369, 1080, Editor::hostAllowance },
        FitCase { 1920, 1040, 1.0f, 1136, 896, 1319, 1040, Editor::hostAllowance },
        // Less display than the room asked for: the smallest size; no display: nothing held back.
        FitCase { 200, 60, 1.0f, 227, 179, 227, 179, Editor::hostAllowance },
        FitCase { 0, 0, 1.0f, 1136, 896, 8000, 8000, Editor::hostAllowance }));

} // namespace

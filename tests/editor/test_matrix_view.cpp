// The patch-cable overlay and its connection dialog, standalone over an empty panel with a real
// instance: the jack table, the hit areas, the cable gestures and the connections they make,
// the dialog's rows and handlers, the intensity bars, the cable alpha, and a state load on the
// host's thread while the overlay ticks.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ConnectorTargetButton.h"
#include "ConntectorIntensityDialog.h"
#include "MatrixView.h"
#include "ModMatrix.h"
#include "ScopedTempHome.h"
#include "SynthEngine.h"
#include "VeskAudioProcessor.h"
#include "VeskComboBox.h"
#include "VeskDeleteButton.h"
#include "VeskDisplayParemterChangedCallback.h"
#include "VeskKnob.h"
#include "PanelColourScheme.h"
#include "VeskLookAndFeel.h"
#include "VoiceManager.h"

// Declared here so the fixture can build the real processor the way a plugin host does. vesk()
// casts the result to VeskAudioProcessor, so whatever this returns must be one.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// The overlay is given these bounds at the panel's origin. Every jack position, hit point and
// snapshot pixel in the tests is therefore in panel coordinates.
constexpr int panelWidth = 1136, panelHeight = 896;

/** The display as the dialog sees it: remembers what was posted. */
struct RecordingDisplay : VeskDisplayParemterChangedCallback
{
    // Each post is appended in order, so a test can compare the first and the last post or count
    // how many a single action produced.
    void displayParameterValue (juce::String paramId, float value) override { parameters.push_back ({ paramId, value }); }
    void displayText (juce::String first, juce::String second) override { texts.push_back ({ first, second }); }

    std::vector<std::pair<juce::String, float>> parameters;
    std::vector<std::pair<juce::String, juce::String>> texts;
};

/** Counts the whole-component repaints a component asks for (and keeps them from going
    further). Partial ones, which its children ask for when they change, are not counted. */
struct RepaintCounter : juce::CachedComponentImage
{
    // Holds a reference to a counter that the test owns. The component owns the image once it is
    // installed, so each test resets the cached image to nullptr before its counter goes out of
    // scope.
    explicit RepaintCounter (std::atomic<int>& c) : count (c) {}
    void paint (juce::Graphics&) override {}
    // JUCE calls this for a whole-component repaint(). Returning false stops the request at the
    // cached image, so the tests count repaint requests without any painting taking place.
    bool invalidateAll() override { ++count; return false; }
    bool invalidate (const juce::Rectangle<int>&) override { return false; }
    void releaseResources() override {}
    std::atomic<int>& count;
};

using Pair = std::pair<int, int>;   // (source, target)

// Mouse gestures use the left button by default. The right button is what makes a completed
// connection open the dialog.
const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

// Members are built in declaration order: the temporary home first, then the GUI initialiser, the
// processor, the panel, the recording display and the view. They are destroyed in reverse, after
// the destructor has already released the view.
class MatrixViewTest : public ::testing::Test
{
protected:
    MatrixViewTest()
    {
        // As the main panel sets it up: the look-and-feel with the user colours, the overlay over
        // the whole panel in front of everything.
        auto* lf = VeskLookAndFeel::getInstance();
        PanelColourScheme::publish (*lf, vesk().settings);
        panel.setLookAndFeel (lf);
        panel.setSize (panelWidth, panelHeight);
        panel.setVisible (true);
        // The overlay keeps raw pointers to the processor, the panel and the recording display.
        // All three are fixture members that outlive it, because the destructor releases the view
        // first.
        view = std::make_unique<MatrixView> (&vesk(), &panel, &display);
        view->setBounds (0, 0, panelWidth, panelHeight);
        panel.addAndMakeVisible (*view);
    }

    // The view goes first because it is a child of the panel and points into the processor and the
    // display. Only then is the panel's look-and-feel cleared.
    ~MatrixViewTest() override
    {
        view.reset();
        panel.setLookAndFeel (nullptr);
    }

    // This static_cast is only valid because createPluginFilter returns a VeskAudioProcessor.
    VeskAudioProcessor& vesk() { return static_cast<VeskAudioProcessor&> (*processor); }
    // This is the engine's own matrix, the one the overlay reads and its gestures and dialog edit.
    // Tests use it to set up connections and to check the outcome.
    ModMatrix& matrix() { return vesk().getSynthEngine().getVoiceManager().getMatrix(); }

    // Flattens the matrix to (source, target) in the matrix's own order. Comparisons against
    // expected vectors therefore depend on that order, and duplicates stay visible.
    std::vector<Pair> pairs()
    {
        juce::Array<ModConnection> list;
        matrix().getAllConnections (list);
        std::vector<Pair> result;
        for (const auto& c : list)
            result.push_back ({ c.source, c.target });
        return result;
    }

    // Copies whole connection records, for the tests that check intensity, amount and amount
    // source as well as the pair.
    std::vector<ModConnection> connections()
    {
        juce::Array<ModConnection> list;
        matrix().getAllConnections (list);
        return { list.begin(), list.end() };
    }

    /** Replaces the connections with those of a "matrix" element given as XML text. */
    void load (const juce::String& matrixXml)
    {
        // readXml is given the state's root element, so the fragment is wrapped in one. An empty
        // string yields a root with no matrix child, and the tests use load("") to clear every
        // connection.
        auto state = juce::parseXML ("<VESKKEL>" + matrixXml + "</VESKKEL>");
        // This ASSERT only returns from load, not from the calling test. The test carries on even
        // when the XML does not parse.
        ASSERT_NE (state, nullptr);
        matrix().readXml (*state);
    }

    // Every jack has both a sourceId and a targetId, so isSource picks the kind before the id is
    // compared. Throwing lets gtest fail the test cleanly instead of returning a reference to
    // nothing.
    const ConnectorJack& sourceJack (int source)
    {
        for (auto* jack : view->getJacks())
            if (jack->isSource && jack->sourceId == source)
                return *jack;
        throw std::runtime_error ("no jack for source " + std::to_string (source));
    }

    const ConnectorJack& targetJack (int target)
    {
        for (auto* jack : view->getJacks())
            if (! jack->isSource && jack->targetId == target)
                return *jack;
        throw std::runtime_error ("no jack for target " + std::to_string (target));
    }

    // Target buttons are found by their target id, not by their position in the list.
    ConnectorTargetButton& targetButton (int target)
    {
        for (auto* button : view->getTargetButtons())
            if (button->getTargetId() == target)
                return *button;
        throw std::runtime_error ("no button for target " + std::to_string (target));
    }

    // Builds a synthetic event whose event component and originator are both c, at p in c's
    // coordinates, with one click. It gives p as the mouse-down position and marks the mouse as
    // never dragged since the press.
    static juce::MouseEvent event (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                                 p.toFloat(), now, 1, false);
    }

    // Mouse events as JUCE delivers them to the overlay: a press goes to the component under the
    // pointer; drags and the release go to the component that took the press.
    void press (juce::Point<int> p, juce::ModifierKeys mods = left)
    {
        // A press is only simulated where the panel's own lookup lands on the overlay. A point
        // that would reach a target button or the panel itself fails here rather than being fed to
        // the overlay.
        ASSERT_EQ (panel.getComponentAt (p), view.get()) << "the press would not reach the overlay at " << p.toString();
        view->mouseDown (event (*view, p, mods));
    }
    // Drag, move and release skip the hit test and go straight to the overlay, just as JUCE routes
    // them to the component that took the press.
    void drag (juce::Point<int> p, juce::ModifierKeys mods = left) { view->mouseDrag (event (*view, p, mods)); }
    void move (juce::Point<int> p) { view->mouseMove (event (*view, p, {})); }
    void release (juce::Point<int> p, juce::ModifierKeys mods = left) { view->mouseUp (event (*view, p, mods)); }
    // Press and release at the same point with no drag in between. Gestures built from clicks
    // therefore never send mouseDrag.
    void click (juce::Point<int> p, juce::ModifierKeys mods = left)
    {
        press (p, mods);
        release (p, mods);
    }

    /** A click on a toggle button, as its mouse release delivers it. */
    static void clickButton (juce::Button& button)
    {
        // Flipping the state guarantees that it changes, and a toggle only notifies on a change.
        // With sendNotificationSync the button's click handling runs before this returns.
        button.setToggleState (! button.getToggleState(), juce::sendNotificationSync);
    }

    // Renders the overlay and its children at scale 1. Because the view sits at the panel's
    // origin, image pixels match panel coordinates.
    juce::Image snapshot() { return view->createComponentSnapshot (view->getLocalBounds(), true, 1.0f); }

    ScopedTempHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<juce::AudioProcessor> processor { createPluginFilter() };
    juce::Component panel;
    RecordingDisplay display;
    std::unique_ptr<MatrixView> view;
};

juce::Point<int> centre (const ConnectorJack& jack) { return jack.getCentre(); }

// Reports only whether the component itself takes clicks. The children flag is read but ignored.
bool takesClicks (const juce::Component& c)
{
    bool self = false, children = false;
    c.getInterceptsMouseClicks (self, children);
    return self;
}

::testing::AssertionResult colourIs (const juce::Image& image, int x, int y, juce::uint32 argb)
{
    const auto pixel = image.getPixelAt (x, y).getARGB();
    if (pixel == argb)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << juce::String::toHexString ((int) pixel)
                                         << ", expected " << juce::String::toHexString ((int) argb);
}
} // namespace

// --- the jacks ------------------------------------------------------------------------------------

TEST_F (MatrixViewTest, FortyNineJacksAtTheirPlacesAndOneButtonPerTarget)
{
    struct Row
    {
        bool isSource;
        int index;
        const char* name;
        int x, y;
    };
    // Rows are in the order the overlay keeps its jacks, and each row is checked against the jack
    // at the same index.
    const Row table[] = {
        { false, 0, "Osc1Volume", 24, 388 },        { false, 2, "Osc1Tune", 56, 388 },
        { false, 3, "Osc1Pw", 88, 388 },            { false, 1, "Osc1Pan", 120, 388 },
        { false, 4, "Osc1Detune", 152, 388 },       { false, 29, "FM", 184, 388 },
        { false, 5, "Osc2Volume", 252, 388 },       { false, 7, "Osc2Tune", 284, 388 },
        { false, 8, "Osc2Pw", 316, 388 },           { false, 6, "Osc2Pan", 348, 388 },
        { false, 9, "Osc2Detune", 380, 388 },       { false, 30, "RING", 412, 388 },
        { false, 10, "SubOscVolume", 480, 316 },    { false, 12, "SubOscTune", 512, 316 },
        { false, 13, "SubOscPw", 544, 316 },        { false, 11, "SubOscPan", 576, 316 },
        { true, 9, "SubOsc", 480, 88 },
        { false, 15, "Filter1Cutoff", 708, 300 },   { false, 16, "Filter1Resonance", 748, 300 },
        { false, 17, "Filter1Envelope", 788, 300 }, { false, 21, "FilterLink", 828, 300 },
        { false, 18, "Filter2Cutoff", 968, 300 },   { false, 19, "Filter2Resonance", 1008, 300 },
        { false, 20, "Filter2Envelope", 1048, 300 },
        { false, 14, "NoiseVolume", 576, 600 },     { false, 27, "NoiseColor", 612, 600 },
        { false, 28, "NoisePan", 648, 600 },
        { false, 24, "MasterVolume", 708, 424 },    { false, 25, "MasterTune", 708, 492 },
        { false, 26, "MasterPan", 740, 424 },
        { true, 10, "Velocity", 24, 452 },          { true, 6, "ModWheel", 120, 452 },
        { true, 7, "PitchWheel", 212, 452 },        { true, 12, "Random", 308, 452 },
        { true, 18, "Noise", 380, 452 },
        { true, 8, "Pressure", 24, 480 },           { true, 5, "Breath", 120, 480 },
        { true, 11, "Alternate", 212, 480 },        { true, 13, "+1", 308, 480 },
        { true, 19, "+2", 380, 480 },
        { true, 21, "Keytrack", 24, 508 },
        { true, 0, "ADSR AMP", 108, 580 },          { true, 1, "ADSR 1", 260, 580 },
        { true, 20, "ADSR 2", 412, 580 },           { true, 3, "LFO 1", 868, 580 },
        { true, 4, "LFO 2", 1092, 580 },
        { false, 22, "Lfo1Rate", 868, 636 },        { false, 23, "Lfo2Rate", 1092, 636 },
        { true, 2, "MOD Env", 604, 722 },
    };

    const auto& jacks = view->getJacks();
    ASSERT_EQ (jacks.size(), 49);
    // Counts per id prove that each target has exactly one jack and each source at most one.
    int sourceCount[ModMatrix::numSources] = {}, targetCount[ModMatrix::numTargets] = {};
    int button = 0;
    // Target buttons are consumed in step with target rows only, so the nth target in this table
    // must own the nth button.
    for (int i = 0; i < 49; ++i)
    {
        SCOPED_TRACE (table[i].name);
        const auto& jack = *jacks[i];
        EXPECT_EQ (jack.isSource, table[i].isSource);
        EXPECT_EQ (jack.x, table[i].x);
        EXPECT_EQ (jack.y, table[i].y);
        if (jack.isSource)
        {
            EXPECT_EQ (jack.sourceId, table[i].index);
            EXPECT_EQ (matrix().sourceNames[jack.sourceId], table[i].name);
            ++sourceCount[jack.sourceId];
            // Sources have no button, so the button index does not advance here.
            continue;
        }

        EXPECT_EQ (jack.targetId, table[i].index);
        EXPECT_EQ (matrix().targetNames[jack.targetId], table[i].name);
        ++targetCount[jack.targetId];

        // Its invisible button lies just above it, in table order.
        ASSERT_LT (button, view->getTargetButtons().size());
        const auto& b = *view->getTargetButtons()[button++];
        EXPECT_EQ (b.getTargetId(), jack.targetId);
        // The button spans 4 px left of the jack to 28 px right of it and ends 1 px above it. For
        // Osc1Volume at (24, 388) the bounds are (20, 361, 32, 26), covering y 361 to 386.
        EXPECT_EQ (b.getBounds(), juce::Rectangle<int> (jack.x - 4, jack.y - 27, 32, 26));
        EXPECT_EQ (b.getParentComponent(), view.get());
        EXPECT_TRUE (b.isVisible());
        EXPECT_EQ (b.getButtonText(), "O");
    }
    // The table has 31 target rows and 18 source rows, 49 in all.
    EXPECT_EQ (button, 31);
    EXPECT_EQ (view->getTargetButtons().size(), 31);

    for (int t = 0; t < ModMatrix::numTargets; ++t)
        EXPECT_EQ (targetCount[t], 1) << matrix().targetNames[t];
    for (int s = 0; s < ModMatrix::numSources; ++s)
        EXPECT_EQ (sourceCount[s], s >= ModSource::p1 && s <= ModSource::p4 ? 0 : 1) << matrix().sourceNames[s];

    // The buttons draw nothing and the overlay itself is transparent: an empty matrix shows the
    // jacks and nothing else.
    const auto image = snapshot();
    // A value of 0 is a fully transparent pixel. (36, 374) lies inside Osc1Volume's button, (20,
    // 361)-(52, 387), so the button itself paints nothing.
    EXPECT_TRUE (colourIs (image, 36, 388 - 14, 0));   // the middle of Osc1Volume's button
    EXPECT_TRUE (colourIs (image, 600, 200, 0));
    EXPECT_TRUE (colourIs (image, 36, 400, 0xff242322)) << "the jack's centre";
    EXPECT_TRUE (colourIs (image, 24 + 4, 388 + 12, 0xff999999)) << "a target's ring";
    EXPECT_TRUE (colourIs (image, 24 + 4, 452 + 12, 0xff559955)) << "a source's ring";
}

// --- hit areas ------------------------------------------------------------------------------------

TEST_F (MatrixViewTest, HitAreasAtTheEdgesOfASourceBoxAndATargetArea)
{
    // Each point is expected to be inside a jack's hit area or not. Whether the overlay accepts it
    // also depends on the state being checked.
    struct Case
    {
        const char* name;
        int x, y;
        bool hit;
    };
    // "Velocity" (source) at (24, 452); "Filter2Envelope" (target) at (1048, 300), whose area
    // spans 1044 < x < 1076, 260 < y < 364.
    const Case cases[] = {
        { "source box, top-left inside", 25, 453, true },
        { "source box, bottom-right inside", 47, 475, true },
        { "source box, left edge", 24, 460, false },
        { "source box, right edge", 48, 460, false },
        { "source box, top edge", 30, 452, false },
        { "source box, bottom edge", 30, 476, false },
        { "target area, top-left inside", 1045, 261, true },
        { "target area, bottom-right inside", 1075, 363, true },
        { "target area, left edge", 1044, 300, false },
        { "target area, right edge", 1076, 300, false },
        { "target area, top edge", 1060, 260, false },
        { "target area, bottom edge", 1060, 364, false },
        { "target button", 1050, 280, true },
        { "Osc1Volume's area just above Velocity", 30, 451, true },
        { "empty panel", 600, 200, false },
    };

    // When everywhere is true the overlay claims every point, which happens while a cable is
    // attached or the dialog is open. isOverJack ignores the state and reports only the jack
    // areas.
    const auto checkAll = [&] (const char* state, bool everywhere)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (state) + ": " + c.name);
            const bool expected = everywhere || c.hit;
            EXPECT_EQ (view->hitTest (c.x, c.y), expected);
            EXPECT_EQ (view->isOverJack (c.x, c.y), c.hit);

            // What a click there reaches: the overlay (or its button over a target while idle),
            // else the panel underneath.
            auto* reached = panel.getComponentAt (c.x, c.y);
            // A point the overlay refuses must fall through to the panel. While idle, an accepted
            // point reaches either the overlay or the target button lying over it.
            if (! expected)
                EXPECT_EQ (reached, &panel);
            else if (! everywhere && reached != view.get())
                EXPECT_NE (dynamic_cast<ConnectorTargetButton*> (reached), nullptr);
        }
    };

    checkAll ("idle", false);
    // (1050, 280) lies inside Filter2Envelope's button at (1044, 273, 32, 26), so while idle the
    // button takes the click.
    EXPECT_NE (dynamic_cast<ConnectorTargetButton*> (panel.getComponentAt (1050, 280)), nullptr);

    // While a cable follows the mouse the overlay takes every press, the buttons none.
    click (centre (sourceJack (ModSource::lfo2)));
    ASSERT_NE (view->getDraggedJack(), nullptr);
    checkAll ("dragging", true);
    // With a cable attached the buttons stop taking clicks, so the same point now reaches the
    // overlay.
    EXPECT_EQ (panel.getComponentAt (1050, 280), view.get());

    // A jack of the other kind under the pointer takes the cable; one of the same kind does not.
    struct Drop
    {
        int x, y;
        bool allowed;
    };
    // With a source cable: (1060, 312) and (1049, 312) lie inside Filter2Envelope's area, so the
    // drop is allowed. (47, 475) is inside Velocity's source box, a jack of the same kind, so it
    // is refused. (600, 200) is empty panel.
    const Drop drops[] = { { 1060, 312, true }, { 47, 475, false }, { 1049, 312, true }, { 600, 200, false } };
    for (const auto& d : drops)
    {
        // hitTest is called for its side effect: it updates the flag that isDropAllowed reports,
        // with no timer tick needed.
        view->hitTest (d.x, d.y);
        EXPECT_EQ (view->isDropAllowed(), d.allowed) << d.x << ", " << d.y;
    }

    // With the dialog showing the overlay takes every press as well.
    click (centre (sourceJack (ModSource::lfo2)));
    ASSERT_EQ (view->getDraggedJack(), nullptr);
    // The target needs a connection before its button can open the dialog with a row.
    matrix().addConnection (ModSource::lfo2, ModTarget::osc1Tune);
    clickButton (targetButton (ModTarget::osc1Tune));
    ASSERT_TRUE (view->isDialogShowing());
    checkAll ("dialog", true);

    // A press outside the dialog's controls closes it; then the panel gets its clicks again.
    press ({ 600, 200 });
    release ({ 600, 200 });
    EXPECT_FALSE (view->isDialogShowing());
    checkAll ("closed", false);
}

// --- gestures --------------------------------------------------------------------------------------

TEST_F (MatrixViewTest, GesturesMakeTheConnections)
{
    // Lambdas look the jacks up again on every call, so each case gets fresh centres.
    const auto lfo1 = [this] { return centre (sourceJack (ModSource::lfo1)); };
    const auto velocity = [this] { return centre (sourceJack (ModSource::velocity)); };
    const auto modWheel = [this] { return centre (sourceJack (ModSource::modWheel)); };
    const auto osc1Tune = [this] { return centre (targetJack (ModTarget::osc1Tune)); };
    const auto cutoff = [this] { return centre (targetJack (ModTarget::filter1Cutoff)); };

    struct Case
    {
        const char* name;
        std::function<void()> gesture;
        std::vector<Pair> expected;
        int attachedSource;   // -1: no cable left attached
    };
    // A cable can start at either kind of jack, and a failed drop leaves it attached. Clicking the
    // start jack or the empty panel drops it, while clicking another jack of the same kind moves
    // the start there.
    const std::vector<Case> cases = {
        { "click a source, then a target",
          [&] { click (velocity()); click (osc1Tune()); },
          { { ModSource::velocity, ModTarget::osc1Tune } }, -1 },
        { "click a target, then a source",
          [&] { click (cutoff()); click (lfo1()); },
          { { ModSource::lfo1, ModTarget::filter1Cutoff } }, -1 },
        { "drag from a source and release on a target",
          [&] { press (lfo1()); drag ({ 700, 400 }); drag (cutoff()); release (cutoff()); },
          { { ModSource::lfo1, ModTarget::filter1Cutoff } }, -1 },
        { "drag from a target and release on a source",
          [&] { press (osc1Tune()); drag (modWheel()); release (modWheel()); },
          { { ModSource::modWheel, ModTarget::osc1Tune } }, -1 },
        { "release over a source keeps the cable",
          [&] { press (velocity()); drag (modWheel()); release (modWheel()); },
          {}, ModSource::velocity },
        { "release next to a target's box keeps the cable",
          [&] { press (velocity()); drag ({ 56, 388 }); release ({ 56, 388 }); },
          {}, ModSource::velocity },
        { "a click on the start jack drops the cable",
          [&] { click (velocity()); click (velocity()); },
          {}, -1 },
        { "a click on the start jack after a failed drop drops it",
          [&] { press (velocity()); drag (modWheel()); release (modWheel()); click (velocity()); },
          {}, -1 },
        { "a click on another source starts there",
          [&] { click (velocity()); click (modWheel()); },
          {}, ModSource::modWheel },
        { "a click on the empty panel drops the cable",
          [&] { click (velocity()); click ({ 600, 200 }); },
          {}, -1 },
        { "connecting an existing pair adds nothing",
          [&] { click (velocity()); click (osc1Tune()); click (osc1Tune()); click (velocity()); },
          { { ModSource::velocity, ModTarget::osc1Tune } }, -1 },
        { "two cables from one source",
          [&] { click (lfo1()); click (osc1Tune()); press (lfo1()); release (cutoff()); },
          { { ModSource::lfo1, ModTarget::osc1Tune }, { ModSource::lfo1, ModTarget::filter1Cutoff } }, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from an empty matrix. The tick lets the overlay take in the emptied
        // state before the gesture, as it would between frames.
        load ("");
        view->timerCallback();
        c.gesture();

        EXPECT_EQ (pairs(), c.expected);
        // Idle means every target button takes clicks again. While a cable hangs, no button does,
        // so presses over targets reach the overlay.
        if (c.attachedSource < 0)
        {
            EXPECT_EQ (view->getDraggedJack(), nullptr);
            for (auto* b : view->getTargetButtons())
                EXPECT_TRUE (takesClicks (*b));
        }
        else
        {
            ASSERT_NE (view->getDraggedJack(), nullptr);
            EXPECT_TRUE (view->getDraggedJack()->isSource);
            EXPECT_EQ (view->getDraggedJack()->sourceId, c.attachedSource);
            for (auto* b : view->getTargetButtons())
                EXPECT_FALSE (takesClicks (*b));
            // Clicking the start jack drops the leftover cable, so the next case begins idle.
            click (centre (sourceJack (c.attachedSource)));
        }
        EXPECT_FALSE (view->isDialogShowing()) << "only the right button opens the dialog";
    }

    // New cables are neutral: intensity 0.5, no amount source.
    load ("");
    click (velocity());
    click (osc1Tune());
    ASSERT_EQ (connections().size(), 1u);
    EXPECT_EQ (connections()[0].intensity, 0.5f);
    EXPECT_EQ (connections()[0].amountSource, ModSource::plusOne);
}

TEST_F (MatrixViewTest, TheDraggedCableFollowsTheMouseAndShowsWhereItCanDrop)
{
    const auto velocity = centre (sourceJack (ModSource::velocity));
    const auto target = centre (targetJack (ModTarget::fm));
    click (velocity);
    ASSERT_NE (view->getDraggedJack(), nullptr);

    // Moves only note the position; the next tick checks the jack under it.
    move (target);
    // The position is stored at once, but the drop flag only changes on the next tick.
    EXPECT_EQ (view->getDragPosition(), target);
    EXPECT_FALSE (view->isDropAllowed());
    view->timerCallback();
    EXPECT_TRUE (view->isDropAllowed());

    const auto image = snapshot();
    // The dragged cable hangs below both ends; its lowest point lies halfway between them.
    const int mx = velocity.x + (target.x - velocity.x) / 2;
    const int low = (int) std::lround (juce::jmax (velocity.y, target.y) + std::abs (0.01 * (target.y - velocity.y)) + 30.0);
    EXPECT_TRUE (colourIs (image, mx, low, 0xffb66161));

    move (centre (sourceJack (ModSource::modWheel)));
    view->timerCallback();
    EXPECT_FALSE (view->isDropAllowed());
    const auto refused = snapshot();
    const auto modWheel = centre (sourceJack (ModSource::modWheel));
    // Velocity and ModWheel sit on the same row at y 452. The height difference is zero, so the
    // low point is exactly 30 px below the ends.
    EXPECT_TRUE (colourIs (refused, velocity.x + (modWheel.x - velocity.x) / 2, velocity.y + 30, 0xff992322));

    // Clicking the target connects; the cable is drawn with the stored ones once the button is up.
    click (target);
    EXPECT_EQ (pairs(), (std::vector<Pair> { { ModSource::velocity, ModTarget::fm } }));
    EXPECT_EQ (view->getDraggedJack(), nullptr);
}

// --- the dialog ------------------------------------------------------------------------------------

TEST_F (MatrixViewTest, RightButtonConnectionOpensTheDialogAroundTheTargetJack)
{
    struct Case
    {
        const char* name;
        int source, target;
        bool fromTarget;      // the cable starts at the target jack
        bool dragged;         // press, drag and release instead of two clicks
        std::vector<Pair> before;
        int rows;
    };
    // The cases cover both start ends, both gesture styles, a target that already has another
    // source, a pair that already exists (which must not be duplicated, since the rows stay at 2),
    // and a target near the panel's left edge.
    const std::vector<Case> cases = {
        { "click, click", ModSource::lfo1, ModTarget::filter2Cutoff, false, false, {}, 1 },
        { "drag from the target to the source", ModSource::lfo1, ModTarget::filter2Cutoff, true, true, {}, 1 },
        { "beside another connection", ModSource::velocity, ModTarget::masterVolume, false, true,
          { { ModSource::modWheel, ModTarget::masterVolume } }, 2 },
        { "an existing pair", ModSource::velocity, ModTarget::masterVolume, false, false,
          { { ModSource::velocity, ModTarget::masterVolume }, { ModSource::adsr1, ModTarget::masterVolume } }, 2 },
        { "left edge of the panel", ModSource::keytrack, ModTarget::osc1Volume, false, false, {}, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        load ("");
        for (auto [s, t] : c.before)
            matrix().addConnection (s, t);

        const auto from = centre (c.fromTarget ? targetJack (c.target) : sourceJack (c.source));
        const auto to = centre (c.fromTarget ? sourceJack (c.source) : targetJack (c.target));
        if (c.dragged)
        {
            press (from, right);
            drag (to, right);
            release (to, right);
        }
        else
        {
            click (from, right);
            // The first right click only attaches the cable. The dialog opens only once a
            // connection is completed.
            EXPECT_FALSE (view->isDialogShowing());
            click (to, right);
        }

        ASSERT_TRUE (view->isDialogShowing());
        const auto& dialog = view->getDialog();
        // The anchor is always the target jack's centre, whichever end the cable started from.
        const auto anchor = centre (targetJack (c.target));
        EXPECT_EQ (dialog.getTargetId(), c.target);
        EXPECT_EQ (dialog.getAnchor(), anchor);
        ASSERT_EQ (dialog.getNumRows(), c.rows);
        // The layout is 20 px plus 101 per row. The dialog is 110 wide at anchor.x - 45, clamped
        // to 0, and is centred vertically on the anchor. With one row, bottom is 121, height 141
        // and top anchor.y - 60. An anchor x under 45 gives x 0.
        const int bottom = 20 + 101 * c.rows;
        EXPECT_EQ (dialog.getBounds(), juce::Rectangle<int> (juce::jmax (0, anchor.x - 45), anchor.y - bottom / 2, 110, bottom + 20));
        EXPECT_EQ (dialog.getHeight(), 40 + 101 * c.rows);
        EXPECT_EQ (view->getDraggedJack(), nullptr);
        const auto made = pairs();
        EXPECT_NE (std::find (made.begin(), made.end(), Pair { c.source, c.target }), made.end());

        // A press beside the dialog closes it.
        click ({ 600, 850 });
        EXPECT_FALSE (view->isDialogShowing());
    }
}

TEST_F (MatrixViewTest, TargetButtonOpensTheDialogWithOneRowPerConnection)
{
    // The third connection goes to another target, so it must not appear among the Filter1Cutoff
    // rows.
    load (R"(<matrix>
        <c source="3" target="15" amountsource="13" modIntensity="0.75"/>
        <c source="16" target="15" amountsource="6" modIntensity="0.2"/>
        <c source="4" target="2" modIntensity="1"/>
      </matrix>)");

    auto& button = targetButton (ModTarget::filter1Cutoff);
    clickButton (button);
    ASSERT_TRUE (view->isDialogShowing());
    const auto& dialog = view->getDialog();
    // Opened from a button, the anchor is the button's top-left corner, not the jack centre. With
    // two rows, bottom is 222 and the height 242.
    EXPECT_EQ (dialog.getAnchor(), button.getPosition());
    EXPECT_EQ (dialog.getBounds(), juce::Rectangle<int> (button.getX() - 45, button.getY() - 222 / 2, 110, 242));
    ASSERT_EQ (dialog.getNumRows(), 2);

    struct Row
    {
        const char* source;
        double knob;
        int amountSourceId;
    };
    // "P 3" has no jack but is listed all the same.
    const Row rows[] = { { "LFO 1", 0.75, 14 }, { "P 3", 0.2, 7 } };
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (i);
        const int y = 20 + 101 * i;
        // Labels come in pairs per row, the source name at 2i and the caption at 2i + 1.
        auto* name = dialog.getLabel (2 * i);
        auto* caption = dialog.getLabel (2 * i + 1);
        EXPECT_EQ (name->getText(), rows[i].source);
        EXPECT_EQ (name->getName(), rows[i].source);
        // Each row starts at 20 + 101i. The name sits at +0, the knob at +14, the caption at +54
        // and the combo at +68, 28 high, which ends at +96 and leaves 5 px before the next row.
        EXPECT_EQ (name->getBounds(), juce::Rectangle<int> (10, y, 90, 14));
        EXPECT_EQ (caption->getText(), "CONTROL AMOUNT");
        // The caption's shown text and its component name differ, and both are pinned.
        EXPECT_EQ (caption->getName(), "MODULATE AMOUNT");
        EXPECT_EQ (caption->getBounds(), juce::Rectangle<int> (10, y + 54, 90, 14));

        auto* knob = dialog.getKnob (i);
        EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (10, y + 14, 90, 40));
        EXPECT_DOUBLE_EQ (knob->getValue(), rows[i].knob);
        EXPECT_EQ (dialog.getDeleteButton (i)->getBounds(), juce::Rectangle<int> (75, y + 24, 20, 20));

        auto* box = dialog.getAmountSourceBox (i);
        EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (18, y + 68, 74, 28));
        ASSERT_EQ (box->getNumItems(), 22);
        // Items run from id 1 to 22 in sourceNames order. A JUCE combo reserves id 0 for nothing
        // selected, which is why ids are offset by one.
        for (int s = 0; s < 22; ++s)
        {
            EXPECT_EQ (box->getItemId (s), s + 1);
            EXPECT_EQ (box->getItemText (s), matrix().sourceNames[s]);
        }
        EXPECT_EQ (box->getSelectedId(), rows[i].amountSourceId);

        // Name labels, knobs and the dialog itself count as its controls. The amount-source combo
        // and the overlay do not.
        EXPECT_TRUE (dialog.containsControl (name));
        EXPECT_TRUE (dialog.containsControl (knob));
        EXPECT_FALSE (dialog.containsControl (box));
    }
    EXPECT_TRUE (dialog.containsControl (&dialog));
    EXPECT_FALSE (dialog.containsControl (view.get()));
    EXPECT_TRUE (display.texts.empty()) << "building the rows posts nothing";

    // A target without connections: the dialog goes away.
    clickButton (targetButton (ModTarget::ring));
    EXPECT_FALSE (view->isDialogShowing());
    EXPECT_EQ (view->getDialog().getParentComponent(), nullptr);
}

TEST_F (MatrixViewTest, DialogHandlersEditTheRowsConnectionAndPostTheDepth)
{
    struct Case
    {
        const char* name;
        int source, target;
        double knob;
        float intensity;
        const char* line2;
    };
    // line2 is the exact second line the display must receive for that knob value on that target.
    const Case cases[] = {
        { "tuning, full up", ModSource::lfo1, ModTarget::osc1Tune, 1.0, 1.0f, "24.00" },
        { "tuning, full down", ModSource::lfo1, ModTarget::osc1Tune, 0.0, 0.0f, "-24.00" },
        { "pulse width", ModSource::velocity, ModTarget::osc2Pw, 0.9, 0.9f, "0.32" },
        { "+2 doubles the shown depth", ModSource::plusTwo, ModTarget::lfo1Rate, 0.75, 0.75f, "50.00" },
        { "pan, a quarter down", ModSource::adsr2, ModTarget::masterPan, 0.25, 0.25f, "-0.25" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        load ("");
        display.texts.clear();
        // The modWheel connection goes in first, so the edited one sits at index 1. This proves
        // each row edits its own connection.
        matrix().addConnection (ModSource::modWheel, c.target);   // another row before it
        matrix().addConnection (c.source, c.target);
        clickButton (targetButton (c.target));
        auto& dialog = view->getDialog();
        ASSERT_EQ (dialog.getNumRows(), 2);

        // A synchronous notification runs the knob's handler before setValue returns.
        dialog.getKnob (1)->setValue (c.knob, juce::sendNotificationSync);
        const auto list = connections();
        EXPECT_EQ (list[1].intensity, c.intensity);
        // amount must always be the value amountForIntensity derives from the stored intensity.
        EXPECT_EQ (list[1].amount, ModConnection::amountForIntensity (c.intensity));
        EXPECT_EQ (list[0].intensity, 0.5f) << "the other row's connection";
        // One knob change posts exactly one pair of lines: the target's name and the depth.
        ASSERT_EQ (display.texts.size(), 1u);
        EXPECT_EQ (display.texts.back().first, matrix().targetNames[c.target]);
        EXPECT_EQ (display.texts.back().second, c.line2);

        // Hovering the knob posts the same lines again.
        dialog.getKnob (1)->mouseEnter (event (*dialog.getKnob (1), { 5, 5 }, {}));
        ASSERT_EQ (display.texts.size(), 2u);
        EXPECT_EQ (display.texts.back(), display.texts.front());
        // Nothing goes through displayParameterValue, only displayText.
        EXPECT_TRUE (display.parameters.empty());
    }

    // The amount-source box changes only the amount source, and posts nothing.
    display.texts.clear();
    auto& dialog = view->getDialog();
    // The id is the source index plus one, so the stored amount source is pressure itself.
    dialog.getAmountSourceBox (1)->setSelectedId (ModSource::pressure + 1, juce::sendNotificationSync);
    auto list = connections();
    EXPECT_EQ (list[1].amountSource, ModSource::pressure);
    EXPECT_EQ (list[0].amountSource, ModSource::plusOne);
    EXPECT_TRUE (display.texts.empty());

    // Deleting a row removes its connection and rebuilds; deleting the last hides the dialog.
    clickButton (*dialog.getDeleteButton (1));
    EXPECT_EQ (pairs(), (std::vector<Pair> { { ModSource::modWheel, ModTarget::masterPan } }));
    ASSERT_EQ (dialog.getNumRows(), 1);
    EXPECT_TRUE (view->isDialogShowing());
    // One row left gives 40 + 101 = 141.
    EXPECT_EQ (dialog.getHeight(), 141);

    // The tick clears any pending change before the counter is installed and zeroed, so only
    // repaints caused by the deletion are counted.
    view->timerCallback();
    std::atomic<int> repaints { 0 };
    view->setCachedComponentImage (new RepaintCounter (repaints));
    repaints = 0;
    clickButton (*dialog.getDeleteButton (0));
    EXPECT_TRUE (pairs().empty());
    EXPECT_EQ (dialog.getNumRows(), 0);
    EXPECT_FALSE (view->isDialogShowing());
    // With no dialog and no cable, an empty point falls through to the panel again.
    EXPECT_FALSE (view->hitTest (600, 200));

    // The cable and bars go on the next tick.
    EXPECT_EQ (repaints.load(), 0);
    view->timerCallback();
    EXPECT_EQ (repaints.load(), 1);
    view->setCachedComponentImage (nullptr);
}

TEST_F (MatrixViewTest, TheSecondRowOfADuplicatedPairEditsTheSecondConnection)
{
    // A stored state may hold the same pair twice; the engine keeps both.
    load (R"(<matrix>
        <c source="3" target="2" modIntensity="0.2"/>
        <c source="4" target="2" modIntensity="0.6"/>
        <c source="3" target="2" modIntensity="0.8"/>
      </matrix>)");
    // Rows follow the matrix's order, so the duplicate's second copy is the third row, with LFO
    // 2's connection between the two.
    clickButton (targetButton (ModTarget::osc1Tune));
    auto& dialog = view->getDialog();
    ASSERT_EQ (dialog.getNumRows(), 3);
    EXPECT_DOUBLE_EQ (dialog.getKnob (2)->getValue(), 0.8);

    dialog.getKnob (2)->setValue (1.0, juce::sendNotificationSync);
    dialog.getAmountSourceBox (2)->setSelectedId (ModSource::random + 1, juce::sendNotificationSync);
    auto list = connections();
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[0].intensity, 0.2f);
    EXPECT_EQ (list[0].amountSource, ModSource::plusOne);
    EXPECT_EQ (list[2].intensity, 1.0f);
    EXPECT_EQ (list[2].amountSource, ModSource::random);
    // Full intensity on Osc1Tune shows the same 24.00 as in the handler test.
    EXPECT_EQ (display.texts.back().second, "24.00");

    // The first row still edits the first.
    dialog.getKnob (0)->setValue (0.0, juce::sendNotificationSync);
    list = connections();
    EXPECT_EQ (list[0].intensity, 0.0f);
    EXPECT_EQ (list[2].intensity, 1.0f);

    // Deleting the third row removes the second of the pair.
    clickButton (*dialog.getDeleteButton (2));
    list = connections();
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0].intensity, 0.0f);
    // The middle connection moves up to index 1 and the first copy keeps its edited intensity.
    EXPECT_EQ (list[1].source, ModSource::lfo2);
    EXPECT_EQ (dialog.getNumRows(), 2);
}

// --- painting --------------------------------------------------------------------------------------

TEST_F (MatrixViewTest, IntensityBarsStayInsideTheirFrame)
{
    struct Case
    {
        const char* intensity;
        float width;   // of the inner bar, in a 32-pixel button: W = 20
        juce::uint32 colour;
    };
    // Intensities below 0.5 draw in a different colour, 0.5 draws no bar, and stored values past 1
    // are capped at the full width of 18 px.
    const Case cases[] = {
        { "0", 18.0f, 0xff992434 },
        { "0.5", 0.0f, 0xff349934 },
        { "0.75", 8.0f, 0xff349934 },
        { "1", 18.0f, 0xff349934 },
        { "40", 18.0f, 0xff349934 },   // a stored value past the knob's range
        { "1e18", 18.0f, 0xff349934 },   // would overflow an integer width
    };

    const auto& button = targetButton (ModTarget::filter2Envelope);
    const auto b = button.getBounds();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.intensity);
        // Target 20 is Filter2Envelope, the button under test.
        load (juce::String ("<matrix><c source=\"3\" target=\"20\" modIntensity=\"") + c.intensity + "\"/></matrix>");
        const float stored = connections().at (0).intensity;
        // Loading keeps the value as written, even when it is far outside the knob's range. Only
        // the drawing is bounded.
        EXPECT_EQ (stored, juce::String (c.intensity).getFloatValue()) << "the stored value is kept";

        // getIntensityBar takes the button bounds, the bar's index and the intensity. The first
        // bar starts 7 px in from the button's corner and is 2 px high.
        const auto bar = MatrixView::getIntensityBar (b, 0, stored);
        EXPECT_EQ (bar, juce::Rectangle<float> ((float) b.getX() + 7.0f, (float) b.getY() + 7.0f, c.width, 2.0f));

        const auto image = snapshot();
        const int x = b.getX() + 7, y = b.getY() + 7;
        if (c.width > 0.0f)
        {
            EXPECT_TRUE (colourIs (image, x, y, c.colour));
            EXPECT_TRUE (colourIs (image, x + (int) c.width - 1, y + 1, c.colour));
        }
        // The track continues right after the bar, and the frame lies beyond it at x + 26.
        EXPECT_TRUE (colourIs (image, x + (int) c.width, y, 0xff343434)) << "the bar's track after the bar";
        EXPECT_TRUE (colourIs (image, b.getX() + 26, y, 0xff776666)) << "the frame right of the track";
        EXPECT_TRUE (colourIs (image, b.getRight() + 2, y, 0)) << "nothing beside the frame";
        // (x + 7, y + 12) is where a second bar would sit. With one connection it shows the frame.
        EXPECT_TRUE (colourIs (image, b.getX() + 7, b.getY() + 12, 0xff776666)) << "one connection, one bar";
    }

    // Four connections show three bars.
    load (R"(<matrix><c source="3" target="20" modIntensity="1"/><c source="4" target="20" modIntensity="0"/>
                     <c source="6" target="20" modIntensity="0.75"/><c source="7" target="20" modIntensity="1"/></matrix>)");
    const auto image = snapshot();
    const int x = b.getX() + 7;
    // Bars are stacked 5 px apart at y + 7, + 12 and + 17. The fourth slot at y + 22 shows frame,
    // so four connections draw only three bars.
    EXPECT_TRUE (colourIs (image, x + 3, b.getY() + 7, 0xff349934));
    EXPECT_TRUE (colourIs (image, x + 3, b.getY() + 12, 0xff992434));
    EXPECT_TRUE (colourIs (image, x + 3, b.getY() + 17, 0xff349934));
    EXPECT_TRUE (colourIs (image, x + 3, b.getY() + 22, 0xff776666));

    // No connection, no frame.
    load ("");
    // With no connection even the frame is gone and the pixel is transparent.
    EXPECT_TRUE (colourIs (snapshot(), b.getX() + 7, b.getY() + 7, 0));
}

TEST_F (MatrixViewTest, CableAlphaComesFromTheSettingsAndAnUnusableOneCountsAsTheDefault)
{
    struct Byte
    {
        float alpha;
        int byte;
    };
    // Values below 0 map to 0 and values of 1 or more map to 255, so no input leaves the byte
    // range.
    const Byte bytes[] = { { -1.0f, 0 }, { 0.0f, 0 }, { 0.3f, 76 }, { 0.5f, 127 }, { 0.999f, 255 }, { 1.0f, 255 }, { 7.0f, 255 } };
    for (const auto& b : bytes)
        EXPECT_EQ (MatrixView::alphaToByte (b.alpha), b.byte) << b.alpha;

    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Any non-finite setting is treated as 0.3. Zero and other finite values are passed through
    // unchanged.
    EXPECT_EQ (MatrixView::getEffectiveCableAlpha (nan), 0.3f);
    EXPECT_EQ (MatrixView::getEffectiveCableAlpha (inf), 0.3f);
    EXPECT_EQ (MatrixView::getEffectiveCableAlpha (-inf), 0.3f);
    EXPECT_EQ (MatrixView::getEffectiveCableAlpha (0.0f), 0.0f);
    EXPECT_EQ (MatrixView::getEffectiveCableAlpha (0.8f), 0.8f);

    // Colours by source; the alpha of the LFO colour is always replaced.
    EXPECT_EQ (MatrixView::getCableColour (ModSource::adsrAmp).getARGB(), 0xffffff22u);
    EXPECT_EQ (MatrixView::getCableColour (ModSource::modEnv).getARGB(), 0xffffff22u);
    EXPECT_EQ (MatrixView::getCableColour (ModSource::lfo2).getARGB(), 0x9923ff22u);
    EXPECT_EQ (MatrixView::getCableColour (ModSource::subOsc).getARGB(), 0xffffffffu);
    EXPECT_EQ (MatrixView::getCableColour (ModSource::keytrack).getARGB(), 0xffff2322u);

    // An LFO 1 cable to "Filter2Cutoff"; its lowest point lies halfway between the jacks.
    matrix().addConnection (ModSource::lfo1, ModTarget::filter2Cutoff);
    // The same low-point formula as for the dragged cable applies to a stored one.
    const auto from = centre (sourceJack (ModSource::lfo1)), to = centre (targetJack (ModTarget::filter2Cutoff));
    const int mx = from.x + (to.x - from.x) / 2;
    const int low = (int) std::lround (juce::jmax (from.y, to.y) + std::abs (0.01 * (to.y - from.y)) + 30.0);

    struct Case
    {
        const char* name;
        float alpha;
        int coreAlpha;   // -1: the same picture as at 0.3
    };
    const Case cases[] = {
        { "opaque", 1.0f, 255 },
        { "invisible", 0.0f, 0 },
        { "default", 0.3f, -1 },
        { "NaN", nan, -1 },
        { "infinite", inf, -1 },
    };

    // The reference image uses the default alpha, so the non-finite cases can be compared with it
    // pixel for pixel.
    vesk().settings.cableAlpha = 0.3f;
    const auto atDefault = snapshot();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vesk().settings.cableAlpha = c.alpha;
        const auto image = snapshot();
        if (c.coreAlpha < 0)
        {
            // A column 47 px tall through the cable's low point must match the default image
            // exactly, not just at one pixel.
            for (int y = low - 40; y <= low + 6; ++y)
                ASSERT_EQ (image.getPixelAt (mx, y), atDefault.getPixelAt (mx, y)) << y;
            EXPECT_GT (image.getPixelAt (mx, low).getAlpha(), 0);
        }
        else
        {
            EXPECT_EQ (image.getPixelAt (mx, low).getAlpha(), c.coreAlpha);
            if (c.coreAlpha == 255)
                EXPECT_TRUE (colourIs (image, mx, low, 0xff23ff22));
        }
    }

    // With alpha 0 the dragged cable is still drawn opaque.
    vesk().settings.cableAlpha = 0.0f;
    const auto velocity = centre (sourceJack (ModSource::velocity));
    click (velocity);
    move ({ velocity.x + 200, velocity.y });
    view->timerCallback();
    EXPECT_TRUE (colourIs (snapshot(), velocity.x + 100, velocity.y + 30, 0xff992322));
}

// --- the timer -------------------------------------------------------------------------------------

TEST_F (MatrixViewTest, TheTimerRepaintsOnChangesAndWhileDragging)
{
    view->timerCallback();   // the default preset's load
    std::atomic<int> repaints { 0 };
    view->setCachedComponentImage (new RepaintCounter (repaints));

    struct Step
    {
        const char* name;
        std::function<void()> action;
        int repaints;
    };
    // Adds, removes and loads each request one repaint on the next tick. An intensity edit
    // requests none, and a second tick after a change requests nothing more.
    const std::vector<Step> steps = {
        { "nothing changed", [] {}, 0 },
        { "a connection added", [&] { matrix().addConnection (ModSource::lfo1, ModTarget::fm); }, 1 },
        { "flag already cleared", [] {}, 0 },
        { "an intensity edit", [&] { matrix().setConnectionIntensity (ModSource::lfo1, ModTarget::fm, 0.9f); }, 0 },
        { "a connection removed", [&] { matrix().removeConnection (ModSource::lfo1, ModTarget::fm); }, 1 },
        { "a state load", [&] { load ("<matrix/>"); }, 1 },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        s.action();
        // The counter is zeroed after the action, so only requests made by the tick itself are
        // counted.
        repaints = 0;
        view->timerCallback();
        EXPECT_EQ (repaints.load(), s.repaints);
    }

    // Every tick repaints while a cable is attached; a mouse move alone never does.
    click (centre (sourceJack (ModSource::noise)));
    repaints = 0;
    move ({ 500, 500 });
    EXPECT_EQ (repaints.load(), 0);
    view->timerCallback();
    view->timerCallback();
    EXPECT_EQ (repaints.load(), 2);

    view->setCachedComponentImage (nullptr);
}

// A host loads a state on its own thread while the overlay ticks and paints on the message
// thread: the overlay must see whole connection lists, and the load's change must bring a
// repaint on the next tick.
TEST_F (MatrixViewTest, AStateLoadOnTheHostsThreadRepaintsOnTheNextTick)
{
    // Each block serialises the processor's whole state with the given pairs. The matrix is
    // emptied again afterwards, before the load thread starts.
    const auto stateWith = [this] (std::vector<Pair> list) {
        load ("");
        for (auto [s, t] : list)
            matrix().addConnection (s, t);
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return block;
    };
    const auto first = stateWith ({ { ModSource::lfo1, ModTarget::fm }, { ModSource::velocity, ModTarget::osc1Tune } });
    const auto second = stateWith ({ { ModSource::adsr1, ModTarget::filter1Cutoff } });
    load ("");
    view->timerCallback();

    std::atomic<int> repaints { 0 };
    view->setCachedComponentImage (new RepaintCounter (repaints));
    repaints = 0;
    // Paint is called directly into an offscreen image, because the counter swallows the overlay's
    // own repaints.
    juce::Image canvas (juce::Image::ARGB, panelWidth, panelHeight, true);

    std::atomic<bool> hostDone { false };
    // The host thread alternates between the two states 60 times while the test thread ticks and
    // paints.
    std::thread host ([&] {
        for (int i = 0; i < 60; ++i)
        {
            const auto& state = i % 2 == 0 ? first : second;
            processor->setStateInformation (state.getData(), (int) state.getSize());
        }
        hostDone = true;
    });
    int ticks = 0;
    // The loop keeps going until the host has finished and at least 10 ticks have run, so some
    // ticks always follow the last load.
    while (! hostDone.load() || ticks < 10)
    {
        view->timerCallback();
        juce::Graphics g (canvas);
        view->paint (g);
        ++ticks;
    }
    host.join();
    // How many repaints happen depends on thread timing. Only the lower bound is fixed.
    EXPECT_GE (repaints.load(), 1);

    // One load on the host's thread, then exactly one repaint on the next tick.
    view->timerCallback();
    repaints = 0;
    std::thread ([&] { processor->setStateInformation (first.getData(), (int) first.getSize()); }).join();
    view->timerCallback();
    EXPECT_EQ (repaints.load(), 1);
    view->timerCallback();
    EXPECT_EQ (repaints.load(), 1);
    // The last load applied was the first state, so its pairs are present in their saved order.
    EXPECT_EQ (pairs(), (std::vector<Pair> { { ModSource::lfo1, ModTarget::fm }, { ModSource::velocity, ModTarget::osc1Tune } }));

    view->setCachedComponentImage (nullptr);
}

TEST_F (MatrixViewTest, DeleteButtonShowsItsStateOnAPlateWithACross)
{
    // The plate's body is expected as the case colour mixed 30% toward the user's background
    // colour.
    const auto background = juce::Colour ((juce::uint32) vesk().settings.backgroundColour);
    struct Case
    {
        const char* name;
        bool on, enabled;
        juce::uint32 body, cross;
    };
    const Case cases[] = {
        { "off", false, true, 0xff776666, 0xff000000 },
        { "on", true, true, 0xff77bb66, 0xff000000 },
        { "on but disabled", true, false, 0xff776666, 0x7f000000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new button per case, added to the panel so that it draws with the panel's
        // look-and-feel. It leaves the panel when it is destroyed at the end of the loop body.
        VeskDeleteButton button;
        panel.addAndMakeVisible (button);
        button.setBounds (0, 0, 20, 20);
        button.setToggleState (c.on, juce::dontSendNotification);
        button.setEnabled (c.enabled);
        const auto image = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);

        const auto body = juce::Colour (c.body).interpolatedWith (background, 0.3f);
        EXPECT_TRUE (colourIs (image, 4, 10, body.getARGB()));
        // The rim is 1 px in from the edge, and the corner column x 0 is left transparent.
        EXPECT_TRUE (colourIs (image, 1, 10, 0xff0f0f0f)) << "the rim";
        EXPECT_TRUE (colourIs (image, 0, 10, 0)) << "outside the plate";
        // On one stroke of the cross, over the body.
        if (c.cross == 0xff000000)
            EXPECT_TRUE (colourIs (image, 7, 7, body.overlaidWith (juce::Colour (c.cross)).getARGB()));
        else   // blending rounds differently from Colour::overlaidWith: allow one step per channel
            EXPECT_NEAR (image.getPixelAt (7, 7).getBrightness(),
                         body.overlaidWith (juce::Colour (c.cross)).getBrightness(), 2.0f / 255.0f);
    }
}

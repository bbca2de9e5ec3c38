// The sequencer page on a real processor: the arpeggiator and sequencer controls follow their
// parameters both ways; the step editor's tick lights the playing step, lays out and fades the
// columns and shows every step; the columns edit their steps ("S", "P", velocity, "+" and "-"
// within +-48 whatever the stored offset); the step menu opens from the LED strip and carries
// out the pattern operations on its own column's step.

#include <gtest/gtest.h>

#include "ArpSeqController.h"
#include "PageFixture.h"
#include "PageTestSupport.h"
#include "ParamIds.h"
#include "Sequencer.h"
#include "SequencerComponent.h"
#include "SynthEngine.h"
#include "SyntheticMouse.h"
#include "VeskComboBox.h"
#include "VeskKnob.h"
#include "VeskSequencerStep.h"
#include "VeskSequencerSteps.h"
#include "VeskSliderComponent.h"
#include "VeskTextButton.h"

#include <limits>
#include <memory>

namespace
{
// Each helper reaches the real processor's sequencer model or the page's step editor; tests change
// the model directly, then call tick() so that the view catches up.
struct SequencerPage : PageFixture<SequencerComponent>
{
    Sequencer& sequencer() { return processor.getSequencer(); }
    SequencerStep& step (int i) { return sequencer().getStep (i); }
    VeskSequencerSteps& editor() { return page->getStepEditor(); }
    VeskSequencerStep& column (int i) { return editor().getColumn (i); }

    // The refresh timer is driven by hand, so each test decides exactly when the view reads the
    // model and lays out its columns.
    void tick() { editor().timerCallback(); }

    /** The message thread's next turn: the controller sets the other player's switch off. */
    void flushSwitches() { processor.getSynthEngine().getArpSeqController().settleSwitches(); }

    /** "seqSteps" set through its parameter, as the STEPS knob does. */
    void setActiveSteps (int count)
    {
        // The normalised value maps counts 1..16 onto 0..1. For example, 4 steps gives 3 / 15 =
        // 0.2. The assertion checks that the sequencer model has taken the count by the time the
        // call returns.
        registry().getParameter (ParamIds::seqSteps)->setValueNotifyingHost ((float) (count - 1) / 15.0f);
        ASSERT_EQ ((int) sequencer().numSteps, count);
    }

    /** Clicks the column's child button with this text where a press would reach it. */
    void clickColumnButton (int i, const juce::String& text)
    {
        // The button is looked up first so that a missing button fails with its text instead of
        // clicking empty space.
        auto* button = PageTest::findButton (column (i), text);
        ASSERT_NE (button, nullptr) << text;
        // The click goes to the column at the button's centre, in column coordinates, and must
        // land on the button itself: a sibling that overlaps the button and takes the press fails
        // here instead of silently editing nothing.
        auto* reached = PageTest::click (column (i), button->getBounds().getCentre());
        ASSERT_EQ (reached, button) << text;
    }

    /** The number written over the column's velocity slider. */
    juce::String offsetShown (int i)
    {
        // The offset label is the only label whose top edge shares y 60 with the velocity slider.
        // "(none)" makes a missing label fail with a readable text.
        for (auto* label : PageTest::findAll<juce::Label> (column (i)))
            if (label->getY() == 60)
                return label->getText();
        return "(none)";
    }

    // Each field is derived from the step's index, so shifts, copies and resets can be traced. For
    // example, step 3 gets offset 3, velocity 3/16, slide off (odd index), pause on (3 % 3 == 0)
    // and length 4.
    void numberSteps()
    {
        for (int i = 0; i < 16; ++i)
        {
            step (i).noteoffset = i;
            step (i).velocity = (float) i / 16.0f;
            step (i).slide = i % 2 == 0;
            step (i).pause = i % 3 == 0;
            step (i).length = 1.0f + (float) i;
        }
    }
};

//==============================================================================
struct PageControl
{
    // This points at a ParamIds string, so the table can name the parameter and the test instance.
    const juce::String* id;
    // This is the control's rectangle in page coordinates, used to find the control by its exact
    // bounds.
    juce::Rectangle<int> bounds;
    // When true, the control must be a knob, because only knobs are checked here for setting the
    // MIDI-learn target on a click.
    bool learnable;
};

// Each of the page's parameter controls, with the bounds where it must sit; every entry becomes
// one instance of the test below.
const PageControl pageControls[] = {
    { &ParamIds::arpOn, { 16, 40, 64, 32 }, false },
    { &ParamIds::seqOn, { 308, 36, 64, 32 }, false },
    { &ParamIds::arpSeqTempo, { 172, 8, 56, 64 }, true },
    { &ParamIds::arpSeqTempoSync, { 172, 76, 112, 28 }, false },
    { &ParamIds::arpSeqSyncMode, { 172, 104, 72, 28 }, false },
    { &ParamIds::arpMode, { 16, 84, 132, 32 }, false },
    { &ParamIds::arpRange, { 84, 40, 64, 32 }, false },
    { &ParamIds::seqSteps, { 312, 68, 56, 56 }, true },
    { &ParamIds::arpSeqShuffle, { 228, 8, 56, 64 }, true },
    { &ParamIds::arpSeqTempoSyncSpecial, { 244, 104, 40, 28 }, false },
};

struct SequencerPageControl : SequencerPage, ::testing::WithParamInterface<PageControl> {};

// The control found at these bounds must be the only one bound to its parameter. A knob also has
// to take the MIDI-learn target on a plain press and release, and must not be bipolar.
TEST_P (SequencerPageControl, IsTheOneControlOfItsParameterAndFollowsItBothWays)
{
    const auto& c = GetParam();
    auto* control = PageTest::childAt<juce::Component> (*page, c.bounds);
    ASSERT_NE (control, nullptr);

    expectTheOneControlOf (*c.id, *control);

    if (auto* knob = dynamic_cast<VeskKnob*> (control))
    {
        // The learn target is cleared first, so the expectation proves that this click set it.
        processor.setMidiLearnTarget ({});
        SyntheticMouse mouse (*knob);
        mouse.down (knob->getLocalBounds().getCentre().toFloat());
        mouse.up (knob->getLocalBounds().getCentre().toFloat());
        EXPECT_EQ (processor.getMidiLearnTarget(), *c.id);
        EXPECT_FALSE (knob->isBipolar());
    }
    // A learnable entry whose control is not a knob fails here, because the knob check above would
    // never have run for it.
    EXPECT_FALSE (c.learnable && dynamic_cast<VeskKnob*> (control) == nullptr);
}

// Each instance is named after its parameter id, so a failure names the control.
INSTANTIATE_TEST_SUITE_P (Sequencer, SequencerPageControl, ::testing::ValuesIn (pageControls),
                          [] (const auto& info) { return info.param.id->toStdString(); });

// Every combo box lists its items in order with ids counted from 1, and a new page selects the
// current value.
TEST_F (SequencerPage, BoxesShowTheirItemsAndTheCurrentValueAtOnce)
{
    struct BoxCase
    {
        const juce::String* id;
        juce::StringArray items;
    };
    const BoxCase boxes[] = {
        { &ParamIds::arpSeqSyncMode, { "TRIGGER", "HOST" } },
        { &ParamIds::arpMode, { "DOWN OCTAVE UP", "UP & DOWN", "UP OCTAVE DOWN", "UP & DOWN REPEATED", "PLAYED", "UP", "DOWN" } },
        { &ParamIds::arpRange, { "1", "2", "3" } },
        { &ParamIds::arpSeqTempoSyncSpecial, { "-", "D", "T" } },
    };

    for (const auto& b : boxes)
    {
        // A value set before the page exists is shown by a new page.
        auto* parameter = registry().getParameter (*b.id);
        // With 1.0, the parameter sits at its top value, so the box must select its last item; for
        // example, index 1 of "TRIGGER", "HOST".
        parameter->setValueNotifyingHost (1.0f);
        reopen();

        // Exactly one control may move with this parameter, and it must be a combo box.
        const auto moved = PageTest::controlsFollowing (*page, registry(), *b.id);
        ASSERT_EQ (moved.size(), 1u);
        auto* box = dynamic_cast<VeskComboBox*> (moved.front());
        ASSERT_NE (box, nullptr);
        ASSERT_EQ (box->getNumItems(), b.items.size());
        for (int i = 0; i < b.items.size(); ++i)
        {
            EXPECT_EQ (box->getItemText (i), b.items[i]);
            EXPECT_EQ (box->getItemId (i), i + 1);
        }
        EXPECT_EQ (box->getSelectedItemIndex(), b.items.size() - 1) << b.id->toStdString();
        // The parameter is put back to its lowest value, so the next box in the loop starts from
        // its first item.
        parameter->setValueNotifyingHost (0.0f);
    }
}

// A player's own button shows on at once. Only turning the other player off waits for
// flushSwitches, so that call comes before the other button is checked.
TEST_F (SequencerPage, SwitchingOnePlayerOnTurnsTheOthersButtonOff)
{
    auto* arp = PageTest::childAt<VeskTextButton> (*page, { 16, 40, 64, 32 });
    auto* seq = PageTest::childAt<VeskTextButton> (*page, { 308, 36, 64, 32 });
    ASSERT_TRUE (arp != nullptr && seq != nullptr);

    PageTest::click (*page, seq->getBounds().getCentre());
    ASSERT_TRUE (seq->getToggleState());
    PageTest::click (*page, arp->getBounds().getCentre());
    flushSwitches();
    EXPECT_TRUE (arp->getToggleState());
    EXPECT_FALSE (seq->getToggleState());
    // The parameter is turned off as well, not only the button.
    EXPECT_EQ (registry().getParameterValue (ParamIds::seqOn), 0.0f);

    PageTest::click (*page, seq->getBounds().getCentre());
    flushSwitches();
    EXPECT_TRUE (seq->getToggleState());
    EXPECT_FALSE (arp->getToggleState());
}

TEST_F (SequencerPage, PageSizeAndLabels)
{
    EXPECT_EQ (page->getWidth(), SequencerComponent::pageWidth);
    EXPECT_EQ (page->getHeight(), SequencerComponent::pageHeight);
    // There are 16 direct children on the page, and the step editor fills the 732 x 132 area to
    // its right.
    EXPECT_EQ (page->getNumChildComponents(), 16);
    EXPECT_EQ (editor().getBounds(), juce::Rectangle<int> (380, 8, 732, 132));
    for (auto text : { "ARP", "SEQ", "TEMPO", "STEPS", "SHUFFLE" })
    {
        auto* label = PageTest::findLabel (*page, text);
        ASSERT_NE (label, nullptr) << text;
        EXPECT_FALSE (label->isEditable());
    }
    EXPECT_EQ (PageTest::findLabel (*page, "ARP")->getJustificationType(), juce::Justification::centredLeft);
    EXPECT_EQ (PageTest::findLabel (*page, "STEPS")->getJustificationType(), juce::Justification::centred);
}

//==============================================================================
// The step editor's tick.

struct LedCase
{
    // The fields are the sequencer's stored position, the active step count and the 0-based column
    // expected to be lit.
    int position, numSteps, lit;
};

struct StepLeds : SequencerPage, ::testing::WithParamInterface<LedCase> {};

// Position counts the step to play next, so the lit column is (position - 1) wrapped into
// numSteps. For example, position 5 lights index 4, position 0 of 4 steps lights index 3, and
// position 16 of 16 lights index 15.
TEST_P (StepLeds, ExactlyOneLedShowsThePlayingStep)
{
    const auto c = GetParam();
    sequencer().numSteps = c.numSteps;
    sequencer().position = c.position;
    tick();
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ (column (j).getLedButton().getToggleState(), j == c.lit) << "column " << j + 1;

    // The next step moves the light; it never stays on two.
    sequencer().position = (c.position + 1) % c.numSteps;
    // Once the position has moved by one, the tick must light exactly one column. With one step,
    // (1 + 1) % 1 = 0, so the same column stays lit.
    tick();
    int lit = 0;
    for (int j = 0; j < 16; ++j)
        lit += column (j).getLedButton().getToggleState() ? 1 : 0;
    EXPECT_EQ (lit, 1);
}

INSTANTIATE_TEST_SUITE_P (Sequencer, StepLeds,
                          ::testing::Values (LedCase { 0, 16, 15 },   // nothing played yet, or just wrapped
                                             LedCase { 5, 16, 4 },
                                             LedCase { 0, 4, 3 },
                                             LedCase { 1, 1, 0 },
                                             LedCase { 0, 1, 0 },
                                             LedCase { 16, 16, 15 },
                                             LedCase { 3, 8, 2 }));

// Before the first tick, the columns have no size because their layout happens in the tick. After
// it, column j starts at floor(j * 732 / 16). For example, 45.75 gives 45, 91.5 gives 91 and
// 686.25 gives 686. Each column is 45 wide, so the last one ends at 731.
TEST_F (SequencerPage, ColumnsHaveNoSizeBeforeTheFirstTickThenTileTheView)
{
    EXPECT_TRUE (column (0).getBounds().isEmpty());
    tick();
    const int xs[] = { 0, 45, 91, 137, 183, 228, 274, 320, 366, 411, 457, 503, 549, 594, 640, 686 };
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ (column (j).getBounds(), juce::Rectangle<int> (xs[j], 0, 45, 132)) << "column " << j + 1;
    EXPECT_EQ (column (15).getRight(), 731);

    struct Child
    {
        const char* text;
        int y, h;
    };
    // From top to bottom, the column is stacked as follows: LED 0..20, S 20..40, P 40..60, slider
    // 60..86, "+" 86..106 and "-" 106..126, which leaves 6 pixels of the 132 unused.
    for (const auto& c : { Child { "S", 20, 20 }, Child { "P", 40, 20 }, Child { "+", 86, 20 }, Child { "-", 106, 20 } })
    {
        auto* button = PageTest::findButton (column (3), c.text);
        ASSERT_NE (button, nullptr) << c.text;
        EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (0, c.y, 45, c.h)) << c.text;
    }
    auto sliders = PageTest::findAll<VeskSliderComponent> (column (3));
    ASSERT_EQ (sliders.size(), 1u);
    EXPECT_EQ (sliders.front()->getBounds(), juce::Rectangle<int> (0, 60, 45, 26));
    EXPECT_EQ (column (3).getLedButton().getBounds(), juce::Rectangle<int> (0, 0, 45, 20));
}

// With 4 active steps, columns 5..16 are inactive and every child in them is drawn at alpha 0.3.
TEST_F (SequencerPage, ColumnsBeyondTheActiveStepsFadeButStillEdit)
{
    setActiveSteps (4);
    tick();
    for (int j = 0; j < 16; ++j)
    {
        EXPECT_EQ (column (j).isInactive(), j >= 4) << "column " << j + 1;
        for (auto* child : column (j).getChildren())
            EXPECT_NEAR (child->getAlpha(), j >= 4 ? 0.3f : 1.0f, 0.005f) << "column " << j + 1;
    }

    // Column 11 is inactive, yet its "+" still raises the offset from 0 to 1, and its "S" still
    // sets slide.
    step (10).noteoffset = 0;
    clickColumnButton (10, "+");
    clickColumnButton (10, "S");
    EXPECT_EQ ((int) step (10).noteoffset, 1);
    EXPECT_TRUE (step (10).slide);

    // Turning STEPS up brightens them again within one tick, and changes nothing else.
    setActiveSteps (8);
    // After STEPS goes up to 8, column 8's "S" is back at full alpha. Column 11 keeps the offset
    // it was given while inactive.
    tick();
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ (column (j).isInactive(), j >= 8) << "column " << j + 1;
    EXPECT_FLOAT_EQ (PageTest::findButton (column (7), "S")->getAlpha(), 1.0f);
    EXPECT_EQ ((int) step (10).noteoffset, 1);
    EXPECT_EQ (offsetShown (10), "1");
}

// The first tick lays out the columns. The values are numbered after it, so only the second tick
// can have shown them.
TEST_F (SequencerPage, TickShowsStepsChangedElsewhereWithoutWritingThem)
{
    tick();
    numberSteps();
    tick();
    for (int j = 0; j < 16; ++j)
    {
        EXPECT_EQ (offsetShown (j), juce::String (j));
        EXPECT_EQ (PageTest::findButton (column (j), "S")->getToggleState(), j % 2 == 0);
        EXPECT_EQ (PageTest::findButton (column (j), "P")->getToggleState(), j % 3 == 0);
        EXPECT_FLOAT_EQ ((float) PageTest::findAll<VeskSliderComponent> (column (j)).front()->getValue(), (float) j / 16.0f);
    }
    // Showing is silent: no field went back into a step.
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ ((float) step (j).length, 1.0f + (float) j);
}

// The whole view is repainted once per change, not on every tick: the flag that asks for it is
// taken by the tick that repaints, and a later change (here the step count) asks again.
TEST_F (SequencerPage, TickTakesTheRepaintRequestSoAnIdleViewIsNotRepainted)
{
    // The model starts with a repaint request pending, and a tick clears it.
    ASSERT_TRUE (sequencer().changed);
    tick();
    EXPECT_FALSE (sequencer().changed);
    tick();
    EXPECT_FALSE (sequencer().changed);

    // Changing the step count raises the request again. After the tick, column index 5 (the sixth
    // column) is inactive and index 4 still edits at full alpha.
    setActiveSteps (5);
    ASSERT_TRUE (sequencer().changed);
    tick();
    EXPECT_FALSE (sequencer().changed);
    EXPECT_TRUE (column (5).isInactive());
    EXPECT_FALSE (column (4).isInactive());
}

//==============================================================================
// Editing a column.

TEST_F (SequencerPage, ColumnTogglesAndVelocityEditTheirStep)
{
    // The tick gives the columns their bounds, since a click on an empty column would reach no
    // button.
    tick();
    step (5).slide = false;
    step (5).pause = false;
    clickColumnButton (5, "S");
    clickColumnButton (5, "P");
    EXPECT_TRUE (step (5).slide && step (5).pause);
    // A second click on "P" turns pause off again, so each button toggles its own flag.
    clickColumnButton (5, "P");
    EXPECT_FALSE (step (5).pause);

    // The velocity slider follows the mouse along its 26-pixel height; the note offset written
    // over it does not take the mouse.
    auto* slider = PageTest::findAll<VeskSliderComponent> (column (5)).front();
    // The point (22, 73) lies where the offset label overlaps the slider (y 60..86). Reaching the
    // slider there shows that the label lets the mouse through.
    auto* reached = PageTest::targetAt (column (5), { 22, 73 });
    EXPECT_EQ (reached, slider);
    // The drag coordinates are in slider space and start at the middle, y 13. Dragging to the top
    // edge gives a velocity of about 1, and dragging to the bottom edge (26) gives about 0.
    PageTest::drag (*slider, { { 22.0f, 13.0f }, { 22.0f, 0.0f } });
    EXPECT_NEAR ((float) step (5).velocity, 1.0f, 0.05f);
    PageTest::drag (*slider, { { 22.0f, 13.0f }, { 22.0f, 26.0f } });
    EXPECT_NEAR ((float) step (5).velocity, 0.0f, 0.05f);
    // Neither the slider nor the column's buttons touch the MIDI-learn target.
    EXPECT_TRUE (processor.getMidiLearnTarget().isEmpty());
}

struct OffsetCase
{
    const char* what;
    // The fields are the offset stored before each click and the offset expected after "+" and
    // after "-".
    int start, afterPlus, afterMinus;
};

struct NoteOffsetButtons : SequencerPage, ::testing::WithParamInterface<OffsetCase> {};

TEST_P (NoteOffsetButtons, StayWithinFortyEightEachWay)
{
    const auto c = GetParam();
    tick();

    // The offset is reset before each button, so the "+" and "-" results do not depend on each
    // other.
    step (2).noteoffset = c.start;
    clickColumnButton (2, "+");
    EXPECT_EQ ((int) step (2).noteoffset, c.afterPlus);
    EXPECT_EQ (offsetShown (2), juce::String (c.afterPlus));

    step (2).noteoffset = c.start;
    clickColumnButton (2, "-");
    EXPECT_EQ ((int) step (2).noteoffset, c.afterMinus);
    EXPECT_EQ (offsetShown (2), juce::String (c.afterMinus));

    // Both are push buttons: shown on for a moment, never left on by the click itself.
    auto* plus = PageTest::findButton (column (2), "+");
    // Immediately after its click, "+" still shows on; calling its timer by hand ends the flash.
    EXPECT_TRUE (plus->getToggleState());
    static_cast<VeskTextButton*> (plus)->timerCallback();
    EXPECT_FALSE (plus->getToggleState());
}

constexpr int intMax = std::numeric_limits<int>::max();
constexpr int intMin = std::numeric_limits<int>::min();

// Each button limits only in its own direction. "+" gives min(offset + 1, 48): 60 becomes 48, and
// INT_MAX becomes 48 without overflowing. "-" gives max(offset - 1, -48): -60 becomes -48, while
// 60 becomes 59. Test names replace spaces with underscores.
INSTANTIATE_TEST_SUITE_P (Sequencer, NoteOffsetButtons,
                          ::testing::Values (OffsetCase { "zero", 0, 1, -1 },
                                             OffsetCase { "at the top", 48, 48, 47 },
                                             OffsetCase { "at the bottom", -48, -47, -48 },
                                             OffsetCase { "five octaves up", 60, 48, 59 },
                                             OffsetCase { "far below", -60, -59, -48 },
                                             OffsetCase { "largest integer", intMax, 48, intMax - 1 },
                                             OffsetCase { "smallest integer", intMin, intMin + 1, -48 }),
                          [] (const auto& info) { return juce::String (info.param.what).replaceCharacter (' ', '_').toStdString(); });

//==============================================================================
// The step menu.

/** A column that records the menu instead of showing it (a real menu needs a window). */
struct RecordingColumn : VeskSequencerStep
{
    using VeskSequencerStep::VeskSequencerStep;
    // The override counts requests instead of opening a window, so a test can see whether a press
    // asked for the menu.
    void showStepMenu() override { ++menusShown; }
    int menusShown = 0;
};

TEST_F (SequencerPage, MenuOpensFromTheLedStripOnly)
{
    // The column is built directly on step 4 and sized like a tiled column, so its layout matches
    // the page's.
    RecordingColumn c (&processor, &step (4), "5");
    c.setBoundsAndLayout (0.0f, 0.0f, 45.0f, 132.0f);

    // Through the component a real press reaches: the strip passes presses to the column,
    // "S" below it takes its own.
    step (4).slide = false;
    // y 10 lies on the LED strip (0..20). The reached component is the column itself, so the strip
    // passes the press on and the menu opens once.
    EXPECT_EQ (PageTest::click (c, { 20, 10 }), &c);
    EXPECT_EQ (c.menusShown, 1);
    // y 25 lies on "S" (20..40). That press toggles slide and does not open a menu.
    PageTest::click (c, { 20, 25 });
    EXPECT_EQ (c.menusShown, 1);
    EXPECT_TRUE (step (4).slide);

    // The column's own rule is the top 30 pixels.
    SyntheticMouse (c).down ({ 20.0f, 29.0f });
    // A press sent straight to the column skips child hit testing: y 29 still opens the menu and y
    // 30 does not.
    EXPECT_EQ (c.menusShown, 2);
    SyntheticMouse (c).down ({ 20.0f, 30.0f });
    EXPECT_EQ (c.menusShown, 2);
}

TEST_F (SequencerPage, MenuItems)
{
    // The top-level order differs from the id order. The generator submenu holds ids 10..19 with
    // gaps at 11 and 17.
    const auto menu = VeskSequencerStep::createStepMenu();
    struct Item
    {
        int id;
        const char* text;
    };
    const Item top[] = { { 5, "Reset All" }, { 1, "Delete Step" }, { 2, "Copy Step" }, { 4, "Paste Step" },
                         { 3, "Set Velocity Global" }, { 0, "Random Pattern Generator" } };
    const Item generators[] = { { 10, "Random Notes" }, { 13, "Random Notes 1 Octave" }, { 14, "Random Notes 2 Octave" },
                                { 15, "Random Notes 3 Octave" }, { 16, "Random Notes 4 Octave" },
                                { 19, "Random Notes 5 Octave" }, { 12, "Random Velocity I" }, { 18, "Random Velocity II" } };

    // Items are compared in order, and extra items stop the walk after one failure. An item with a
    // submenu is checked by text only. The last submenu seen is returned so that its items can be
    // checked as well.
    auto expectItems = [] (const juce::PopupMenu& m, const Item* expected, size_t count) -> const juce::PopupMenu*
    {
        const juce::PopupMenu* subMenu = nullptr;
        juce::PopupMenu::MenuItemIterator it (m);
        size_t i = 0;
        while (it.next())
        {
            const auto& item = it.getItem();
            EXPECT_LT (i, count);
            if (i >= count)
                break;
            EXPECT_EQ (item.text, expected[i].text);
            if (item.subMenu != nullptr)
                subMenu = item.subMenu.get();
            else
                EXPECT_EQ (item.itemID, expected[i].id);
            EXPECT_TRUE (item.isEnabled);
            EXPECT_FALSE (item.isTicked);
            ++i;
        }
        EXPECT_EQ (i, count);
        return subMenu;
    };

    const auto* sub = expectItems (menu, top, std::size (top));
    ASSERT_NE (sub, nullptr);
    expectItems (*sub, generators, std::size (generators));
}

// Column numbers count from 1. Each result is passed to handleMenuResult in order, then expect
// checks the steps.
struct MenuCase
{
    const char* what;
    int column;     // 1..16
    std::vector<int> results;
    std::function<void (SequencerPage&)> expect;
};

struct StepMenu : SequencerPage, ::testing::WithParamInterface<MenuCase> {};

// After any operation, the next tick must show every step's offset, and every step's index must
// still equal its position, even after steps have moved.
TEST_P (StepMenu, CarriesOutItsOperationOnTheColumnsStep)
{
    const auto& c = GetParam();
    tick();
    numberSteps();
    for (int result : c.results)
        VeskSequencerStep::handleMenuResult (result, &column (c.column - 1));
    c.expect (*this);

    // The next tick shows the new values in every column.
    tick();
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ (offsetShown (j), juce::String ((int) step (j).noteoffset)) << "column " << j + 1;
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ (step (j).index, j);
}

// Deleting column 3 removes step index 2. Every later step moves up one, and the last slot keeps
// step 15's offset, which gives the final 15, 15.
const MenuCase menuCases[] = {
    { "delete on column 3", 3, { 1 }, [] (SequencerPage& t)
      {
          const int expected[] = { 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15 };
          for (int i = 0; i < 16; ++i)
              EXPECT_EQ ((int) t.step (i).noteoffset, expected[i]) << "step " << i;
          // Step index 2 now holds old step 3's values: pause on because 3 % 3 == 0, and length 1
          // + 3 = 4.
          EXPECT_EQ ((bool) t.step (2).pause, true);         // step 3's
          EXPECT_EQ ((float) t.step (2).length, 4.0f);
          EXPECT_EQ ((float) t.step (14).velocity, 15.0f / 16.0f);
      } },
    { "delete on column 16", 16, { 1 }, [] (SequencerPage& t)
      {
          for (int i = 0; i < 16; ++i)
              EXPECT_EQ ((int) t.step (i).noteoffset, i);
      } },
    { "paste before any copy", 9, { 4 }, [] (SequencerPage& t)
      {
          // With nothing copied, copiedStepIndex stays -1 and the target step is unchanged.
          EXPECT_EQ ((int) t.step (8).noteoffset, 8);
          EXPECT_EQ ((int) t.sequencer().copiedStepIndex, -1);
      } },
    { "set velocity global from column 5", 5, { 3 }, [] (SequencerPage& t)
      {
          // Column 5's velocity, 4/16, is written into all 16 steps.
          for (int i = 0; i < 16; ++i)
              EXPECT_EQ ((float) t.step (i).velocity, 4.0f / 16.0f);
      } },
    { "reset all", 7, { 5 }, [] (SequencerPage& t)
      {
          // Reset writes offset 0, velocity 0.5, length 1 and all three flags off to every step.
          for (int i = 0; i < 16; ++i)
          {
              EXPECT_EQ ((int) t.step (i).noteoffset, 0);
              EXPECT_EQ ((float) t.step (i).velocity, 0.5f);
              EXPECT_EQ ((float) t.step (i).length, 1.0f);
              EXPECT_FALSE (t.step (i).slide || t.step (i).slideadsr || t.step (i).pause);
          }
      } },
    { "dismissed or unknown", 4, { 0, 6, 11, 17, 20, -1 }, [] (SequencerPage& t)
      {
          for (int i = 0; i < 16; ++i)
              EXPECT_EQ ((int) t.step (i).noteoffset, i);
      } },
    { "random notes 2 octave", 1, { 14 }, [] (SequencerPage& t)
      {
          // A 2-octave generator picks whole octaves from 0 to 24.
          for (int i = 0; i < 16; ++i)
          {
              const int o = t.step (i).noteoffset;
              EXPECT_TRUE (o == 0 || o == 12 || o == 24) << o;
          }
      } },
    { "random notes 5 octave", 1, { 19 }, [] (SequencerPage& t)
      {
          // A 5-octave generator picks multiples of 12 from 0 to 60.
          for (int i = 0; i < 16; ++i)
          {
              const int o = t.step (i).noteoffset;
              EXPECT_TRUE (o >= 0 && o <= 60 && o % 12 == 0) << o;
          }
      } },
    { "random notes", 1, { 10 }, [] (SequencerPage& t)
      {
          // Plain random notes stay within -48..47.
          for (int i = 0; i < 16; ++i)
          {
              EXPECT_GE ((int) t.step (i).noteoffset, -48);
              EXPECT_LE ((int) t.step (i).noteoffset, 47);
          }
      } },
    { "random velocity I and II", 1, { 12, 18 }, [] (SequencerPage& t)
      {
          for (int i = 0; i < 16; ++i)
          {
              EXPECT_GE ((float) t.step (i).velocity, 0.5f);
              EXPECT_LT ((float) t.step (i).velocity, 1.0f);
          }
      } },
};

INSTANTIATE_TEST_SUITE_P (Sequencer, StepMenu, ::testing::ValuesIn (menuCases),
                          [] (const auto& info) { return juce::String (info.param.what).replaceCharacter (' ', '_').toStdString(); });

// A copy remembers the column, not its values. Column 2 has offset 1 at the copy, and two "+"
// clicks raise it to 3, so the paste writes 3 while the pasted step keeps its own index.
TEST_F (SequencerPage, CopyRemembersTheColumnAndPasteTakesItsCurrentValues)
{
    tick();
    numberSteps();
    VeskSequencerStep::handleMenuResult (VeskSequencerStep::copyStepItem, &column (1));
    // Column 2 is edited after the copy, through its own buttons.
    clickColumnButton (1, "+");
    clickColumnButton (1, "+");
    VeskSequencerStep::handleMenuResult (VeskSequencerStep::pasteStepItem, &column (8));

    EXPECT_EQ ((int) step (8).noteoffset, 3);
    EXPECT_EQ ((bool) step (8).slide, (bool) step (1).slide);
    EXPECT_EQ ((bool) step (8).pause, (bool) step (1).pause);
    EXPECT_EQ ((float) step (8).velocity, (float) step (1).velocity);
    EXPECT_EQ ((float) step (8).length, (float) step (1).length);
    EXPECT_EQ (step (8).index, 8);

    // The copy belongs to the instance: a new page pastes it too.
    reopen();
    tick();
    VeskSequencerStep::handleMenuResult (VeskSequencerStep::pasteStepItem, &column (15));
    EXPECT_EQ ((int) step (15).noteoffset, 3);
}

// With 4 active steps, the generators run from column 1 and leave steps 4..15 exactly as numbered.
TEST_F (SequencerPage, GeneratorsChangeOnlyTheActiveStepsWhileResetChangesAll)
{
    setActiveSteps (4);
    tick();
    numberSteps();
    for (int result : { 10, 12, 13, 14, 15, 16, 18, 19 })
        VeskSequencerStep::handleMenuResult (result, &column (0));
    for (int i = 4; i < 16; ++i)
    {
        EXPECT_EQ ((int) step (i).noteoffset, i);
        EXPECT_EQ ((float) step (i).velocity, (float) i / 16.0f);
    }

    // Set Velocity Global and Reset All reach all 16 steps even when called from inactive column
    // 13, so every offset becomes 0.
    VeskSequencerStep::handleMenuResult (VeskSequencerStep::setVelocityGlobalItem, &column (12));
    VeskSequencerStep::handleMenuResult (VeskSequencerStep::resetAllItem, &column (12));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ ((int) step (i).noteoffset, 0);
}

TEST_F (SequencerPage, MenuResultForAColumnThatIsGoneDoesNothing)
{
    numberSteps();
    // A null column is ignored, and step 9 keeps its numbered offset.
    VeskSequencerStep::handleMenuResult (VeskSequencerStep::resetAllItem, nullptr);
    EXPECT_EQ ((int) step (9).noteoffset, 9);
}

// Each "+" click leaves a flash timer running when the page is destroyed. The model keeps all 16
// edits, and parameter changes after the page is gone must not reach it.
TEST_F (SequencerPage, GoesAwayCleanlyWhileTheSequencerPlays)
{
    tick();
    for (int j = 0; j < 16; ++j)
        clickColumnButton (j, "+");   // each starts its flash timer
    page.reset();

    // The model outlives the page and keeps every edit.
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ ((int) step (j).noteoffset, 1);
    registry().getParameter (ParamIds::seqSteps)->setValueNotifyingHost (0.0f);
    registry().getParameter (ParamIds::arpSeqTempo)->setValueNotifyingHost (0.3f);
}
} // namespace

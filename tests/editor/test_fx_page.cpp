// The effects page on a real processor: every effect parameter has exactly one control here,
// at its place, and follows it both ways; every knob reports to the display and becomes the
// MIDI-learn target when pressed; the page goes away cleanly while the parameters move on.

#include <gtest/gtest.h>

#include "FxComponent.h"
#include "PageFixture.h"
#include "PageTestSupport.h"
#include "ParamIds.h"
#include "SyntheticMouse.h"
#include "VeskKnob.h"
#include "VeskTextButton.h"

#include <memory>

namespace
{
// Sorts the table's rows: a button shows its text on itself, while both knob kinds have a separate
// label under them, and only centredKnob is expected to report isBipolar.
enum class Kind
{
    button,
    knob,
    centredKnob
};

// One row of the table: where the control for a parameter must sit, what kind it is, and the text
// it or its label must show.
struct FxControl
{
    // Points at a ParamIds constant; nameOf turns it into the test instance's name, so each row's
    // id must be unique and usable as a gtest name.
    const juce::String* id;
    Kind kind;
    juce::Rectangle<int> bounds;
    const char* text;   // the button's text, or the label under the knob
    // Left empty for buttons, whose text is on the button; only knob rows look a label up here.
    juce::Rectangle<int> labelBounds;
};

// 23 controls: 8 buttons (eqOn, chorusOne, chorusTwo, delayOn, delaySync, the two 2x, reverbOn)
// and 15 knobs. With the 15 knob labels and 5 section captions, that makes the page's 43 children
// counted below.
const FxControl fxControls[] = {
    { &ParamIds::highPass, Kind::knob, { 24, 44, 80, 80 }, "CUTOFF", { 28, 116, 72, 16 } },
    { &ParamIds::eqOn, Kind::button, { 132, 8, 48, 32 }, "ON", {} },
    { &ParamIds::eqAmount, Kind::centredKnob, { 132, 56, 48, 48 }, "AMOUNT", { 124, 96, 64, 16 } },
    { &ParamIds::eqFreq, Kind::knob, { 188, 56, 48, 48 }, "FREQ", { 180, 96, 64, 16 } },
    { &ParamIds::eqQ, Kind::knob, { 244, 56, 48, 48 }, "Q", { 236, 96, 64, 16 } },
    { &ParamIds::chorusDryWet, Kind::centredKnob, { 308, 44, 80, 80 }, "DRY / WET", { 308, 116, 80, 16 } },
    { &ParamIds::chorusOne, Kind::button, { 388, 48, 40, 32 }, "I", {} },
    { &ParamIds::chorusTwo, Kind::button, { 388, 84, 40, 32 }, "II", {} },
    { &ParamIds::delayOn, Kind::button, { 464, 8, 48, 32 }, "ON", {} },
    { &ParamIds::delayDryWet, Kind::centredKnob, { 448, 44, 80, 80 }, "DRY / WET", { 448, 116, 80, 16 } },
    { &ParamIds::delayTime, Kind::knob, { 532, 56, 48, 48 }, "TIME", { 524, 96, 64, 16 } },
    { &ParamIds::delaySync, Kind::button, { 588, 64, 64, 32 }, "SYNC", {} },
    { &ParamIds::delayTwiceLeft, Kind::button, { 672, 44, 64, 32 }, "2x L", {} },
    { &ParamIds::delayTwiceRight, Kind::button, { 672, 84, 64, 32 }, "2x R", {} },
    { &ParamIds::delayLowCut, Kind::knob, { 740, 76, 48, 48 }, "LOW", { 732, 116, 64, 16 } },
    { &ParamIds::delayHighCut, Kind::knob, { 740, 12, 48, 48 }, "HIGH", { 732, 52, 64, 16 } },
    { &ParamIds::delayFeedback, Kind::knob, { 792, 56, 48, 48 }, "FBCK", { 792, 96, 48, 16 } },
    { &ParamIds::reverbOn, Kind::button, { 872, 8, 48, 32 }, "ON", {} },
    { &ParamIds::reverbDryWet, Kind::centredKnob, { 856, 44, 80, 80 }, "DRY / WET", { 856, 116, 80, 16 } },
    { &ParamIds::reverbSize, Kind::knob, { 948, 56, 48, 48 }, "SIZE", { 940, 96, 64, 16 } },
    { &ParamIds::reverbDelay, Kind::knob, { 1004, 56, 48, 48 }, "DELAY", { 996, 96, 64, 16 } },
    { &ParamIds::reverbLow, Kind::knob, { 1060, 76, 48, 48 }, "LOW", { 1052, 116, 64, 16 } },
    { &ParamIds::reverbHigh, Kind::knob, { 1060, 12, 48, 48 }, "HIGH", { 1052, 52, 64, 16 } },
};

std::string nameOf (const ::testing::TestParamInfo<FxControl>& info)
{
    return info.param.id->toStdString();
}

using FxPage = PageFixture<FxComponent>;

struct FxPageControl : FxPage, ::testing::WithParamInterface<FxControl> {};

TEST_P (FxPageControl, IsTheOneControlOfItsParameterAndFollowsItBothWays)
{
    const auto& c = GetParam();
    // The kind picks which type is searched for at the bounds. Both results are cast to Component
    // so that one pointer holds either, and null means nothing of that type sits exactly there.
    juce::Component* control = c.kind == Kind::button
                                   ? (juce::Component*) PageTest::childAt<VeskTextButton> (*page, c.bounds)
                                   : (juce::Component*) PageTest::childAt<VeskKnob> (*page, c.bounds);
    ASSERT_NE (control, nullptr) << "no control at its place";

    // A VeskTextButton here means a button row; otherwise the control was found as a VeskKnob,
    // which the static_cast below relies on.
    if (auto* button = dynamic_cast<VeskTextButton*> (control))
    {
        EXPECT_EQ (button->getButtonText(), c.text);
        EXPECT_FALSE (button->flashOnClick || button->squareCorners);
    }
    else
    {
        auto* knob = static_cast<VeskKnob*> (control);
        // Only centredKnob rows are bipolar; every knob, of either kind, must draw its value arc.
        EXPECT_EQ (knob->isBipolar(), c.kind == Kind::centredKnob);
        EXPECT_TRUE (knob->drawsValueArc());
        // Placed through the call that renders its body for its size.
        EXPECT_EQ (knob->getBackgroundImage().getBounds(), knob->getLocalBounds());
        // The label is found at its own bounds and must carry the row's text, e.g. "DRY / WET" at
        // { 308, 116, 80, 16 }.
        auto* label = PageTest::childAt<juce::Label> (*page, c.labelBounds);
        ASSERT_NE (label, nullptr);
        EXPECT_EQ (label->getText(), c.text);
    }

    expectTheOneControlOf (*c.id, *control);
}

// One instance per table row, 23 in all, each named by its parameter id.
INSTANTIATE_TEST_SUITE_P (Fx, FxPageControl, ::testing::ValuesIn (fxControls), nameOf);

//==============================================================================
TEST_F (FxPage, BuildsItsControlsAtItsOwnSize)
{
    EXPECT_EQ (page->getWidth(), FxComponent::pageWidth);
    EXPECT_EQ (page->getHeight(), FxComponent::pageHeight);
    // 43 = 8 buttons + 15 knobs + 20 labels (15 under knobs, 5 captions); any extra or missing
    // child fails these counts.
    EXPECT_EQ (page->getNumChildComponents(), 43);
    EXPECT_EQ (PageTest::findAll<VeskTextButton> (*page).size(), 8u);
    EXPECT_EQ (PageTest::findAll<VeskKnob> (*page).size(), 15u);
    EXPECT_EQ (PageTest::findAll<juce::Label> (*page).size(), 20u);
    for (auto* child : page->getChildren())
        EXPECT_TRUE (child->isVisible());

    // A resize moves nothing: the tab area gives the page less room and clips the rest.
    const auto before = page->getChildComponent (0)->getBounds();
    // The first child's bounds are compared before and after the resize, so any layout done in
    // resized would show up here.
    page->setSize (1126, 138);
    EXPECT_EQ (page->getChildComponent (0)->getBounds(), before);

    struct Caption
    {
        const char* text;
        juce::Rectangle<int> bounds;
    };
    // The five section captions, each in Arial Black and not editable.
    for (const auto& c : { Caption { "HIGH-PASS", { 8, 4, 112, 40 } }, Caption { "EQ", { 148, 4, 112, 40 } },
                           Caption { "CHORUS", { 304, 4, 132, 40 } }, Caption { "DELAY", { 488, 4, 204, 40 } },
                           Caption { "REVERB", { 928, 4, 144, 40 } } })
    {
        auto* label = PageTest::childAt<juce::Label> (*page, c.bounds);
        ASSERT_NE (label, nullptr) << c.text;
        EXPECT_EQ (label->getText(), c.text);
        EXPECT_EQ (label->getFont().getTypefaceName(), "Arial Black") << c.text;
        EXPECT_FALSE (label->isEditable());
    }
}

TEST_F (FxPage, ChorusButtonsAreSeparateTogglesThatMayBothBeOn)
{
    auto* one = PageTest::findButton (*page, "I");
    auto* two = PageTest::findButton (*page, "II");
    ASSERT_TRUE (one != nullptr && two != nullptr);
    // Turning both off first makes the two clicks below turn each one on whatever state the page
    // starts in; clicking one that was already on would turn it off.
    if (one->getToggleState())
        PageTest::click (*page, one->getBounds().getCentre());
    if (two->getToggleState())
        PageTest::click (*page, two->getBounds().getCentre());

    PageTest::click (*page, one->getBounds().getCentre());
    PageTest::click (*page, two->getBounds().getCentre());
    EXPECT_TRUE (one->getToggleState() && two->getToggleState());
    // Each toggle writes its own parameter, so both read 1 at once, which a radio group would not
    // allow.
    EXPECT_EQ (registry().getParameterValue (ParamIds::chorusOne), 1.0f);
    EXPECT_EQ (registry().getParameterValue (ParamIds::chorusTwo), 1.0f);
}

//==============================================================================
struct FxPageKnob : FxPage, ::testing::WithParamInterface<FxControl> {};

TEST_P (FxPageKnob, PressMakesItTheLearnTargetAndDraggingShowsItOnTheDisplay)
{
    const auto& c = GetParam();
    auto* knob = PageTest::childAt<VeskKnob> (*page, c.bounds);
    ASSERT_NE (knob, nullptr);

    // Cleared first, so that the check below proves the press itself set the target.
    processor.setMidiLearnTarget ({});
    const auto centre = knob->getLocalBounds().getCentre().toFloat();
    const float before = registry().getParameterValue (*c.id);
    // Up by 50 pixels of the 200 that cover the range (or down, from the top half).
    const float dy = before < 0.5f ? -50.0f : 50.0f;
    PageTest::drag (*knob, { centre, centre + juce::Point<float> (0.0f, dy) });

    EXPECT_EQ (processor.getMidiLearnTarget(), *c.id);
    EXPECT_NEAR (registry().getParameterValue (*c.id), before - dy / 200.0f, 0.002f);

    // Called directly, so the display takes in the last touched parameter without waiting for its
    // timer.
    display.timerCallback();
    auto* parameter = registry().getParameter (*c.id);
    // The name line is the name cut to maxNameLength, followed by a colon; the value line is the
    // parameter's own text for its current value.
    EXPECT_EQ (display.getNameLine(), parameter->getName (VeskDisplay::maxNameLength) + ":");
    EXPECT_EQ (display.getValueLine(), parameter->getText (parameter->getValue(), VeskDisplay::maxValueTextLength));
}

// Both knob kinds, 15 rows, because buttons have no drag and no display report to test.
std::vector<FxControl> knobsOnly()
{
    std::vector<FxControl> knobs;
    for (const auto& c : fxControls)
        if (c.kind != Kind::button)
            knobs.push_back (c);
    return knobs;
}

INSTANTIATE_TEST_SUITE_P (Fx, FxPageKnob, ::testing::ValuesIn (knobsOnly()), nameOf);

//==============================================================================
TEST_F (FxPage, GoesAwayCleanlyWhileItsParametersKeepMoving)
{
    // Hover, press and drag leave the knobs holding their attachments as display callbacks;
    // after the page is gone, parameter changes (automation, presets) must reach nothing of it.
    for (auto* knob : PageTest::findAll<VeskKnob> (*page))
    {
        // Hovering and then dragging each knob leaves it registered with the display before the
        // page is destroyed.
        SyntheticMouse (*knob).enter ({ 4.0f, 4.0f });
        PageTest::drag (*knob, { { 10.0f, 10.0f }, { 10.0f, 0.0f } });
    }
    page.reset();

    for (const auto& c : fxControls)
    {
        auto* parameter = registry().getParameter (*c.id);
        // 1 - v moves each value to its mirror image, e.g. 0.2 becomes 0.8, and notifies the host
        // as automation would.
        parameter->setValueNotifyingHost (1.0f - parameter->getValue());
    }
    // Runs after the page is gone, with the knobs just touched as the last thing the display heard
    // from.
    display.timerCallback();

    // And a new page of the same instance shows the values as they now are.
    reopen();
    // The reverb DRY / WET knob's bounds from the table; its value must match the parameter as it
    // stands after the flip.
    auto* knob = PageTest::childAt<VeskKnob> (*page, { 856, 44, 80, 80 });
    ASSERT_NE (knob, nullptr);
    EXPECT_NEAR (knob->getValue(), registry().getParameterValue (ParamIds::reverbDryWet), 1e-6);
}
} // namespace

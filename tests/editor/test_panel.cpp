// The main panel: its widget table against the expected widgets of tests/data/panel_widgets.tsv,
// and the panel built from it, headless: its widgets, bindings, MIDI-learn hookups, stacking and
// mouse routing, colours, padlocks, the visibility timer and its lifecycle.

#include <gtest/gtest.h>

#include "MatrixView.h"
#include "ColourDialog.h"
#include "PanelColourScheme.h"
#include "PresetComponent.h"
#include "PresetMenu.h"
#include "ToolbarComponent.h"
#include "PanelWidgetTable.h"
#include "ParamIds.h"
#include "ScopedTempHome.h"
#include "SequencerComponent.h"
#include "SyntheticMouse.h"
#include "SubComponent.h"
#include "TsvTable.h"
#include "VeskAudioProcessor.h"
#include "VeskAudioProcessorEditor.h"
#include "VeskComboBox.h"
#include "VeskDisplay.h"
#include "VeskKnob.h"
#include "VeskLockButton.h"
#include "VeskLookAndFeel.h"
#include "VeskSequencerSteps.h"
#include "VeskSliderComponent.h"
#include "VeskTextButton.h"

#include <map>
#include <set>

namespace
{
using Table = PanelWidgetTable;

// One line of panel_widgets.tsv.
struct ExpectedWidget
{
    int line = 0;
    int number = 0;
    std::string cls, recipe, text, parameter, fontFamily, fontStyle, justification, name, editorHighlight;
    juce::Rectangle<int> bounds;
    float fontHeight = 0.0f;
    int bipolar = -1, valueArc = -1, midiLearn = 0, stepMode = -1;
};

// Turns each two-character sequence backslash then 'n' into one newline and copies every other
// character unchanged, so a lone backslash, a backslash before another letter, or a trailing
// backslash survives as it is. For example, the four characters A, backslash, n, B become "A", a
// newline and "B".
std::string unescape (const std::string& text)
{
    std::string result;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n')
        {
            result += '\n';
            // Steps past the 'n' as well, because the pair has already produced its newline.
            ++i;
        }
        else
        {
            result += text[i];
        }
    }
    return result;
}

// Reads the "-" placeholder as -1 and anything else through std::stoi. A field that is not a
// number throws, so the table load fails loudly instead of producing a flag.
int flagField (const std::string& text) { return text == "-" ? -1 : std::stoi (text); }

// Parses the table only once: the function-local static is built by an immediately invoked lambda
// on the first call, and every later call returns that same vector.
const std::vector<ExpectedWidget>& expectedWidgets()
{
    static const std::vector<ExpectedWidget> widgets = []
    {
        std::vector<ExpectedWidget> result;
        const auto table = TsvTable::load ("panel_widgets.tsv");

        for (const auto& row : table.rows)
        {
            const auto& f = row.fields;
            // Each row must have 19 fields. In order they are number, class, recipe, text, x, y,
            // width, height, parameter, font family, font height, font style, justification, name,
            // bipolar, value arc, MIDI learn, step mode and editor highlight. A short row is
            // reported here and then skipped, so the size assertion in the first test fails
            // instead of indexing past the end.
            EXPECT_EQ (f.size(), 19u) << "line " << row.line;
            if (f.size() != 19)
                continue;

            ExpectedWidget w;
            w.line = row.line;
            // The creation number is what ties the row to the panel through Table::row and
            // panel->getWidget.
            w.number = std::stoi (f[0]);
            w.cls = f[1];
            w.recipe = f[2];
            // The text column holds a caption on one line and writes its line breaks as
            // backslash-n.
            w.text = unescape (f[3]);
            // The four bounds fields are x, y, width and height, in that order, as
            // juce::Rectangle's constructor takes them.
            w.bounds = { std::stoi (f[4]), std::stoi (f[5]), std::stoi (f[6]), std::stoi (f[7]) };
            w.parameter = f[8];
            w.fontFamily = f[9];
            // A "-" height belongs to a row that has no font, and it stays 0.
            w.fontHeight = f[10] == "-" ? 0.0f : parseFloatField (f[10]);
            w.fontStyle = f[11];
            w.justification = f[12];
            w.name = f[13];
            w.bipolar = flagField (f[14]);
            w.valueArc = flagField (f[15]);
            // The MIDI-learn column is compared with the row's hook as 0 or 1.
            w.midiLearn = flagField (f[16]);
            w.stepMode = flagField (f[17]);
            w.editorHighlight = f[18];
            result.push_back (w);
        }

        return result;
    }();
    return widgets;
}

// Spells each recipe the way the TSV recipe column does. Label and knob recipes keep their own
// names, while the widget recipes use their class names. A value outside the switch gives "?",
// which never matches a row.
const char* recipeName (Table::Recipe recipe)
{
    switch (recipe)
    {
        case Table::Recipe::sectionTitleLabel: return "sectionTitleLabel";
        case Table::Recipe::captionLabel:      return "captionLabel";
        case Table::Recipe::leftCaptionLabel:  return "leftCaptionLabel";
        case Table::Recipe::smallLabel:        return "smallLabel";
        case Table::Recipe::smallCentredLabel: return "smallCentredLabel";
        case Table::Recipe::tabCaptionLabel:   return "tabCaptionLabel";
        case Table::Recipe::arcKnob:           return "arcKnob";
        case Table::Recipe::bipolarArcKnob:    return "bipolarArcKnob";
        case Table::Recipe::bipolarKnob:       return "bipolarKnob";
        case Table::Recipe::slider:            return "VeskSliderComponent";
        case Table::Recipe::textButton:        return "VeskTextButton";
        case Table::Recipe::comboBox:          return "VeskComboBox";
        case Table::Recipe::lockButton:        return "VeskLockButton";
        case Table::Recipe::display:           return "VeskDisplay";
        case Table::Recipe::tabs:              return "TabbedComponent";
    }
    return "?";
}

// Only three justifications get a name. Anything else reads "other", so a row can only match it
// with the literal text "other".
std::string justificationName (juce::Justification j)
{
    if (j == juce::Justification::centred)      return "centred";
    if (j == juce::Justification::centredLeft)  return "centredLeft";
    if (j == juce::Justification::centredRight) return "centredRight";
    return "other";
}

// Formats a colour as "0x" followed by exactly eight hex digits with leading zeros. For example,
// 0x00ffffff prints as "0x00ffffff" rather than "0xffffff". Comparing these strings gives readable
// failure messages. The cast goes to int64 so the full unsigned 32-bit value is printed.
std::string hex (juce::uint32 argb) { return "0x" + juce::String::toHexString ((juce::int64) argb).paddedLeft ('0', 8).toStdString(); }

//==============================================================================
// The table as data: every row as the expected widgets list it, so that the twin and mirror
// rules that place half of the rows give exactly the listed bounds.
TEST (PanelWidgetTableTest, EveryRowMatchesTheExpectedWidgets)
{
    const auto& expected = expectedWidgets();
    // Both counts are checked before any row is looked up, so a mismatch stops the test early.
    ASSERT_EQ (expected.size(), (size_t) Table::numWidgets);
    ASSERT_EQ (Table::rows().size(), (size_t) Table::numWidgets);

    for (const auto& e : expected)
    {
        SCOPED_TRACE ("widget " + std::to_string (e.number) + " (line " + std::to_string (e.line) + ")");
        const auto& row = Table::row (e.number);

        EXPECT_EQ (row.number, e.number);
        EXPECT_EQ (recipeName (row.recipe), e.recipe);
        EXPECT_EQ (row.bounds.toString(), e.bounds.toString());
        // A null text or parameter pointer is written as "-", which is how the TSV marks an empty
        // field.
        EXPECT_EQ (row.text != nullptr ? std::string (row.text) : std::string ("-"), e.text);
        EXPECT_EQ (row.parameter != nullptr ? row.parameter->toStdString() : std::string ("-"), e.parameter);
        EXPECT_EQ (row.isHookedToMidiLearn() ? 1 : 0, e.midiLearn);

        // Font, justification, highlight and name are checked only on label rows. For other kinds
        // these columns are placeholders.
        if (row.isLabel())
        {
            const auto font = row.font();
            EXPECT_EQ (font.getTypefaceName().toStdString(), e.fontFamily);
            EXPECT_FLOAT_EQ (font.getHeight(), e.fontHeight);
            EXPECT_EQ (font.getTypefaceStyle().toStdString(), e.fontStyle);
            EXPECT_EQ (justificationName (row.justification()), e.justification);
            // A zero highlight colour means the row sets none. It is printed as "-" to match the
            // file.
            EXPECT_EQ (row.editorHighlightColour != 0 ? hex (row.editorHighlightColour) : std::string ("-"), e.editorHighlight);

            // Unnamed rows must not carry the special background-colour name under any spelling of
            // case, because a colour change recolours every label with that name.
            if (e.name == "-")
                EXPECT_FALSE (row.name().equalsIgnoreCase (Table::backgroundColourTextName)) << row.name();
            else
                EXPECT_EQ (row.name().toStdString(), e.name);
        }

        // Bipolar, value-arc and step-mode flags are meaningful only for knobs.
        if (row.kind() == Table::Kind::knob)
        {
            EXPECT_EQ (row.knobStyle().bipolar ? 1 : 0, e.bipolar);
            EXPECT_EQ (row.knobStyle().drawValueArc ? 1 : 0, e.valueArc);
            EXPECT_EQ (row.stepMode ? 1 : 0, e.stepMode);
        }
    }
}

// Every bound row gets exactly one attachment, and the attachments go module by module.
TEST (PanelWidgetTableTest, AttachmentOrderCoversEveryBoundRowOnce)
{
    // A multiset, so that a row attached twice shows up as a count of 2 instead of being hidden by
    // deduplication.
    std::multiset<int> attached (Table::attachedRowsInOrder().begin(), Table::attachedRowsInOrder().end());
    std::set<juce::String> parameters;

    for (const auto& row : Table::rows())
    {
        // Every row that has a parameter appears exactly once, and a row without one never
        // appears.
        EXPECT_EQ (attached.count (row.number), row.parameter != nullptr ? 1u : 0u) << "widget " << row.number;
        if (row.parameter != nullptr)
            parameters.insert (*row.parameter);
    }

    // There are 120 attached rows but only 116 distinct parameters, so some parameters drive more
    // than one widget. attachmentOrder holds one entry per parameter.
    EXPECT_EQ (attached.size(), 120u);
    EXPECT_EQ (parameters.size(), 116u);
    EXPECT_EQ (Table::attachmentOrder().size(), 116u);

    // Spot checks of the module order: master first, P1 to P4 last, the envelope stages before
    // their shapes, the serial input buttons right after their parallel twins.
    const auto& order = Table::attachedRowsInOrder();
    EXPECT_EQ (order.front(), 8);
    EXPECT_EQ (std::vector<int> (order.end() - 4, order.end()), (std::vector<int> { 190, 191, 194, 195 }));
    // Gives a row's index in the attachment order. A number that is missing yields the list's
    // size, which makes the ordering checks below fail.
    const auto position = [&order] (int number) { return std::find (order.begin(), order.end(), number) - order.begin(); };
    // The first number must come immediately after the second, not merely later.
    EXPECT_EQ (position (216), position (204) + 1);
    EXPECT_LT (position (244), position (233));
    EXPECT_LT (position (213), position (108));
    EXPECT_LT (position (108), position (112));
}

//==============================================================================
// The panel as an editor opens it.
class PanelTest : public ::testing::Test
{
protected:
    // Every test starts with a freshly opened editor. The members are built in declaration order
    // (home, gui, processor), and editor comes after processor, so it is destroyed before the
    // processor that made it.
    void SetUp() override { openEditor(); }

    void openEditor()
    {
        // JUCE's createEditorIfNeeded creates the processor's active editor. The fixture takes
        // ownership of it through the unique_ptr.
        editor.reset (processor->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        // The panel belongs to the editor. It becomes invalid once the editor is reset, which is
        // why closeEditor clears the pointer first.
        panel = static_cast<VeskAudioProcessorEditor&> (*editor).getMainPanel();
        ASSERT_NE (panel, nullptr);
    }

    void closeEditor()
    {
        // Cleared before the editor goes, so no helper can reach a destroyed panel in between.
        panel = nullptr;
        editor.reset();
    }

    // createPluginFilter builds the concrete processor, so this downcast is what lets the tests
    // reach its settings, flags and MIDI map.
    VeskAudioProcessor& vesk() { return static_cast<VeskAudioProcessor&> (*processor); }

    /** As the colour dialog does: new user colours, then the panel is told. */
    void applyUserColours (juce::int64 background, juce::int64 text, juce::int64 border)
    {
        // Only the settings fields are written here. The panel sees nothing until it is told
        // through colourChanged.
        vesk().settings.backgroundColour = background;
        vesk().settings.textColour = text;
        vesk().settings.borderColour = border;
        panel->colourChanged();
    }

    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        // The failure message names the id. A missing parameter is reported without the test
        // stopping.
        auto* p = vesk().getParamRegistry().getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    juce::Component& widget (int number)
    {
        auto* w = panel->getWidget (number);
        EXPECT_NE (w, nullptr) << "widget " << number;
        return *w;
    }

    /** The child of the panel (or the panel itself) that receives the mouse at this point. */
    juce::Component* receiverAt (juce::Point<int> point)
    {
        // getComponentAt returns the deepest component at the point. The loop climbs until it
        // reaches a direct child of the panel, so the inner parts of a widget count as the widget
        // itself. The result is the panel when no child takes the point, and null outside the
        // panel.
        auto* c = panel->getComponentAt (point);
        while (c != nullptr && c != panel && c->getParentComponent() != panel)
            c = c->getParentComponent();
        return c;
    }

    /** A click at a panel point on whatever receives the mouse there; returns that receiver. */
    juce::Component* clickAt (juce::Point<int> point)
    {
        // Unlike receiverAt, the click goes to the deepest component and that component is
        // returned. Callers that compare it with a widget therefore expect the widget to have no
        // child at that point.
        auto* target = panel->getComponentAt (point);
        if (target != nullptr)
        {
            SyntheticMouse mouse (*target);
            // The mouse is given coordinates local to the target, so the panel point is converted
            // out of the panel's space.
            const auto local = target->getLocalPoint (panel, point).toFloat();
            mouse.down (local);
            mouse.up (local);
        }
        return target;
    }

    // Declared first, so it outlives the GUI initialiser, the processor and the editor.
    ScopedTempHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<juce::AudioProcessor> processor { createPluginFilter() };
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    // Not owned. It points into the editor and is reset by closeEditor.
    SubComponent* panel = nullptr;
};

// Tries the casts in this order, and the first one that matches wins. A class that derives from
// two of these types is therefore reported under the earlier name. Anything else reads "other".
std::string className (juce::Component& c)
{
    if (dynamic_cast<VeskKnob*> (&c) != nullptr) return "VeskKnob";
    if (dynamic_cast<VeskSliderComponent*> (&c) != nullptr) return "VeskSliderComponent";
    if (dynamic_cast<VeskTextButton*> (&c) != nullptr) return "VeskTextButton";
    if (dynamic_cast<VeskComboBox*> (&c) != nullptr) return "VeskComboBox";
    if (dynamic_cast<VeskLockButton*> (&c) != nullptr) return "VeskLockButton";
    if (dynamic_cast<VeskDisplay*> (&c) != nullptr) return "VeskDisplay";
    if (dynamic_cast<juce::TabbedComponent*> (&c) != nullptr) return "TabbedComponent";
    if (dynamic_cast<juce::Label*> (&c) != nullptr) return "Label";
    return "other";
}

TEST_F (PanelTest, EveryWidgetIsBuiltAsItsRowSays)
{
    // The panel's background colour, read without inheriting from a parent. Titles and tab
    // captions must show this as their text colour.
    const auto background = panel->findColour (VeskLookAndFeel::panelBackgroundColourId, false);

    for (const auto& e : expectedWidgets())
    {
        SCOPED_TRACE ("widget " + std::to_string (e.number) + " (line " + std::to_string (e.line) + ")");
        auto& w = widget (e.number);

        EXPECT_EQ (className (w), e.cls);
        // Every widget sits directly on the panel, which is what the stacking and hit tests depend
        // on.
        EXPECT_EQ (w.getParentComponent(), panel);
        EXPECT_EQ (w.getBounds().toString(), e.bounds.toString());

        if (auto* label = dynamic_cast<juce::Label*> (&w))
        {
            EXPECT_EQ (label->getText().toStdString(), e.text);
            const auto font = label->getFont();
            EXPECT_EQ (font.getTypefaceName().toStdString(), e.fontFamily);
            EXPECT_FLOAT_EQ (font.getHeight(), e.fontHeight);
            EXPECT_EQ (font.getTypefaceStyle().toStdString(), e.fontStyle);
            // Every label font must be bold, whatever the row's style column says.
            EXPECT_TRUE (font.isBold());
            EXPECT_EQ (justificationName (label->getJustificationType()), e.justification);
            // Captions cannot be edited by single or double clicks.
            EXPECT_FALSE (label->isEditableOnSingleClick() || label->isEditableOnDoubleClick());

            if (e.name == "-")
                EXPECT_FALSE (label->getName().equalsIgnoreCase (Table::backgroundColourTextName)) << label->getName();
            else
                EXPECT_EQ (label->getName().toStdString(), e.name);

            // Titles and tab captions take the background colour; the others the look-and-feel's.
            const bool ownTextColour = e.recipe == "sectionTitleLabel" || e.recipe == "tabCaptionLabel";
            // isColourSpecified tells a colour set on the label itself apart from one it falls
            // back to. Only the two own-colour recipes may set one.
            EXPECT_EQ (label->isColourSpecified (juce::Label::textColourId), ownTextColour);
            if (ownTextColour)
                EXPECT_EQ (label->findColour (juce::Label::textColourId), background);

            // The inline editor colours are fixed: opaque black text on a fully transparent
            // background.
            EXPECT_EQ (label->findColour (juce::TextEditor::textColourId), juce::Colour (0xff000000));
            EXPECT_EQ (label->findColour (juce::TextEditor::backgroundColourId), juce::Colour (0x00000000));
            EXPECT_EQ (label->isColourSpecified (juce::TextEditor::highlightColourId), e.editorHighlight != "-");
            if (e.editorHighlight != "-")
                EXPECT_EQ (hex (label->findColour (juce::TextEditor::highlightColourId).getARGB()), e.editorHighlight);
        }

        if (auto* knob = dynamic_cast<VeskKnob*> (&w))
        {
            EXPECT_EQ (knob->isBipolar() ? 1 : 0, e.bipolar);
            EXPECT_EQ (knob->drawsValueArc() ? 1 : 0, e.valueArc);
            EXPECT_EQ (knob->stepMode ? 1 : 0, e.stepMode);
            // The knob's background image is as large as the knob and sits at its own origin.
            EXPECT_EQ (knob->getBackgroundImage().getBounds(), juce::Rectangle<int> (e.bounds.getWidth(), e.bounds.getHeight()));
        }

        if (auto* slider = dynamic_cast<VeskSliderComponent*> (&w))
            EXPECT_EQ (slider->getMouseDragSensitivity(), e.bounds.getHeight());

        if (auto* button = dynamic_cast<VeskTextButton*> (&w))
            EXPECT_EQ (button->getButtonText().toStdString(), e.text);
    }
}

// Per bound row: the parameter shows on the widget and the widget sets the parameter. Widgets
// bound to one parameter (both filter-1 input sets) all follow it.
TEST_F (PanelTest, EveryBoundWidgetFollowsAndSetsItsParameter)
{
    // Groups widget numbers by parameter id. std::map orders the ids, so the runs are repeatable.
    std::map<juce::String, std::vector<int>> widgetsOf;
    for (const auto& row : Table::rows())
        if (row.parameter != nullptr)
            widgetsOf[*row.parameter].push_back (row.number);
    // One entry per distinct parameter: the same 116 that the attachment order lists.
    ASSERT_EQ (widgetsOf.size(), 116u);

    for (const auto& [id, numbers] : widgetsOf)
    {
        SCOPED_TRACE (id.toStdString());
        auto& p = parameter (id);

        // Each widget of a shared parameter takes a turn moving it, so every twin is checked as a
        // setter.
        for (const int setter : numbers)
        {
            SCOPED_TRACE ("moved: widget " + std::to_string (setter));
            auto& w = widget (setter);

            // Host side first: every widget of the parameter shows the value.
            if (auto* slider = dynamic_cast<juce::Slider*> (&w))
            {
                // Host side: 0.25 normalised must show as its plain value on the slider. User
                // side: setting the plain value of 0.75 must bring the parameter back to 0.75
                // normalised. Both are compared within a small tolerance because of float
                // rounding.
                p.setValueNotifyingHost (0.25f);
                EXPECT_NEAR (slider->getValue(), p.convertFrom0to1 (0.25f), 1.0e-4);
                slider->setValue (p.convertFrom0to1 (0.75f), juce::sendNotificationSync);
                EXPECT_NEAR (p.getValue(), 0.75f, 1.0e-4f);
            }
            else if (auto* button = dynamic_cast<juce::Button*> (&w))
            {
                // For buttons, the host value 1 must switch on every widget of the parameter.
                // Toggling the chosen button off and on must then write 0 and 1 and carry all its
                // twins along with it.
                p.setValueNotifyingHost (1.0f);
                for (const int n : numbers)
                    EXPECT_TRUE (dynamic_cast<juce::Button&> (widget (n)).getToggleState()) << "widget " << n;
                button->setToggleState (false, juce::sendNotificationSync);
                EXPECT_EQ (p.getValue(), 0.0f);
                for (const int n : numbers)
                    EXPECT_FALSE (dynamic_cast<juce::Button&> (widget (n)).getToggleState()) << "widget " << n;
                button->setToggleState (true, juce::sendNotificationSync);
                EXPECT_EQ (p.getValue(), 1.0f);
                for (const int n : numbers)
                    EXPECT_TRUE (dynamic_cast<juce::Button&> (widget (n)).getToggleState()) << "widget " << n;
            }
            else if (auto* box = dynamic_cast<juce::ComboBox*> (&w))
            {
                // Item ids run from 1 to the item count, so the host maximum selects the last id.
                // Picking id 1 must write 0 normalised.
                p.setValueNotifyingHost (1.0f);
                EXPECT_EQ (box->getSelectedId(), box->getNumItems());
                box->setSelectedId (1, juce::sendNotificationSync);
                EXPECT_EQ (p.getValue(), 0.0f);
            }
            else
            {
                // Every bound row must be a slider, a button or a combo box.
                ADD_FAILURE() << "not a control";
            }
        }
    }
}

// Each list holds one item per plain value of its parameter, so positions map to values.
TEST_F (PanelTest, ComboBoxesHoldTheirItemsAndMapThemToValues)
{
    // Widget number, then parameter id, then the item texts in id order.
    const std::map<int, std::pair<juce::String, juce::StringArray>> combos {
        { 54, { "filter1Mode", { "LP 4P", "LP 3P", "LP 2P", "LP 1P", "HP 2P", "HP 3P", "BP 4P", "Notch 2P", "All Pass" } } },
        { 107, { "filter2Mode", { "LP 4P", "LP 3P", "LP 2P", "LP 1P", "HP 2P", "HP 3P", "BP 4P", "Notch 2P", "All Pass" } } },
        { 166, { "portamentoMode", { "OFF", "AUTO", "ON" } } },
        { 273, { "velocityScale", { "EXP", "LINEAR", "CUBIC", "ROOT" } } },
        { 278, { "lfo1Waveform", { "TRIANGLE", "SINE", "SQUARE", "SAW", "SH", "NOISE" } } },
        { 279, { "lfo2Waveform", { "TRIANGLE", "SINE", "SQUARE", "SAW", "SH", "NOISE" } } },
    };

    for (const auto& [number, expected] : combos)
    {
        SCOPED_TRACE ("combo " + std::to_string (number));
        auto& box = dynamic_cast<juce::ComboBox&> (widget (number));
        auto& p = parameter (expected.first);
        const auto& items = expected.second;
        const int n = items.size();

        ASSERT_EQ (box.getNumItems(), n);
        // The parameter's plain range ends at n - 1, giving one plain value per item. For example,
        // the nine filter modes end at 8.
        ASSERT_EQ (p.getNormalisableRange().end, (float) (n - 1));

        for (int i = 0; i < n; ++i)
        {
            EXPECT_EQ (box.getItemText (i), items[i]);
            EXPECT_EQ (box.getItemId (i), i + 1);

            // Host value (plain i) -> item i + 1 ...
            p.setValueNotifyingHost (p.convertTo0to1 ((float) i));
            EXPECT_EQ (box.getSelectedId(), i + 1);
            EXPECT_EQ (box.getText(), items[i]);
        }

        // The reverse direction: choosing id i + 1 must read back as plain value i.
        for (int i = n - 1; i >= 0; --i)
        {
            // ... and the user's choice of item i + 1 -> plain value i.
            box.setSelectedId (i + 1, juce::sendNotificationSync);
            EXPECT_FLOAT_EQ (p.convertFrom0to1 (p.getValue()), (float) i);
        }
    }

    // Two cases as a user would name them.
    dynamic_cast<juce::ComboBox&> (widget (166)).setSelectedId (2, juce::sendNotificationSync);
    // Id 2 of three items is plain 1, which is 1/2 = 0.5 normalised.
    EXPECT_FLOAT_EQ (parameter ("portamentoMode").getValue(), 0.5f);
    dynamic_cast<juce::ComboBox&> (widget (273)).setSelectedId (3, juce::sendNotificationSync);
    // Id 3 of four items is plain 2, which is 2/3 normalised. A tolerance is used because 2/3 is
    // not exact in float.
    EXPECT_NEAR (parameter ("velocityScale").getValue(), 2.0f / 3.0f, 1.0e-6f);
}

// A press on a hooked knob or slider makes its parameter the learn target, armed or not; a
// press on anything else leaves the target alone.
TEST_F (PanelTest, HookedKnobsAndSlidersBecomeTheMidiLearnTarget)
{
    // Show everything the timer may have hidden, so that every widget can be pressed.
    parameter ("lfo1Trigger").setValueNotifyingHost (1.0f);
    parameter ("lfo2Trigger").setValueNotifyingHost (1.0f);

    // A parameter that no widget sets, so any change of target must come from the press under
    // test.
    const juce::String untouched = "noisePan";   // bound to no widget of the panel
    int hooked = 0;

    // The same presses are made with learning off and then on. The target follows a hooked press
    // either way.
    for (const bool armed : { false, true })
    {
        vesk().midiLearnOn = armed;

        for (const auto& row : Table::rows())
        {
            // Tabs and the display are skipped, since neither is a control that can be pressed.
            if (row.kind() == Table::Kind::tabs || row.kind() == Table::Kind::display)
                continue;

            SCOPED_TRACE ("widget " + std::to_string (row.number));
            auto& w = widget (row.number);
            // Widgets hidden by the visibility rule are shown so that they can take the press.
            w.setVisible (true);
            // The target is reset before each press, so every check sees the effect of that press
            // only.
            vesk().setMidiLearnTarget (untouched);

            const auto centre = w.getLocalBounds().getCentre().toFloat();
            SyntheticMouse mouse (w);
            mouse.down (centre);
            mouse.up (centre);

            if (row.isHookedToMidiLearn())
            {
                EXPECT_EQ (vesk().getMidiLearnTarget(), *row.parameter);
                // Counted only in the armed pass, so 83 is the number of hooked rows, counted once
                // each.
                hooked += armed ? 1 : 0;
            }
            else
            {
                EXPECT_EQ (vesk().getMidiLearnTarget(), untouched);
            }
        }
    }

    EXPECT_EQ (hooked, 83);
}

// With learning armed, a press on a knob followed by a controller binds that controller.
TEST_F (PanelTest, APressThenAControllerBindsIt)
{
    vesk().midiLearnOn = true;
    // processBlock needs a prepared processor: 44100 Hz and 64-sample blocks, the same length as
    // the buffer below.
    vesk().prepareToPlay (44100.0, 64);

    // Each tuple is a widget number, the parameter it drives, and the controller number to learn.
    for (const auto& [number, id, controller] : { std::tuple<int, const char*, int> { 8, "volume", 20 },
                                                  std::tuple<int, const char*, int> { 170, "pan", 21 },
                                                  std::tuple<int, const char*, int> { 243, "ampSustain", 22 } })
    {
        // The click must land on the knob itself and not on a caption or the overlay, or the learn
        // target would not be set.
        ASSERT_EQ (clickAt (widget (number).getBounds().getCentre()), &widget (number));

        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        // Controller value 127 on channel 1, at the first sample of the block.
        midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, 127), 0);
        vesk().processBlock (buffer, midi);

        EXPECT_EQ (vesk().getMidiMapping (controller), juce::String (id));
        // Once learned, the controller also sets the value: 127, its maximum, lands as 1.0
        // normalised.
        EXPECT_EQ (parameter (id).getValue(), 1.0f);
    }

    // Pairs with prepareToPlay above.
    vesk().releaseResources();
}

//==============================================================================
// Where boxes overlap, the later widget takes the mouse; captions and the display that claim
// nothing let the press reach what lies below.
struct HitCase
{
    const char* what;
    juce::Point<int> point;
    // The creation number of the widget that should receive the mouse at this point.
    int receiver;   // creation number; 0: the panel itself; matrix: the patch-cable overlay
};

// A negative sentinel, apart from 0 (the panel) and from every creation number.
constexpr int matrix = -1;

TEST_F (PanelTest, TheLaterWidgetTakesTheMouseWhereBoxesOverlap)
{
    parameter ("lfo1Trigger").setValueNotifyingHost (1.0f);
    parameter ("filterRouting").setValueNotifyingHost (1.0f);
    panel->timerCallback();

    const HitCase cases[] = {
        { "pan knob of OSC I, above its caption", { 90, 250 }, 26 },
        { "pan knob of OSC I, lowest 8 px inside its caption", { 90, 272 }, 27 },
        { "pan knob of OSC I, lowest 8 px beside its caption", { 70, 272 }, 26 },
        { "waveform caption created before its knob", { 116, 152 }, 65 },
        { "voices knob corner under the DETUNE caption", { 60, 336 }, 23 },
        { "FM knob's lowest 4 px under the small caption", { 40, 138 }, 229 },
        { "OSC III pan knob over the PHASE caption's top-left corner", { 565, 272 }, 117 },
        { "P1 knob's lowest 8 px under its caption", { 498, 696 }, 192 },
        { "noise volume corner under the COLOR caption", { 515, 620 }, 200 },
        { "attack-shape knob overlapped by the decay-shape knob", { 110, 645 }, 253 },
        { "release-shape knob overlapped by the decay-shape knob", { 110, 672 }, 253 },
        { "small letter over the shape knob's right edge", { 136, 630 }, 254 },
        { "SHAPES caption over the attack-shape knob's top", { 120, 616 }, 234 },
        { "KEY-STEAL MODE caption over the transpose knob", { 920, 410 }, 252 },
        { "transpose knob right of the caption", { 950, 410 }, 172 },
        { "KEY-STEAL MODE caption over the ANALOG button", { 870, 412 }, 252 },
        { "TIME button's lowest 2 px under the portamento knob", { 800, 435 }, 169 },
        { "TIME button above the portamento knob", { 800, 420 }, 168 },
        { "ANALOG button over the voices knob's top", { 870, 435 }, 251 },
        { "PAN caption over the master volume knob's top", { 1070, 446 }, 171 },
        { "LFO I delay knob over its caption's top", { 820, 652 }, 149 },
        { "LFO I delay caption below the knob", { 820, 664 }, 132 },
        { "LFO I phase knob over the RATE caption", { 760, 656 }, 42 },
        { "LFO I slew knob over its caption", { 824, 600 }, 275 },
        { "parallel input button of filter 2", { 1000, 120 }, 210 },
        { "the display takes no clicks", { 560, 420 }, 0 },
        { "a source jack", { 36, 464 }, matrix },
        { "the caption under a target jack", { 36, 420 }, matrix },
        { "the button above a target jack", { 36, 370 }, matrix },
        { "P3 knob's top under the noise-colour jack's area", { 615, 660 }, matrix },
        { "P3 knob between two jack areas", { 606, 660 }, 194 },
        { "P3 knob below that area", { 615, 668 }, 194 },
        { "a caption on the centre fill", { 620, 526 }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Maps the case's receiver code to a component: 0 is the panel, the sentinel is the matrix
        // overlay, and anything else is the widget with that creation number.
        auto* expected = c.receiver == 0 ? static_cast<juce::Component*> (panel)
                       : c.receiver == matrix ? panel->getMatrixOverlay() : &widget (c.receiver);
        // The message names whatever took the point, which makes a wrong receiver quick to spot.
        EXPECT_EQ (receiverAt (c.point), expected) << "got " << (receiverAt (c.point) != nullptr ? receiverAt (c.point)->getName() : "nothing");
    }
}

// While a cable hangs on the pointer the overlay takes every click, also over the widgets.
TEST_F (PanelTest, ADraggedCableTakesEveryClick)
{
    auto* matrixOverlay = panel->getMatrixOverlay();
    // The first click on a jack picks up a cable, and the overlay then reports a dragged jack.
    ASSERT_EQ (clickAt ({ 36, 464 }), matrixOverlay);   // the velocity jack
    ASSERT_NE (panel->getMatrixView()->getDraggedJack(), nullptr);

    // Points over a widget, over the display and near the bottom-left corner all go to the overlay
    // while the cable hangs.
    for (const auto point : { juce::Point<int> { 1074, 486 }, juce::Point<int> { 560, 420 }, juce::Point<int> { 20, 800 } })
        EXPECT_EQ (receiverAt (point), matrixOverlay) << point.toString();

    // A press on the same jack lets the cable go; the widgets take their clicks again.
    clickAt ({ 36, 464 });
    EXPECT_EQ (panel->getMatrixView()->getDraggedJack(), nullptr);
    // With the cable released, the point over widget 8 reaches that widget again.
    EXPECT_EQ (receiverAt ({ 1074, 486 }), &widget (8));
}

// A press in a strip that a caption covers moves nothing and leaves the learn target alone.
TEST_F (PanelTest, APressOnACoveringCaptionReachesNoKnob)
{
    struct Case { juce::Point<int> point; int knob; };
    // Each case pairs a point inside a caption's strip with the knob that lies under it.
    for (const auto& c : { Case { { 90, 272 }, 26 }, Case { { 546, 696 }, 191 }, Case { { 920, 410 }, 172 } })
    {
        vesk().setMidiLearnTarget ("noisePan");
        // The knob's value before the press, for checking that the press does not move it.
        const auto before = parameter (*Table::row (c.knob).parameter).getValue();
        // The click must reach something, so the case is not passing merely because it missed the
        // panel.
        ASSERT_NE (clickAt (c.point), nullptr);
        EXPECT_EQ (vesk().getMidiLearnTarget(), "noisePan") << "knob " << c.knob;
        EXPECT_EQ (parameter (*Table::row (c.knob).parameter).getValue(), before);
    }
}

//==============================================================================
// Creation order is stacking order; the padlocks, the matrix overlay and the toolbar end on top.
TEST_F (PanelTest, ChildrenStackInCreationOrderUnderThePadlocksAndOverlays)
{
    std::vector<juce::Component*> expected;
    // Creation numbers 1 to numWidgets, in order, except the three padlocks, which are raised
    // above every other widget.
    for (int number = 1; number <= Table::numWidgets; ++number)
        if (number != SubComponent::fxPadlock && number != SubComponent::arpSeqPadlock && number != SubComponent::freeEnvelopePadlock)
            expected.push_back (&widget (number));

    expected.push_back (&widget (SubComponent::fxPadlock));
    expected.push_back (&widget (SubComponent::arpSeqPadlock));
    expected.push_back (&widget (SubComponent::freeEnvelopePadlock));
    // Each overlay is expected only when the panel reports one, and then in this order above the
    // padlocks.
    if (auto* matrix = panel->getMatrixOverlay())
        expected.push_back (matrix);
    if (auto* toolbar = panel->getToolbarOverlay())
        expected.push_back (toolbar);

    std::vector<juce::Component*> children (panel->getChildren().begin(), panel->getChildren().end());
    EXPECT_EQ (children, expected);
    // The panel fills the editor from the origin at a fixed 1136 by 896 pixels.
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 1136, 896));
    EXPECT_TRUE (panel->isOpaque());
}

// Opening an editor only reads: parameters, lock flags, MIDI map and learn target stay as they were.
TEST_F (PanelTest, OpeningTheEditorChangesNothingOfTheProcessor)
{
    // The values are set with no panel open, so anything that changes afterwards must have been
    // written by opening the editor.
    closeEditor();

    const auto& parameters = vesk().getParamRegistry().getParametersInOrder();
    std::vector<float> values;
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* p = parameters[i];
        // Off-grid values for continuous parameters, exact steps for the stepped ones.
        const float v = p->getNumSteps() < 100 ? (float) (i % p->getNumSteps()) / (float) (p->getNumSteps() - 1)
                                               : std::fmod (0.123456f + 0.0371f * (float) i, 1.0f);
        p->setValueNotifyingHost (v);
        // The value is recorded as read back, so a parameter that snaps is compared against its
        // snapped value.
        values.push_back (p->getValue());
    }

    // Mixed flags and two mappings, so that a reset to defaults would show up.
    vesk().fxLocked = true;
    vesk().arpSeqLocked = false;
    vesk().freeEnvelopeLocked = true;
    vesk().setMidiMapping (7, "osc1Pw");
    vesk().setMidiMapping (74, "filter2Cutoff");
    vesk().setMidiLearnTarget ("lfo2Rate");

    openEditor();

    for (int i = 0; i < parameters.size(); ++i)
        EXPECT_EQ (parameters[i]->getValue(), values[(size_t) i]) << parameters[i]->getParameterID();

    EXPECT_TRUE (vesk().fxLocked);
    EXPECT_FALSE (vesk().arpSeqLocked);
    EXPECT_TRUE (vesk().freeEnvelopeLocked);
    // Every controller slot is checked: only 7 and 74 may hold a mapping, and all the rest must
    // stay empty.
    for (int controller = 0; controller < VeskAudioProcessor::midiMapSize; ++controller)
    {
        const auto expected = controller == 7 ? juce::String ("osc1Pw") : (controller == 74 ? juce::String ("filter2Cutoff") : juce::String());
        EXPECT_EQ (vesk().getMidiMapping (controller), expected) << controller;
    }
    EXPECT_EQ (vesk().getMidiLearnTarget(), "lfo2Rate");

    // The padlocks show the flags.
    EXPECT_TRUE (dynamic_cast<juce::Button&> (widget (182)).getToggleState());
    EXPECT_FALSE (dynamic_cast<juce::Button&> (widget (184)).getToggleState());
    EXPECT_TRUE (dynamic_cast<juce::Button&> (widget (186)).getToggleState());
}

// A click on a padlock sets or clears its own flag and no other.
TEST_F (PanelTest, EachPadlockWritesOnlyItsOwnFlag)
{
    // Takes a snapshot of the three flags in padlock order. load() reads the atomics.
    auto flags = [this] { return std::array<bool, 3> { vesk().fxLocked.load(), vesk().arpSeqLocked.load(), vesk().freeEnvelopeLocked.load() }; };
    const std::array<int, 3> padlockNumbers { 182, 184, 186 };

    for (size_t i = 0; i < padlockNumbers.size(); ++i)
    {
        SCOPED_TRACE ("padlock " + std::to_string (padlockNumbers[i]));
        auto& padlock = dynamic_cast<juce::Button&> (widget (padlockNumbers[i]));
        std::array<bool, 3> expected {};

        // Each padlock is clicked on and then off, so it ends off and the next padlock starts from
        // all flags false.
        for (const bool on : { true, false })
        {
            padlock.triggerClick();
            // JUCE's triggerClick delivers the click through the message loop, so the loop is run
            // briefly before the flags are read.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            expected[i] = on;
            EXPECT_EQ (padlock.getToggleState(), on);
            EXPECT_EQ (flags(), expected);
        }
    }

    // Other buttons reach the handler too and change no flag.
    panel->buttonClicked (&dynamic_cast<juce::Button&> (widget (48)));
    EXPECT_EQ (flags(), (std::array<bool, 3> {}));
}

//==============================================================================
// The timer shows one set of filter-input buttons (the parallel one with the balance knob) and
// each LFO's delay controls while its TRIG button is on.
struct VisibilityCase
{
    // A normalised routing value. Anything above 0.5 counts as parallel.
    float routing;
    bool trig1, trig2;
};

class PanelVisibilityTest : public PanelTest, public ::testing::WithParamInterface<VisibilityCase> {};

TEST_P (PanelVisibilityTest, TheTimerShowsWhatRoutingAndTriggersAsk)
{
    const auto c = GetParam();
    parameter ("filterRouting").setValueNotifyingHost (c.routing);
    parameter ("lfo1Trigger").setValueNotifyingHost (c.trig1 ? 1.0f : 0.0f);
    parameter ("lfo2Trigger").setValueNotifyingHost (c.trig2 ? 1.0f : 0.0f);

    // Changes show only at the next tick.
    for (const int n : { 204, 216, 149, 159 })
        widget (n).setVisible (true);
    panel->timerCallback();

    // Above 0.5 only, so the case with routing 0.5 is expected to show the serial set.
    const bool parallel = c.routing > 0.5f;
    for (const int n : { 204, 205, 206, 207, 209, 210, 211, 212, 215 })
        EXPECT_EQ (widget (n).isVisible(), parallel) << n;
    for (const int n : { 216, 217, 218, 219 })
        EXPECT_EQ (widget (n).isVisible(), ! parallel) << n;
    for (const int n : { 149, 132 })
        EXPECT_EQ (widget (n).isVisible(), c.trig1) << n;
    for (const int n : { 159, 158 })
        EXPECT_EQ (widget (n).isVisible(), c.trig2) << n;

    // Nothing else is ever hidden.
    for (const auto& row : Table::rows())
        if (std::set<int> { 204, 205, 206, 207, 209, 210, 211, 212, 215, 216, 217, 218, 219, 149, 132, 159, 158 }.count (row.number) == 0)
            EXPECT_TRUE (widget (row.number).isVisible()) << row.number;
}

// The three routing values, including the 0.5 boundary, each with two different trigger
// combinations.
INSTANTIATE_TEST_SUITE_P (RoutingAndTriggers, PanelVisibilityTest,
                          ::testing::Values (VisibilityCase { 0.0f, false, false }, VisibilityCase { 0.0f, true, false },
                                             VisibilityCase { 0.5f, false, true }, VisibilityCase { 0.5f, true, true },
                                             VisibilityCase { 1.0f, true, false }, VisibilityCase { 1.0f, false, true }));

// The rule runs once before the first tick: a new panel never shows both input sets.
TEST_F (PanelTest, ANewPanelShowsOneInputSetAtOnce)
{
    for (const float routing : { 0.0f, 1.0f })
    {
        closeEditor();
        // Set while no panel exists, so the new panel must apply the rule when it is built, not at
        // its first tick.
        parameter ("filterRouting").setValueNotifyingHost (routing);
        parameter ("lfo2Trigger").setValueNotifyingHost (0.0f);
        openEditor();
        EXPECT_EQ (widget (205).isVisible(), routing > 0.5f);
        EXPECT_EQ (widget (217).isVisible(), routing <= 0.5f);
        EXPECT_FALSE (widget (159).isVisible());
        // The timer is started at construction with the panel's fixed interval.
        EXPECT_TRUE (panel->isTimerRunning());
        EXPECT_EQ (panel->getTimerInterval(), SubComponent::panelTimerIntervalMs);
    }
}

//==============================================================================
// The user colours and the colours derived from them, as the look-and-feel holds them.
struct ColourCase
{
    const char* name;
    juce::int64 background, text, border;
    // The expected colours after the low 32 bits are taken, plus the dimmed tab-text colour.
    juce::uint32 expectedBackground, expectedText, expectedBorder, tabText;
};

class PanelColourTest : public PanelTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P (PanelColourTest, ColourChangePublishesTheUserAndDerivedColours)
{
    const auto c = GetParam();
    applyUserColours (c.background, c.text, c.border);

    auto& laf = *VeskLookAndFeel::getShared();
    // Reads every colour from the shared look-and-feel, since that is where the panel publishes
    // them.
    const auto argb = [&laf] (int id) { return laf.findColour (id).getARGB(); };
    EXPECT_EQ (argb (VeskLookAndFeel::panelBackgroundColourId), c.expectedBackground);
    EXPECT_EQ (argb (VeskLookAndFeel::panelTextColourId), c.expectedText);
    EXPECT_EQ (argb (VeskLookAndFeel::panelBorderColourId), c.expectedBorder);

    // These ids follow the user text or background colour, or hold a fixed colour whatever the
    // user picks.
    const std::vector<std::pair<int, juce::uint32>> derived {
        { juce::Label::textColourId, c.expectedText },
        { juce::DirectoryContentsDisplayComponent::highlightColourId, 0xffaa3232 },
        { juce::DirectoryContentsDisplayComponent::textColourId, 0xffcccccc },
        { juce::TextEditor::textColourId, c.expectedText },
        { juce::TextEditor::backgroundColourId, 0xff454545 },
        { juce::TextEditor::highlightColourId, 0xffaa3232 },
        { juce::TextEditor::outlineColourId, 0xff454545 },
        { juce::ListBox::textColourId, 0xffcccccc },
        { juce::ListBox::backgroundColourId, 0xff454545 },
        { juce::ListBox::outlineColourId, 0xff454545 },
        { juce::ComboBox::outlineColourId, 0xff454545 },
        { juce::ComboBox::textColourId, 0xffcccccc },
        { juce::ComboBox::backgroundColourId, 0xff454545 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xffaa3232 },
        { juce::PopupMenu::textColourId, 0xffcccccc },
        { juce::PopupMenu::backgroundColourId, 0xff454545 },
        { juce::TabbedButtonBar::tabTextColourId, c.tabText },
        { juce::TabbedButtonBar::frontOutlineColourId, 0xffffffff },
        { juce::TabbedButtonBar::frontTextColourId, c.expectedBackground },
        { juce::FileBrowserComponent::currentPathBoxBackgroundColourId, 0xff454545 },
        { juce::FileBrowserComponent::currentPathBoxTextColourId, 0xffcccccc },
        { juce::FileBrowserComponent::currentPathBoxArrowColourId, 0xffcccccc },
        { juce::FileBrowserComponent::filenameBoxBackgroundColourId, 0xff454545 },
        { juce::FileBrowserComponent::filenameBoxTextColourId, 0xffcccccc },
    };
    for (const auto& [id, value] : derived)
        EXPECT_EQ (hex (argb (id)), hex (value)) << "colour id " << hex ((juce::uint32) id);

    // The named labels take the new background; the "TUNING" label keeps the one of its creation.
    for (const int n : { 1, 2, 3, 5, 45, 111, 178, 181, 183, 185 })
        EXPECT_EQ (hex (widget (n).findColour (juce::Label::textColourId).getARGB()), hex (c.expectedBackground)) << n;
    // Widget 47 keeps the background colour it had when it was created, not the user's.
    EXPECT_EQ (widget (47).findColour (juce::Label::textColourId).getARGB(), (juce::uint32) UserSettings::defaultBackgroundColour);
    // Widget 10 sets no colour of its own and follows the look-and-feel text colour.
    EXPECT_EQ (widget (10).findColour (juce::Label::textColourId).getARGB(), c.expectedText);
}

// The tab text is the background at ten thirteenths: for example 0xa4, 0xad, 0xb0 become 0x7e,
// 0x85, 0x87 with alpha kept, and white gives 0xc4. Only the low 32 bits of each user value are
// used, so -1 becomes 0xffffffff. The name generator keeps only lowercase letters, because gtest
// accepts only alphanumeric names.
INSTANTIATE_TEST_SUITE_P (Colours, PanelColourTest, ::testing::Values (
    ColourCase { "default", 0xffa4adb0, 0xff373131, 0xff096192, 0xffa4adb0, 0xff373131, 0xff096192, 0xff7e8587 },
    ColourCase { "white", 0xffffffff, 0xff000000, 0xffffffff, 0xffffffff, 0xff000000, 0xffffffff, 0xffc4c4c4 },
    ColourCase { "black", 0xff000000, 0xffffffff, 0xff000000, 0xff000000, 0xffffffff, 0xff000000, 0xff000000 },
    ColourCase { "translucent", 0x800d0d0d, 0x40102030, 0x00ffffff, 0x800d0d0d, 0x40102030, 0x00ffffff, 0x800a0a0a },
    ColourCase { "upper bits ignored", (juce::int64) 0x12345678ffa4adb0LL, (juce::int64) 0x7fffffff00000001LL, -1, 0xffa4adb0, 0x00000001, 0xffffffff, 0xff7e8587 }),
    [] (const auto& info) { return juce::String (info.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz").toStdString(); });

TEST (PanelColourSchemeTest, TabTextIsTheBackgroundTenThirteenthsDarker)
{
    for (int v = 0; v < 256; ++v)
    {
        // Red and alpha sweep through v and blue mirrors it as 255 - v, so both ends of the range
        // are covered in one loop.
        const auto dimmed = PanelColourScheme::dimmedForTabText (juce::Colour ((juce::uint8) v, (juce::uint8) v, (juce::uint8) (255 - v), (juce::uint8) v));
        // Integer division truncates. For example, v = 13 gives red 10, and blue 242 * 10 / 13 =
        // 186.
        EXPECT_EQ (dimmed.getRed(), v * 10 / 13) << v;
        EXPECT_EQ (dimmed.getBlue(), (255 - v) * 10 / 13) << v;
        // Alpha passes through unchanged.
        EXPECT_EQ (dimmed.getAlpha(), v) << v;
    }
}

// Relabelling visits only labels, by name without regard to case.
TEST_F (PanelTest, ColourChangeRelabelsOnlyLabelsOfThatName)
{
    // Only a real label whose name matches ignoring case should be recoloured. The other two test
    // a different name and a plain component with the exact name.
    juce::Label otherCase ("backgroundCOLOURtext", "x");
    juce::Label otherName ("BackgroundColourText2", "x");
    juce::Component notALabel ("BackgroundColourText");
    // Added as hidden children, so the panel's relabelling pass visits them.
    panel->addChildComponent (otherCase);
    panel->addChildComponent (otherName);
    panel->addChildComponent (notALabel);

    vesk().settings.backgroundColour = 0xff102030;
    panel->colourChanged();

    EXPECT_EQ (otherCase.findColour (juce::Label::textColourId), juce::Colour (0xff102030));
    EXPECT_FALSE (otherName.isColourSpecified (juce::Label::textColourId));
    EXPECT_FALSE (notALabel.isColourSpecified (juce::Label::textColourId));

    // Detached before these locals go out of scope, so the panel keeps no pointer to them.
    panel->removeChildComponent (&otherCase);
    panel->removeChildComponent (&otherName);
    panel->removeChildComponent (&notALabel);
}

// An editor opening now shows the colours in the settings file, not those this instance read
// when it was created.
TEST_F (PanelTest, AnOpeningEditorTakesTheColoursFromTheSettingsFile)
{
    closeEditor();
    {
        // Another settings object for the same user writes new colours. Its scope ends before the
        // editor reopens.
        UserSettings other;   // another instance of the same user
        other.setBackgroundColour (juce::Colour (0xff203040));
        other.setTextColour (juce::Colour (0xffeeddcc));
    }
    // This instance's in-memory copy is untouched and still holds the default.
    EXPECT_EQ (vesk().settings.backgroundColour, UserSettings::defaultBackgroundColour);

    openEditor();
    EXPECT_EQ (VeskLookAndFeel::getShared()->findColour (VeskLookAndFeel::panelBackgroundColourId), juce::Colour (0xff203040));
    EXPECT_EQ (VeskLookAndFeel::getShared()->findColour (VeskLookAndFeel::panelTextColourId), juce::Colour (0xffeeddcc));
    // A named label on the reopened panel shows the background taken from the file.
    EXPECT_EQ (widget (5).findColour (juce::Label::textColourId), juce::Colour (0xff203040));
}

// The panel paints every pixel, even with a translucent background colour.
TEST_F (PanelTest, ATranslucentBackgroundIsPaintedOpaque)
{
    // Alpha is zero. The background would be invisible if it were painted as it stands.
    vesk().settings.backgroundColour = 0x00a4adb0;
    panel->colourChanged();

    // The image starts cleared to transparent, so a fully opaque pixel can only come from
    // painting.
    juce::Image image (juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g (image);
        // Shifts the panel so that its point (250, 580) lands on the image origin. The pixel
        // checked is therefore the panel's (252, 582).
        g.setOrigin ({ -250, -580 });   // a corner of ADSR I with no widget on it
        panel->paint (g);
    }
    EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0xff);
}

// The painted panel with its widgets, in the default colours and in one scheme of the user's.
struct SchemeCase
{
    const char* name;
    juce::uint32 background, text, border;
};

class PanelPictureTest : public PanelTest, public ::testing::WithParamInterface<SchemeCase> {};

// Counts the pixels within a Manhattan distance of 24 from the colour in red, green and blue,
// ignoring alpha, so antialiased glyph edges still count. For example, a pixel at (110, 105, 100)
// counts for (100, 100, 100), since the distance is 15.
int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen())
                    + std::abs (p.getBlue() - colour.getBlue()) < 24)
                ++count;
        }
    return count;
}

TEST_P (PanelPictureTest, ThePanelPaintsItsColoursAndItsTexts)
{
    const auto c = GetParam();
    applyUserColours (c.background, c.text, c.border);

    // The snapshot includes the children at scale 1, so a pixel coordinate equals a panel
    // coordinate.
    const auto image = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
    const auto background = juce::Colour (c.background), text = juce::Colour (c.text), border = juce::Colour (c.border);

    struct Probe { const char* what; juce::Point<int> point; juce::Colour colour; };
    // Exact probes on flat areas. The toolbar strip keeps its own dark colour under every scheme.
    const Probe probes[] = {
        { "background between the source captions", { 300, 524 }, background },
        { "frame of OSC I", { 7, 200 }, border },
        { "toolbar strip", { 1130, 20 }, juce::Colour (0xff141010) },
        { "centre fill beside the title", { 466, 500 }, border },
        { "divider between the filters", { 910, 220 }, border },
        { "bracket above OSC I's pulse width", { 150, 80 }, text },
    };
    for (const auto& probe : probes)
        EXPECT_EQ (image.getPixelAt (probe.point.x, probe.point.y).getARGB(), probe.colour.getARGB()) << probe.what;

    // Text is drawn: glyph pixels in the caption's, the title's and the mark's colour.
    EXPECT_GT (pixelsNear (image, { 48, 452, 56, 24 }, text), 40) << "caption VELOCITY";
    EXPECT_GT (pixelsNear (image, { 844, 372, 140, 16 }, background), 40) << "title MASTER on its title bar";
    EXPECT_GT (pixelsNear (image, { 464, 480, 216, 40 }, background), 400) << "VESK-KEL on the centre fill";
    EXPECT_GT (pixelsNear (image, { 70, 123, 20, 10 }, text), 15) << "OFF mark";
}

INSTANTIATE_TEST_SUITE_P (Schemes, PanelPictureTest, ::testing::Values (
    SchemeCase { "default", 0xffa4adb0, 0xff373131, 0xff096192 },
    SchemeCase { "dark", 0xff203040, 0xfff0e0d0, 0xff806040 }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// The tab area opens on "MOD ENV"; pages fill the component below the tab bar.
TEST_F (PanelTest, TheTabAreaOpensOnTheFirstPage)
{
    auto* tabs = panel->getTabs();
    ASSERT_NE (tabs, nullptr);
    EXPECT_EQ (tabs->getTabNames(), juce::StringArray ({ "MOD ENV", "SEQUENCER", "FX" }));
    EXPECT_EQ (tabs->getCurrentTabIndex(), 0);
    // The tab bar is 29 pixels deep, which sets where the pages begin.
    EXPECT_EQ (tabs->getTabBarDepth(), 29);
    bool takesClicks = true, childrenTakeClicks = false;
    // The tab component lets clicks through itself but passes them on to its children.
    tabs->getInterceptsMouseClicks (takesClicks, childrenTakeClicks);
    EXPECT_FALSE (takesClicks);
    EXPECT_TRUE (childrenTakeClicks);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (tabs->getTabBackgroundColour (i), juce::Colour (0x00d3d3d3));

    auto* page = tabs->getCurrentContentComponent();
    ASSERT_NE (page, nullptr);
    // The page is measured in panel coordinates, below the tab bar.
    EXPECT_EQ (panel->getLocalArea (page->getParentComponent(), page->getBounds()), juce::Rectangle<int> (5, 749, 1126, 138));

    // The editor is reopened on a different tab to show that a new panel starts on page 0 and not
    // on the last one shown.
    tabs->setCurrentTabIndex (2);
    closeEditor();
    openEditor();
    EXPECT_EQ (panel->getTabs()->getCurrentTabIndex(), 0);
}

// The step editor's fast timer runs only while the "SEQUENCER" page is shown, and the page is
// up to date the moment it shows (its columns laid out, the playing step lit).
TEST_F (PanelTest, TheStepEditorTicksOnlyWhileItsPageIsShown)
{
    auto* tabs = panel->getTabs();
    // Index 1 is the "SEQUENCER" page. The cast fails if that page is of another type.
    auto* page = dynamic_cast<SequencerComponent*> (tabs->getTabContentComponent (1));
    ASSERT_NE (page, nullptr);
    auto& steps = page->getStepEditor();
    EXPECT_FALSE (steps.isTicking());

    // Moving through the pages, including away from and back to the sequencer, checks that the
    // timer starts and stops with each change.
    for (const int shown : { 1, 2, 1, 0 })
    {
        tabs->setCurrentTabIndex (shown);
        EXPECT_EQ (steps.isTicking(), shown == 1) << shown;
    }

    tabs->setCurrentTabIndex (1);
    // Once shown, the columns already have a width, so no further layout pass is needed.
    EXPECT_GT (steps.getColumn (0).getWidth(), 0);
}

// A knob of the panel and a knob of the "FX" page post to one display.
TEST_F (PanelTest, PanelAndPageKnobsShowOnTheOneDisplay)
{
    auto* display = panel->getDisplay();
    ASSERT_NE (display, nullptr);

    auto& cutoff = dynamic_cast<VeskKnob&> (widget (99));
    // Hovering is enough to post a knob's name. The display's timer tick then updates it.
    SyntheticMouse (cutoff).enter ({ 10.0f, 10.0f });
    display->timerCallback();
    // The name line is the parameter name, cut to 50 characters, followed by a colon.
    EXPECT_EQ (display->getNameLine(), parameter ("filter1Cutoff").getName (50) + ":");

    auto* tabs = panel->getTabs();
    tabs->setCurrentTabIndex (2);
    auto* page = tabs->getCurrentContentComponent();
    ASSERT_NE (page, nullptr);

    VeskKnob* fxKnob = nullptr;
    // std::function lets the lambda call itself. The search is depth-first, and the first VeskKnob
    // found is kept even though the walk goes on.
    std::function<void (juce::Component&)> find = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (fxKnob == nullptr)
                fxKnob = dynamic_cast<VeskKnob*> (child);
            find (*child);
        }
    };
    find (*page);
    ASSERT_NE (fxKnob, nullptr);

    const auto before = display->getNameLine();
    SyntheticMouse (*fxKnob).enter ({ 5.0f, 5.0f });
    display->timerCallback();
    EXPECT_NE (display->getNameLine(), before);
    // A knob on the "FX" page must replace the panel knob's line with one starting with "FX".
    EXPECT_TRUE (display->getNameLine().startsWith ("FX")) << display->getNameLine();
}

// The colour dialog of the toolbar recolours this panel through its colour interface.
TEST_F (PanelTest, AColourPickedInTheDialogRecoloursThePanel)
{
    auto* toolbar = panel->getToolbar();
    ASSERT_NE (toolbar, nullptr);
    auto& dialog = toolbar->getPresetBox().getPresetMenu().getColourDialog();
    // The dialog is shown before its buttons are used, as a user would see it.
    dialog.showInOwner();

    // A scheme of the dialog: it writes the settings, then tells the panel.
    const auto& scheme = ColourDialog::schemes[3];
    dialog.buttonClicked (&dialog.getSchemeButton (3));

    const auto background = juce::Colour (scheme.background);
    EXPECT_EQ (vesk().settings.backgroundColour, (juce::int64) scheme.background);
    auto& laf = *VeskLookAndFeel::getShared();
    EXPECT_EQ (laf.findColour (VeskLookAndFeel::panelBackgroundColourId), background);
    EXPECT_EQ (laf.findColour (VeskLookAndFeel::panelTextColourId), juce::Colour (scheme.text));
    EXPECT_EQ (laf.findColour (VeskLookAndFeel::panelBorderColourId), juce::Colour (scheme.border));
    // The tab text colour is derived from the new background through the same dimming rule.
    EXPECT_EQ (laf.findColour (juce::TabbedButtonBar::tabTextColourId), PanelColourScheme::dimmedForTabText (background));
    for (const int n : { 3, 5, 44, 185 })
        EXPECT_EQ (widget (n).findColour (juce::Label::textColourId), background) << n;
}

// Stands in for a window's repaint: takes every area of the component asked to be repainted.
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    // The component owns the recorder from now on.
    static RepaintRecorder& on (juce::Component& component)
    {
        // setCachedComponentImage hands the recorder to the component, which deletes it. Callers
        // keep only the returned reference.
        auto* recorder = new RepaintRecorder (component);
        component.setCachedComponentImage (recorder);
        return *recorder;
    }

    // True after a full invalidation, or when the union of the areas asked for covers the whole
    // component.
    bool wasAskedWhole() const { return whole || asked.contains (component.getLocalBounds()); }
    // Clears the record, so each check sees only the repaints that came after it.
    void forget() { whole = false; asked = {}; }

    // Draws nothing. Only the requests are recorded.
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { whole = true; return true; }
    // Keeps one bounding rectangle: the first area asked for, then its union with each later one.
    bool invalidate (const juce::Rectangle<int>& area) override { asked = asked.isEmpty() ? area : asked.getUnion (area); return true; }
    void releaseResources() override {}

private:
    explicit RepaintRecorder (juce::Component& c) : component (c) {}

    juce::Component& component;
    bool whole = false;
    juce::Rectangle<int> asked;
};

// Two instances' editors open in one process: a scheme picked in either one's colour dialog
// repaints both whole, the other's labels and settings fields take it, and the other's next
// publish of its fields (after any item of its menu) keeps it. An editor closed hears no more.
TEST_F (PanelTest, ColoursPickedInOneEditorRepaintEveryOpenEditorWhole)
{
    std::unique_ptr<juce::AudioProcessor> otherProcessor { createPluginFilter() };
    std::unique_ptr<juce::AudioProcessorEditor> otherEditor { otherProcessor->createEditorIfNeeded() };
    auto* otherPanel = static_cast<VeskAudioProcessorEditor&> (*otherEditor).getMainPanel();
    auto& other = static_cast<VeskAudioProcessor&> (*otherProcessor);

    struct Side
    {
        VeskAudioProcessor& instance;
        SubComponent& panel;
        RepaintRecorder& repaints;
    };
    // JUCE ignores repaint requests on components that are not visible, so both editors are shown
    // before the recorders are installed.
    editor->setVisible (true);
    otherEditor->setVisible (true);
    Side sides[] = { { vesk(), *panel, RepaintRecorder::on (*editor) },
                     { other, *otherPanel, RepaintRecorder::on (*otherEditor) } };

    // Opens the side's dialog, picks a scheme and confirms with OK, as a user would.
    const auto pick = [] (Side& side, int scheme)
    {
        auto& dialog = side.panel.getToolbar()->getPresetBox().getPresetMenu().getColourDialog();
        dialog.showInOwner();
        dialog.buttonClicked (&dialog.getSchemeButton (scheme));
        dialog.buttonClicked (&dialog.getOkButton());
    };
    auto& laf = *VeskLookAndFeel::getShared();

    // Each editor picks once, with a different scheme, so the second pick must overwrite the first
    // in both editors.
    for (const auto& [picker, scheme] : { std::pair { 0, 4 }, std::pair { 1, 2 } })
    {
        SCOPED_TRACE ("picked in editor " + std::to_string (picker));
        // Forgets the previous round's repaints, so each round checks only its own pick.
        for (auto& side : sides)
            side.repaints.forget();

        pick (sides[picker], scheme);
        const juce::Colour background (ColourDialog::schemes[(size_t) scheme].background);

        // Both editors, not just the one that picked, must repaint whole and take the new colours
        // in their labels and settings.
        for (auto& side : sides)
        {
            EXPECT_TRUE (side.repaints.wasAskedWhole());
            for (const int n : { 3, 5, 44, 185 })
                EXPECT_EQ (hex (side.panel.getWidget (n)->findColour (juce::Label::textColourId).getARGB()), hex (background.getARGB())) << n;
            EXPECT_EQ (hex ((juce::uint32) side.instance.settings.backgroundColour), hex (background.getARGB()));
            EXPECT_EQ (hex ((juce::uint32) side.instance.settings.borderColour), hex (ColourDialog::schemes[(size_t) scheme].border));
        }

        auto& bystander = sides[1 - picker];
        // The bystander handles a menu item of its own. Its next publish must keep the picked
        // colours instead of reverting to the ones it held before.
        bystander.panel.getToolbar()->getPresetBox().getPresetMenu().handleResult (PresetMenu::keepMidiMappingId);
        EXPECT_EQ (hex (laf.findColour (VeskLookAndFeel::panelBackgroundColourId).getARGB()), hex (background.getARGB()));
        EXPECT_EQ (hex (laf.findColour (VeskLookAndFeel::panelTextColourId).getARGB()), hex (ColourDialog::schemes[(size_t) scheme].text));
    }

    // After this reset only sides[0] is used, because sides[1] still refers to the destroyed panel
    // and recorder.
    otherEditor.reset();
    // A pick made after the other editor has closed must still repaint and recolour the one that
    // remains.
    pick (sides[0], 3);
    EXPECT_TRUE (sides[0].repaints.wasAskedWhole());
    EXPECT_EQ (laf.findColour (VeskLookAndFeel::panelBackgroundColourId), juce::Colour (ColourDialog::schemes[3].background));
}

//==============================================================================
// Opening and closing again and again, also in the middle of a drag, leaves nothing behind
// (the sanitizer build runs this too).
TEST_F (PanelTest, OpeningAndClosingRepeatedlyIsClean)
{
    for (int i = 0; i < 4; ++i)
    {
        // Mid-drag on a knob and a slider: the attachments go before the widgets.
        for (const int number : { 99, 60 })
        {
            auto& w = widget (number);
            const auto centre = w.getLocalBounds().getCentre().toFloat();
            SyntheticMouse mouse (w);
            mouse.down (centre);
            mouse.drag (centre.translated (0.0f, -20.0f));
        }

        // A connected cable, and another one hanging on the pointer.
        for (const auto point : { juce::Point<int> { 36, 464 }, juce::Point<int> { 36, 400 }, juce::Point<int> { 132, 464 } })
            clickAt (point);
        EXPECT_NE (panel->getMatrixView()->getDraggedJack(), nullptr);

        // And the colour dialog open.
        panel->getToolbar()->getPresetBox().getPresetMenu().getColourDialog().showInOwner();

        closeEditor();

        // The parameters stay usable with no panel.
        parameter ("filter1Cutoff").setValueNotifyingHost (0.3f + 0.1f * (float) i);
        openEditor();
        // The new panel's slider must show the value set while no panel existed.
        EXPECT_NEAR (dynamic_cast<juce::Slider&> (widget (99)).getValue(), 0.3 + 0.1 * i, 1.0e-4);
    }
}
} // namespace

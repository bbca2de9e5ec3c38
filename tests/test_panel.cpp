// The main panel: its widget table against the expected widgets of tests/data/panel_widgets.tsv,
// and the panel built from it.

#include <gtest/gtest.h>

#include "PanelWidgetTable.h"
#include "TsvTable.h"

#include <map>
#include <set>

namespace
{
using Table = PanelWidgetTable;

// One line of panel_widgets.tsv.
struct ExpectedWidget
{
    // Source line of the row in panel_widgets.tsv, used only to label failures; number is the
    // widget number that the table row is looked up by.
    int line = 0;
    int number = 0;
    std::string cls, recipe, text, parameter, fontFamily, fontStyle, justification, name, editorHighlight;
    juce::Rectangle<int> bounds;
    float fontHeight = 0.0f;
    // The flag fields hold 0 or 1 from the file, or -1 where the file has "-" for a widget that
    // has no such setting.
    int bipolar = -1, valueArc = -1, midiLearn = 0, stepMode = -1;
};

// Turns each two-character sequence backslash-n into a newline and copies everything else
// unchanged, so "A\nB" in the file becomes A, newline, B, while a lone or trailing backslash stays
// as it is.
std::string unescape (const std::string& text)
{
    std::string result;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n')
        {
            result += '\n';
            ++i;
        }
        else
        {
            result += text[i];
        }
    }
    return result;
}

// "-" gives -1; any other text goes through std::stoi, which throws std::invalid_argument on text
// that is not a number.
int flagField (const std::string& text) { return text == "-" ? -1 : std::stoi (text); }

const std::vector<ExpectedWidget>& expectedWidgets()
{
    // Built once, on the first call, by the immediately invoked lambda, and reused by later calls;
    // EXPECT failures raised while loading are reported in whichever test calls first.
    static const std::vector<ExpectedWidget> widgets = []
    {
        std::vector<ExpectedWidget> result;
        const auto table = TsvTable::load ("panel_widgets.tsv");

        for (const auto& row : table.rows)
        {
            const auto& f = row.fields;
            // A row with the wrong field count is reported and skipped instead of being indexed,
            // so the size check in the test then fails.
            EXPECT_EQ (f.size(), 19u) << "line " << row.line;
            if (f.size() != 19)
                continue;

            ExpectedWidget w;
            w.line = row.line;
            w.number = std::stoi (f[0]);
            w.cls = f[1];
            w.recipe = f[2];
            w.text = unescape (f[3]);
            // Fields 4 to 7 are x, y, width and height, in the order juce::Rectangle<int> takes
            // them.
            w.bounds = { std::stoi (f[4]), std::stoi (f[5]), std::stoi (f[6]), std::stoi (f[7]) };
            w.parameter = f[8];
            w.fontFamily = f[9];
            // "-" means the widget has no font height and is stored as 0.
            w.fontHeight = f[10] == "-" ? 0.0f : parseFloatField (f[10]);
            w.fontStyle = f[11];
            w.justification = f[12];
            w.name = f[13];
            w.bipolar = flagField (f[14]);
            w.valueArc = flagField (f[15]);
            w.midiLearn = flagField (f[16]);
            w.stepMode = flagField (f[17]);
            w.editorHighlight = f[18];
            result.push_back (w);
        }

        return result;
    }();
    return widgets;
}

// Label and knob recipes map to their own enumerator names, and the other recipes map to component
// class names; these are the strings the recipe column holds. "?" is reached only by a value
// outside the listed enumerators.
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

// Only three justifications are told apart, and any other value compares as "other".
std::string justificationName (juce::Justification j)
{
    if (j == juce::Justification::centred)      return "centred";
    if (j == juce::Justification::centredLeft)  return "centredLeft";
    if (j == juce::Justification::centredRight) return "centredRight";
    return "other";
}

// Eight zero-padded hex digits, so 0xff0000 becomes "0x00ff0000".
std::string hex (juce::uint32 argb) { return "0x" + juce::String::toHexString ((juce::int64) argb).paddedLeft ('0', 8).toStdString(); }

//==============================================================================
// The table as data: every row as the expected widgets list it, so that the twin and mirror
// rules that place half of the rows give exactly the listed bounds.
TEST (PanelWidgetTableTest, EveryRowMatchesTheExpectedWidgets)
{
    const auto& expected = expectedWidgets();
    // Both sizes must match before the loop, and ASSERT stops the test so that no row is looked up
    // in a table of the wrong size.
    ASSERT_EQ (expected.size(), (size_t) Table::numWidgets);
    ASSERT_EQ (Table::rows().size(), (size_t) Table::numWidgets);

    for (const auto& e : expected)
    {
        SCOPED_TRACE ("widget " + std::to_string (e.number) + " (line " + std::to_string (e.line) + ")");
        // Rows are looked up by widget number, so the file order does not need to match the table
        // order.
        const auto& row = Table::row (e.number);

        EXPECT_EQ (row.number, e.number);
        EXPECT_EQ (recipeName (row.recipe), e.recipe);
        EXPECT_EQ (row.bounds.toString(), e.bounds.toString());
        // A null text or parameter compares equal to "-" in the file.
        EXPECT_EQ (row.text != nullptr ? std::string (row.text) : std::string ("-"), e.text);
        EXPECT_EQ (row.parameter != nullptr ? row.parameter->toStdString() : std::string ("-"), e.parameter);
        EXPECT_EQ (row.isHookedToMidiLearn() ? 1 : 0, e.midiLearn);

        // Font, justification, highlight and name are checked only for label rows, and the knob
        // fields are checked only for knob rows.
        if (row.isLabel())
        {
            const auto font = row.font();
            EXPECT_EQ (font.getTypefaceName().toStdString(), e.fontFamily);
            EXPECT_FLOAT_EQ (font.getHeight(), e.fontHeight);
            EXPECT_EQ (font.getTypefaceStyle().toStdString(), e.fontStyle);
            EXPECT_EQ (justificationName (row.justification()), e.justification);
            // A zero colour means no highlight and is written "-".
            EXPECT_EQ (row.editorHighlightColour != 0 ? hex (row.editorHighlightColour) : std::string ("-"), e.editorHighlight);

            // An unnamed label must not carry the background colour name in any letter case.
            if (e.name == "-")
                EXPECT_FALSE (row.name().equalsIgnoreCase (Table::backgroundColourTextName)) << row.name();
            else
                EXPECT_EQ (row.name().toStdString(), e.name);
        }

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
    // A multiset keeps duplicates, so a row attached twice counts 2 and fails the check below.
    std::multiset<int> attached (Table::attachedRowsInOrder().begin(), Table::attachedRowsInOrder().end());
    std::set<juce::String> parameters;

    for (const auto& row : Table::rows())
    {
        EXPECT_EQ (attached.count (row.number), row.parameter != nullptr ? 1u : 0u) << "widget " << row.number;
        if (row.parameter != nullptr)
            parameters.insert (*row.parameter);
    }

    // Attached rows (120) outnumber distinct parameters (116), so some parameters drive more than
    // one row; attachmentOrder has one entry for each distinct parameter.
    EXPECT_EQ (attached.size(), 120u);
    EXPECT_EQ (parameters.size(), 116u);
    EXPECT_EQ (Table::attachmentOrder().size(), 116u);

    // Spot checks of the module order: master first, P1 to P4 last, the envelope stages before
    // their shapes, the serial input buttons right after their parallel twins.
    const auto& order = Table::attachedRowsInOrder();
    EXPECT_EQ (order.front(), 8);
    EXPECT_EQ (std::vector<int> (order.end() - 4, order.end()), (std::vector<int> { 190, 191, 194, 195 }));
    // Gives the index in the order, or order.size() when the number is absent, so a missing row
    // sorts after every present one.
    const auto position = [&order] (int number) { return std::find (order.begin(), order.end(), number) - order.begin(); };
    // The serial input button 216 must come directly after its parallel twin 204.
    EXPECT_EQ (position (216), position (204) + 1);
    EXPECT_LT (position (244), position (233));
    EXPECT_LT (position (213), position (108));
    EXPECT_LT (position (108), position (112));
}

} // namespace

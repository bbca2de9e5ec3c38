#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

/** The main panel's widgets as data: one row per widget in creation order (1 to 279), with the
    recipe that makes it, its text, bounds and parameter, and what the row changes of its recipe.
    The panel's constructor runs through these rows; nothing else decides what the panel holds.

    Creation order is stacking order: a widget with a higher number lies above the widgets with
    lower numbers and takes the mouse where their boxes overlap. The twin sections (oscillator I
    and II, the two filters, the two LFOs, the three envelopes) are written once and placed by
    their rule, so a twin can only differ where a row says so. */
class PanelWidgetTable
{
public:
    enum class Recipe
    {
        sectionTitleLabel,
        captionLabel,
        leftCaptionLabel,
        smallLabel,
        smallCentredLabel,
        tabCaptionLabel,
        arcKnob,
        bipolarArcKnob,
        bipolarKnob,
        slider,
        textButton,
        comboBox,
        lockButton,
        display,
        tabs
    };

    enum class Kind { label, knob, slider, textButton, comboBox, lockButton, display, tabs };

    /** How a label recipe sets up its label. */
    struct LabelStyle
    {
        const char* typefaceName;
        float height;
        /** true: the bold style flag ("Arial Black"); false: plain flags, then the typeface style "Bold". */
        bool boldFlag;
        juce::Justification justification;
        /** Named "BackgroundColourText" and drawn in the background colour. */
        bool backgroundColourText;
    };

    struct KnobStyle
    {
        bool bipolar;
        bool drawValueArc;
    };

    struct Row
    {
        int number = 0;
        Recipe recipe = Recipe::captionLabel;
        const char* text = nullptr;                 // labels and text buttons
        const juce::String* parameter = nullptr;    // bound widgets: a constant of ParamIds
        juce::Rectangle<int> bounds;

        // What a row changes of its recipe.
        float fontHeight = 0.0f;                    // 0: the recipe's
        int justificationFlags = 0;                 // 0: the recipe's
        const char* componentName = nullptr;        // nullptr: the recipe's (or a free one)
        juce::uint32 editorHighlightColour = 0;     // label's TextEditor::highlightColourId; 0: not set
        bool midiLearn = true;                      // knobs and sliders: hooked to MIDI learn
        bool stepMode = false;                      // knobs: pointer stops at the five waveform positions

        Kind kind() const noexcept;
        bool isLabel() const noexcept { return kind() == Kind::label; }
        bool isHookedToMidiLearn() const noexcept;

        const LabelStyle& labelStyle() const;       // labels only
        const KnobStyle& knobStyle() const;         // knobs only
        juce::Font font() const;                    // labels only
        juce::Justification justification() const; // labels only
        juce::String name() const;                  // the component name the widget gets

        Row& withFontHeight (float height) noexcept { fontHeight = height; return *this; }
        Row& justified (juce::Justification j) noexcept { justificationFlags = j.getFlags(); return *this; }
        Row& named (const char* name) noexcept { componentName = name; return *this; }
        Row& withEditorHighlight (juce::uint32 argb) noexcept { editorHighlightColour = argb; return *this; }
        Row& withoutMidiLearn() noexcept { midiLearn = false; return *this; }
        Row& inStepMode() noexcept { stepMode = true; return *this; }
    };

    /** A combo box and the items it is filled with (item IDs 1..n in list order). */
    struct ComboItems
    {
        int number;
        juce::StringArray items;
    };

    static constexpr int numWidgets = 279;
    inline static const juce::String backgroundColourTextName { "BackgroundColourText" };

    /** All rows, index i holding creation number i + 1. */
    static const std::vector<Row>& rows();
    static const Row& row (int number);

    static const LabelStyle& labelStyle (Recipe recipe);
    static const KnobStyle& knobStyle (Recipe recipe);

    /** The combo boxes in the order they are filled. */
    static const std::vector<ComboItems>& comboItems();

    /** The bound rows' parameters module by module, in the order the attachments are made:
        master, filter 1 (both input sets), filter trigger, filter 2, the shared filter controls,
        oscillators I to III, noise, the three envelopes, the two LFOs, P1 to P4. */
    static const std::vector<const juce::String*>& attachmentOrder();

    /** Creation numbers of the bound rows in attachment order: for each parameter of
        attachmentOrder(), the rows bound to it in creation order. */
    static const std::vector<int>& attachedRowsInOrder();

private:
    PanelWidgetTable() = delete;
};

/*
 * Builds the FX page from tables instead of code. controlTable lists each control with its kind,
 * text, bounds and parameter id, and the constructor creates them in that order while remembering
 * every knob and button by its id. A second pass attaches parameters in attachmentOrder, which is
 * also the order PageAttachments later releases them. A third pass gives the knobs in
 * midiLearnOrder their MIDI-learn target. The three orders are independent of one another, and
 * paint only fills the section inlays under the controls.
 */
#include "FxComponent.h"
#include "ParamIds.h"
#include "VeskAudioProcessor.h"
#include "VeskKnob.h"
#include "VeskTextButton.h"

#include <map>

namespace
{
// Picks what the constructor makes from a row: a text button, a knob, or one of the two label
// styles.
enum class Kind
{
    button,
    caption,
    centredKnob,   // bipolar: the value arc starts at the top
    knob,
    label
};

// One row of controlTable. parameterId is null on caption and label rows and must be set on button
// and knob rows, because the constructor dereferences it for those.
struct Control
{
    Kind kind;
    const char* text;
    int x, y, w, h;
    const juce::String* parameterId;
};

// Creation order; the sections interleave as the page was laid out.
const Control controlTable[] = {
    { Kind::button, "ON", 872, 8, 48, 32, &ParamIds::reverbOn },
    { Kind::caption, "REVERB", 928, 4, 144, 40, nullptr },
    { Kind::centredKnob, "", 856, 44, 80, 80, &ParamIds::reverbDryWet },
    { Kind::label, "DRY / WET", 856, 116, 80, 16, nullptr },
    { Kind::knob, "", 948, 56, 48, 48, &ParamIds::reverbSize },
    { Kind::label, "SIZE", 940, 96, 64, 16, nullptr },
    { Kind::knob, "", 1004, 56, 48, 48, &ParamIds::reverbDelay },
    { Kind::label, "DELAY", 996, 96, 64, 16, nullptr },
    { Kind::knob, "", 1060, 76, 48, 48, &ParamIds::reverbLow },
    { Kind::label, "LOW", 1052, 116, 64, 16, nullptr },
    { Kind::knob, "", 1060, 12, 48, 48, &ParamIds::reverbHigh },
    { Kind::label, "HIGH", 1052, 52, 64, 16, nullptr },
    { Kind::caption, "DELAY", 488, 4, 204, 40, nullptr },
    { Kind::button, "ON", 464, 8, 48, 32, &ParamIds::delayOn },
    { Kind::caption, "CHORUS", 304, 4, 132, 40, nullptr },
    { Kind::button, "I", 388, 48, 40, 32, &ParamIds::chorusOne },
    { Kind::button, "II", 388, 84, 40, 32, &ParamIds::chorusTwo },
    { Kind::caption, "HIGH-PASS", 8, 4, 112, 40, nullptr },
    { Kind::knob, "", 24, 44, 80, 80, &ParamIds::highPass },
    { Kind::label, "CUTOFF", 28, 116, 72, 16, nullptr },
    { Kind::centredKnob, "", 448, 44, 80, 80, &ParamIds::delayDryWet },
    { Kind::label, "DRY / WET", 448, 116, 80, 16, nullptr },
    { Kind::knob, "", 532, 56, 48, 48, &ParamIds::delayTime },
    { Kind::label, "TIME", 524, 96, 64, 16, nullptr },
    { Kind::button, "SYNC", 588, 64, 64, 32, &ParamIds::delaySync },
    { Kind::button, "2x L", 672, 44, 64, 32, &ParamIds::delayTwiceLeft },
    { Kind::button, "2x R", 672, 84, 64, 32, &ParamIds::delayTwiceRight },
    { Kind::knob, "", 792, 56, 48, 48, &ParamIds::delayFeedback },
    { Kind::label, "FBCK", 792, 96, 48, 16, nullptr },
    { Kind::knob, "", 740, 76, 48, 48, &ParamIds::delayLowCut },
    { Kind::label, "LOW", 732, 116, 64, 16, nullptr },
    { Kind::knob, "", 740, 12, 48, 48, &ParamIds::delayHighCut },
    { Kind::label, "HIGH", 732, 52, 64, 16, nullptr },
    { Kind::caption, "EQ", 148, 4, 112, 40, nullptr },
    { Kind::button, "ON", 132, 8, 48, 32, &ParamIds::eqOn },
    { Kind::centredKnob, "", 132, 56, 48, 48, &ParamIds::eqAmount },
    { Kind::label, "AMOUNT", 124, 96, 64, 16, nullptr },
    { Kind::knob, "", 188, 56, 48, 48, &ParamIds::eqFreq },
    { Kind::label, "FREQ", 180, 96, 64, 16, nullptr },
    { Kind::knob, "", 244, 56, 48, 48, &ParamIds::eqQ },
    { Kind::label, "Q", 236, 96, 64, 16, nullptr },
    { Kind::centredKnob, "", 308, 44, 80, 80, &ParamIds::chorusDryWet },
    { Kind::label, "DRY / WET", 308, 116, 80, 16, nullptr },
};

// Every id here must belong to a button or knob row of controlTable: knobs are searched first, and
// an id found in neither map makes buttons.at throw std::out_of_range.
const juce::String* const attachmentOrder[] = {
    &ParamIds::highPass, &ParamIds::chorusOne, &ParamIds::chorusTwo, &ParamIds::chorusDryWet,
    &ParamIds::eqOn, &ParamIds::eqAmount, &ParamIds::eqFreq, &ParamIds::eqQ,
    &ParamIds::reverbOn, &ParamIds::reverbDryWet, &ParamIds::reverbSize, &ParamIds::reverbDelay,
    &ParamIds::reverbLow, &ParamIds::reverbHigh, &ParamIds::delayOn, &ParamIds::delayDryWet,
    &ParamIds::delayTime, &ParamIds::delaySync, &ParamIds::delayTwiceLeft, &ParamIds::delayTwiceRight,
    &ParamIds::delayLowCut, &ParamIds::delayHighCut, &ParamIds::delayFeedback,
};

// Only knob ids may appear here; knobs.at throws for a button id such as reverbOn.
const juce::String* const midiLearnOrder[] = {
    &ParamIds::highPass, &ParamIds::reverbDryWet, &ParamIds::reverbSize, &ParamIds::reverbDelay,
    &ParamIds::reverbLow, &ParamIds::reverbHigh, &ParamIds::chorusDryWet, &ParamIds::delayDryWet,
    &ParamIds::delayLowCut, &ParamIds::delayTime, &ParamIds::delayHighCut, &ParamIds::delayFeedback,
    &ParamIds::eqAmount, &ParamIds::eqFreq, &ParamIds::eqQ,
};

} // namespace

FxComponent::FxComponent (VeskAudioProcessor* p, VeskDisplay* d)
    : PageComponent (p, d)
{
    // Keyed by parameter id. A second row with the same id would replace the earlier pointer, and
    // that earlier control would then never be attached.
    std::map<juce::String, VeskKnob*> knobs;
    std::map<juce::String, VeskTextButton*> buttons;

    for (const auto& c : controlTable)
    {
        const juce::Rectangle<int> bounds { c.x, c.y, c.w, c.h };
        switch (c.kind)
        {
            case Kind::button:
                buttons[*c.parameterId] = add (std::make_unique<VeskTextButton> (c.text), bounds);
                break;
            case Kind::centredKnob:
            case Kind::knob:
                // The first VeskKnob argument is true only on centredKnob rows; both kinds pass
                // true as the second.
                knobs[*c.parameterId] = add (std::make_unique<VeskKnob> (c.kind == Kind::centredKnob, true), bounds);
                break;
            case Kind::caption: add (caption (c.text), bounds); break;
            case Kind::label: add (knobName (c.text), bounds); break;
        }
    }

    // The size is set after the children are placed; resized does nothing, so this never moves
    // them.
    setSize (pageWidth, pageHeight);

    for (const auto* id : attachmentOrder)
    {
        // The if-initializer limits the iterator to this branch; an id that has both a knob and a
        // button would go to the knob.
        if (auto knob = knobs.find (*id); knob != knobs.end())
            attachments.attach (*id, *knob->second);
        else
            attachments.attach (*id, *buttons.at (*id));
    }

    // Runs after the attachments, so each knob is already bound when it becomes a MIDI-learn
    // target.
    for (const auto* id : midiLearnOrder)
        knobs.at (*id)->setMidiLearnTarget (processor, *id);
}

FxComponent::~FxComponent() = default;

// Children paint after their parent, so these rectangles end up behind the controls.
void FxComponent::paint (juce::Graphics& g)
{
    // Behind EQ, CHORUS, DELAY, HIGH-PASS and REVERB.
    paintInlays (g, { { 128, 4, 168, 132 }, { 304, 3, 132, 132 }, { 444, 3, 404, 132 }, { 8, 4, 112, 131 }, { 856, 3, 260, 132 } });
}

/*
 * Builds one table of the panel's widgets, a Row per creation number with its recipe, text, bound
 * parameter and bounds in unscaled panel pixels. Each section function feeds rows to a
 * TableBuilder, whose twin and mirror helpers copy a row for the second instance of a section, and
 * finish sorts the rows by number and checks that the numbers run from 1 to numWidgets. rows()
 * builds the table once on first use, and row(number) reads entry number - 1. The Row methods
 * derive each widget's kind, font, justification and component name from its recipe and its
 * optional overrides. comboItems lists each combo's choices, and attachedRowsInOrder maps the
 * fixed parameter order onto the row numbers bound to each parameter.
 */
#include "PanelWidgetTable.h"
#include "ParamIds.h"

#include <algorithm>

namespace
{
using Recipe = PanelWidgetTable::Recipe;
using Row = PanelWidgetTable::Row;
namespace P = ParamIds;

// Passed to Row::justified by the two centre labels, which override their style's justification.
const juce::Justification centred { juce::Justification::centred };

// Every helper below ends here. The row stores the text pointer and the parameter's address, not
// copies, so both must live as long as the table, which is static.
Row makeRow (int number, Recipe recipe, const char* text, const juce::String* parameter, int x, int y, int w, int h)
{
    Row row;
    row.number = number;
    row.recipe = recipe;
    row.text = text;
    row.parameter = parameter;
    row.bounds = { x, y, w, h };
    return row;
}

// A label has no parameter, so Row::name gives it a component name or its text, or the shared
// background-colour name when its style asks for one.
Row label (int number, Recipe recipe, const char* text, int x, int y, int w, int h)
{
    return makeRow (number, recipe, text, nullptr, x, y, w, h);
}

// Captions use the centred 12-point caption style unless a row overrides it.
Row caption (int number, const char* text, int x, int y, int w, int h)
{
    return label (number, Recipe::captionLabel, text, x, y, w, h);
}

// A knob has no text, so its component name comes from its parameter.
Row knob (int number, Recipe recipe, const juce::String& parameter, int x, int y, int w, int h)
{
    return makeRow (number, recipe, nullptr, &parameter, x, y, w, h);
}

Row slider (int number, const juce::String& parameter, int x, int y, int w, int h)
{
    return makeRow (number, Recipe::slider, nullptr, &parameter, x, y, w, h);
}

// Unlike the other controls, a button keeps both a caption and a parameter.
Row button (int number, const char* text, const juce::String& parameter, int x, int y, int w, int h)
{
    return makeRow (number, Recipe::textButton, text, &parameter, x, y, w, h);
}

// The choices are not set here: comboItems pairs them with this row's number.
Row combo (int number, const juce::String& parameter, int x, int y, int w, int h)
{
    return makeRow (number, Recipe::comboBox, nullptr, &parameter, x, y, w, h);
}

/** Collects the rows section by section and orders them by creation number. */
class TableBuilder
{
public:
    // The order of calls does not matter, because finish sorts the rows by number.
    void add (const Row& row) { rows.push_back (row); }

    /** The row and a twin shifted right by dx (and down by dy), bound to the twin's own parameter. */
    void twin (const Row& row, int twinNumber, int dx, const juce::String* twinParameter = nullptr,
               const char* twinText = nullptr, int dy = 0)
    {
        // The copy keeps every other field of the original, such as recipe, font height, step
        // mode, highlight and MIDI-learn flag. Example: button 12 at (20, 72) with dx 228 gives
        // twin 70 at (248, 72).
        add (row);
        auto other = row;
        other.number = twinNumber;
        other.bounds = row.bounds.translated (dx, dy);
        // With no twin parameter the copy keeps the original's, which stays null for labels and
        // captions.
        other.parameter = twinParameter != nullptr ? twinParameter : row.parameter;
        other.text = twinText != nullptr ? twinText : row.text;
        add (other);
    }

    /** The row and a twin mirrored about the vertical line x = axis. */
    void mirror (const Row& row, int twinNumber, int axis, const juce::String* twinParameter = nullptr,
                 const char* twinText = nullptr)
    {
        // Reflecting the right edge x + w gives the copy's left edge while the width stays the
        // same. Example: knob 99 at x 704 with width 84 about axis 910 lands at 1820 - 704 - 84 =
        // 1032, so dx = 328.
        const int mirroredX = 2 * axis - row.bounds.getX() - row.bounds.getWidth();
        twin (row, twinNumber, mirroredX - row.bounds.getX(), twinParameter, twinText);
    }

    std::vector<Row> finish()
    {
        // The numbers are creation numbers spread over the section functions, so they arrive out
        // of order; row() depends on this sort.
        std::sort (rows.begin(), rows.end(), [] (const Row& a, const Row& b) { return a.number < b.number; });

        // A duplicate or a missing number breaks the run 1, 2, 3, and so on, and fires here. These
        // jasserts only act in debug builds.
        for (size_t i = 0; i < rows.size(); ++i)
            jassert (rows[i].number == (int) i + 1);   // every creation number exactly once

        jassert ((int) rows.size() == PanelWidgetTable::numWidgets);
        return std::move (rows);
    }

private:
    // Filled by add, then handed out by finish.
    std::vector<Row> rows;
};

//==============================================================================
void addCentre (TableBuilder& t)
{
    // The maker line has the version text's look: a centre label in the background colour.
    t.add (label (1, Recipe::tabCaptionLabel, "YORN AUDIO LINE", 576, 516, 104, 20).justified (centred).withFontHeight (12.2f));
    // It ends at x 576, where the maker line begins, so the two read as one line.
    t.add (label (2, Recipe::tabCaptionLabel, "VERSION 1.4.2", 448, 516, 128, 20).justified (centred).withFontHeight (12.2f));
    t.add (label (3, Recipe::sectionTitleLabel, "VESK-KEL", 464, 480, 216, 40).withFontHeight (60.4f));
    // The display row has neither text nor parameter, so Row::name names it "display".
    t.add (makeRow (4, Recipe::display, nullptr, nullptr, 468, 376, 208, 100));
}

void addOscillators (TableBuilder& t)
{
    // Example: oscillator I's waveform knob at x 88 gets its twin at 316.
    constexpr int osc2 = 228;   // oscillator II lies this far right of oscillator I

    // The two titles differ in width, so each is added on its own rather than twinned.
    t.add (label (5, Recipe::sectionTitleLabel, "OSC I", 4, 36, 224, 32));
    t.add (label (29, Recipe::sectionTitleLabel, "OSC II", 284, 36, 128, 32));

    t.twin (button (12, "HS", P::osc1HardSync, 20, 72, 40, 28), 70, osc2, &P::osc2HardSync);
    t.add (label (49, Recipe::smallLabel, "OSC III\nHARD SYNC", 60, 72, 52, 28));
    // It is not a twin because its width (56) differs from the first label's (52).
    t.add (label (227, Recipe::smallLabel, "OSC III\nHARD SYNC", 288, 72, 56, 28));

    // Waveform row: FM (ring) knob, waveform knob, pulse width.
    t.twin (knob (223, Recipe::bipolarKnob, P::osc1Fm, 20, 100, 40, 40), 225, osc2, &P::osc2Ring);
    // The copy gets its own text, "RING", while both rows stay without a parameter.
    t.twin (caption (224, "FM", 12, 132, 56, 16), 226, osc2, nullptr, "RING");
    // The twin's number, 228, is lower than the original's. That is fine, since only the sorted
    // order counts.
    t.twin (label (229, Recipe::smallCentredLabel, "OSC II", 12, 136, 56, 28), 228, osc2, nullptr, "OSC I & II");
    // These bounds match the osc1 default in PanelDecoration::WaveformKnobs, and the twin's x of
    // 88 + 228 = 316 matches its osc2. The step mode is copied to twin 90.
    t.twin (knob (65, Recipe::bipolarKnob, P::osc1Waveform, 88, 100, 56, 56).inStepMode(), 90, osc2, &P::osc2Waveform);
    t.twin (caption (28, "WAVEFORM", 72, 148, 88, 16), 83, osc2);
    // The knob's centre x, 172 + 20 = 192, is the waveform knob's left edge 88 plus
    // PanelDecoration::pulseWidthKnobCentreOffset (104), which is where the bracket lands.
    t.twin (knob (66, Recipe::bipolarKnob, P::osc1Pw, 172, 100, 40, 40), 91, osc2, &P::osc2Pw);
    t.twin (caption (34, "PW", 164, 132, 56, 16), 84, osc2);

    // Level row.
    t.twin (knob (62, Recipe::arcKnob, P::osc1Volume, 20, 164, 56, 56), 87, osc2, &P::osc2Volume);
    t.twin (knob (63, Recipe::bipolarArcKnob, P::osc1Tune, 88, 164, 56, 56), 88, osc2, &P::osc2Tune);
    t.twin (knob (64, Recipe::bipolarArcKnob, P::osc1FineTune, 156, 164, 56, 56), 89, osc2, &P::osc2FineTune);
    // Twin 72 carries the same editor highlight colour.
    t.twin (caption (17, "VOLUME", 4, 212, 88, 16).withEditorHighlight (0xbf26271d), 72, osc2);
    t.twin (caption (18, "TUNE", 88, 212, 56, 16), 73, osc2);
    t.twin (caption (19, "FINE TUNE", 140, 212, 88, 16), 74, osc2);

    // Pan row.
    t.twin (button (67, "INV", P::osc1Inv, 20, 236, 40, 32), 92, osc2, &P::osc2Inv);
    t.twin (knob (26, Recipe::bipolarArcKnob, P::osc1Pan, 68, 228, 48, 48), 81, osc2, &P::osc2Pan);
    t.twin (caption (27, "PAN", 76, 268, 32, 16), 82, osc2);
    t.twin (knob (14, Recipe::arcKnob, P::osc1Phase, 116, 228, 48, 48), 71, osc2, &P::osc2Phase);
    t.twin (label (20, Recipe::leftCaptionLabel, "PHASE", 116, 268, 48, 16), 75, osc2);
    t.twin (button (21, "TRIG", P::osc1IsTriggered, 172, 236, 40, 32), 76, osc2, &P::osc2IsTriggered);

    // Unison row.
    t.twin (knob (9, Recipe::arcKnob, P::osc1NumberOfVoices, 20, 292, 48, 48), 68, osc2, &P::osc2NumberOfVoices);
    t.twin (caption (10, "VOICES", 4, 332, 80, 16), 69, osc2);
    t.twin (knob (22, Recipe::arcKnob, P::osc1Detune, 68, 292, 48, 48), 77, osc2, &P::osc2Detune);
    t.twin (caption (23, "DETUNE", 52, 332, 80, 16), 78, osc2);
    t.twin (knob (50, Recipe::arcKnob, P::osc1Mix, 116, 292, 48, 48), 85, osc2, &P::osc2Mix);
    t.twin (caption (51, "MIX", 100, 332, 80, 16), 86, osc2);
    t.twin (knob (24, Recipe::arcKnob, P::osc1Stereo, 164, 292, 48, 48), 79, osc2, &P::osc2Stereo);
    t.twin (caption (25, "STEREO", 148, 332, 80, 16), 80, osc2);

    // Captions of the modulation-target jacks, each centred under its jack.
    t.add (caption (142, "VOL", 8, 412, 56, 16));
    t.add (caption (147, "VOL", 240, 412, 48, 16));
    t.twin (caption (139, "FREQ", 40, 412, 56, 16), 144, osc2);
    t.twin (caption (140, "PW", 72, 412, 56, 16), 145, osc2);
    t.twin (caption (141, "PAN", 104, 412, 56, 16), 146, osc2);
    t.twin (caption (143, "DET", 136, 412, 56, 16), 148, osc2);
    // The twin becomes "RING" to match oscillator II's ring knob.
    t.twin (caption (221, "FM", 168, 412, 56, 16), 222, osc2, nullptr, "RING");
}

void addSubOscillator (TableBuilder& t)
{
    t.add (label (13, Recipe::sectionTitleLabel, "OSC III", 508, 40, 136, 24));
    t.add (caption (134, "OUT", 460, 72, 64, 16));

    // These bounds match the subOsc default in PanelDecoration::WaveformKnobs.
    t.add (knob (93, Recipe::bipolarKnob, P::subOscWaveform, 544, 100, 56, 56).inStepMode());
    t.add (caption (33, "WAVEFORM", 536, 148, 72, 16));
    // Its centre x, 628 + 20 = 648, equals 544 + 104, following the same bracket rule as the
    // oscillators.
    t.add (knob (114, Recipe::bipolarKnob, P::subOscPw, 628, 100, 40, 40));
    t.add (caption (113, "PW", 620, 132, 56, 16));

    t.add (knob (96, Recipe::arcKnob, P::subOscVolume, 476, 164, 56, 56));
    t.add (knob (95, Recipe::bipolarArcKnob, P::subOscTune, 544, 164, 56, 56));
    t.add (knob (94, Recipe::bipolarArcKnob, P::subOscFineTune, 612, 164, 56, 56));
    t.add (caption (30, "VOLUME", 472, 212, 64, 16));
    t.add (caption (31, "TUNE", 548, 212, 48, 16));
    t.add (caption (32, "FINE TUNE", 600, 212, 80, 16));

    t.add (button (116, "INV", P::subOscInv, 480, 236, 40, 32));
    t.add (knob (117, Recipe::bipolarArcKnob, P::subOscPan, 524, 228, 48, 48));
    t.add (caption (118, "PAN", 532, 268, 32, 16));
    t.add (knob (97, Recipe::arcKnob, P::subOscPhase, 572, 228, 48, 48));
    t.add (caption (35, "PHASE", 560, 268, 72, 16));
    t.add (button (52, "TRIG", P::subOscIsTriggered, 628, 236, 40, 32));

    t.add (caption (138, "VOL", 464, 340, 56, 16));
    t.add (caption (135, "FREQ", 500, 340, 52, 16));
    t.add (caption (136, "PW", 532, 340, 52, 16));
    t.add (caption (137, "PAN", 564, 340, 52, 16));
}

void addFilters (TableBuilder& t)
{
    // A mirrored copy keeps its width, and its left edge becomes 1820 - x - w.
    constexpr int axis = 910;           // filter 2 mirrors filter 1 about this line
    // A plain shift keeps the buttons' left-to-right order, which a mirror would reverse.
    constexpr int inputShift = 228;     // ... but its input buttons keep filter 1's order
    constexpr int jackShift = 260;      // ... and so do its jack captions

    // Example: x 728 with width 144 mirrors to 1820 - 728 - 144 = 948. The copy is given its own
    // text.
    t.mirror (label (45, Recipe::sectionTitleLabel, "FILTER l", 728, 44, 144, 16), 111, axis, nullptr, "FILTER lI");
    // Both combo numbers, 54 and 107, appear in comboItems with the filter-mode list.
    t.mirror (combo (54, P::filter1Mode, 760, 72, 80, 28), 107, axis, &P::filter2Mode);
    t.mirror (knob (99, Recipe::arcKnob, P::filter1Cutoff, 704, 148, 84, 84), 108, axis, &P::filter2Cutoff);
    t.mirror (caption (6, "CUTOFF", 712, 220, 68, 16), 102, axis);
    t.mirror (knob (100, Recipe::arcKnob, P::filter1Resonance, 800, 140, 48, 48), 109, axis, &P::filter2Resonance);
    t.mirror (caption (7, "RESO", 800, 180, 48, 16), 103, axis);
    t.mirror (knob (15, Recipe::bipolarArcKnob, P::filter1KeyFollow, 800, 196, 48, 48), 104, axis, &P::filter2KeyFollow);
    t.mirror (caption (16, "KEYB", 800, 236, 48, 16), 105, axis);
    t.mirror (knob (101, Recipe::bipolarArcKnob, P::filter1Envelope, 848, 196, 48, 48), 110, axis, &P::filter2Envelope);
    t.mirror (caption (37, "ADSR I", 848, 236, 48, 16), 106, axis);

    // Input buttons of the parallel routing, one row per filter.
    t.twin (button (204, "OSC I", P::filter1Osc1, 700, 108, 48, 28), 209, inputShift, &P::filter2Osc1);
    t.twin (button (205, "OSC II", P::filter1Osc2, 748, 108, 48, 28), 210, inputShift, &P::filter2Osc2);
    t.twin (button (206, "OSC III", P::filter1Osc3, 796, 108, 48, 28), 211, inputShift, &P::filter2Osc3);
    t.twin (button (207, "NOISE", P::filter1Noise, 844, 108, 48, 28), 212, inputShift, &P::filter2Noise);

    // Filter 1's inputs again for the serial routing, wider and centred on the section.
    t.add (button (216, "OSC I", P::filter1Osc1, 800, 108, 52, 28));
    t.add (button (217, "OSC II", P::filter1Osc2, 856, 108, 52, 28));
    t.add (button (218, "OSC III", P::filter1Osc3, 912, 108, 52, 28));
    t.add (button (219, "NOISE", P::filter1Noise, 968, 108, 52, 28));

    // What the two filters share.
    t.add (button (208, "PARALLEL", P::filterRouting, 856, 72, 108, 28));
    t.add (button (213, "TRIG", P::filterTrigger, 1072, 72, 40, 28));
    t.add (knob (215, Recipe::bipolarKnob, P::filterBalance, 888, 100, 44, 44));
    t.add (knob (202, Recipe::arcKnob, P::filterDrive, 886, 140, 48, 48));
    t.add (caption (203, "SATURATION", 872, 180, 76, 16));
    t.add (knob (112, Recipe::bipolarArcKnob, P::filterLink, 864, 256, 92, 92));
    t.add (caption (53, "CUTOFF LINK", 848, 336, 124, 16));

    // Captions of the modulation-target jacks.
    t.twin (caption (162, "CUT", 692, 324, 56, 16), 163, jackShift);
    t.twin (caption (187, "RESO", 736, 324, 48, 16), 188, jackShift);
    t.twin (caption (160, "ADSR", 776, 324, 48, 16), 189, jackShift);
    // LINK has no filter-2 counterpart, so it is added once.
    t.add (caption (161, "LINK", 816, 324, 48, 16));
}

void addMaster (TableBuilder& t)
{
    // The master captions for VOL, PAN and TUNE label jacks and carry no parameter.
    t.add (label (115, Recipe::sectionTitleLabel, "MASTER", 844, 372, 140, 16));

    t.add (caption (173, "VOL", 700, 448, 40, 16));
    t.add (caption (174, "PAN", 732, 448, 40, 16));
    t.add (caption (176, "TUNE", 696, 516, 48, 16));

    // Portamento is a button, a knob and a combo stacked in one column, with their caption below.
    t.add (button (168, "TIME", P::portamentoTimeMode, 772, 408, 64, 28));
    t.add (knob (169, Recipe::arcKnob, P::portamentoIntensity, 780, 434, 48, 48));
    t.add (combo (166, P::portamentoMode, 772, 480, 64, 28));
    t.add (caption (167, "PORTAMENTO", 756, 504, 96, 20));

    t.add (label (252, Recipe::smallCentredLabel, "KEY-STEAL MODE", 796, 388, 152, 28));
    t.add (button (251, "ANALOG", P::voiceStealingMode, 844, 408, 56, 28));
    t.add (knob (179, Recipe::arcKnob, P::numberOfVoices, 848, 434, 48, 48));
    t.add (caption (180, "VOICES", 848, 476, 48, 16));

    t.add (knob (172, Recipe::bipolarArcKnob, P::transpose, 908, 408, 48, 48));
    t.add (caption (272, "TRANSPOSE", 900, 448, 64, 16));
    t.add (knob (164, Recipe::bipolarArcKnob, P::fineTune, 908, 464, 48, 48));
    t.add (caption (165, "FINE TUNE", 896, 504, 72, 16));

    // Row 273 takes its four items (EXP, LINEAR, CUBIC, ROOT) from comboItems.
    t.add (combo (273, P::velocityScale, 964, 408, 64, 28));
    t.add (knob (230, Recipe::arcKnob, P::velocityMode, 972, 436, 48, 48));
    t.add (caption (271, "VELOCITY", 968, 476, 56, 16));

    t.add (knob (170, Recipe::bipolarArcKnob, P::pan, 1050, 396, 48, 48));
    t.add (caption (171, "PAN", 1050, 436, 48, 16));
    // The master volume knob is one of the two 84-pixel knobs, next to the filter cutoffs.
    t.add (knob (8, Recipe::arcKnob, P::volume, 1032, 444, 84, 84));
    t.add (caption (11, "VOLUME", 1028, 516, 92, 16));
}

void addModulationSources (TableBuilder& t)
{
    // Each caption starts where its source jack ends.
    const auto source = [&t] (int number, const char* text, int x, int y, int w)
    {
        // Every source caption is 24 pixels high and left-justified, so its text starts hard
        // against the jack.
        t.add (label (number, Recipe::leftCaptionLabel, text, x, y, w, 24));
    };

    // The sources lie on a grid: rows at y 452, 480 and 508, and columns starting at x 48, 144,
    // 236, 332 and 404.
    source (119, "VELOCITY", 48, 452, 56);
    source (124, "M-WHEEL", 144, 452, 68);
    source (125, "P-WHEEL", 236, 452, 72);
    source (122, "RND", 332, 452, 48);
    source (220, "NOISE", 404, 452, 44);
    source (175, "PRESSURE", 48, 480, 68);
    source (123, "BREATH", 144, 480, 68);
    source (121, "ALTERNATE", 236, 480, 68);
    source (120, "+1", 332, 480, 28);
    source (231, "+2", 404, 480, 28);
    source (241, "KEYTRACK", 48, 508, 64);
}

void addEnvelopes (TableBuilder& t)
{
    // ADSR I and II repeat ADSR AMP further right; ADSR II's sliders and their letters sit higher.
    constexpr int dx1 = 152, dx2 = 304, raisedII = -4;

    // ADSR I's copy comes from twin. ADSR II's copy is built by hand because twin's vertical shift
    // sits behind its text argument. A null parameter keeps the AMP row's own parameter, which
    // stays null for labels.
    const auto envelopes = [&t] (const Row& amp, int number1, const juce::String* parameter1,
                                 int number2, const juce::String* parameter2, int dy2)
    {
        t.twin (amp, number1, dx1, parameter1);
        auto second = amp;
        second.number = number2;
        second.parameter = parameter2 != nullptr ? parameter2 : amp.parameter;
        // Example: slider 60 at (16, 584) gives 59 at (168, 584) and 236 at (320, 580).
        second.bounds = amp.bounds.translated (dx2, dy2);
        t.add (second);
    };

    t.add (label (126, Recipe::sectionTitleLabel, "ADSR AMP", 12, 544, 136, 24));
    t.add (label (46, Recipe::sectionTitleLabel, "ADSR I", 156, 544, 148, 24));
    t.add (label (235, Recipe::sectionTitleLabel, "ADSR II", 308, 544, 148, 24));

    // Each envelope binds its own attack, decay, sustain and release; only the positions are
    // shared.
    envelopes (slider (60, P::ampAttack, 16, 584, 20, 100), 59, &P::adsr1Attack, 236, &P::adsr2Attack, raisedII);
    envelopes (slider (242, P::ampDecay, 36, 584, 20, 100), 245, &P::adsr1Decay, 248, &P::adsr2Decay, raisedII);
    envelopes (slider (243, P::ampSustain, 56, 584, 20, 100), 246, &P::adsr1Sustain, 249, &P::adsr2Sustain, raisedII);
    envelopes (slider (244, P::ampRelease, 76, 584, 20, 100), 247, &P::adsr1Release, 250, &P::adsr2Release, raisedII);
    // The letters keep their text in both copies and move up with ADSR II's sliders through dy2.
    envelopes (caption (55, "A", 0, 684, 52, 16), 127, nullptr, 237, nullptr, raisedII);
    envelopes (caption (56, "D", 20, 684, 52, 16), 128, nullptr, 238, nullptr, raisedII);
    envelopes (caption (57, "S", 40, 684, 52, 16), 129, nullptr, 239, nullptr, raisedII);
    envelopes (caption (58, "R", 60, 684, 52, 16), 130, nullptr, 240, nullptr, raisedII);

    // The shape knobs and their letters pass 0, so they keep the same height in all three
    // envelopes.
    envelopes (caption (234, "SHAPES", 92, 604, 56, 16), 263, nullptr, 270, nullptr, 0);
    envelopes (knob (233, Recipe::bipolarKnob, P::ampShapeAttack, 100, 612, 40, 40), 258, &P::adsr1ShapeAttack, 265, &P::adsr2ShapeAttack, 0);
    envelopes (knob (253, Recipe::bipolarKnob, P::ampShapeDecay, 100, 640, 40, 40), 259, &P::adsr1ShapeDecay, 266, &P::adsr2ShapeDecay, 0);
    envelopes (knob (232, Recipe::bipolarKnob, P::ampShapeRelease, 100, 668, 40, 40), 257, &P::adsr1ShapeRelease, 264, &P::adsr2ShapeRelease, 0);
    envelopes (label (254, Recipe::smallLabel, "A", 130, 620, 20, 24), 260, nullptr, 267, nullptr, 0);
    envelopes (label (255, Recipe::smallLabel, "D", 130, 648, 20, 24), 261, nullptr, 268, nullptr, 0);
    envelopes (label (256, Recipe::smallLabel, "R", 130, 676, 20, 24), 262, nullptr, 269, nullptr, 0);
}

void addNoiseAndPerformance (TableBuilder& t)
{
    t.add (label (44, Recipe::sectionTitleLabel, "NOISE", 464, 544, 216, 24));
    t.add (knob (98, Recipe::arcKnob, P::noiseVolume, 472, 576, 48, 48));
    t.add (caption (36, "VOLUME", 456, 616, 80, 16));
    // The noise colour stays out of MIDI learn.
    t.add (knob (201, Recipe::arcKnob, P::noiseColor, 520, 576, 48, 48).withoutMidiLearn());
    t.add (caption (200, "COLOR", 504, 616, 80, 16));
    // These three captions label jacks and bind no parameter.
    t.add (caption (199, "VOL", 564, 624, 48, 16));
    t.add (caption (214, "COLOR", 600, 624, 48, 16));
    t.add (caption (198, "PAN", 640, 624, 40, 16));

    // Performance knobs alternate between plain arc and bipolar arc knobs.
    t.add (knob (190, Recipe::arcKnob, P::p1, 476, 656, 44, 44));
    t.add (knob (191, Recipe::bipolarArcKnob, P::p2, 524, 656, 44, 44));
    t.add (knob (194, Recipe::arcKnob, P::p3, 576, 656, 44, 44));
    t.add (knob (195, Recipe::bipolarArcKnob, P::p4, 624, 656, 44, 44));
    t.add (caption (192, "P1", 472, 692, 52, 16));
    t.add (caption (193, "P2", 520, 692, 52, 16));
    t.add (caption (196, "P3", 572, 692, 52, 16));
    t.add (caption (197, "P4", 620, 692, 52, 16));
}

void addLfos (TableBuilder& t)
{
    // Example: LFO I's combo at 704 gets LFO II's at 928.
    constexpr int lfo2 = 224;   // LFO II lies this far right of LFO I

    t.add (label (131, Recipe::sectionTitleLabel, "LFO I", 712, 544, 176, 24));
    t.add (label (133, Recipe::sectionTitleLabel, "LFO II", 920, 544, 216, 24));

    // Combo rows 278 and 279 take the LFO waveform list from comboItems.
    t.twin (combo (278, P::lfo1Waveform, 704, 576, 96, 28), 279, lfo2, &P::lfo2Waveform);
    t.twin (knob (275, Recipe::bipolarKnob, P::lfo1Skew, 808, 572, 32, 32), 277, lfo2, &P::lfo2Skew);
    t.twin (caption (274, "SLEW", 796, 596, 56, 16), 276, lfo2);

    t.twin (knob (39, Recipe::arcKnob, P::lfo1Rate, 704, 612, 48, 48), 151, lfo2, &P::lfo2Rate);
    t.twin (caption (40, "RATE", 688, 652, 80, 16), 152, lfo2);
    t.twin (knob (41, Recipe::arcKnob, P::lfo1Phase, 752, 612, 48, 48), 153, lfo2, &P::lfo2Phase);
    t.twin (caption (42, "PHASE", 752, 652, 48, 16), 154, lfo2);
    t.twin (knob (149, Recipe::arcKnob, P::lfo1Delay, 800, 612, 48, 48), 159, lfo2, &P::lfo2Delay);
    // Unlike its neighbours, DELAY is a 24-pixel-high label placed above the buttons, not a
    // caption.
    t.twin (label (132, Recipe::captionLabel, "DELAY", 800, 648, 48, 24), 158, lfo2);

    t.twin (button (43, "SYNC", P::lfo1Sync, 704, 672, 48, 28), 155, lfo2, &P::lfo2Sync);
    t.twin (button (48, "TRIG", P::lfo1Trigger, 752, 672, 48, 28), 156, lfo2, &P::lfo2Trigger);
    t.twin (button (38, "UNI", P::lfo1Unipolar, 800, 672, 44, 28), 150, lfo2, &P::lfo2Unipolar);

    t.twin (caption (61, "RATE", 860, 660, 40, 16), 157, lfo2);
}

void addTabArea (TableBuilder& t)
{
    // Keeps the background colour of its creation: colour changes relabel only the named labels.
    t.add (label (47, Recipe::sectionTitleLabel, "TUNING", 1112, 720, 128, 24).named ("oscLabel"));
    // The tab area spans the panel from x 4 to 1132 and from y 720 to the bottom at 888.
    t.add (makeRow (177, Recipe::tabs, nullptr, nullptr, 4, 720, 1128, 168));
    t.add (label (178, Recipe::tabCaptionLabel, "MOD ENV OUT", 468, 724, 128, 20));

    // Each padlock stands right of the caption of its group.
    t.add (label (181, Recipe::tabCaptionLabel, "MOD ENV", 836, 724, 60, 20));
    // A padlock row has no text or parameter. Row::name gives all three the same name, "padlock".
    t.add (makeRow (186, Recipe::lockButton, nullptr, nullptr, 896, 720, 24, 28));
    t.add (label (185, Recipe::tabCaptionLabel, "SEQUENCER", 928, 724, 76, 20));
    t.add (makeRow (184, Recipe::lockButton, nullptr, nullptr, 1004, 720, 24, 28));
    t.add (label (183, Recipe::tabCaptionLabel, "EFFECTS", 1044, 724, 56, 20));
    t.add (makeRow (182, Recipe::lockButton, nullptr, nullptr, 1100, 720, 24, 28));
}

// Each section function adds its own numbers, and finish merges them into one run. A number reused
// in two sections only shows up in the debug checks.
std::vector<Row> buildRows()
{
    TableBuilder t;
    addCentre (t);
    addOscillators (t);
    addSubOscillator (t);
    addFilters (t);
    addMaster (t);
    addModulationSources (t);
    addEnvelopes (t);
    addNoiseAndPerformance (t);
    addLfos (t);
    addTabArea (t);
    return t.finish();
}
} // namespace

//==============================================================================
PanelWidgetTable::Kind PanelWidgetTable::Row::kind() const noexcept
{
    // Every Recipe value has a case.
    switch (recipe)
    {
        case Recipe::sectionTitleLabel:
        case Recipe::captionLabel:
        case Recipe::leftCaptionLabel:
        case Recipe::smallLabel:
        case Recipe::smallCentredLabel:
        case Recipe::tabCaptionLabel:   return Kind::label;
        case Recipe::arcKnob:
        case Recipe::bipolarArcKnob:
        case Recipe::bipolarKnob:       return Kind::knob;
        case Recipe::slider:            return Kind::slider;
        case Recipe::textButton:        return Kind::textButton;
        case Recipe::comboBox:          return Kind::comboBox;
        case Recipe::lockButton:        return Kind::lockButton;
        case Recipe::display:           return Kind::display;
        case Recipe::tabs:              return Kind::tabs;
    }

    // Reached only for a value outside the enumerators.
    return Kind::label;
}

bool PanelWidgetTable::Row::isHookedToMidiLearn() const noexcept
{
    // The flag alone is not enough: a button or combo box never counts as hooked.
    return midiLearn && (kind() == Kind::knob || kind() == Kind::slider);
}

const PanelWidgetTable::LabelStyle& PanelWidgetTable::Row::labelStyle() const
{
    return PanelWidgetTable::labelStyle (recipe);
}

const PanelWidgetTable::KnobStyle& PanelWidgetTable::Row::knobStyle() const
{
    return PanelWidgetTable::knobStyle (recipe);
}

juce::Font PanelWidgetTable::Row::font() const
{
    // An explicit font height above 0 wins over the style's height. Example: rows 1 and 2 use 12.2
    // instead of the tab caption's 12.0.
    const auto& style = labelStyle();
    const float height = fontHeight > 0.0f ? fontHeight : style.height;

    // With the style's bold flag the font is made bold through the style flags. Otherwise a plain
    // font is asked for its "Bold" typeface style by name.
    if (style.boldFlag)
        return juce::Font (style.typefaceName, height, juce::Font::bold);

    return juce::Font (style.typefaceName, height, juce::Font::plain).withTypefaceStyle ("Bold");
}

juce::Justification PanelWidgetTable::Row::justification() const
{
    // A value of 0 means no override; rows 1 and 2 set one through justified().
    return justificationFlags != 0 ? juce::Justification (justificationFlags) : labelStyle().justification;
}

juce::String PanelWidgetTable::Row::name() const
{
    // A set component name always comes first, as with row 47's "oscLabel".
    if (componentName != nullptr)
        return componentName;

    switch (kind())
    {
        // Labels whose style has the background-colour flag share one fixed name. Other labels are
        // named by their text.
        case Kind::label:       return labelStyle().backgroundColourText ? backgroundColourTextName : juce::String (text);
        case Kind::lockButton:  return "padlock";
        case Kind::display:     return "display";
        case Kind::tabs:        return "tabs";
        case Kind::knob:
        case Kind::slider:
        case Kind::textButton:
        case Kind::comboBox:    break;
    }

    // Knobs, sliders, buttons and combos are named by the value of their parameter string.
    return *parameter;
}

//==============================================================================
const std::vector<PanelWidgetTable::Row>& PanelWidgetTable::rows()
{
    // A function-local static, so the rows are built once, on the first call, and finish's checks
    // run at that moment.
    static const std::vector<Row> table = buildRows();
    return table;
}

const PanelWidgetTable::Row& PanelWidgetTable::row (int number)
{
    jassert (number >= 1 && number <= numWidgets);
    // Index number - 1 is valid because finish proved the sorted numbers run 1, 2, 3, and so on.
    // Example: row(1) is the maker line.
    return rows()[(size_t) (number - 1)];
}

const PanelWidgetTable::LabelStyle& PanelWidgetTable::labelStyle (Recipe recipe)
{
    // Each style is a static built once. The lookups return references to these styles, never
    // copies.
    static const LabelStyle sectionTitle { "Arial Black", 23.7f, true, juce::Justification::centred, true };
    static const LabelStyle captionStyle { "Verdana", 12.0f, false, juce::Justification::centred, false };
    static const LabelStyle leftCaption { "Verdana", 12.0f, false, juce::Justification::centredLeft, false };
    static const LabelStyle small { "Verdana", 8.5f, false, juce::Justification::centredLeft, false };
    static const LabelStyle smallCentred { "Verdana", 8.5f, false, juce::Justification::centred, false };
    static const LabelStyle tabCaption { "Verdana", 12.0f, false, juce::Justification::centredRight, true };

    switch (recipe)
    {
        case Recipe::sectionTitleLabel: return sectionTitle;
        case Recipe::leftCaptionLabel:  return leftCaption;
        case Recipe::smallLabel:        return small;
        case Recipe::smallCentredLabel: return smallCentred;
        case Recipe::tabCaptionLabel:   return tabCaption;
        // Any non-label recipe also lands here; the jassert catches it in debug builds.
        case Recipe::captionLabel:
        default:                        break;
    }

    jassert (recipe == Recipe::captionLabel);
    return captionStyle;
}

const PanelWidgetTable::KnobStyle& PanelWidgetTable::knobStyle (Recipe recipe)
{
    static const KnobStyle arc { false, true };
    static const KnobStyle bipolarArc { true, true };
    static const KnobStyle bipolar { true, false };

    jassert (recipe == Recipe::arcKnob || recipe == Recipe::bipolarArcKnob || recipe == Recipe::bipolarKnob);
    // A recipe that is not a knob falls through to the bipolar style once jassert is compiled out.
    return recipe == Recipe::arcKnob ? arc : (recipe == Recipe::bipolarArcKnob ? bipolarArc : bipolar);
}

const std::vector<PanelWidgetTable::ComboItems>& PanelWidgetTable::comboItems()
{
    // One item per plain value of the parameter, in value order: the attachment maps positions.
    static const juce::StringArray filterModes { "LP 4P", "LP 3P", "LP 2P", "LP 1P", "HP 2P", "HP 3P", "BP 4P", "Notch 2P", "All Pass" };
    // Both filter combos share one list and both LFO combos share the other.
    static const juce::StringArray lfoWaveforms { "TRIANGLE", "SINE", "SQUARE", "SAW", "SH", "NOISE" };
    // Each entry pairs a combo row number with its items, one entry for each of the six combo
    // rows.
    static const std::vector<ComboItems> lists {
        { 54, filterModes },
        { 107, filterModes },
        { 278, lfoWaveforms },
        { 279, lfoWaveforms },
        { 166, { "OFF", "AUTO", "ON" } },
        { 273, { "EXP", "LINEAR", "CUBIC", "ROOT" } },
    };
    return lists;
}

const std::vector<const juce::String*>& PanelWidgetTable::attachmentOrder()
{
    // Parameters are grouped by section. attachedRowsInOrder follows this order to list the bound
    // rows.
    static const std::vector<const juce::String*> order {
        // master
        &P::volume, &P::pan, &P::fineTune, &P::transpose, &P::numberOfVoices, &P::portamentoMode,
        &P::portamentoIntensity, &P::portamentoTimeMode, &P::velocityMode, &P::voiceStealingMode, &P::velocityScale,
        // filter 1 with both sets of its input buttons
        &P::filter1Cutoff, &P::filter1Resonance, &P::filter1KeyFollow, &P::filter1Envelope, &P::filter1Mode,
        &P::filter1Osc1, &P::filter1Osc2, &P::filter1Osc3, &P::filter1Noise,
        &P::filterTrigger,
        // filter 2
        &P::filter2Cutoff, &P::filter2Resonance, &P::filter2KeyFollow, &P::filter2Envelope, &P::filter2Mode,
        &P::filter2Osc1, &P::filter2Osc2, &P::filter2Osc3, &P::filter2Noise,
        // shared filter controls
        &P::filterLink, &P::filterDrive, &P::filterRouting, &P::filterBalance,
        // oscillator I
        &P::osc1Waveform, &P::osc1Volume, &P::osc1Pan, &P::osc1Tune, &P::osc1FineTune, &P::osc1Phase,
        &P::osc1IsTriggered, &P::osc1Pw, &P::osc1HardSync, &P::osc1NumberOfVoices, &P::osc1Detune,
        &P::osc1Stereo, &P::osc1Mix, &P::osc1Inv, &P::osc1Fm,
        // oscillator II
        &P::osc2Waveform, &P::osc2Volume, &P::osc2Pan, &P::osc2Tune, &P::osc2FineTune, &P::osc2Phase,
        &P::osc2IsTriggered, &P::osc2Pw, &P::osc2HardSync, &P::osc2NumberOfVoices, &P::osc2Detune,
        &P::osc2Stereo, &P::osc2Mix, &P::osc2Inv, &P::osc2Ring,
        // sub-oscillator
        &P::subOscWaveform, &P::subOscVolume, &P::subOscPan, &P::subOscTune, &P::subOscFineTune,
        &P::subOscPhase, &P::subOscIsTriggered, &P::subOscPw, &P::subOscInv,
        // noise
        &P::noiseVolume, &P::noiseColor,
        // envelopes: the four stages, then the three shapes
        &P::ampAttack, &P::ampDecay, &P::ampSustain, &P::ampRelease,
        &P::ampShapeAttack, &P::ampShapeDecay, &P::ampShapeRelease,
        &P::adsr1Attack, &P::adsr1Decay, &P::adsr1Sustain, &P::adsr1Release,
        &P::adsr1ShapeAttack, &P::adsr1ShapeDecay, &P::adsr1ShapeRelease,
        &P::adsr2Attack, &P::adsr2Decay, &P::adsr2Sustain, &P::adsr2Release,
        &P::adsr2ShapeAttack, &P::adsr2ShapeDecay, &P::adsr2ShapeRelease,
        // LFOs
        &P::lfo1Waveform, &P::lfo1Phase, &P::lfo1Trigger, &P::lfo1Sync, &P::lfo1Unipolar, &P::lfo1Delay,
        &P::lfo1Rate, &P::lfo1Skew,
        &P::lfo2Waveform, &P::lfo2Phase, &P::lfo2Trigger, &P::lfo2Sync, &P::lfo2Unipolar, &P::lfo2Delay,
        &P::lfo2Rate, &P::lfo2Skew,
        // performance knobs
        &P::p1, &P::p2, &P::p3, &P::p4,
    };
    return order;
}

const std::vector<int>& PanelWidgetTable::attachedRowsInOrder()
{
    // A lambda run once, on the first call, to fill the static.
    static const std::vector<int> numbers = []
    {
        std::vector<int> result;

        // For each parameter in attachment order, the whole table is scanned, comparing string
        // values rather than pointers. Every row bound to that name is appended in ascending
        // number order. A parameter with two widgets gives two numbers (filter1Osc1 gives 204,
        // then 216), and one with no row gives none.
        for (const auto* parameter : attachmentOrder())
            for (const auto& r : rows())
                if (r.parameter != nullptr && *r.parameter == *parameter)
                    result.push_back (r.number);

        return result;
    }();
    return numbers;
}

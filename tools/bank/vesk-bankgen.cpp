// vesk-bankgen: builds the factory bank from its readable source (resources/bank/*.txt, format
// in resources/bank/README.md). Every program becomes a preset file in a temporary folder tree
// beside the output, exactly as the instrument saves one, and the factory-preset export then
// collects the tree into the bank document. The build runs it whenever a source file changes.
//
// usage: vesk-bankgen SOURCE_FOLDER OUTPUT_FILE
//
// Any error in the source names the file and line and fails the build; nothing is written then.

#include <juce_core/juce_core.h>

#include "AtomicFileWriter.h"
#include "FactoryPresetExport.h"
#include "ParamIds.h"
#include "PresetFormat.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

namespace
{
// Every problem found in the source or while writing is thrown as this type. readSources puts
// "file:line: " in front of the message, and main prints it and exits with 1. Other exception
// types are not caught here.
struct SourceError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The parameters in host index order: the order the instrument writes them in.
const juce::String* const parameterOrder[] = {
    &ParamIds::volume, &ParamIds::pan, &ParamIds::fineTune, &ParamIds::transpose, &ParamIds::numberOfVoices,
    &ParamIds::portamentoMode, &ParamIds::portamentoIntensity, &ParamIds::portamentoTimeMode, &ParamIds::velocityMode,
    &ParamIds::voiceStealingMode, &ParamIds::filter1Cutoff, &ParamIds::filter1Resonance, &ParamIds::filter1KeyFollow,
    &ParamIds::filter1Envelope, &ParamIds::filter1Mode, &ParamIds::filter1Osc1, &ParamIds::filter1Osc2,
    &ParamIds::filter1Osc3, &ParamIds::filter1Noise, &ParamIds::filterTrigger, &ParamIds::filter2Cutoff,
    &ParamIds::filter2Resonance, &ParamIds::filter2KeyFollow, &ParamIds::filter2Envelope, &ParamIds::filter2Mode,
    &ParamIds::filter2Osc1, &ParamIds::filter2Osc2, &ParamIds::filter2Osc3, &ParamIds::filter2Noise,
    &ParamIds::filterLink, &ParamIds::filterRouting, &ParamIds::filterDrive, &ParamIds::filterBalance,
    &ParamIds::osc1Waveform, &ParamIds::osc1Volume, &ParamIds::osc1Pan, &ParamIds::osc1Tune, &ParamIds::osc1FineTune,
    &ParamIds::osc1Phase, &ParamIds::osc1IsTriggered, &ParamIds::osc1Pw, &ParamIds::osc1HardSync,
    &ParamIds::osc1NumberOfVoices, &ParamIds::osc1Detune, &ParamIds::osc1Stereo, &ParamIds::osc1Mix, &ParamIds::osc1Inv,
    &ParamIds::osc1Fm, &ParamIds::osc2Waveform, &ParamIds::osc2Volume, &ParamIds::osc2Pan, &ParamIds::osc2Tune,
    &ParamIds::osc2FineTune, &ParamIds::osc2Phase, &ParamIds::osc2IsTriggered, &ParamIds::osc2Pw,
    &ParamIds::osc2HardSync, &ParamIds::osc2NumberOfVoices, &ParamIds::osc2Detune, &ParamIds::osc2Stereo,
    &ParamIds::osc2Mix, &ParamIds::osc2Inv, &ParamIds::osc2Ring, &ParamIds::subOscWaveform, &ParamIds::subOscVolume,
    &ParamIds::subOscPan, &ParamIds::subOscTune, &ParamIds::subOscFineTune, &ParamIds::subOscPhase,
    &ParamIds::subOscIsTriggered, &ParamIds::subOscPw, &ParamIds::noiseVolume, &ParamIds::noiseColor,
    &ParamIds::subOscInv, &ParamIds::ampAttack, &ParamIds::ampDecay, &ParamIds::ampSustain, &ParamIds::ampRelease,
    &ParamIds::ampShapeAttack, &ParamIds::ampShapeDecay, &ParamIds::ampShapeRelease, &ParamIds::adsr1Attack,
    &ParamIds::adsr1Decay, &ParamIds::adsr1Sustain, &ParamIds::adsr1Release, &ParamIds::adsr1ShapeAttack,
    &ParamIds::adsr1ShapeDecay, &ParamIds::adsr1ShapeRelease, &ParamIds::adsr2Attack, &ParamIds::adsr2Decay,
    &ParamIds::adsr2Sustain, &ParamIds::adsr2Release, &ParamIds::adsr2ShapeAttack, &ParamIds::adsr2ShapeDecay,
    &ParamIds::adsr2ShapeRelease, &ParamIds::lfo1Waveform, &ParamIds::lfo1Phase, &ParamIds::lfo1Trigger,
    &ParamIds::lfo1Sync, &ParamIds::lfo1Unipolar, &ParamIds::lfo1Delay, &ParamIds::lfo1Rate, &ParamIds::lfo2Waveform,
    &ParamIds::lfo2Phase, &ParamIds::lfo2Trigger, &ParamIds::lfo2Sync, &ParamIds::lfo2Unipolar, &ParamIds::lfo2Delay,
    &ParamIds::lfo2Rate, &ParamIds::freeEnvelopeTime, &ParamIds::freeEnvelopeOneShot, &ParamIds::freeEnvelopeStepMode,
    &ParamIds::freeEnvelopeFixTempo, &ParamIds::freeEnvelopeSmooth, &ParamIds::freeEnvelopeTrigger,
    &ParamIds::freeEnvelopeUnipolar, &ParamIds::highPass, &ParamIds::chorusDryWet, &ParamIds::chorusOne,
    &ParamIds::chorusTwo, &ParamIds::eqOn, &ParamIds::eqAmount, &ParamIds::eqFreq, &ParamIds::eqQ, &ParamIds::reverbOn,
    &ParamIds::reverbDryWet, &ParamIds::reverbSize, &ParamIds::reverbDelay, &ParamIds::reverbLow, &ParamIds::reverbHigh,
    &ParamIds::delayOn, &ParamIds::delayDryWet, &ParamIds::delayTime, &ParamIds::delaySync, &ParamIds::delayTwiceLeft,
    &ParamIds::delayTwiceRight, &ParamIds::delayLowCut, &ParamIds::delayHighCut, &ParamIds::delayFeedback,
    &ParamIds::arpOn, &ParamIds::seqOn, &ParamIds::arpSeqTempoSync, &ParamIds::arpSeqTempo, &ParamIds::arpSeqSyncMode,
    &ParamIds::arpSeqShuffle, &ParamIds::arpMode, &ParamIds::arpRange, &ParamIds::seqSteps, &ParamIds::p1,
    &ParamIds::p2, &ParamIds::p3, &ParamIds::p4, &ParamIds::noisePan, &ParamIds::velocityScale, &ParamIds::lfo1Skew,
    &ParamIds::lfo2Skew, &ParamIds::freeEnvelopeTimeSpecial, &ParamIds::arpSeqTempoSyncSpecial,
};

// This compares only the count, so a parameter added to ParamIds without an entry in the list
// stops the build. A name listed twice in place of another would still pass.
static_assert (std::size (parameterOrder) == ParamIds::numParameters, "every parameter, once");

// Linear, case-sensitive search that returns the host index used as the key of Program::values.
// The -1 for an unknown id is how parseLine tells a typo from a parameter line.
int parameterIndex (const juce::String& id)
{
    // The array holds pointers to the id strings, so each one is dereferenced to compare the text
    // itself.
    for (int i = 0; i < (int) std::size (parameterOrder); ++i)
        if (*parameterOrder[i] == id)
            return i;

    return -1;
}

// Modulation sources and targets by their names without blanks, compared without regard to case.
const char* const sourceNames[] = { "ADSRAMP", "ADSR1", "MODEnv", "LFO1", "LFO2", "Breath", "ModWheel",
                                    "PitchWheel", "Pressure", "SubOsc", "Velocity", "Alternate", "Random", "+1",
                                    "P1", "P2", "P3", "P4", "Noise", "+2", "ADSR2", "Keytrack" };

// The position in sourceNames and targetNames is the number written into a connection's source,
// target and amountsource attributes. Reordering or inserting a name therefore changes the meaning
// of every program that uses a later one. Since lines are split at blanks, no name here can
// contain a space.
const char* const targetNames[] = { "Osc1Volume", "Osc1Pan", "Osc1Tune", "Osc1Pw", "Osc1Detune", "Osc2Volume",
                                    "Osc2Pan", "Osc2Tune", "Osc2Pw", "Osc2Detune", "SubOscVolume", "SubOscPan",
                                    "SubOscTune", "SubOscPw", "NoiseVolume", "Filter1Cutoff", "Filter1Resonance",
                                    "Filter1Envelope", "Filter2Cutoff", "Filter2Resonance", "Filter2Envelope",
                                    "FilterLink", "Lfo1Rate", "Lfo2Rate", "MasterVolume", "MasterTune", "MasterPan",
                                    "NoiseColor", "NoisePan", "FM", "RING" };

// Index of "+1" in sourceNames (ADSRAMP is 0, Random is 12, "+1" is 13). It is the amount source
// of a "mod" line that names only three values.
constexpr int constantOneSource = 13;

// Returns the first index whose name matches without regard to case, or -1, which parseLine
// reports as an unknown source or target.
template <size_t N>
int findName (const char* const (&names)[N], const juce::String& name)
{
    for (int i = 0; i < (int) N; ++i)
        if (name.equalsIgnoreCase (names[i]))
            return i;

    return -1;
}

//==============================================================================
struct Connection
{
    // When a "mod" line has no fourth value, amountSource stays "+1". parseLine always sets the
    // intensity, so its 0.5 applies only to a default-built Connection.
    int source = 0, target = 0, amountSource = constantOneSource;
    double intensity = 0.5;
};

// A spline point: its centre and the two handles, all in 0..1. parseLine keeps leftX <= x <=
// rightX.
struct Point
{
    double x = 0, y = 0.5, leftX = 0, leftY = 0.5, rightX = 0, rightY = 0.5;
};

// These defaults are also what makeProgramElement writes for each of the 16 sequencer slots past
// the last "seq" token. The shown parser never sets length, so it is always 1.0.
struct Step
{
    int noteOffset = 0;
    bool pause = false, slide = false;
    double velocity = 0.5, length = 1.0;
};

// One Program per "program" line, filled line by line by parseLine and checked by finishProgram.
// Keying values by parameter index means that iterating the map writes attributes in host index
// order.
struct Program
{
    juce::String where; // file:line of its "program" line
    juce::String path;  // "/" path without the extension
    // Stays 6 unless a "version" line comes before any parameter. It decides how arpMode names are
    // read and how numbers are formatted.
    int version = 6;
    std::map<int, double> values; // parameter index -> normalised value
    std::vector<Connection> connections;
    std::vector<Point> points;
    // At most 16 values in -1..1, collected over any number of "fsteps" lines.
    std::vector<double> envelopeSteps;
    // At most 16 steps, collected over any number of "seq" lines.
    std::vector<Step> steps;

    // The last path part: "Bass/Deep" gives "Deep". JUCE returns the whole string when there is no
    // "/", so a one-part path is its own name.
    juce::String getName() const { return path.fromLastOccurrenceOf ("/", false, false); }
};

//==============================================================================
double parseNumber (const juce::String& text)
{
    // strtod must consume every remaining byte, and the result must be finite. "0.5 " passes after
    // the trim, "0.5x" stops at the x, and an empty string or a value that parses to infinity is
    // rejected.
    const auto t = text.trim();
    const auto bytes = t.toStdString();
    char* end = nullptr;
    const double value = bytes.empty() ? 0.0 : std::strtod (bytes.c_str(), &end);

    if (bytes.empty() || end != bytes.c_str() + bytes.size() || ! std::isfinite (value))
        throw SourceError ("not a number: \"" + bytes + "\"");

    return value;
}

// Accepts "2" or "2.0" as 2 and rejects "2.5". The limit of 1000 keeps the cast to int in range;
// the callers check their own narrower ranges.
int parseInteger (const juce::String& text)
{
    const double value = parseNumber (text);

    if (value != std::floor (value) || std::abs (value) > 1000.0)
        throw SourceError ("not a whole number: \"" + text.toStdString() + "\"");

    return (int) value;
}

// A decimal number or a fraction "n/d".
double parseFraction (const juce::String& text)
{
    // The text is split at the first '/': "3/4" gives 0.75. In "1/2/3" the denominator "2/3" is
    // not a number, so it fails. Signs are allowed here, and callers check the range.
    if (text.containsChar ('/'))
    {
        const double denominator = parseNumber (text.fromFirstOccurrenceOf ("/", false, false));

        if (denominator == 0.0)
            throw SourceError ("fraction with denominator 0: \"" + text.toStdString() + "\"");

        return parseNumber (text.upToFirstOccurrenceOf ("/", false, false)) / denominator;
    }

    return parseNumber (text);
}

// Turns a choice name into an evenly spaced normalised value i / steps. Steps is the number of
// names minus one, so the first name gives 0 and the last gives 1. For example, "pulse" is index 2
// of 5 waveforms, giving 2/4 = 0.5, and "notch" gives 7/8 = 0.875. For other parameters or unknown
// names it returns nothing, and the caller goes on to parse numbers.
std::optional<double> namedValue (const juce::String& id, const juce::String& text, int version)
{
    auto pick = [&] (std::initializer_list<const char*> names, double steps) -> std::optional<double>
    {
        int i = 0;

        for (const auto* n : names)
        {
            if (text.equalsIgnoreCase (n))
                return i / steps;
            ++i;
        }

        return std::nullopt;
    };

    if (id == ParamIds::osc1Waveform || id == ParamIds::osc2Waveform || id == ParamIds::subOscWaveform)
        return pick ({ "off", "saw", "pulse", "triangle", "sine" }, 4.0);

    if (id == ParamIds::filter1Mode || id == ParamIds::filter2Mode)
        return pick ({ "lp4", "lp3", "lp2", "lp1", "hp2", "hp3", "bp4", "notch", "allpass" }, 8.0);

    if (id == ParamIds::lfo1Waveform || id == ParamIds::lfo2Waveform)
        return pick ({ "triangle", "sine", "square", "saw", "sh", "noise" }, 5.0);

    if (id == ParamIds::portamentoMode)
        return pick ({ "off", "auto", "on" }, 2.0);

    // The names give the current encoding, which formats 1 and 2 did not use.
    if (id == ParamIds::arpMode && version > 2)
        return pick ({ "downoctaveup", "updown", "upoctavedown", "updownrepeat", "played", "up", "down" }, 6.0);

    return std::nullopt;
}

// The checks run in a fixed order. "on" is 1 for any parameter. "off" is 0 unless namedValue knows
// it as a choice. Then come choice names, then the "st", "v" and "x" suffix forms, and last a
// plain number or fraction, already normalised. parseLine checks the result against 0..1.
double parseParameterValue (const juce::String& id, const juce::String& text, int version)
{
    if (text.equalsIgnoreCase ("on"))
        return 1.0;

    // For waveforms and portamento, "off" is the first choice name, so namedValue gives it the
    // same value of 0.
    if (text.equalsIgnoreCase ("off") && ! namedValue (id, text, version))
        return 0.0;

    if (auto named = namedValue (id, text, version))
        return *named;

    const bool isTune = id == ParamIds::osc1Tune || id == ParamIds::osc2Tune || id == ParamIds::subOscTune
                        || id == ParamIds::transpose;

    // Worked example: "7st" gives (7 + 24 + 0.25) / 48 = 31.25/48. The instrument reads 48 v - 24
    // = 7.25 and cuts it to 7. "-7st" gives 16.75/48, which reads as -7.25 and cuts to -7.
    if (isTune && text.endsWithIgnoreCase ("st"))
    {
        // The instrument cuts 48 v - 24 toward zero: a quarter semitone further from the centre
        // keeps rounding errors from losing a semitone.
        const int semitones = parseInteger (text.dropLastCharacters (2));

        if (semitones < -24 || semitones > 24)
            throw SourceError ("tuning outside -24..24 semitones");

        const double nudge = semitones > 0 ? 0.25 : (semitones < 0 ? -0.25 : 0.0);
        // At the ends the nudge leaves the range: 24 gives 48.25/48, which is clamped to 1.0, and
        // -24 gives -0.25/48, which is clamped to 0.
        return juce::jlimit (0.0, 1.0, (semitones + 24 + nudge) / 48.0);
    }

    // Voice count 1..12 spread over 0..1: "8v" gives 7/11, about 0.636. Without the suffix the
    // text falls through to a plain number.
    if (id == ParamIds::numberOfVoices && text.endsWithIgnoreCase ("v"))
    {
        const int voices = parseInteger (text.dropLastCharacters (1));

        if (voices < 1 || voices > 12)
            throw SourceError ("number of voices outside 1..12");

        return (voices - 1) / 11.0;
    }

    // Unison count 1..7: "3x" gives 2/6, about 0.333.
    if ((id == ParamIds::osc1NumberOfVoices || id == ParamIds::osc2NumberOfVoices) && text.endsWithIgnoreCase ("x"))
    {
        const int voices = parseInteger (text.dropLastCharacters (1));

        if (voices < 1 || voices > 7)
            throw SourceError ("unison voices outside 1..7");

        return (voices - 1) / 6.0;
    }

    return parseFraction (text);
}

// Both bounds are inclusive. Returning the value lets callers check and assign in one expression.
double inRange (double value, double low, double high, const char* what)
{
    if (value < low || value > high)
        throw SourceError (juce::String (what).toStdString() + " outside " + juce::String (low).toStdString() + ".."
                           + juce::String (high).toStdString());

    return value;
}

Step parseStep (const juce::String& token)
{
    Step step;

    if (token == "-")
    {
        // A pause keeps the default offset 0 and velocity 0.5.
        step.pause = true;
        return step;
    }

    auto text = token;

    if (text.containsChar ('@'))
    {
        step.velocity = inRange (parseFraction (text.fromFirstOccurrenceOf ("@", false, false)), 0.0, 1.0, "step velocity");
        text = text.upToFirstOccurrenceOf ("@", false, false);
    }

    if (text.endsWithChar ('~'))
    {
        step.slide = true;
        text = text.dropLastCharacters (1);
    }

    step.noteOffset = parseInteger (text);

    if (step.noteOffset < -48 || step.noteOffset > 60)
        throw SourceError ("step note offset outside -48..60");

    return step;
}

// A path the unpack can write on every platform: no empty, "." or ".." part, no separator other
// than "/", no character that a Windows file name cannot hold.
void checkPath (const juce::String& path)
{
    // The test for empty parts below covers any empty token that splitting at "/" yields.
    juce::StringArray parts;
    parts.addTokens (path, "/", "");

    // An empty path, or one deeper than folder/subfolder/name, is refused before any file is
    // written.
    if (path.isEmpty() || parts.size() > 3)
        throw SourceError ("a program path has one to three parts");

    for (const auto& part : parts)
    {
        // Blanks around a part and a trailing dot are refused, since Windows does not keep them in
        // file names. A leading "~" is also refused.
        if (part.isEmpty() || part == "." || part == ".." || part.trim() != part || part.endsWithChar ('.')
            || part.startsWithChar ('~'))
            throw SourceError ("bad part \"" + part.toStdString() + "\" in the program path");

        // A backslash is refused as well, so "/" remains the only separator.
        if (part.containsAnyOf ("\\:*?\"<>|") || part.containsAnyOf ("\t\r\n"))
            throw SourceError ("the program path holds a character a file name cannot hold");
    }
}

//==============================================================================
void parseLine (Program& program, const juce::StringArray& tokens)
{
    // tokens[0] is the keyword. The fixed keywords are tried first, and anything else must be a
    // parameter id with a single value.
    const auto& keyword = tokens[0];
    const int numArgs = tokens.size() - 1;

    // Produces messages such as "seq" takes 1..6 values.
    auto expectArgs = [&] (int low, int high)
    {
        if (numArgs < low || numArgs > high)
            throw SourceError ("\"" + keyword.toStdString() + "\" takes " + std::to_string (low)
                               + (low == high ? "" : ".." + std::to_string (high)) + " values");
    };

    if (keyword == "version")
    {
        expectArgs (1, 1);
        // Fixes how later parameter values of this program are read, such as arpMode names, and
        // how its numbers are written.
        program.version = parseInteger (tokens[1]);

        if (program.version < 1 || program.version > 6)
            throw SourceError ("format version outside 1..6");

        // The values already stored would have been read under the previous version, so a later
        // "version" line is refused.
        if (! program.values.empty())
            throw SourceError ("\"version\" must come before the parameters");
    }
    else if (keyword == "mod")
    {
        // Example: "mod LFO1 Filter1Cutoff 3/4 ModWheel" gives source 3, target 15, intensity 0.75
        // and amountSource 6.
        expectArgs (3, 4);
        Connection c;
        c.source = findName (sourceNames, tokens[1]);
        c.target = findName (targetNames, tokens[2]);
        c.intensity = inRange (parseFraction (tokens[3]), 0.0, 1.0, "intensity");
        c.amountSource = numArgs == 4 ? findName (sourceNames, tokens[4]) : constantOneSource;

        if (c.source < 0 || c.amountSource < 0)
            throw SourceError ("unknown modulation source");

        if (c.target < 0)
            throw SourceError ("unknown modulation target \"" + tokens[2].toStdString() + "\"");

        // Only the source and the target are compared, so a second line that differs only in its
        // amount source is also refused.
        for (const auto& other : program.connections)
            if (other.source == c.source && other.target == c.target)
                throw SourceError ("a second connection from the same source to the same target");

        program.connections.push_back (c);
    }
    else if (keyword == "point")
    {
        if (numArgs != 2 && numArgs != 6)
            throw SourceError ("\"point\" takes x y, or x y leftX leftY rightX rightY");

        Point p;
        p.x = inRange (parseFraction (tokens[1]), 0.0, 1.0, "point x");
        p.y = inRange (parseFraction (tokens[2]), 0.0, 1.0, "point y");

        if (numArgs == 6)
        {
            // Handles may not cross their point: the left x lies in 0..x and the right x lies in
            // x..1.
            p.leftX = inRange (parseFraction (tokens[3]), 0.0, p.x, "left handle x");
            p.leftY = inRange (parseFraction (tokens[4]), 0.0, 1.0, "left handle y");
            p.rightX = inRange (parseFraction (tokens[5]), p.x, 1.0, "right handle x");
            p.rightY = inRange (parseFraction (tokens[6]), 0.0, 1.0, "right handle y");
        }
        else
        {
            // Where the envelope editor puts the handles of a new point.
            p.leftX = juce::jmax (0.0, p.x - 0.1);
            p.leftY = p.y;
            p.rightX = juce::jmin (1.0, p.x + 0.1);
            p.rightY = p.y;
        }

        // x must strictly increase, so finishProgram only needs to look at the first and last
        // point.
        if (! program.points.empty() && p.x <= program.points.back().x)
            throw SourceError ("envelope points must move to the right");

        program.points.push_back (p);
    }
    else if (keyword == "fsteps")
    {
        // The upper bound shrinks with each value already stored, so all "fsteps" lines together
        // hold at most 16. After 10 values the next line takes 1..6. After 16 the bound is 0,
        // below the minimum of 1, so any further line fails.
        expectArgs (1, 16 - (int) program.envelopeSteps.size());

        for (int i = 1; i <= numArgs; ++i)
            program.envelopeSteps.push_back (inRange (parseFraction (tokens[i]), -1.0, 1.0, "envelope step"));
    }
    else if (keyword == "seq")
    {
        // Same limit of 16 across all "seq" lines, counted on the stored steps.
        expectArgs (1, 16 - (int) program.steps.size());

        for (int i = 1; i <= numArgs; ++i)
            program.steps.push_back (parseStep (tokens[i]));
    }
    else
    {
        const int index = parameterIndex (keyword);

        if (index < 0)
            throw SourceError ("unknown parameter or keyword \"" + keyword.toStdString() + "\"");

        expectArgs (1, 1);

        // A parameter set twice is an error, not an override.
        if (program.values.count (index) != 0)
            throw SourceError ("\"" + keyword.toStdString() + "\" is set twice");

        program.values[index] = inRange (parseParameterValue (keyword, tokens[1], program.version), 0.0, 1.0,
                                         "normalised value");
    }
}

// An envelope is optional. If any point is given, there must be at least two, and the first must
// be at x 0 and the last at x 1. Together with the rising x check in parseLine, this spans the
// whole unit range.
void finishProgram (const Program& program)
{
    if (! program.points.empty())
    {
        if (program.points.size() < 2 || program.points.front().x != 0.0 || program.points.back().x != 1.0)
            throw SourceError ("an envelope needs a point at x 0 and one at x 1");
    }
}

// Reads the .txt files directly in the folder, not subfolders, in sorted order, into one list of
// programs. The first error stops the whole read.
std::vector<Program> readSources (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.txt");
    // Sorting fixes the reading order, so the duplicate-path report names the same earlier place
    // on every run.
    files.sort();

    if (files.isEmpty())
        throw SourceError ("no *.txt source in " + folder.getFullPathName().toStdString());

    std::vector<Program> programs;

    for (const auto& file : files)
    {
        juce::StringArray lines;
        file.readLines (lines);

        for (int i = 0; i < lines.size(); ++i)
        {
            // Lines are numbered from 1 in messages.
            const auto where = file.getFileName() + ":" + juce::String (i + 1);

            try
            {
                auto line = lines[i];

                // A comment runs from "#" to the end of the line.
                if (line.containsChar ('#'))
                    line = line.upToFirstOccurrenceOf ("#", false, false);

                // The cut at '#' applies to "program" lines too, so a program path cannot contain
                // '#'.
                line = line.trim();

                if (line.isEmpty())
                    continue;

                // A bare "program" gives an empty path, which checkPath refuses. "programX" is not
                // a program line and fails later as an unknown keyword.
                if (line.startsWith ("program ") || line == "program")
                {
                    // The previous program is complete once the next one starts, so its envelope
                    // is checked here. Errors are reported at this line.
                    if (! programs.empty())
                        finishProgram (programs.back());

                    Program p;
                    p.where = where;
                    // Everything after the keyword is the path, so inner blanks such as "Vol. 2"
                    // are kept.
                    p.path = line.fromFirstOccurrenceOf ("program", false, false).trim();
                    checkPath (p.path);
                    programs.push_back (p);
                    continue;
                }

                if (programs.empty())
                    throw SourceError ("a \"program\" line must come first");

                juce::StringArray tokens;
                // Blanks and tabs both separate values, and the empty strings left by runs of them
                // are dropped.
                tokens.addTokens (line, " \t", "");
                tokens.removeEmptyStrings();
                parseLine (programs.back(), tokens);
            }
            catch (const SourceError& e)
            {
                throw SourceError ((where + ": ").toStdString() + e.what());
            }
        }

        if (! programs.empty())
        {
            try
            {
                // The last program in the file is checked here. Its error points to its own
                // "program" line, since no later line exists.
                finishProgram (programs.back());
            }
            catch (const SourceError& e)
            {
                throw SourceError ((programs.back().where + ": ").toStdString() + e.what());
            }
        }
    }

    // A case-insensitive file system would put two such programs into one file.
    std::map<juce::String, juce::String> seen;

    // Paths are compared in lower case, so "Bass/Deep" and "bass/deep" clash. The map keeps where
    // the first one was declared, for the message.
    for (const auto& p : programs)
    {
        const auto key = p.path.toLowerCase();

        if (seen.count (key) != 0)
            throw SourceError ((p.where + ": the path \"" + p.path + "\" is also used at " + seen[key]).toStdString());

        seen[key] = p.where;
    }

    return programs;
}

//==============================================================================
// Format 6 writes numbers as the instrument does (setAttribute for a double: the shortest exact
// form); the older formats wrote the single-precision value with 20 decimal places.
void setNumber (juce::XmlElement& e, const juce::String& name, double value, int version)
{
    // For versions before 6, the value is first rounded to float, then printed with 20 decimals.
    // 0.1, for example, becomes the decimal expansion of the nearest float rather than "0.1".
    if (version >= 6)
        e.setAttribute (name, value);
    else
        e.setAttribute (name, juce::String ((double) (float) value, 20));
}

// Builds the element for one program. Attributes come in this order: version, legacymode, name,
// empty tuning file name, then only the parameters the source set, in host index order. The child
// elements are always all present.
std::unique_ptr<juce::XmlElement> makeProgramElement (const Program& program)
{
    const int v = program.version;
    auto set = [v] (juce::XmlElement* e, const juce::String& name, double x) { setNumber (*e, name, x, v); };

    auto element = std::make_unique<juce::XmlElement> ("VESK-Sola");
    element->setAttribute ("version", v);

    // "legacymode" came with format 6.
    if (v >= 6)
        element->setAttribute ("legacymode", 0);

    element->setAttribute ("presetName", program.getName());
    element->setAttribute ("tuningFileName", juce::String());

    for (const auto& [index, value] : program.values)
        set (element.get(), *parameterOrder[index], value);

    // The MIDI map is always written empty.
    element->createNewChildElement ("midimap");

    auto* matrix = element->createNewChildElement ("matrix");

    for (const auto& c : program.connections)
    {
        auto* e = matrix->createNewChildElement ("connection");
        e->setAttribute ("source", c.source);
        e->setAttribute ("target", c.target);
        e->setAttribute ("amountsource", c.amountSource);
        set (e, "modIntensity", c.intensity);
    }

    auto points = program.points;

    // Without points, the envelope is a flat line at 0.5. It equals what "point 0 0.5" and "point
    // 1 0.5" give with the default handles: right x 0.1 on the first point and left x 0.9 on the
    // second.
    if (points.empty())
        points = { { 0.0, 0.5, 0.0, 0.5, 0.1, 0.5 }, { 1.0, 0.5, 0.9, 0.5, 1.0, 0.5 } };

    auto* envelope = element->createNewChildElement ("envelope");

    for (size_t i = 0; i < points.size(); ++i)
    {
        const auto& p = points[i];
        auto* e = envelope->createNewChildElement ("splinePoint");
        // Only the first point is marked as the start and only the last as the end.
        e->setAttribute ("isStartPoint", i == 0 ? 1 : 0);
        e->setAttribute ("isEndPoint", i + 1 == points.size() ? 1 : 0);
        set (e, "centerPointX", p.x);
        set (e, "centerPointY", p.y);
        set (e, "controlPointLeftX", p.leftX);
        set (e, "controlPointLeftY", p.leftY);
        set (e, "controlPointRightX", p.rightX);
        set (e, "controlPointRightY", p.rightY);
    }

    auto* envelopeSteps = element->createNewChildElement ("steps");

    // Always 16 step values; those the source left out are 0.
    for (size_t i = 0; i < 16; ++i)
        set (envelopeSteps->createNewChildElement ("step"), "value",
             i < program.envelopeSteps.size() ? program.envelopeSteps[i] : 0.0);

    auto* sequencer = element->createNewChildElement ("sequencer");

    // Always 16 sequencer steps; those past the source's steps take Step's defaults. slideadsr is
    // always 0.
    for (size_t i = 0; i < 16; ++i)
    {
        const auto s = i < program.steps.size() ? program.steps[i] : Step();
        auto* e = sequencer->createNewChildElement ("step");
        e->setAttribute ("noteoffset", s.noteOffset);
        e->setAttribute ("pause", s.pause ? 1 : 0);
        e->setAttribute ("slide", s.slide ? 1 : 0);
        e->setAttribute ("slideadsr", 0);
        set (e, "velocity", s.velocity);
        set (e, "length", s.length);
    }

    // Equal temperament, so that a factory program also undoes a microtuning loaded before it.
    auto* tuning = element->createNewChildElement ("tuningtable");

    // Each of the 128 MIDI notes gets its own note number as its tuning value.
    for (int n = 0; n < 128; ++n)
        set (tuning->createNewChildElement ("entry"), "tuning", n);

    return element;
}

// Writes one preset file per program: "Bass/Deep" becomes folder/Bass/Deep plus "." and the preset
// extension. The first failure stops the loop.
void writePresetTree (const std::vector<Program>& programs, const juce::File& folder)
{
    for (const auto& program : programs)
    {
        // Joined part by part: names may hold dots ("Vol. 2"), so the extension goes after the
        // whole name.
        auto file = folder;
        const auto parts = juce::StringArray::fromTokens (program.path, "/", "");

        for (int i = 0; i < parts.size() - 1; ++i)
            file = file.getChildFile (parts[i]);

        file = file.getChildFile (program.getName() + "." + ParamIds::presetExtension);

        // createDirectory also creates missing parent folders and succeeds when the folder already
        // exists, so programs that share a folder are fine.
        if (! file.getParentDirectory().createDirectory())
            throw SourceError ("cannot create " + file.getParentDirectory().getFullPathName().toStdString());

        if (! AtomicFileWriter::replaceWithText (file, PresetFormat::toPresetText (*makeProgramElement (program))))
            throw SourceError ("cannot write " + file.getFullPathName().toStdString());
    }
}
} // namespace

// Exit code 2 means wrong arguments, 1 means an error in the source or in writing, and 0 means
// success. Relative paths are resolved against the current working directory.
int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::fputs ("usage: vesk-bankgen SOURCE_FOLDER OUTPUT_FILE\n", stderr);
        return 2;
    }

    const auto sourceFolder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    const auto outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[2]));
    // The tree goes beside the output as "<output name>.programs". If that already exists,
    // getNonexistentSibling picks a fresh name, so leftovers are never mixed in.
    const auto tree = outputFile.getSiblingFile (outputFile.getFileName() + ".programs").getNonexistentSibling (false);

    try
    {
        const auto programs = readSources (sourceFolder);
        writePresetTree (programs, tree);

        // The bank document is written only after every program has been read and every preset
        // file written, so a source error leaves the output untouched.
        if (! exportFactoryPresets (tree, outputFile))
            throw SourceError ("cannot write " + outputFile.getFullPathName().toStdString());

        tree.deleteRecursively();
        std::printf ("vesk-bankgen: %d programs written to %s\n", (int) programs.size(), outputFile.getFullPathName().toRawUTF8());
        return 0;
    }
    catch (const SourceError& e)
    {
        // The preset tree is removed on failure as well as on success.
        tree.deleteRecursively();
        std::fprintf (stderr, "vesk-bankgen: %s\n", e.what());
        return 1;
    }
}

// The offline render tool, run as a separate program: every bad input is one line on stderr
// and a non-zero exit, never a crash or a file; a good render is a 32-bit float stereo WAV of
// the asked length and rate.

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "ScopedFileSizeLimit.h"
#include "ScopedTempHome.h"

#include <cmath>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The path is fixed at build time from VESK_BINARY_DIR; SetUp stops every test if the binary is
// not there.
juce::File toolBinary() { return juce::File (VESK_BINARY_DIR "/bin/vesk-render"); }

// exitCode stays -1 when the process could not start or was killed after the timeout, so such runs
// fail any check that expects 0 or 1.
struct RunResult
{
    int exitCode = -1;
    juce::String output;
};

// Runs the tool with the given arguments and collects one of its two output streams.
RunResult runTool (const juce::StringArray& arguments, bool collectStdErr = true)
{
    // The tool's full path comes first, then each argument as its own element, so a value such as
    // "1\n2" reaches the tool unchanged.
    juce::StringArray command (toolBinary().getFullPathName());
    command.addArray (arguments);

    juce::ChildProcess process;
    RunResult result;
    // Only one stream is read: stderr for the error tests and stdout for --help.
    if (! process.start (command, collectStdErr ? juce::ChildProcess::wantStdErr : juce::ChildProcess::wantStdOut))
        return result;
    result.output = process.readAllProcessOutput();
    // The wait is bounded at 60 s; a tool still running then is killed, and exitCode stays -1.
    if (! process.waitForProcessToFinish (60000))
    {
        process.kill();
        return result;
    }
    result.exitCode = (int) process.getExitCode();
    return result;
}

// The defaults are values the render tests reject, so an unreadable file fails on readable and on
// every other field.
struct WavInfo
{
    bool readable = false;
    double sampleRate = 0.0;
    unsigned int channels = 0, bitsPerSample = 0;
    bool isFloat = false;
    juce::int64 length = 0;
    bool allFinite = false;
};

WavInfo readWav (const juce::File& file)
{
    WavInfo info;
    juce::WavAudioFormat format;
    // The released stream is handed to the reader, and the true argument lets it be deleted if
    // opening fails; the result is null for a missing file or one that is not a WAV.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return info;

    info.readable = true;
    info.sampleRate = reader->sampleRate;
    info.channels = reader->numChannels;
    info.bitsPerSample = reader->bitsPerSample;
    info.isFloat = reader->usesFloatingPointData;
    info.length = reader->lengthInSamples;

    juce::AudioBuffer<float> samples ((int) reader->numChannels, (int) reader->lengthInSamples);
    // The two true flags read the file's left and right channels, and the buffer is sized to hold
    // the whole file.
    reader->read (&samples, 0, (int) reader->lengthInSamples, 0, true, true);
    info.allFinite = true;
    // allFinite goes false at the first NaN or infinity and stays false.
    for (int ch = 0; ch < samples.getNumChannels(); ++ch)
        for (int i = 0; i < samples.getNumSamples(); ++i)
            info.allFinite = info.allFinite && std::isfinite (samples.getSample (ch, i));
    return info;
}

// A format-1 file: tempo map on track 0 (120 bpm, then 60 bpm from beat 2), notes on track 1.
// Its last event lies at 1 s + 2 s = 3 s; read at a constant 120 bpm it would end at 2 s.
void writeMidiFileWithTempoChange (const juce::File& file)
{
    constexpr int ticksPerBeat = 960;
    juce::MidiMessageSequence tempoTrack, noteTrack;
    tempoTrack.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    // Tempo is given in microseconds per beat: 500000 is 120 bpm and 1000000 is 60 bpm, starting
    // at tick 1920 (beat 2). Beats 0 to 2 take 0.5 s each and beats 2 to 4 take 1 s each.
    tempoTrack.addEvent (juce::MidiMessage::tempoMetaEvent (1000000), 2.0 * ticksPerBeat);
    noteTrack.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    noteTrack.addEvent (juce::MidiMessage::noteOn (2, 67, (juce::uint8) 100), 1.0 * ticksPerBeat);
    noteTrack.addEvent (juce::MidiMessage::noteOff (1, 60), 3.0 * ticksPerBeat);
    noteTrack.addEvent (juce::MidiMessage::noteOff (2, 67), 4.0 * ticksPerBeat);
    // Links each note on to its matching note off in the sequence.
    noteTrack.updateMatchedPairs();

    juce::MidiFile midiFile;
    midiFile.setTicksPerQuarterNote (ticksPerBeat);
    midiFile.addTrack (tempoTrack);
    midiFile.addTrack (noteTrack);
    // The old file is deleted first because FileOutputStream appends to an existing file instead
    // of replacing it.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk());
    ASSERT_TRUE (midiFile.writeTo (stream, 1));
}

class RenderToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (toolBinary().existsAsFile()) << toolBinary().getFullPathName();
        folder = home.getHome();

        // text.mid and text.veskkel are not MIDI and not XML. bank.veskkel is XML whose root is
        // programs, not a single program. preset.veskkel is the one preset the render cases load.
        writeMidiFileWithTempoChange (file ("tempo.mid"));
        file ("text.mid").replaceWithText ("this is not a MIDI file\n");
        file ("preset.veskkel").replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                                 "<VESK-Sola version=\"6\" filter1Cutoff=\"0.25\" volume=\"0.5\"/>\r\n");
        file ("bank.veskkel").replaceWithText ("<?xml version=\"1.0\"?>\n<programs/>\n");
        file ("text.veskkel").replaceWithText ("filter1Cutoff = 0.25\n");
        // Files that are no regular files: a FIFO waits for a writer, /dev/zero never ends.
        for (const auto* name : { "fifo.mid", "fifo.veskkel" })
            ASSERT_EQ (::mkfifo (path (name).toRawUTF8(), 0644), 0);
        // /dev/zero can always be read and never ends, so these links test that the tool gives up
        // with its normal message instead of reading forever.
        for (const auto* name : { "zero.mid", "zero.veskkel" })
            ASSERT_EQ (::symlink ("/dev/zero", path (name).toRawUTF8()), 0);
    }

    // An empty name gives the folder itself, which is how "@" in OutIsAFolder names a folder.
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

    // Every test gets its own HOME, which the tool inherits: an instance may write its settings.
    ScopedTempHome home;
    // Set in SetUp to the temporary home, so the fixtures, out.wav and any settings the tool
    // writes all land in one folder.
    juce::File folder;
};

//==============================================================================
struct ErrorCase
{
    const char* name;
    std::vector<const char*> arguments;   // "@name" is a file in the test folder
    // A substring that must appear in the tool's single line of error output.
    const char* messagePart;
};

class RenderToolErrorTest : public RenderToolTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P (RenderToolErrorTest, FailsWithOneLineOnStdErrAndWritesNothing)
{
    const auto& c = GetParam();
    juce::StringArray arguments;
    for (const auto* argument : c.arguments)
    {
        const juce::String a (argument);
        // A leading "@" becomes a full path inside the test folder, so a bare "@" is the folder
        // itself.
        arguments.add (a.startsWithChar ('@') ? path (a.substring (1)) : a);
    }

    const auto result = runTool (arguments);
    // Every kind of bad input must exit with exactly 1, not just with a non-zero code.
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_TRUE (result.output.startsWith ("vesk-render: error: ")) << result.output;
    EXPECT_TRUE (result.output.contains (c.messagePart)) << result.output;
    // trimEnd drops the final newline; any newline left means the message spans more than one
    // line, which MessageStaysOneLine provokes with "1\n2".
    EXPECT_EQ (result.output.trimEnd().indexOfChar ('\n'), -1) << result.output;
    // Nothing may be written before the input is known to be good, however far the tool got.
    EXPECT_FALSE (file ("out.wav").exists());
}

// Most cases sit just past a limit: 128 for notes, velocity 0, rate 0, block 0, and cutoff 1.5 or
// -0.1 on a 0 to 1 range.
const ErrorCase errorCases[] = {
    { "NoArguments", {}, "--out is missing" },
    { "NoOut", { "--notes", "60" }, "--out is missing" },
    { "OutWithoutValue", { "--notes", "60", "--out" }, "--out needs a value" },
    { "OutInMissingFolder", { "--out", "@nowhere/out.wav" }, "does not exist" },
    { "OutIsAFolder", { "--out", "@" }, "is a folder" },
    { "UnknownOption", { "--out", "@out.wav", "--loud", "1" }, "unknown option \"--loud\"" },
    { "StrayArgument", { "--out", "@out.wav", "extra" }, "unexpected argument \"extra\"" },
    { "NoteNotANumber", { "--out", "@out.wav", "--notes", "60,abc" }, "note is not a number" },
    { "NoteEmpty", { "--out", "@out.wav", "--notes", "60,,64" }, "note is not a number" },
    { "NoNotes", { "--out", "@out.wav", "--notes", "," }, "note is not a number" },
    { "NoteTooHigh", { "--out", "@out.wav", "--notes", "128" }, "note must be a whole number from 0 to 127" },
    { "NoteFraction", { "--out", "@out.wav", "--notes", "60.5" }, "note must be a whole number" },
    { "VelocityZero", { "--out", "@out.wav", "--velocity", "0" }, "velocity must be a whole number from 1 to 127" },
    { "VelocityTooHigh", { "--out", "@out.wav", "--velocity", "200" }, "velocity must be" },
    { "HoldNegative", { "--out", "@out.wav", "--hold", "-1" }, "hold must be from 0" },
    { "SecondsNaN", { "--out", "@out.wav", "--seconds", "nan" }, "seconds is not a number" },
    { "SecondsInfinite", { "--out", "@out.wav", "--seconds", "inf" }, "seconds is not a number" },
    { "SecondsZero", { "--out", "@out.wav", "--seconds", "0" }, "seconds must be from" },
    { "SecondsTooLong", { "--out", "@out.wav", "--seconds", "1e9" }, "seconds must be from" },
    { "SecondsTrailingText", { "--out", "@out.wav", "--seconds", "2s" }, "seconds is not a number" },
    { "RateZero", { "--out", "@out.wav", "--rate", "0" }, "rate must be a whole number" },
    { "RateFraction", { "--out", "@out.wav", "--rate", "44100.5" }, "rate must be a whole number" },
    { "BlockZero", { "--out", "@out.wav", "--block", "0" }, "block must be a whole number from 1" },
    { "BlockNegative", { "--out", "@out.wav", "--block", "-512" }, "block must be" },
    { "SetWithoutEquals", { "--out", "@out.wav", "--set", "filter1Cutoff" }, "--set needs ID=VALUE" },
    { "SetWithoutId", { "--out", "@out.wav", "--set", "=0.5" }, "--set needs ID=VALUE" },
    { "SetUnknownId", { "--out", "@out.wav", "--set", "noSuchParameter=0.5" }, "unknown parameter ID \"noSuchParameter\"" },
    { "SetAboveOne", { "--out", "@out.wav", "--set", "filter1Cutoff=1.5" }, "must be from 0 to 1" },
    { "SetBelowZero", { "--out", "@out.wav", "--set", "filter1Cutoff=-0.1" }, "must be from 0 to 1" },
    { "SetNotANumber", { "--out", "@out.wav", "--set", "filter1Cutoff=abc" }, "value of filter1Cutoff is not a number" },
    { "SetNaN", { "--out", "@out.wav", "--set", "filter1Cutoff=nan" }, "is not a number" },
    { "MidiMissing", { "--out", "@out.wav", "--midi", "@missing.mid" }, "no such file" },
    { "MidiUnreadable", { "--out", "@out.wav", "--midi", "@text.mid" }, "not a readable MIDI file" },
    { "PresetMissing", { "--out", "@out.wav", "--preset", "@missing.veskkel" }, "no such file" },
    { "PresetNotAProgram", { "--out", "@out.wav", "--preset", "@bank.veskkel" }, "not a VESK Kel preset" },
    { "PresetNotXml", { "--out", "@out.wav", "--preset", "@text.veskkel" }, "not a VESK Kel preset" },
    { "MidiFifo", { "--out", "@out.wav", "--midi", "@fifo.mid" }, "not a readable MIDI file" },
    { "MidiDevZero", { "--out", "@out.wav", "--midi", "@zero.mid" }, "not a readable MIDI file" },
    { "PresetFifo", { "--out", "@out.wav", "--preset", "@fifo.veskkel" }, "not a VESK Kel preset" },
    { "PresetDevZero", { "--out", "@out.wav", "--preset", "@zero.veskkel" }, "not a VESK Kel preset" },
    { "MessageStaysOneLine", { "--out", "@out.wav", "--seconds", "1\n2" }, "seconds is not a number" },
};

INSTANTIATE_TEST_SUITE_P (BadInput, RenderToolErrorTest, ::testing::ValuesIn (errorCases),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST_F (RenderToolTest, HelpPrintsTheUsage)
{
    // false collects stdout: the usage text goes there and the run exits with 0.
    const auto result = runTool ({ "--help" }, false);
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_TRUE (result.output.startsWith ("usage: vesk-render --out")) << result.output;
    for (const auto* option : { "--midi", "--notes", "--velocity", "--hold", "--seconds", "--rate", "--block", "--preset", "--set" })
        EXPECT_TRUE (result.output.contains (option)) << option;
}

struct RenderCase
{
    const char* name;
    std::vector<const char*> arguments;
    double rate;
    juce::int64 length;
};

class RenderToolRenderTest : public RenderToolTest, public ::testing::WithParamInterface<RenderCase> {};

TEST_P (RenderToolRenderTest, WritesAFloatStereoWavOfTheAskedLengthAndRate)
{
    const auto& c = GetParam();
    // An existing file is replaced, not appended to.
    file ("out.wav").replaceWithText (juce::String::repeatedString ("old contents ", 100000));

    juce::StringArray arguments { "--out", path ("out.wav") };
    for (const auto* argument : c.arguments)
    {
        const juce::String a (argument);
        arguments.add (a.startsWithChar ('@') ? path (a.substring (1)) : a);
    }

    const auto result = runTool (arguments);
    EXPECT_EQ (result.exitCode, 0);
    // A good render prints nothing on stderr.
    EXPECT_EQ (result.output, "");

    const auto wav = readWav (file ("out.wav"));
    ASSERT_TRUE (wav.readable);
    EXPECT_EQ (wav.sampleRate, c.rate);
    EXPECT_EQ (wav.channels, 2u);
    EXPECT_EQ (wav.bitsPerSample, 32u);
    EXPECT_TRUE (wav.isFloat);
    EXPECT_EQ (wav.length, c.length);
    EXPECT_TRUE (wav.allFinite);
}

// Each length is seconds times rate: 2 s at 44100 gives 88200, 0.5 s at 48000 gives 24000, 0.01 s
// at 96000 gives 960, 0.25 s at 44100 gives 11025, and 0.3 s at 44100 gives 13230. A hold of 5 s
// does not make the render longer, and in MidiFileWithGivenLength --seconds 1.5 (66150) replaces
// the length the MIDI file would give.
const RenderCase renderCases[] = {
    { "Defaults", {}, 44100.0, 88200 },
    { "ChordAtOtherRateAndBlock",
      { "--notes", "60,64,67", "--velocity", "90", "--hold", "0.2", "--seconds", "0.5", "--rate", "48000", "--block", "100" },
      48000.0, 24000 },
    { "SingleSampleBlocks", { "--notes", "60", "--seconds", "0.01", "--rate", "96000", "--block", "1" }, 96000.0, 960 },
    { "HoldLongerThanTheRender", { "--notes", "48", "--hold", "5", "--seconds", "0.25" }, 44100.0, 11025 },
    // The tempo map puts the file's end at 3 s; one second follows it.
    { "MidiFileWithTempoMap", { "--midi", "@tempo.mid", "--rate", "22050" }, 22050.0, 4 * 22050 },
    { "MidiFileWithGivenLength", { "--midi", "@tempo.mid", "--notes", "72", "--seconds", "1.5" }, 44100.0, 66150 },
    { "PresetThenSettings",
      { "--preset", "@preset.veskkel", "--set", "filter1Cutoff=1", "--set", "volume=0", "--notes", "60", "--seconds", "0.3" },
      44100.0, 13230 },
};

INSTANTIATE_TEST_SUITE_P (GoodInput, RenderToolRenderTest, ::testing::ValuesIn (renderCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// A disk that fills during the render (here after 4 KB of a 7.7 KB file): the tool fails with its
// one-line error, a WAV file from before keeps every byte, and nothing is left beside it.
TEST_F (RenderToolTest, ADiskThatFillsFailsTheRenderAndKeepsTheFileFromBefore)
{
    // 0.02 s at 48000 is 960 frames; two channels of 4-byte floats make 7680 bytes of samples,
    // which is more than the 4096-byte limit.
    const juce::StringArray arguments { "--out", path ("out.wav"), "--notes", "60", "--seconds", "0.02", "--rate", "48000" };
    // A flat listing sorted with case kept, so two calls can be compared exactly and any file left
    // beside out.wav shows.
    const auto names = [this]
    {
        juce::StringArray found;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            found.add (f.getFileName());
        found.sort (false);
        return found;
    };

    // With room (the instance's settings are written then too).
    auto result = runTool (arguments);
    ASSERT_EQ (result.exitCode, 0) << result.output;
    // The sample data alone is 960 x 8 bytes, so a complete file with its header is larger than
    // that.
    EXPECT_GT (file ("out.wav").getSize(), 960 * 8);

    ASSERT_TRUE (file ("out.wav").replaceWithText ("an older render"));
    // Taken after the successful run, so any settings files it wrote are already in the list.
    const auto before = names();
    {
        // The limit is lifted when this block ends, so the checks below and later tests can write
        // again.
        const ScopedFileSizeLimit limit (4096);   // the tool inherits it
        ASSERT_TRUE (limit.isActive());
        result = runTool (arguments);
    }

    EXPECT_EQ (result.exitCode, 1);
    EXPECT_TRUE (result.output.startsWith ("vesk-render: error: cannot write")) << result.output;
    // The earlier file must be untouched, neither cut short nor partly overwritten.
    EXPECT_EQ (file ("out.wav").loadFileAsString(), "an older render");
    EXPECT_EQ (names(), before);
}
} // namespace

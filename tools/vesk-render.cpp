// vesk-render: plays the instrument offline the way a host does (createPluginFilter, bus layout,
// prepareToPlay, host-sized blocks with MIDI at sample positions) and writes the output to a
// 32-bit float stereo WAV file.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include "AtomicFileWriter.h"
#include "FileReader.h"
#include "PresetFormat.h"
#include "VeskAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// render gets the instrument through this factory, the same entry point a host uses, and owns the
// processor it returns through a unique_ptr.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// main prints this to stdout when --help or -h appears. The ranges listed here are the ones
// parseArguments enforces.
const char* const usage =
    "usage: vesk-render --out OUT.wav [options]\n"
    "  --out FILE          the WAV file to write (32-bit float, stereo)\n"
    "  --midi FILE         play a Standard MIDI File (all tracks, tempo map honoured)\n"
    "  --notes N,N,...     play these MIDI notes (0..127) together from the start\n"
    "  --velocity V        velocity of --notes, 1..127 (default 100)\n"
    "  --hold SECONDS      how long --notes are held (default 1.0)\n"
    "  --seconds SECONDS   length of the render (default 2.0; with --midi the file's\n"
    "                      length plus 1 second); at most 3600\n"
    "  --rate HZ           sample rate, a whole number 1000..768000 (default 44100)\n"
    "  --block SAMPLES     host block size, 1..65536 (default 512)\n"
    "  --preset FILE       load a .veskkel preset first\n"
    "  --set ID=VALUE      set a parameter to a normalised value 0..1 after the preset;\n"
    "                      may be given several times\n"
    "  --help              show this text\n";

// Lends the file writer to JUCE's WAV writer, which deletes its stream when it finishes the
// header: the file is committed after that.
struct BorrowedStream final : juce::OutputStream
{
    // Every call is forwarded to the borrowed stream, and the wrapper never deletes it. So JUCE's
    // writer can destroy the wrapper while the AtomicFileWriter stays open for commit.
    explicit BorrowedStream (juce::OutputStream& s) : stream (s) {}
    // The wrapper keeps no buffer of its own, so there is nothing to flush here.
    void flush() override {}
    juce::int64 getPosition() override { return stream.getPosition(); }
    bool setPosition (juce::int64 position) override { return stream.setPosition (position); }
    bool write (const void* data, size_t size) override { return stream.write (data, size); }

    // This is a reference and not owned. In render the file writer outlives the wrapper, because
    // writer.reset() runs before the file leaves scope.
    juce::OutputStream& stream;
};

// Every error meant for the user is thrown as this type. main catches it as std::exception, prints
// one line to stderr and returns 1.
struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The defaults here match the usage text.
struct Options
{
    juce::File out, midi, preset;
    std::vector<int> notes;
    int velocity = 100;
    double hold = 1.0;
    // When seconds is empty, render uses the MIDI file's end plus 1 second, or 2.0 seconds without
    // --midi.
    std::optional<double> seconds;
    int rate = 44100;
    int block = 512;
    // Pairs are applied in the order they were given, so a later --set of the same ID wins.
    std::vector<std::pair<juce::String, double>> settings;
};

struct TimedMessage
{
    // Time from the start of the render, converted to a sample position only while blocks are
    // built.
    double seconds;
    juce::MidiMessage message;
};

//==============================================================================
double parseNumber (const juce::String& text, const juce::String& what)
{
    // strtod must consume the whole trimmed text. For example, "1.5x" stops at 'x' and is
    // rejected. "inf" and "nan" parse but fail the isfinite check.
    const std::string s = text.trim().toStdString();
    char* end = nullptr;
    const double value = s.empty() ? 0.0 : std::strtod (s.c_str(), &end);
    if (s.empty() || end != s.c_str() + s.size() || ! std::isfinite (value))
        throw Failure ((what + " is not a number: \"" + text + "\"").toStdString());
    return value;
}

int parseInteger (const juce::String& text, const juce::String& what, int low, int high)
{
    const double value = parseNumber (text, what);
    // The value is checked as a double before the cast, so "44100.5" is rejected. "1e3" passes as
    // 1000, because strtod reads exponents.
    if (value != std::floor (value) || value < low || value > high)
        throw Failure ((what + " must be a whole number from " + juce::String (low) + " to "
                        + juce::String (high) + ": \"" + text + "\"").toStdString());
    return (int) value;
}

double parseSeconds (const juce::String& text, const juce::String& what, double low)
{
    const double value = parseNumber (text, what);
    // Both bounds are inclusive. --hold may be 0, but --seconds must be at least a millisecond, so
    // the render never has zero samples.
    if (value < low || value > 3600.0)
        throw Failure ((what + " must be from " + juce::String (low) + " to 3600 seconds: \"" + text + "\"").toStdString());
    return value;
}

juce::File parseFile (const juce::String& text)
{
    // A relative path is resolved against the current working directory.
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

// Returns nothing when only the usage is wanted.
std::optional<Options> parseArguments (const juce::StringArray& args)
{
    Options o;
    bool haveOut = false;

    // Each option consumes the following argument as its value, whatever it looks like. For
    // example, "--out --help" names a file called --help.
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& option = args[i];
        if (option == "--help" || option == "-h")
            return std::nullopt;

        // A bare word is reported as unexpected only when it is last. Otherwise it is taken as an
        // option with the next word as its value and falls through to "unknown option".
        if (i + 1 >= args.size())
            throw Failure (option.startsWith ("--") ? (option + " needs a value").toStdString()
                                                    : ("unexpected argument \"" + option + "\"").toStdString());
        const auto value = args[++i];

        if (option == "--out")
        {
            o.out = parseFile (value);
            haveOut = true;
        }
        else if (option == "--midi")
            o.midi = parseFile (value);
        else if (option == "--preset")
            o.preset = parseFile (value);
        else if (option == "--notes")
        {
            // A later --notes replaces the earlier list instead of adding to it.
            o.notes.clear();
            for (const auto& note : juce::StringArray::fromTokens (value, ",", ""))
                o.notes.push_back (parseInteger (note, "note", 0, 127));
            if (o.notes.empty())
                throw Failure ("--notes needs at least one note");
        }
        else if (option == "--velocity")
            o.velocity = parseInteger (value, "velocity", 1, 127);
        else if (option == "--hold")
            o.hold = parseSeconds (value, "hold", 0.0);
        else if (option == "--seconds")
            o.seconds = parseSeconds (value, "seconds", 1.0e-3);
        else if (option == "--rate")
            o.rate = parseInteger (value, "rate", 1000, 768000);
        else if (option == "--block")
            o.block = parseInteger (value, "block", 1, 65536);
        else if (option == "--set")
        {
            // upToFirstOccurrenceOf returns the whole text when there is no '=', which is why the
            // check below also tests containsChar. Only the first '=' splits, so "a=b=c" gives the
            // value "b=c" and fails to parse.
            const auto id = value.upToFirstOccurrenceOf ("=", false, false).trim();
            if (! value.containsChar ('=') || id.isEmpty())
                throw Failure (("--set needs ID=VALUE: \"" + value + "\"").toStdString());
            const double v = parseNumber (value.fromFirstOccurrenceOf ("=", false, false), "value of " + id);
            if (v < 0.0 || v > 1.0)
                throw Failure (("value of " + id + " must be from 0 to 1: " + juce::String (v)).toStdString());
            o.settings.emplace_back (id, v);
        }
        else
            throw Failure (("unknown option \"" + option + "\"").toStdString());
    }

    if (! haveOut)
        throw Failure ("--out is missing");
    // Paths are checked before JUCE starts or any audio is rendered, so a bad path fails at once.
    if (! o.out.getParentDirectory().isDirectory())
        throw Failure (("the folder for " + o.out.getFullPathName() + " does not exist").toStdString());
    if (o.out.isDirectory())
        throw Failure ((o.out.getFullPathName() + " is a folder").toStdString());
    // A default juce::File means the option was not given, and only given files must exist.
    for (const auto* file : { &o.midi, &o.preset })
        if (*file != juce::File() && ! file->existsAsFile())
            throw Failure (("no such file: " + file->getFullPathName()).toStdString());
    return o;
}

//==============================================================================
std::vector<TimedMessage> readMidiFile (const juce::File& file, double& endSeconds)
{
    // Only a regular file is read (a FIFO would wait for a writer, /dev/zero never ends), of at
    // most the size JUCE's MIDI reader takes.
    constexpr juce::int64 maxMidiFileBytes = 200 * 1024 * 1024;
    const auto contents = FileReader::read (file, maxMidiFileBytes);
    juce::MemoryInputStream stream (contents.bytes, false);
    juce::MidiFile midiFile;
    // A read that does not finish (too large, not a regular file, unreadable) and bytes that fail
    // to parse give the same error.
    if (contents.status != FileReader::Status::read || ! midiFile.readFrom (stream))
        throw Failure (("not a readable MIDI file: " + file.getFullPathName()).toStdString());

    // Tick timestamps become seconds using the file's tempo events. That is how the tempo map is
    // honoured across all tracks.
    midiFile.convertTimestampTicksToSeconds();
    // getLastTimestamp still counts meta events, so a trailing end-of-track or tempo event extends
    // the default render length.
    endSeconds = midiFile.getLastTimestamp();

    std::vector<TimedMessage> events;
    // Events from all tracks are merged without meta events and left unsorted. render sorts them
    // by time.
    for (int t = 0; t < midiFile.getNumTracks(); ++t)
        for (const auto* holder : *midiFile.getTrack (t))
            if (! holder->message.isMetaEvent())
                events.push_back ({ holder->message.getTimeStamp(), holder->message });
    return events;
}

void loadPreset (VeskAudioProcessor& processor, const juce::File& file)
{
    // A file that holds no program leaves the instance's sound; a render asked for with a preset
    // must not silently come out with another sound.
    if (! processor.loadPreset (file))
        throw Failure (("not a VESK Kel preset: " + file.getFullPathName()).toStdString());
}

void applySettings (juce::AudioProcessor& processor, const Options& o)
{
    for (const auto& [id, value] : o.settings)
    {
        juce::AudioProcessorParameter* found = nullptr;
        // This is a linear search over every parameter. Parameters without an ID are skipped, and
        // if two share an ID the last one found is set.
        for (auto* parameter : processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
                if (withId->getParameterID() == id)
                    found = parameter;
        if (found == nullptr)
            throw Failure (("unknown parameter ID \"" + id + "\"").toStdString());
        found->setValueNotifyingHost ((float) value);
    }
}

//==============================================================================
void render (const Options& o)
{
    // JUCE's message machinery stays initialised for the whole render, including while the
    // processor is destroyed.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    double midiEnd = 0.0;
    std::vector<TimedMessage> events;
    if (o.midi != juce::File())
        events = readMidiFile (o.midi, midiEnd);
    // Note-ons are pushed before note-offs. With --hold 0 both sit at time 0, and the stable sort
    // keeps each note-on ahead of its note-off in the same block.
    for (const int note : o.notes)
        events.push_back ({ 0.0, juce::MidiMessage::noteOn (1, note, (juce::uint8) o.velocity) });
    for (const int note : o.notes)
        events.push_back ({ o.hold, juce::MidiMessage::noteOff (1, note) });
    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.seconds < b.seconds; });

    // For example, a MIDI file whose last event is at 3.2 s renders 4.2 s. At 44100 Hz that is
    // llround(4.2 * 44100) = 185220 samples.
    const double seconds = o.seconds.value_or (o.midi != juce::File() ? midiEnd + 1.0 : 2.0);
    const auto totalSamples = (juce::int64) std::llround (seconds * o.rate);
    const auto toSample = [&] (double t) { return (juce::int64) std::llround (t * o.rate); };

    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    if (o.preset != juce::File())
    {
        auto* vesk = dynamic_cast<VeskAudioProcessor*> (processor.get());
        if (vesk == nullptr)
            throw Failure ("this instrument cannot load presets");
        loadPreset (*vesk, o.preset);
    }
    // Settings are applied after the preset so they override it, and before prepareToPlay.
    applySettings (*processor, o);

    // The stereo bus layout and rate are set before prepareToPlay, as a host does.
    processor->setPlayConfigDetails (2, 2, (double) o.rate, o.block);
    processor->prepareToPlay ((double) o.rate, o.block);

    // Written to a temporary file beside the target and moved over it when complete, so a
    // failed render (a full disk too) leaves no half-written file.
    const auto cannotWrite = [&o] { return Failure (("cannot write " + o.out.getFullPathName()).toStdString()); };
    AtomicFileWriter file (o.out);
    if (! file.openedOk())
        throw cannotWrite();
    // The wrapper stays owned here until createWriterFor succeeds, so a failure before that point
    // still frees it.
    auto stream = std::make_unique<BorrowedStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), (double) o.rate, 2, 32, {}, 0));
    if (writer == nullptr)
        throw Failure ("cannot create a WAV writer");
    stream.release();   // the writer owns it now

    // The buffer starts at the host block size and is only ever shrunk, for the last block.
    juce::AudioBuffer<float> buffer (2, o.block);
    juce::MidiBuffer midi;
    auto next = events.begin();
    // For example, 88200 samples with 512-sample blocks gives 172 full blocks (88064 samples) and
    // a last block of 136.
    for (juce::int64 start = 0; start < totalSamples; start += o.block)
    {
        const int n = (int) std::min<juce::int64> (o.block, totalSamples - start);
        // avoidReallocating is true, so shrinking for the last block keeps the allocated memory.
        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        midi.clear();
        // Every event whose sample lies before the end of this block is sent with its offset. For
        // example, 1.0 s at 44100 Hz is sample 44100, which falls in the block starting at 44032
        // at offset 68. Events after totalSamples are never sent.
        for (; next != events.end() && toSample (next->seconds) < start + n; ++next)
            midi.addEvent (next->message, (int) std::max<juce::int64> (0, toSample (next->seconds) - start));

        processor->processBlock (buffer, midi);

        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
            throw cannotWrite();
    }

    // The processor is released before the writer is destroyed and the file is committed.
    processor->releaseResources();
    writer.reset();   // writes the header, whose failure the file writer remembers
    // commit moves the temporary file over the target. If it fails, the old target is left as it
    // was.
    if (! file.commit())
        throw cannotWrite();
}
} // namespace

int main (int argc, char* argv[])
{
    // argv[0] is skipped, and each argument is read as UTF-8.
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        const auto options = parseArguments (args);
        if (! options.has_value())
        {
            std::fputs (usage, stdout);
            return 0;
        }
        render (*options);
        return 0;
    }
    catch (const std::exception& e)
    {
        // One line, whatever the message quotes from the command line.
        const auto message = juce::String::fromUTF8 (e.what()).replaceCharacters ("\r\n", "  ");
        std::fprintf (stderr, "vesk-render: error: %s\n", message.toRawUTF8());
        return 1;
    }
}

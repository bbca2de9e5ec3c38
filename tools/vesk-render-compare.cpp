// vesk-render-compare: checks that two builds of the instrument sound the same.
//
//   vesk-render-compare render OUTDIR     renders every factory program and the bench patches
//                                         through the processor into OUTDIR (raw stereo float)
//   vesk-render-compare compare DIR_A DIR_B
//                                         compares two such folders (A = reference) and prints,
//                                         per case, whether the renders are bit-identical, the
//                                         RMS of the difference relative to A's RMS, the peak
//                                         difference, and for every case whose difference is above
//                                         -60 dB the per-octave spectra of both renders. Exits 1
//                                         when a case fails (above -60 dB with a spectrum that
//                                         differs by more than 0.5 dB in an octave, or a case
//                                         missing or of another length).
//
// Build the program in both trees (the source compiles against any build of the processor) and
// run `render` with each binary, then `compare`. Every case renders in a fresh instance, with a
// temporary home folder, at 44.1 kHz in 256-sample blocks.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include "AtomicFileWriter.h"
#include "FactoryBank.h"
#include "VeskAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// The plugin's factory function; renderCase calls it once per case to get a fresh instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 256;
// The difference RMS divided by the reference RMS must stay below 20·log10(0.001), i.e. a
// thousandth of the reference level; louder differences send the case on to the spectrum check.
constexpr double limitDb = -60.0;
// The largest allowed per-octave difference between the two spectra, in dB, for a case above the
// limit.
constexpr double spectrumToleranceDb = 0.5;

// One held key: start and end are seconds from the start of the render, and key is a MIDI note
// number.
struct Note
{
    double start, end;
    int key;
};

// One render: an optional program state, parameter settings applied on top of it, the notes to
// play, and a length that can run past the last note-off so releases are captured.
struct Case
{
    juce::String name;
    std::unique_ptr<juce::XmlElement> program;   // none: the instance's default program
    std::vector<std::pair<juce::String, float>> settings;   // display name, normalised value
    std::vector<Note> notes;
    // The render length, independent of the notes, e.g. bench chord holds 1.5 s and renders 2.5 s,
    // leaving 1 s of release.
    double seconds;
};

// A chord, released, then a line of overlapping notes (legato, takeovers, glides).
std::vector<Note> programNotes()
{
    // Four chord notes are held from 0 to 1.0 s.
    std::vector<Note> notes;
    for (const int key : { 48, 55, 60, 64 })
        notes.push_back ({ 0.0, 1.0, key });
    // The line starts 0.1 s after the chord is released. Each note lasts 0.25 s and the next
    // starts 0.2 s later, so neighbours overlap by 0.05 s: 60 plays 1.1–1.35, 62 plays 1.3–1.55,
    // and the last note, 72, plays 2.1–2.35, well inside a 3 s program case.
    double t = 1.1;
    for (const int key : { 60, 62, 64, 67, 65, 72 })
    {
        notes.push_back ({ t, t + 0.25, key });
        t += 0.2;
    }
    return notes;
}

// Every key starts at 0 and is released together at hold seconds.
std::vector<Note> chord (std::initializer_list<int> keys, double hold)
{
    std::vector<Note> notes;
    for (const int key : keys)
        notes.push_back ({ 0.0, hold, key });
    return notes;
}

// The order of cases is their identity: index i is written to file i and to line i of cases.txt,
// and compare pairs the two folders by index. Factory programs come first, so two builds whose
// banks hold different numbers of programs pair different bench cases.
std::vector<Case> makeCases()
{
    std::vector<Case> cases;

    // If the bank XML does not parse, only the bench cases are made.
    const auto bank = juce::parseXML (FactoryBank::getXml());
    if (bank != nullptr)
    {
        int index = 0;
        for (auto* program : bank->getChildIterator())
        {
            Case c;
            // The name is the index padded to three digits plus the program's path, e.g. "007 "
            // followed by that path.
            c.name = juce::String (index++).paddedLeft ('0', 3) + " " + program->getStringAttribute ("path");
            // The case gets its own copy, so it stays valid after the parsed bank is freed at the
            // end of this function.
            c.program = std::make_unique<juce::XmlElement> (*program);
            c.notes = programNotes();
            c.seconds = 3.0;
            cases.push_back (std::move (c));
        }
    }

    // The patches of the CPU comparison with the peer synthesizers.
    const std::vector<std::pair<juce::String, float>> common {
        { "Number of Voices", 1.0f }, { "Volume", 0.4f }, { "FX Eq On", 0.0f }, { "FX Reverb On", 0.0f },
        { "FX Delay On", 0.0f }, { "FX Chorus I", 0.0f }, { "FX Chorus II", 0.0f }, { "Arpeggiator On", 0.0f },
        { "Sequencer On", 0.0f }, { "Osc1 Waveform", 0.2f }, { "Osc2 Waveform", 0.2f }, { "SubOsc Waveform", 0.0f },
        { "Noise Volume", 0.0f }, { "Osc2 Fine Tune", 0.55f }, { "Cutoff 1", 0.5f }, { "Resonance 1", 0.4f },
        { "Cutoff 2", 1.0f }, { "Resonance 2", 0.0f }, { "Amp Attack", 0.0f }, { "Amp Decay", 0.1f },
        { "Amp Sustain", 1.0f }, { "Amp Release", 0.1f }
    };
    // Setting both oscillators' voices to 0 gives the plain bench; 1.0 gives heavy.
    auto plain = common;
    plain.insert (plain.end(), { { "Osc1 Voices", 0.0f }, { "Osc2 Voices", 0.0f } });
    auto heavy = common;
    heavy.insert (heavy.end(), { { "Osc1 Voices", 1.0f }, { "Osc2 Voices", 1.0f } });
    auto worst = heavy;
    // These are appended after heavy's entries, so names such as "SubOsc Waveform" appear twice;
    // renderCase applies settings in order, so the later value wins.
    worst.insert (worst.end(), { { "SubOsc Waveform", 0.2f }, { "Noise Volume", 0.5f }, { "Cutoff 2", 0.6f },
                                 { "Resonance 2", 0.5f }, { "Filter Routing", 1.0f }, { "FX Eq On", 1.0f },
                                 { "FX Chorus I", 1.0f }, { "FX Chorus II", 1.0f }, { "FX Delay On", 1.0f },
                                 { "FX Reverb On", 1.0f } });
    // Twelve keys spanning 36 to 81, used as one held chord by the three -12 benches.
    const auto twelve = { 36, 40, 43, 48, 52, 55, 60, 64, 67, 72, 76, 81 };

    const auto add = [&] (const char* name, std::vector<std::pair<juce::String, float>> settings, std::vector<Note> notes,
                          double seconds)
    {
        Case c;
        c.name = name;
        c.settings = std::move (settings);
        c.notes = std::move (notes);
        c.seconds = seconds;
        cases.push_back (std::move (c));
    };
    // Each -12 bench holds all twelve keys for 1.5 s inside a 2 s render.
    add ("bench plain-12", plain, chord (twelve, 1.5), 2.0);
    add ("bench heavy-12", heavy, chord (twelve, 1.5), 2.0);
    add ("bench worst-12", worst, chord (twelve, 1.5), 2.0);
    add ("bench chord", { { "Number of Voices", 1.0f } }, chord ({ 48, 55, 60, 64, 67, 72 }, 1.5), 2.5);
    // No settings: the instance's default program plays the same notes as a factory program.
    add ("bench sequence", {}, programNotes(), 3.0);
    add ("bench arpeggiator", { { "Arpeggiator On", 1.0f } }, chord ({ 48, 52, 55, 60 }, 2.0), 2.5);
    add ("bench sequencer", { { "Sequencer On", 1.0f } }, chord ({ 48 }, 2.0), 2.5);
    return cases;
}

// Index 7 gives "007.f32"; indexes of 1000 or more just get longer names, e.g. "1000.f32".
juce::String fileNameFor (int index)
{
    return juce::String (index).paddedLeft ('0', 3) + ".f32";
}

// Matches the trimmed display name, read with up to 1024 characters, and sets the first parameter
// that matches. Returns false when no parameter matches; the caller then only warns and still
// renders the case.
bool setByName (juce::AudioProcessor& p, const juce::String& name, float value)
{
    for (auto* parameter : p.getParameters())
        if (parameter->getName (1024).trim() == name)
        {
            parameter->setValueNotifyingHost (value);
            return true;
        }
    return false;
}

std::vector<float> renderCase (const Case& c)
{
    // The reverb seeds its modulators from the C library's generator: the same start for every
    // case, so that a case sounds the same whichever cases rendered before it.
    std::srand (1);
    // A new instance for every case, so no state carries over from earlier cases.
    std::unique_ptr<juce::AudioProcessor> instance (createPluginFilter());
    auto& p = *instance;
    // The program is loaded before the settings so that the settings override its values; an
    // instance that is not a VeskAudioProcessor skips the program.
    if (c.program != nullptr)
        if (auto* vesk = dynamic_cast<VeskAudioProcessor*> (&p))
            vesk->setStateFromXml (c.program.get());
    for (const auto& [name, value] : c.settings)
        if (! setByName (p, name, value))
            std::fprintf (stderr, "unknown parameter name \"%s\"\n", name.toRawUTF8());

    // Stereo in and out at the fixed rate and block size, set before prepareToPlay.
    p.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    p.prepareToPlay (sampleRate, blockSize);

    struct Event
    {
        juce::int64 sample;
        juce::MidiMessage message;
    };
    std::vector<Event> events;
    // Converts seconds to a rounded sample index, e.g. 1.1 s becomes 48510.
    const auto at = [] (double t) { return (juce::int64) std::llround (t * sampleRate); };
    for (const auto& n : c.notes)
    {
        // Channel 1, velocity 100 for every note.
        events.push_back ({ at (n.start), juce::MidiMessage::noteOn (1, n.key, (juce::uint8) 100) });
        events.push_back ({ at (n.end), juce::MidiMessage::noteOff (1, n.key) });
    }
    // A stable sort keeps events that share a sample in the order they were pushed, so a note's on
    // always precedes its own off.
    std::stable_sort (events.begin(), events.end(), [] (const Event& a, const Event& b) { return a.sample < b.sample; });

    // Number of stereo frames, e.g. 3 s gives 132300, rendered as 516 full blocks plus a last
    // block of 204 samples.
    const auto total = at (c.seconds);
    std::vector<float> out;
    // Interleaved left and right, two floats per frame.
    out.reserve ((size_t) total * 2);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    auto next = events.begin();
    for (juce::int64 start = 0; start < total; start += blockSize)
    {
        const int n = (int) std::min<juce::int64> (blockSize, total - start);
        // Only the final, shorter block changes the size; avoidReallocating keeps the existing
        // memory, and clear zeroes the input because the processor writes its output in place.
        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        midi.clear();
        // next persists across blocks, so each event is added exactly once, at its offset within
        // the block, e.g. sample 48510 lands in the block starting at 48384, at offset 126. Events
        // at or after total are never sent.
        for (; next != events.end() && next->sample < start + n; ++next)
            midi.addEvent (next->message, (int) (next->sample - start));
        p.processBlock (buffer, midi);
        for (int i = 0; i < n; ++i)
        {
            out.push_back (buffer.getSample (0, i));
            out.push_back (buffer.getSample (1, i));
        }
    }
    // Resources are released before the instance is destroyed at return.
    p.releaseResources();
    return out;
}

// Returns 0 on success and 2 if the folder cannot be made or any file cannot be written.
int render (const juce::File& folder)
{
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 2;
    }

    // The instance unpacks its factory bank and keeps its settings in the home folder.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("vesk-render-compare-", "", false);
    home.getChildFile (".config").createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    const auto cases = makeCases();
    juce::StringArray names;
    bool written = true;
    // Stops at the first failed write. That case's name is still added, but cases.txt is then
    // skipped because written is already false.
    for (size_t i = 0; i < cases.size() && written; ++i)
    {
        const auto samples = renderCase (cases[i]);
        // Raw interleaved floats in native byte order with no header; readRender reads them back
        // as they are.
        written = AtomicFileWriter::replace (folder.getChildFile (fileNameFor ((int) i)), samples.data(), samples.size() * sizeof (float));
        names.add (cases[i].name);
    }
    // One name per line, in index order; compare takes the number of cases and their names from
    // this file in the reference folder.
    written = written && AtomicFileWriter::replaceWithText (folder.getChildFile ("cases.txt"), names.joinIntoString ("\n") + "\n");
    // The home folder is removed whether or not the writes succeeded.
    home.deleteRecursively();
    if (! written)
    {
        std::fprintf (stderr, "cannot write the renders into %s\n", folder.getFullPathName().toRawUTF8());
        return 2;
    }
    std::printf ("%d cases rendered into %s\n", (int) cases.size(), folder.getFullPathName().toRawUTF8());
    return 0;
}

//==============================================================================
std::vector<float> readRender (const juce::File& file)
{
    // A missing or unreadable file gives an empty vector, which compare counts as a failed case;
    // trailing bytes short of a whole float are dropped.
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return {};
    std::vector<float> samples (data.getSize() / sizeof (float));
    std::memcpy (samples.data(), data.getData(), samples.size() * sizeof (float));
    return samples;
}

// In-place iterative radix-2 forward FFT, unscaled; the size must be a power of two, as fftSize
// is. The first loop reorders x by bit-reversed index, with j tracking the bit reversal of i by
// carrying from the top bit down.
void fft (std::vector<std::complex<double>>& x)
{
    const size_t n = x.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (x[i], x[j]);
    }
    // Butterfly stages of length 2, 4, …, n; the twiddle w = e^(−2πik/len) is advanced by
    // multiplying by step.
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = -2.0 * juce::MathConstants<double>::pi / (double) len;
        const std::complex<double> step (std::cos (angle), std::sin (angle));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> w (1.0);
            for (size_t k = 0; k < len / 2; ++k, w *= step)
            {
                const auto u = x[i + k];
                const auto v = x[i + k + len / 2] * w;
                x[i + k] = u + v;
                x[i + k + len / 2] = u - v;
            }
        }
    }
}

// Bin width 44100 / 4096 ≈ 10.77 Hz.
constexpr int fftSize = 4096;
constexpr int numOctaves = 10;   // from 44100 / 4096 Hz up to the Nyquist frequency

// Power per octave (both channels, Hann-windowed, half-overlapping frames), in dB.
std::vector<double> octaveSpectrum (const std::vector<float>& stereo)
{
    // The power of both channels is summed into the same octaves.
    std::vector<double> power ((size_t) numOctaves, 0.0);
    const size_t frames = stereo.size() / 2;
    std::vector<std::complex<double>> buffer ((size_t) fftSize);
    for (int channel = 0; channel < 2; ++channel)
        for (size_t start = 0; start + fftSize <= frames; start += fftSize / 2)
        {
            for (int i = 0; i < fftSize; ++i)
            {
                // Hann window over the frame.
                const double window = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / fftSize);
                // Takes every second float, starting at 0 for the left channel and 1 for the
                // right.
                buffer[(size_t) i] = stereo[(start + (size_t) i) * 2 + (size_t) channel] * window;
            }
            fft (buffer);
            // Bin 0 (DC) and everything from the Nyquist bin up are skipped, so only the
            // positive-frequency half is summed.
            for (int bin = 1; bin < fftSize / 2; ++bin)
            {
                // Bin b goes to octave floor(log2 b): bin 1 to octave 0, bins 2–3 to octave 1, and
                // so on; bins 512–1023 and the clamped 1024–2047 both land in octave 9.
                const int octave = std::min (numOctaves - 1, (int) std::floor (std::log2 ((double) bin)));
                power[(size_t) octave] += std::norm (buffer[(size_t) bin]);
            }
        }
    for (auto& p : power)
        p = 10.0 * std::log10 (p + 1.0e-30);
    return power;
}

// Reads the case names only from A's cases.txt. Returns 2 when A lists no cases, 1 when any case
// failed, and 0 otherwise.
int compare (const juce::File& a, const juce::File& b)
{
    juce::StringArray names;
    names.addLines (a.getChildFile ("cases.txt").loadFileAsString());
    names.removeEmptyStrings();
    if (names.isEmpty())
    {
        std::fprintf (stderr, "no cases in %s\n", a.getFullPathName().toRawUTF8());
        return 2;
    }

    int identical = 0, failed = 0, listed = 0;
    double worstDb = -1000.0;
    juce::String worstName;
    std::printf ("%-44s %9s %11s %12s  %s\n", "case", "identical", "diff rel dB", "peak diff", "ref RMS dB");
    for (int i = 0; i < names.size(); ++i)
    {
        const auto x = readRender (a.getChildFile (fileNameFor (i)));
        const auto y = readRender (b.getChildFile (fileNameFor (i)));
        const auto name = names[i].toRawUTF8();
        // Different lengths, or an empty reference, fail the case; two empty renders also fail.
        if (x.size() != y.size() || x.empty())
        {
            std::printf ("%-44s missing or of another length\n", name);
            ++failed;
            continue;
        }

        // Bit identity is judged on the raw bytes, separately from the numeric difference below.
        const bool same = std::memcmp (x.data(), y.data(), x.size() * sizeof (float)) == 0;
        double refSquares = 0.0, diffSquares = 0.0, peak = 0.0;
        for (size_t k = 0; k < x.size(); ++k)
        {
            const double d = (double) y[k] - (double) x[k];
            refSquares += (double) x[k] * x[k];
            diffSquares += d * d;
            peak = std::max (peak, std::abs (d));
        }
        const double refRms = std::sqrt (refSquares / (double) x.size());
        const double diffRms = std::sqrt (diffSquares / (double) x.size());
        // −1000 stands for no difference and +1000 for a difference against a silent reference;
        // e.g. a difference RMS of 0.001 against a reference RMS of 0.1 gives −40 dB.
        double relDb = -1000.0;
        if (diffRms > 0.0)
            relDb = refRms > 0.0 ? 20.0 * std::log10 (diffRms / refRms) : 1000.0;

        identical += same ? 1 : 0;
        // A strict comparison, so the first case with the largest difference is named in the
        // summary.
        if (relDb > worstDb)
        {
            worstDb = relDb;
            worstName = names[i];
        }
        std::printf ("%-44s %9s %11s %12.3g  %.1f\n", name, same ? "yes" : "no",
                     same ? "-inf" : juce::String (relDb, 1).toRawUTF8(), peak,
                     refRms > 0.0 ? 20.0 * std::log10 (refRms) : -1000.0);

        // The −1000 marker never passes this test, and the +1000 marker always does.
        if (relDb > limitDb)
        {
            // Above the limit the sound may still be the same (noise, self-oscillation, feedback):
            // its spectrum per octave must then match.
            ++listed;
            const auto sx = octaveSpectrum (x), sy = octaveSpectrum (y);
            // Octaves more than 90 dB below A's loudest octave are printed but left out of the
            // check, e.g. with the loudest at −10 dB, an octave at −100 dB is ignored.
            const double loudest = *std::max_element (sx.begin(), sx.end());
            double worstOctave = 0.0;
            std::printf ("    octave spectra (dB, A / B):");
            for (int o = 0; o < numOctaves; ++o)
            {
                std::printf (" %.1f/%.1f", sx[(size_t) o], sy[(size_t) o]);
                if (sx[(size_t) o] > loudest - 90.0)
                    worstOctave = std::max (worstOctave, std::abs (sx[(size_t) o] - sy[(size_t) o]));
            }
            // The case passes when no counted octave differs by more than 0.5 dB; each failing
            // case adds one to failed.
            const bool ok = worstOctave <= spectrumToleranceDb;
            std::printf ("\n    largest octave difference %.2f dB: %s\n", worstOctave, ok ? "matches" : "DIFFERS");
            failed += ok ? 0 : 1;
        }
    }

    // With no measurable difference in any case, worstDb stays at −1000 and prints as "-inf".
    std::printf ("\n%d cases: %d bit-identical; largest difference %s dB relative (%s); %d above %.0f dB "
                 "(spectra listed); %d failed\n",
                 names.size(), identical, worstDb <= -1000.0 ? "-inf" : juce::String (worstDb, 1).toRawUTF8(),
                 worstName.toRawUTF8(), listed, limitDb, failed);
    // Exit code 1 when any case failed, whether by length, by missing files or by spectrum.
    return failed == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char* argv[])
{
    // The scoped initialiser keeps the JUCE GUI and message manager alive while the processor
    // instances exist.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // The argument count must match exactly; anything else prints the usage and exits with 2.
    // Folder paths are resolved against the working directory.
    if (argc == 3 && std::strcmp (argv[1], "render") == 0)
        return render (cwd.getChildFile (argv[2]));
    if (argc == 4 && std::strcmp (argv[1], "compare") == 0)
        return compare (cwd.getChildFile (argv[2]), cwd.getChildFile (argv[3]));
    std::fputs ("usage: vesk-render-compare render OUTDIR\n"
                "       vesk-render-compare compare REFERENCE_DIR OTHER_DIR\n", stderr);
    return 2;
}

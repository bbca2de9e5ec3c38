// Microtuning files: arbitrary bytes as the text of a ".tun" file. The table the reader gives
// must hold only pitches a voice can play, survive the state's "tuningtable" unchanged, and
// render without a NaN once the instance plays with it. Built twice (fuzz/CMakeLists.txt):
// fuzz_tuning goes through all of it, fuzz_tuning_load checks the reader's table only.

#include "FuzzHost.h"
#include "PresetFormat.h"
#include "TuningFile.h"
#include "VeskAudioProcessor.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
[[noreturn]] void fail (const char* what, int note, float value)
{
    std::fprintf (stderr, "fuzz_tuning: %s: entry %d is %.9g\n", what, note, (double) value);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const FuzzHost::InputScope scope;

    // The text as a file read gives it (byte-order marks, UTF-16, invalid UTF-8).
    juce::MemoryOutputStream stream;
    stream.write (data, size);

    const auto result = TuningFile::parse (stream.toString());

    for (int n = 0; n < TuningFile::numNotes; ++n)
    {
        const float pitch = result.table[(size_t) n];
        if (! std::isfinite (pitch) || pitch < 0.0f)
            fail ("parsed table", n, pitch);
    }

    // The rest goes through the program's other code; fuzz_tuning_load stops at the reader.
    if (! VESK_FUZZ_RENDER)
        return 0;

    // Through the state document and back: every entry exactly as parsed.
    juce::XmlElement program (PresetFormat::programTag);
    program.setAttribute ("version", PresetFormat::currentVersion);
    TuningFile::writeXml (program, result.table);

    auto readBack = TuningFile::identity();
    if (! TuningFile::readXml (program, readBack))
        fail ("tuning table not found after writing it", -1, 0.0f);
    for (int n = 0; n < TuningFile::numNotes; ++n)
        if (readBack[(size_t) n] != result.table[(size_t) n])
            fail ("read back differs", n, readBack[(size_t) n]);

    // Played by the instance: the lowest, middle and highest keys reach the extremes of the table.
    auto& host = FuzzHost::get();
    host.restoreBaseline();
    host.processor().setStateFromXml (&program);
    host.renderAndCheck ({ 0, 60, 127 });
    return 0;
}

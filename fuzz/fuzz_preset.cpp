// Preset files: arbitrary bytes as the content of a ".veskkel" file the user opens. Built twice
// (fuzz/CMakeLists.txt): fuzz_preset loads the file through the processor and renders after each
// load; fuzz_preset_load reads the bytes as the preset reader reads a file's content (without
// the file, whose writing would take most of the time), and loads what reads as a program
// element.

#include "FuzzHost.h"
#include "PresetFormat.h"
#include "VeskAudioProcessor.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const FuzzHost::InputScope scope;
    auto& host = FuzzHost::get();

    if (! VESK_FUZZ_RENDER)
    {
        host.loadProgram (PresetFormat::readDocument (data, size).get());
        return 0;
    }

    static const juce::File file = host.getScratchFolder().getChildFile ("fuzz.veskkel");
    if (! file.replaceWithData (data, size))
    {
        std::fprintf (stderr, "fuzz_preset: cannot write %s\n", file.getFullPathName().toRawUTF8());
        std::abort();
    }

    host.restoreBaseline();
    host.processor().loadPreset (file);
    host.renderAndCheck();
    return 0;
}

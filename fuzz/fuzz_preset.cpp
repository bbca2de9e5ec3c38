// Preset files: arbitrary bytes as the content of a ".veskkel" file the user opens.

#include "FuzzHost.h"
#include "VeskAudioProcessor.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& host = FuzzHost::get();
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

// Host state: arbitrary bytes as the state chunk a host hands back, and the same bytes as the
// XML text of a program element. Built twice (fuzz/CMakeLists.txt): fuzz_state loads through the
// processor and renders after each load; fuzz_state_load reads, and loads only what reads as a
// program element, many times faster, to search the readers deeper.

#include "FuzzHost.h"
#include "PresetFormat.h"
#include "VeskAudioProcessor.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const FuzzHost::InputScope scope;
    auto& host = FuzzHost::get();
    auto& processor = host.processor();

    if (VESK_FUZZ_RENDER)
    {
        host.restoreBaseline();
        processor.setStateInformation (data, (int) size);
        host.renderAndCheck();
    }
    else
    {
        // What setStateInformation does, in its two steps.
        host.loadProgram (PresetFormat::readHostState (data, (int) size).get());
    }

    // The bytes as the text of a file, read as the program reads XML from outside: decoded as
    // JUCE decodes a file (byte-order marks, UTF-16, invalid UTF-8), then JUCE's parser behind a
    // guard against documents it does not survive or that would cost it more than their size.
    const auto element = PresetFormat::readDocument (data, size);
    if (VESK_FUZZ_RENDER)
    {
        if (element != nullptr)
        {
            host.restoreBaseline();
            processor.setStateFromXml (element.get());
            host.renderAndCheck();
        }
    }
    else
    {
        host.loadProgram (element.get());
    }
    return 0;
}

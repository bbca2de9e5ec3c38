// Host state: arbitrary bytes as the state chunk a host hands back, and the same bytes as the
// XML text of a program element.

#include "FuzzHost.h"
#include "PresetFormat.h"
#include "VeskAudioProcessor.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& host = FuzzHost::get();
    auto& processor = host.processor();

    host.restoreBaseline();
    processor.setStateInformation (data, (int) size);
    host.renderAndCheck();

    // The text as a file or a stream would give it (byte-order marks, UTF-16, invalid UTF-8).
    juce::MemoryOutputStream text;
    text.write (data, size);

    // Parsed as the program parses XML from outside (JUCE's parser behind a guard against
    // documents that would exhaust its recursion).
    host.restoreBaseline();
    const auto element = PresetFormat::parseDocument (text.toString());
    processor.setStateFromXml (element.get());
    host.renderAndCheck();
    return 0;
}

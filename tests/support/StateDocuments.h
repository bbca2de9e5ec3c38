#pragma once

// Documents for the tests, benchmarks and fuzz seeds of the state readers (header only: the
// benchmarks and the fuzz seed writer include it without the test support library).

#include "FreeEnvelope.h"
#include "ModMatrix.h"
#include "ParamRegistry.h"
#include "SynthEngine.h"
#include "VeskAudioProcessor.h"
#include "VoiceManager.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace StateDocuments
{
// A host state chunk in JUCE's container (copyXmlToBinary's: magic number, length, text) with
// the given bytes as its text and the given length (-1: the bytes' own).
inline juce::MemoryBlock hostChunk (const void* text, size_t size, int declaredLength = -1)
{
    juce::MemoryBlock chunk;
    juce::MemoryOutputStream out (chunk, false);
    out.writeInt (0x21324356);
    out.writeInt (declaredLength >= 0 ? declaredLength : (int) size);
    out.write (text, size);
    out.flush();
    return chunk;
}

// The largest program element the processor writes: every controller mapped, every matrix
// connection, the most envelope points, and names that JUCE escapes character by character.
// Changes the processor's state.
inline std::unique_ptr<juce::XmlElement> largestState (VeskAudioProcessor& processor)
{
    const auto& parameters = processor.getParamRegistry().getParametersInOrder();
    for (int c = 0; c < VeskAudioProcessor::midiMapSize; ++c)
        processor.setMidiMapping (c, parameters[c % parameters.size()]->getParameterID());
    auto& matrix = processor.getSynthEngine().getVoiceManager().getMatrix();
    for (int source = 0; source < ModMatrix::numSources; ++source)
        for (int target = 0; target < ModMatrix::numTargets; ++target)
            matrix.addConnection (source, target);
    for (int i = 1; processor.getFreeEnvelope().insertPoint ((float) i / 128.0f, 0.5f) >= 0; ++i) {}
    processor.setTuningFileName (juce::String::repeatedString ("&", 251) + ".tun");

    auto program = processor.createStateXml();
    program->setAttribute ("presetName", juce::String::repeatedString ("<\"", 127));
    return program;
}
} // namespace StateDocuments

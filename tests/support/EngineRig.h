#pragma once

// The synthesizer engine on the bare test processor's parameter set, for tests of the engine, the
// arpeggiator and the sequencer: parameters are set as the host sets them, notes go in as the
// processor sends them, and what the voices were told is read back from the voice manager.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "ArpSeqController.h"
#include "FreeEnvelope.h"
#include "ParamListener.h"
#include "ParamRegistry.h"
#include "SynthEngine.h"
#include "TestProcessor.h"
#include "Voice.h"
#include "VoiceManager.h"

struct EngineRig
{
    TestProcessor processor;
    ParamRegistry registry { processor };
    std::unique_ptr<SynthEngine> engine;

    explicit EngineRig (float sampleRate = 44100.0f)
        : engine (std::make_unique<SynthEngine> (sampleRate, registry))
    {
    }

    ArpSeqController& controller() { return engine->getArpSeqController(); }
    ArpSeqClock& clock() { return controller().getClock(); }
    Arpeggiator& arp() { return controller().getArpeggiator(); }
    Sequencer& seq() { return controller().getSequencer(); }
    VoiceManager& voices() { return engine->getVoiceManager(); }

    /** Sets a parameter to a plain value (0 .. its range end), notifying the host. */
    void set (const juce::String& id, float plain)
    {
        auto* parameter = registry.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    /** The plain value of a parameter. */
    float get (const juce::String& id) const
    {
        auto* parameter = registry.getParameter (id);
        return parameter == nullptr ? -1.0f : parameter->convertFrom0to1 (parameter->getValue());
    }

    /** The notes of the gated voices, ascending. */
    std::vector<int> gatedNotes()
    {
        std::vector<int> notes;
        for (int i = 0; i < VoiceManager::numVoices; ++i)
            if (voices().getVoice (i).gate)
                notes.push_back (voices().getVoice (i).note);
        std::sort (notes.begin(), notes.end());
        return notes;
    }

    /** The velocity the gated voice playing note was last started with, or -1. */
    float velocityOf (int note)
    {
        for (int i = 0; i < VoiceManager::numVoices; ++i)
            if (voices().getVoice (i).gate && voices().getVoice (i).note == note)
                return voices().getVoice (i).pendingVelocity;
        return -1.0f;
    }

    /** Runs the step dispatch of one sample without rendering the voices (as the engine does
        before they render). True when a step was played. */
    bool stepSample()
    {
        return engine->isArpSeqActive() ? controller().processSample() : (controller().idleSample(), false);
    }

    /** Runs step dispatch until a step plays (at most limit samples); the number of samples run,
        or -1 when none played. */
    long runToStep (long limit)
    {
        for (long n = 1; n <= limit; ++n)
            if (stepSample())
                return n;
        return -1;
    }
};

#pragma once

// A parameter set on the bare test processor with the engine-side snapshot over it, for tests
// that drive voices: parameters are set as the host would set them and reach the snapshot
// through its listener.

#include <gtest/gtest.h>

#include "FreeEnvelope.h"
#include "ParamListener.h"
#include "ParamRegistry.h"
#include "TestProcessor.h"

struct ParamRig
{
    TestProcessor processor;
    ParamRegistry registry { processor };
    ParamListener params { registry };
    FreeEnvelope freeEnvelope;

    explicit ParamRig (float sampleRate = 44100.0f)
    {
        params.setSampleRate (sampleRate);
        freeEnvelope.setSampleRate (sampleRate);
    }

    /** Sets a parameter to a plain value (0 .. its range end). */
    void set (const juce::String& id, float plain)
    {
        auto* parameter = registry.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    /** A tune parameter (whole semitones -24..24, cut toward zero) to exactly s semitones. */
    void setSemitones (const juce::String& id, int s)
    {
        set (id, ((float) s + (s < 0 ? 23.5f : 24.5f)) / 48.0f);
    }

    /** A fine-tune parameter (2v - 1 semitones) to f semitones. */
    void setFine (const juce::String& id, float f) { set (id, (f + 1.0f) * 0.5f); }

    /** What the engine does around the voices once per sample before they render. */
    void beginSample()
    {
        params.updateSmoothers();
        if (! params.freeEnvelopeTrigger)
            freeEnvelope.globalValue = freeEnvelope.tick (&freeEnvelope.globalPhase);
    }

    /** Lets the smoothed parameters settle. */
    void settleSmoothers (int samples = 20000)
    {
        for (int i = 0; i < samples; ++i)
            params.updateSmoothers();
    }

    /** Every source bypasses both filters. */
    void bypassFilters()
    {
        for (auto id : { "filter1Osc1", "filter1Osc2", "filter1Osc3", "filter1Noise", "filter2Osc1", "filter2Osc2",
                         "filter2Osc3", "filter2Noise" })
            set (id, 0.0f);
    }

    /** Waveform parameter value (0..1) for a waveform number 0..4. */
    static float waveform (int number) { return (float) number * 0.25f; }
};

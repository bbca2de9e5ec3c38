/*
 * Names the 31 modulation targets as plain int constants inside a struct. Each name stays scoped
 * as ModTarget::name but converts to int without a cast, so it can index arrays and matrix columns
 * directly.
 */
#pragma once

/** Indices of the modulation targets, in the order of `ModMatrix::targetNames` and of the
    columns of `ModMatrix::values`. */
struct ModTarget
{
    enum : int
    {
        osc1Volume = 0,
        osc1Pan = 1,
        osc1Tune = 2,
        osc1Pw = 3,
        osc1Detune = 4,
        osc2Volume = 5,
        osc2Pan = 6,
        osc2Tune = 7,
        osc2Pw = 8,
        osc2Detune = 9,
        subOscVolume = 10,
        subOscPan = 11,
        subOscTune = 12,
        subOscPw = 13,
        noiseVolume = 14,
        filter1Cutoff = 15,
        filter1Resonance = 16,
        filter1Envelope = 17,
        filter2Cutoff = 18,
        filter2Resonance = 19,
        filter2Envelope = 20,
        filterLink = 21,
        lfo1Rate = 22,
        lfo2Rate = 23,
        masterVolume = 24,
        masterTune = 25,
        masterPan = 26,
        noiseColor = 27,
        noisePan = 28,
        fm = 29,
        ring = 30,
        /* count is one past ring, so it is the number of targets and the size of any per-target
           array. */
        count = 31
    };
};

#pragma once

/** Indices of the modulation sources, in the order of `ModMatrix::sourceNames` and of
    `ModMatrix::sourceValues`. */
struct ModSource
{
    enum : int
    {
        adsrAmp = 0,
        adsr1 = 1,
        modEnv = 2,
        lfo1 = 3,
        lfo2 = 4,
        breath = 5,
        modWheel = 6,
        pitchWheel = 7,
        pressure = 8,
        subOsc = 9,
        velocity = 10,
        alternate = 11,
        random = 12,
        plusOne = 13,   // constant 1: as an amount source it means "no scaling"
        p1 = 14,
        p2 = 15,
        p3 = 16,
        p4 = 17,
        noise = 18,
        plusTwo = 19,   // constant 2
        adsr2 = 20,
        keytrack = 21,
        count = 22
    };
};

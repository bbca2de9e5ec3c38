#pragma once

#include <vector>

/** The two correction tables of the band-limited oscillators, computed once and shared by every
    oscillator of every voice.

    `stepTable` is a band-limited unit step (a Blackman-windowed sinc integrated), rising from
    about 0 to exactly 1 across 2 x zeroCrossings samples, with its centre at the middle index.
    `rampTable` is twice the integral (in samples) of that step minus the ideal ramp that starts
    at the centre; it is 0 at both ends. Both hold `oversampling` points per sample plus one. */
class BlepTables
{
public:
    explicit BlepTables (int oversampling = 128, int zeroCrossings = 8);

    const int oversampling;
    const int zeroCrossings;
    const int tableLength; // 2 x zeroCrossings x oversampling + 1

    std::vector<float> stepTable;
    std::vector<float> rampTable;

    /** The window the sinc is shaped with, as float values, one per table point. */
    static std::vector<double> blackmanWindow (int length);

private:
    /** Running sum of the windowed sinc, normalised to end at exactly 1. */
    void makeStepTable (std::vector<float>& table) const;
    void makeRampTable (std::vector<float>& table) const;
};

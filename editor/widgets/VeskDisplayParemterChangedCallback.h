#pragma once

#include <juce_core/juce_core.h>

/** What the parameter display offers to controls and dialogs. */
class VeskDisplayParemterChangedCallback
{
public:
    virtual ~VeskDisplayParemterChangedCallback() = default;

    /** Shows the parameter paramId at this value (its normalised value). */
    virtual void displayParameterValue (juce::String paramId, float value) = 0;
    /** Shows two free lines. */
    virtual void displayText (juce::String first, juce::String second) = 0;
};

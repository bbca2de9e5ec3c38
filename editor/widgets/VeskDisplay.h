#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "VeskDisplayParemterChangedCallback.h"

class VeskAudioProcessor;

/** The two-line parameter display with the preset name above it. Posting only remembers what
    to show: the lookup, the formatting and the repaint happen on the display's own timer. */
class VeskDisplay : public VeskDisplayParemterChangedCallback,
                    public juce::Component,
                    public juce::Timer
{
public:
    static constexpr int displayTimerIntervalMs = 100;

    /** The processor (not owned) supplies the preset name and the parameters; null shows neither. */
    explicit VeskDisplay (VeskAudioProcessor* processor);
    ~VeskDisplay() override;

    void displayParameterValue (juce::String paramId, float value) override;
    void displayText (juce::String first, juce::String second) override;

    /** The name line gets a colon after the name. */
    void setTextLines (const juce::String& name, const juce::String& valueText);

    void timerCallback() override;
    void paint (juce::Graphics& g) override;

    const juce::String& getNameLine() const noexcept { return nameLine; }
    const juce::String& getValueLine() const noexcept { return valueLine; }
    const juce::String& getShownPresetName() const noexcept { return shownPresetName; }

    static constexpr int maxNameLength = 50;
    static constexpr int maxValueTextLength = 20;

private:
    juce::String valueLine;
    juce::String nameLine;
    juce::String shownPresetName;
    bool postPending = false;
    juce::String postedParamId;
    float postedValue = 0.0f;
    VeskAudioProcessor* const processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskDisplay)
};

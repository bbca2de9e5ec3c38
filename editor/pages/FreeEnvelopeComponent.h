#pragma once

#include "PageComponent.h"

class EnvelopeEditorView;
class VeskTextButton;

/** The "MOD ENV" tab page: the free envelope's drawing surface and its options (cycle length,
    fixed speed, one-shot, step mode, trigger, unipolar, smoothing) attached to their
    parameters, and RESET, which brings back the flat default curve and clears the steps.

    A 50 ms timer hides UNIPOLAR while step mode is on: the steps are always bipolar. */
class FreeEnvelopeComponent : public PageComponent,
                              public juce::Button::Listener,
                              private juce::Timer
{
public:
    static constexpr int timerIntervalMs = 50;

    FreeEnvelopeComponent (VeskAudioProcessor* processor, VeskDisplay* display);
    ~FreeEnvelopeComponent() override;

    EnvelopeEditorView& getEditorView() const noexcept { return *editorView; }

    void paint (juce::Graphics&) override {}
    void buttonClicked (juce::Button* button) override;
    void timerCallback() override;

private:
    EnvelopeEditorView* editorView = nullptr;
    VeskTextButton* resetButton = nullptr;
    VeskTextButton* unipolarButton = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FreeEnvelopeComponent)
};

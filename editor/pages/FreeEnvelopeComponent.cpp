/*
 * Builds the envelope page. The constructor places every control at fixed bounds, fills the two
 * combo boxes, attaches each control to its parameter, and only then starts the timer. RESET is
 * handled here as a listener: it resets the processor's envelope and drops the button's toggle
 * again. Each timer tick reads the step-mode parameter and shows UNIPOLAR only while step mode is
 * off. The destructor stops the timer and removes the listener before the controls are released,
 * so neither can reach a deleted button.
 */
#include "FreeEnvelopeComponent.h"
#include "EnvelopeEditorView.h"
#include "FreeEnvelope.h"
#include "ParamIds.h"
#include "VeskAudioProcessor.h"
#include "VeskComboBox.h"
#include "VeskKnob.h"
#include "VeskTextButton.h"

FreeEnvelopeComponent::FreeEnvelopeComponent (VeskAudioProcessor* p, VeskDisplay* d)
    : PageComponent (p, d)
{
    auto put = [this] (auto control, int x, int y, int w, int h) { return add (std::move (control), { x, y, w, h }); };
    auto button = [] (const char* text) { return std::make_unique<VeskTextButton> (text); };

    // The page's control list owns the view; editorView is only a pointer into it.
    editorView = put (std::make_unique<EnvelopeEditorView> (processor), 16, 4, 924, 132);
    auto* time = put (std::make_unique<VeskComboBox>(), 1016, 8, 56, 24);
    auto* fixSpeed = put (button ("FIX SPEED"), 1016, 32, 88, 24);
    auto* oneShot = put (button ("ONE SHOT"), 1016, 56, 88, 24);
    auto* stepMode = put (button ("STEP MODE"), 1016, 104, 88, 24);
    // RESET is created after STEP MODE but placed at y 80, between ONE SHOT and STEP MODE;
    // creation order only sets the child order, not the position.
    resetButton = put (button ("RESET"), 1016, 80, 88, 24);
    auto* smooth = put (std::make_unique<VeskKnob> (false, true), 952, 12, 56, 56);
    put (knobName ("SMOOTH"), 944, 60, 72, 16);
    auto* trigger = put (button ("TRIGGER"), 944, 104, 72, 24);
    unipolarButton = put (button ("UNIPOLAR"), 944, 80, 72, 24);
    auto* timeSpecial = put (std::make_unique<VeskComboBox>(), 1072, 8, 32, 24);

    resetButton->addListener (this);

    setSize (pageWidth, pageHeight);

    // Items go in before the attachments so each box shows its parameter's value at once; ids
    // start at 1, so "8/1" stands for value 0.
    addItems (*time, { "8/1", "4/1", "2/1", "1/1", "1/2", "1/4", "1/8", "1/16" });
    addItems (*timeSpecial, { "-", "D", "T" });

    attachments.attach (ParamIds::freeEnvelopeTime, *time);
    attachments.attach (ParamIds::freeEnvelopeFixTempo, *fixSpeed);
    attachments.attach (ParamIds::freeEnvelopeOneShot, *oneShot);
    attachments.attach (ParamIds::freeEnvelopeStepMode, *stepMode);
    attachments.attach (ParamIds::freeEnvelopeSmooth, *smooth);
    attachments.attach (ParamIds::freeEnvelopeTrigger, *trigger);
    attachments.attach (ParamIds::freeEnvelopeUnipolar, *unipolarButton);
    attachments.attach (ParamIds::freeEnvelopeTimeSpecial, *timeSpecial);

    smooth->setMidiLearnTarget (processor, ParamIds::freeEnvelopeSmooth);

    // Started last, so the first tick finds unipolarButton and every attachment in place.
    startTimer (timerIntervalMs);
}

FreeEnvelopeComponent::~FreeEnvelopeComponent()
{
    // Both callbacks touch buttons that releaseControls deletes, so they are shut off first.
    stopTimer();
    resetButton->removeListener (this);
    releaseControls();
}

void FreeEnvelopeComponent::buttonClicked (juce::Button* button)
{
    if (button != resetButton)
        return;
    // RESET is a push button: it acts and springs back. The view repaints on its next tick.
    processor->getFreeEnvelope().reset();
    // dontSendNotification keeps the toggle change from calling buttonClicked again.
    resetButton->setToggleState (false, juce::dontSendNotification);
}

void FreeEnvelopeComponent::timerCallback()
{
    // Steps are always -1..1, so unipolar has nothing to say in step mode.
    const auto* stepMode = processor->getParamRegistry().getParameter (ParamIds::freeEnvelopeStepMode);
    // A missing parameter hides the button; otherwise a value below 0.5 counts as step mode off.
    unipolarButton->setVisible (stepMode != nullptr && stepMode->getValue() < 0.5f);
}

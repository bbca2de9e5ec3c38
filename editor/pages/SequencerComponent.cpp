/*
 * Builds the sequencer page the same way as the other pages. Controls are placed at fixed bounds,
 * the combo boxes get their items, each control is attached to its parameter, and three knobs
 * become MIDI-learn targets. The step editor is kept as a pointer so that visibilityChanged can
 * switch its timer with the page's visibility. The constructor calls visibilityChanged itself, so
 * the editor starts in the right state.
 */
#include "SequencerComponent.h"
#include "ParamIds.h"
#include "VeskAudioProcessor.h"
#include "VeskComboBox.h"
#include "VeskKnob.h"
#include "VeskSequencerSteps.h"
#include "VeskTextButton.h"

SequencerComponent::SequencerComponent (VeskAudioProcessor* p, VeskDisplay* d)
    : PageComponent (p, d)
{
    // Forwards to add with a rectangle built from x, y, w, h and returns the typed pointer, so the
    // caller can attach it later.
    auto put = [this] (auto control, int x, int y, int w, int h) { return add (std::move (control), { x, y, w, h }); };
    auto knob = [] { return std::make_unique<VeskKnob> (false, true); };
    auto button = [] (const char* text) { return std::make_unique<VeskTextButton> (text); };
    auto box = [] { return std::make_unique<VeskComboBox>(); };
    // Arp and seq captions are left-aligned, not centred like the ones on the FX page.
    auto leftCaption = [] (const char* text) { return caption (text, juce::Justification::centredLeft); };

    auto* arpOn = put (button ("ON"), 16, 40, 64, 32);
    put (leftCaption ("ARP"), 12, 4, 148, 40);
    auto* seqOn = put (button ("ON"), 308, 36, 64, 32);
    put (leftCaption ("SEQ"), 304, 0, 160, 40);
    auto* tempo = put (knob(), 172, 8, 56, 64);
    put (knobName ("TEMPO"), 164, 56, 72, 24);
    auto* tempoSync = put (button ("TEMPO SYNC"), 172, 76, 112, 28);
    auto* syncMode = put (box(), 172, 104, 72, 28);
    auto* arpMode = put (box(), 16, 84, 132, 32);
    auto* arpRange = put (box(), 84, 40, 64, 32);
    auto* steps = put (knob(), 312, 68, 56, 56);
    put (knobName ("STEPS"), 304, 116, 72, 16);
    auto* shuffle = put (knob(), 228, 8, 56, 64);
    put (knobName ("SHUFFLE"), 220, 56, 72, 24);
    // Owned by the control list; the pointer stays valid until releaseControls runs.
    stepEditor = put (std::make_unique<VeskSequencerSteps> (processor), 380, 8, 732, 132);
    auto* tempoSyncFactor = put (box(), 244, 104, 40, 28);

    setSize (pageWidth, pageHeight);

    // Items before attachments, as with every box on these pages; "TRIGGER" has id 1 and stands
    // for value 0.
    addItems (*syncMode, { "TRIGGER", "HOST" });
    addItems (*arpMode, { "DOWN OCTAVE UP", "UP & DOWN", "UP OCTAVE DOWN", "UP & DOWN REPEATED", "PLAYED", "UP", "DOWN" });
    addItems (*arpRange, { "1", "2", "3" });
    addItems (*tempoSyncFactor, { "-", "D", "T" });

    attachments.attach (ParamIds::arpOn, *arpOn);
    attachments.attach (ParamIds::seqOn, *seqOn);
    attachments.attach (ParamIds::arpMode, *arpMode);
    attachments.attach (ParamIds::arpRange, *arpRange);
    attachments.attach (ParamIds::arpSeqTempoSyncSpecial, *tempoSyncFactor);
    attachments.attach (ParamIds::arpSeqTempo, *tempo);
    attachments.attach (ParamIds::arpSeqTempoSync, *tempoSync);
    attachments.attach (ParamIds::arpSeqSyncMode, *syncMode);
    attachments.attach (ParamIds::arpSeqShuffle, *shuffle);
    attachments.attach (ParamIds::seqSteps, *steps);

    tempo->setMidiLearnTarget (processor, ParamIds::arpSeqTempo);
    steps->setMidiLearnTarget (processor, ParamIds::seqSteps);
    shuffle->setMidiLearnTarget (processor, ParamIds::arpSeqShuffle);

    // JUCE calls visibilityChanged only when visibility changes, so the first state has to be set
    // by hand.
    visibilityChanged();
}

SequencerComponent::~SequencerComponent() = default;

void SequencerComponent::visibilityChanged()
{
    // The tab component shows one page at a time: the step editor's fast timer runs only while
    // this page is shown, so an open editor on another page does not wake fifty times a second.
    stepEditor->setTicking (isVisible());
}

void SequencerComponent::paint (juce::Graphics& g)
{
    // Behind the tempo controls, the sequencer and the arpeggiator.
    paintInlays (g, { { 164, 7, 128, 129 }, { 300, 7, 820, 129 }, { 8, 7, 148, 129 } });
}

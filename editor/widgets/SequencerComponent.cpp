/*
 * Builds the SEQUENCER page once, in the constructor. Each control is created, placed at fixed
 * page coordinates and handed to the controls vector. The choice boxes then get their items, and
 * each parameter control is attached through attachments, which was built from the processor's
 * parameter state and the display. The step editor is not attached; it gets the processor directly
 * and is kept as stepEditor for getStepEditor.
 */
#include "SequencerComponent.h"
#include "PageBuilder.h"
#include "ParamIds.h"
#include "VeskAudioProcessor.h"
#include "VeskComboBox.h"
#include "VeskKnob.h"
#include "VeskSequencerSteps.h"
#include "VeskTextButton.h"

SequencerComponent::SequencerComponent (VeskAudioProcessor* p, VeskDisplay* d)
    : processor (p),
      display (d),
      attachments (p->getParamRegistry().getValueTreeState(), d)
{
    auto add = [this] (auto control, int x, int y, int w, int h)
    {
        return PageBuilder::add (*this, controls, std::move (control), { x, y, w, h });
    };
    auto knob = [] { return std::make_unique<VeskKnob> (false, true); };
    auto button = [] (const char* text) { return std::make_unique<VeskTextButton> (text); };
    auto box = [] { return std::make_unique<VeskComboBox>(); };
    auto leftCaption = [] (const char* text) { return PageBuilder::caption (text, juce::Justification::centredLeft); };

    // Creation order is also the stacking order: where two children's bounds overlap, the one
    // added later lies in front.
    auto* arpOn = add (button ("ON"), 16, 40, 64, 32);
    add (leftCaption ("ARP"), 12, 4, 148, 40);
    auto* seqOn = add (button ("ON"), 308, 36, 64, 32);
    add (leftCaption ("SEQ"), 304, 0, 160, 40);
    auto* tempo = add (knob(), 172, 8, 56, 64);
    add (PageBuilder::knobName ("TEMPO"), 164, 56, 72, 24);
    auto* tempoSync = add (button ("TEMPO SYNC"), 172, 76, 112, 28);
    auto* syncMode = add (box(), 172, 104, 72, 28);
    auto* arpMode = add (box(), 16, 84, 132, 32);
    auto* arpRange = add (box(), 84, 40, 64, 32);
    auto* steps = add (knob(), 312, 68, 56, 56);
    add (PageBuilder::knobName ("STEPS"), 304, 116, 72, 16);
    auto* shuffle = add (knob(), 228, 8, 56, 64);
    add (PageBuilder::knobName ("SHUFFLE"), 220, 56, 72, 24);
    stepEditor = add (std::make_unique<VeskSequencerSteps> (processor), 380, 8, 732, 132);
    auto* tempoSyncFactor = add (box(), 244, 104, 40, 28);

    setSize (pageWidth, pageHeight);

    // Item ids start at 1 for parameter value 0: in arpMode, "PLAYED" is id 5 and stands for value
    // 4.
    PageBuilder::addItems (*syncMode, { "TRIGGER", "HOST" });
    PageBuilder::addItems (*arpMode, { "DOWN OCTAVE UP", "UP & DOWN", "UP OCTAVE DOWN", "UP & DOWN REPEATED", "PLAYED", "UP", "DOWN" });
    PageBuilder::addItems (*arpRange, { "1", "2", "3" });
    PageBuilder::addItems (*tempoSyncFactor, { "-", "D", "T" });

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

    // On this page only these three knobs become the MIDI-learn target when pressed; the buttons
    // and boxes do not.
    tempo->setMidiLearnTarget (processor, ParamIds::arpSeqTempo);
    steps->setMidiLearnTarget (processor, ParamIds::seqSteps);
    shuffle->setMidiLearnTarget (processor, ParamIds::arpSeqShuffle);
}

SequencerComponent::~SequencerComponent()
{
    // The attachments let go of their widgets while every widget still exists; only then are the
    // controls destroyed.
    attachments.release();
    controls.clear();
}

void SequencerComponent::paint (juce::Graphics& g)
{
    // Behind the tempo controls, the sequencer and the arpeggiator.
    PageBuilder::paintInlays (g, { { 164, 7, 128, 129 }, { 300, 7, 820, 129 }, { 8, 7, 148, 129 } });
}

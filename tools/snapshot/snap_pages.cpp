// The three tab pages ("MOD ENV", "SEQUENCER", "FX"), each at its own size on the panel
// background in the default user colours, with some content so that every element shows.
#include "EnvelopeEditorView.h"
#include "FreeEnvelope.h"
#include "FreeEnvelopeComponent.h"
#include "FxComponent.h"
#include "Sequencer.h"
#include "SequencerComponent.h"
#include "PanelColourScheme.h"
#include "SnapshotRegistration.h"
#include "VeskAudioProcessor.h"
#include "VeskDisplay.h"
#include "VeskLookAndFeel.h"
#include "VeskSequencerSteps.h"

namespace
{
/** Holds a page as the tab area will: on the panel background, with the user colours set on
    the look-and-feel as the main panel sets them. */
class PageHost : public juce::Component
{
public:
    explicit PageHost (VeskAudioProcessor& p) : display (&p)
    {
        auto& lnf = *VeskLookAndFeel::getShared();
        const auto& settings = p.settings;
        PanelColourScheme::publish (lnf, settings);
    }

    void show (std::unique_ptr<juce::Component> newPage)
    {
        page = std::move (newPage);
        addAndMakeVisible (*page);
        setSize (page->getWidth(), page->getHeight());
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (VeskLookAndFeel::panelBackgroundColourId));
    }

    VeskDisplay display;
    std::unique_ptr<juce::Component> page;
};

std::unique_ptr<juce::Component> envelopePage (VeskAudioProcessor& p, bool stepMode)
{
    auto& env = p.getFreeEnvelope();
    if (stepMode)
    {
        p.getParamRegistry().getParameter ("freeEnvelopeStepMode")->setValueNotifyingHost (1.0f);
        for (int i = 0; i < FreeEnvelope::numSteps; ++i)
            env.setStep (i, std::sin ((float) i * 0.55f) * (1.0f - (float) i / 20.0f));
        env.setStep (5, 0.0f);
    }
    else
    {
        env.insertPoint (0.2f, 0.85f);
        env.insertPoint (0.55f, 0.2f);
        env.movePoint (0, 0.0f, 0.35f);
        env.moveControlPointRight (2, 0.72f, 0.05f);
        env.insertPoint (0.8f, 0.7f);   // selected: its handles show
    }

    auto host = std::make_unique<PageHost> (p);
    auto page = std::make_unique<FreeEnvelopeComponent> (&p, &host->display);
    page->timerCallback();   // hides UNIPOLAR in step mode
    host->show (std::move (page));
    return host;
}

std::unique_ptr<juce::Component> sequencerPage (VeskAudioProcessor& p)
{
    p.getParamRegistry().getParameter ("seqSteps")->setValueNotifyingHost (11.0f / 15.0f);   // 12 steps
    auto& sequencer = p.getSequencer();
    const int offsets[] = { 0, 12, -5, 7, 0, 24, -12, 3, 48, -48, 0, 5, 60, 0, 7, -7 };
    for (int i = 0; i < Sequencer::numStepRecords; ++i)
    {
        auto& step = sequencer.getStep (i);
        step.noteoffset = offsets[i];
        step.velocity = 0.2f + 0.05f * (float) i;
        step.slide = i % 3 == 1;
        step.pause = i % 5 == 4;
    }
    sequencer.position = 6;   // step 6 plays

    auto host = std::make_unique<PageHost> (p);
    auto page = std::make_unique<SequencerComponent> (&p, &host->display);
    page->getStepEditor().timerCallback();   // the first tick lays the columns out
    host->show (std::move (page));
    return host;
}

std::unique_ptr<juce::Component> fxPage (VeskAudioProcessor& p)
{
    for (auto* id : { "reverbOn", "chorusOne", "delaySync" })
        p.getParamRegistry().getParameter (id)->setValueNotifyingHost (1.0f);
    auto host = std::make_unique<PageHost> (p);
    host->show (std::make_unique<FxComponent> (&p, &host->display));
    return host;
}
} // namespace

static const SnapshotRegistration envelope { "envelope-page", [] (VeskAudioProcessor& p) { return envelopePage (p, false); } };
static const SnapshotRegistration envelopeSteps { "envelope-page-steps", [] (VeskAudioProcessor& p) { return envelopePage (p, true); } };
static const SnapshotRegistration sequencer { "sequencer-page", sequencerPage };
static const SnapshotRegistration fx { "fx-page", fxPage };

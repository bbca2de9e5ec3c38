// The patch-cable overlay alone over a plain panel, with cables of every colour, targets with one
// to four connections (one stored far past the knob's range) and the connection dialog of one
// target open.
#include "ConnectorTargetButton.h"
#include "MatrixView.h"
#include "ModMatrix.h"
#include "PanelColourScheme.h"
#include "SnapshotRegistration.h"
#include "SynthEngine.h"
#include "VeskAudioProcessor.h"
#include "VeskDisplay.h"
#include "VeskLookAndFeel.h"
#include "VoiceManager.h"

namespace
{
class MatrixPanel : public juce::Component
{
public:
    explicit MatrixPanel (VeskAudioProcessor& processor)
        : display (&processor)
    {
        auto& lnf = *VeskLookAndFeel::getShared();
        const auto& settings = processor.settings;
        // Colours are published before setLookAndFeel, so the view and display pick up the user's
        // scheme when they are made.
        PanelColourScheme::publish (lnf, settings);
        setLookAndFeel (&lnf);
        setSize (1136, 896);

        // The connections are loaded into the processor's own matrix before the view is created.
        auto& matrix = processor.getSynthEngine().getVoiceManager().getMatrix();
        // The target IDs are chosen so counts repeat: target 15 gets four sources and target 18
        // gets two, one of them with an amountsource.
        const auto state = juce::parseXML (R"(<VESKKEL><matrix>
            <c source="3" target="15" modIntensity="0.9"/>
            <c source="6" target="15" modIntensity="40"/>
            <c source="1" target="15" modIntensity="0.2"/>
            <c source="14" target="15" modIntensity="0.7"/>
            <c source="4" target="8" modIntensity="0.3"/>
            <c source="10" target="24" modIntensity="1"/>
            <c source="9" target="29" modIntensity="0.75"/>
            <c source="2" target="14" modIntensity="0"/>
            <c source="21" target="22" modIntensity="0.6"/>
            <c source="20" target="18" amountsource="6" modIntensity="0.85"/>
            <c source="12" target="18" modIntensity="0.35"/>
          </matrix></VESKKEL>)");
        matrix.readXml (*state);

        // The view is given this panel and the panel's display. The display is a member declared
        // earlier, so it is already built by this point.
        view = std::make_unique<MatrixView> (&processor, this, &display);
        view->setBounds (getLocalBounds());
        addAndMakeVisible (*view);

        // Clicking the one filter2Cutoff button opens its dialog. If no button has that target,
        // nothing opens.
        for (auto* button : view->getTargetButtons())
            if (button->getTargetId() == ModTarget::filter2Cutoff)
                view->buttonClicked (button);
    }

    ~MatrixPanel() override
    {
        // The view is destroyed while the look-and-feel is still set, and only then is the
        // look-and-feel detached.
        view.reset();
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (VeskLookAndFeel::panelBackgroundColourId));
    }

private:
    VeskDisplay display;
    std::unique_ptr<MatrixView> view;
};
} // namespace

// Each call builds a new panel, and it loads the connections into the given processor's matrix.
static const SnapshotRegistration reg { "matrix", [] (VeskAudioProcessor& p) -> std::unique_ptr<juce::Component>
{
    return std::make_unique<MatrixPanel> (p);
} };

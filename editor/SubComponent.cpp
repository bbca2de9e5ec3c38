/*
 * Builds the main panel from PanelWidgetTable and keeps it in step with the processor. The
 * constructor runs a fixed sequence: make every widget in creation order, add the toolbar and
 * matrix overlays and raise the padlocks, fill the combo boxes, attach the bound widgets to the
 * value tree state, and hook the MIDI-learn targets. After construction, a 100 ms timer shows or
 * hides the filter-input sets and the LFO delay controls. Colour changes go through the shared
 * look-and-feel as change messages, so every open panel, this one included, takes them up. The
 * padlocks read their flags from the processor and write them back when clicked.
 */
#include "SubComponent.h"
#include "FreeEnvelopeComponent.h"
#include "FxComponent.h"
#include "MatrixView.h"
#include "PanelColourScheme.h"
#include "PanelDecoration.h"
#include "PanelWidgetTable.h"
#include "ParamIds.h"
#include "SequencerComponent.h"
#include "ToolbarComponent.h"
#include "VeskAudioProcessor.h"
#include "VeskAudioProcessorEditor.h"
#include "VeskComboBox.h"
#include "VeskDisplay.h"
#include "VeskKnob.h"
#include "VeskLockButton.h"
#include "VeskLookAndFeel.h"
#include "VeskSliderAttachment.h"
#include "VeskSliderComponent.h"
#include "VeskTextButton.h"

namespace
{
using Table = PanelWidgetTable;
using Kind = Table::Kind;

// Filter-input buttons (parallel set of both filters, then the balance knob; serial set of
// filter 1) and the LFO delay controls with the TRIG button that shows them.
constexpr std::array<int, 9> parallelRoutingSet { 209, 210, 211, 212, 204, 205, 206, 207, 215 };
constexpr std::array<int, 4> serialRoutingSet { 216, 217, 218, 219 };
struct DelayControls { int trigButton, knob, caption; };
// For each LFO, the creation numbers of its TRIG button, its delay knob and that knob's caption.
constexpr std::array<DelayControls, 2> lfoDelayControls { { { 48, 149, 132 }, { 156, 159, 158 } } };

constexpr std::array<int, 3> padlocks { SubComponent::fxPadlock, SubComponent::arpSeqPadlock, SubComponent::freeEnvelopePadlock };

constexpr int osc1WaveformKnob = 65, osc2WaveformKnob = 90, subOscWaveformKnob = 93;

constexpr int tabBarDepth = 29;
const juce::Colour tabColour { 0x00d3d3d3 };

// Maps a padlock's creation number to the processor flag it mirrors; any number other than the
// effects or arpeggiator/sequencer padlock falls through to the free-envelope flag.
std::atomic<bool>& lockFlag (VeskAudioProcessor& processor, int padlock)
{
    switch (padlock)
    {
        case SubComponent::fxPadlock:     return processor.fxLocked;
        case SubComponent::arpSeqPadlock: return processor.arpSeqLocked;
        default:                          break;
    }

    jassert (padlock == SubComponent::freeEnvelopePadlock);
    return processor.freeEnvelopeLocked;
}
} // namespace

//==============================================================================
SubComponent::SubComponent (VeskAudioProcessor& p, VeskAudioProcessorEditor& editor)
    : vProcessor (p)
{
    // The panel paints its whole area itself, so nothing behind it has to be drawn.
    setOpaque (true);

    auto* lookAndFeel = VeskLookAndFeel::getShared();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel);
    setLookAndFeel (lookAndFeel);
    lookAndFeel->addChangeListener (this);

    // Another instance may have changed the colours since this one was created.
    vProcessor.settings.reloadColours();
    // Publishing sends a change message that this panel does not yet hear, because it only listens
    // from the line above; the labels it would recolour do not exist yet either.
    colourChanged();

    // The order matters: the tab pages, the overlays and the attachments all look widgets up by
    // number, so the widgets must exist first.
    createWidgets();
    createOverlaysAndWire (editor);
    fillComboBoxes();
    createAttachments();
    hookMidiLearn();

    // Until the first tick both filter-input sets would be shown on top of each other.
    updateVisibility();
}

// Stopping listening and the timer first means no callback can reach the widgets while they are
// being destroyed.
SubComponent::~SubComponent()
{
    VeskLookAndFeel::getShared()->removeChangeListener (this);
    stopTimer();

    // No attachment may outlive its widget or detach from one already gone.
    sliderAttachments.clear();
    buttonAttachments.clear();
    comboBoxAttachments.clear();

    // The display goes before the tab pages and the matrix overlay, which only keep a pointer to it.
    for (auto& widget : widgets)
        widget.reset();

    // The overlays go after the widgets, and the toolbar goes last.
    matrixView.reset();
    toolbar.reset();
}

//==============================================================================
void SubComponent::createWidgets()
{
    for (const auto& row : Table::rows())
    {
        // Row numbers start at 1, so row n lives at index n - 1.
        auto& slot = widgets[(size_t) (row.number - 1)];
        const auto& b = row.bounds;

        switch (row.kind())
        {
            case Kind::label:
            {
                auto label = std::make_unique<juce::Label> (row.name(), juce::translate (row.text));
                auto& l = *label;
                slot = std::move (label);
                addAndMakeVisible (l, -1);
                l.setFont (row.font());
                l.setJustificationType (row.justification());
                l.setEditable (false, false, false);

                // Rows of a background-text style start in the panel background colour, and
                // changeListenerCallback keeps it current by matching the label's name.
                if (row.labelStyle().backgroundColourText)
                    l.setColour (juce::Label::textColourId, findColour (VeskLookAndFeel::panelBackgroundColourId, false));

                l.setColour (juce::TextEditor::textColourId, juce::Colour (0xff000000));
                l.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));

                // Zero means the row sets no highlight, so a fully transparent black can never be
                // chosen here.
                if (row.editorHighlightColour != 0)
                    l.setColour (juce::TextEditor::highlightColourId, juce::Colour (row.editorHighlightColour));

                l.setBounds (b);
                break;
            }

            case Kind::knob:
            {
                auto knob = std::make_unique<VeskKnob> (row.knobStyle().bipolar, row.knobStyle().drawValueArc);
                auto& k = *knob;
                slot = std::move (knob);
                addAndMakeVisible (k, -1);
                // The knob gets its bounds through its own call rather than setBounds.
                k.setBoundsAndCacheBackground (b.getX(), b.getY(), b.getWidth(), b.getHeight());
                break;
            }

            case Kind::slider:
            {
                auto slider = std::make_unique<VeskSliderComponent>();
                auto& s = *slider;
                slot = std::move (slider);
                addAndMakeVisible (s, -1);
                s.setBoundsAndSensitivity (b.getX(), b.getY(), b.getWidth(), b.getHeight());
                break;
            }

            case Kind::textButton:  addPlainWidget (slot, std::make_unique<VeskTextButton> (juce::String (row.text)), b); break;
            case Kind::comboBox:    addPlainWidget (slot, std::make_unique<VeskComboBox>(), b); break;
            case Kind::lockButton:  addPlainWidget (slot, std::make_unique<VeskLockButton>(), b); break;
            case Kind::display:     addPlainWidget (slot, std::make_unique<VeskDisplay> (&vProcessor), b); break;

            case Kind::tabs:
            {
                auto tabs = std::make_unique<juce::TabbedComponent> (juce::TabbedButtonBar::TabsAtTop);
                auto& t = *tabs;
                slot = std::move (tabs);
                addAndMakeVisible (t, -1);
                t.setTabBarDepth (tabBarDepth);
                // The pages need getDisplay(), and the display (number 4) already exists at this
                // point because rows are created in order and the tabs are number 177.
                createTabPages (t);
                t.setCurrentTabIndex (0, true);
                t.setBounds (b);
                break;
            }
        }

        // Labels received their name in their constructor; every other kind is named here.
        if (row.kind() != Kind::label)
            slot->setName (row.name());
    }
}

void SubComponent::addPlainWidget (std::unique_ptr<juce::Component>& slot, std::unique_ptr<juce::Component> widget,
                                   juce::Rectangle<int> bounds)
{
    slot = std::move (widget);
    addAndMakeVisible (*slot, -1);
    slot->setBounds (bounds);
}

// Each page is passed the same display pointer, so it must be made after the display and destroyed
// before it.
void SubComponent::createTabPages (juce::TabbedComponent& tabs)
{
    // Each page is made right before its tab is added; the tab component owns and deletes it.
    tabs.addTab ("MOD ENV", tabColour, new FreeEnvelopeComponent (&vProcessor, getDisplay()), true, -1);
    tabs.addTab ("SEQUENCER", tabColour, new SequencerComponent (&vProcessor, getDisplay()), true, -1);
    tabs.addTab ("FX", tabColour, new FxComponent (&vProcessor, getDisplay()), true, -1);
}

void SubComponent::createOverlaysAndWire (VeskAudioProcessorEditor& editor)
{
    // The toolbar must exist before setSize, because the resize that setSize triggers is what lays
    // the toolbar out.
    toolbar = std::make_unique<ToolbarComponent> (&vProcessor, &editor, this);
    addAndMakeVisible (*toolbar);

    setSize (panelWidth, panelHeight);
    startTimer (panelTimerIntervalMs);

    matrixView = std::make_unique<MatrixView> (&vProcessor, this, getDisplay());
    matrixView->setBounds (0, 0, getWidth(), getHeight());
    addAndMakeVisible (*matrixView);

    // The stacking order ends up as: the toolbar above everything, the matrix overlay above the
    // padlocks, and the padlocks above every other widget.
    toolbar->setAlwaysOnTop (true);

    for (const int number : padlocks)
        getWidget (number)->toFront (false);

    matrixView->toFront (false);

    // The toggle states are loaded before the listener is added and without notification, so
    // loading a flag never writes it back.
    for (const int number : padlocks)
        getWidgetAs<juce::Button> (number)->setToggleState (lockFlag (vProcessor, number).load(), juce::dontSendNotification);

    for (const int number : padlocks)
        getWidgetAs<juce::Button> (number)->addListener (this);

    // The tab component ignores clicks on its own area, so widgets behind its empty parts still
    // take them, while its pages and tab buttons keep theirs.
    getTabs()->setInterceptsMouseClicks (false, true);

    for (const auto& row : Table::rows())
        if (row.stepMode)
            getWidgetAs<VeskKnob> (row.number)->stepMode = true;
}

void SubComponent::fillComboBoxes()
{
    // Item IDs count from 1, as a combo box requires nonzero IDs: a list of three items gets IDs
    // 1, 2 and 3.
    for (const auto& list : Table::comboItems())
    {
        auto* box = getWidgetAs<juce::ComboBox> (list.number);
        for (int i = 0; i < list.items.size(); ++i)
            box->addItem (list.items[i], i + 1);
    }
}

void SubComponent::createAttachments()
{
    auto& state = vProcessor.getParamRegistry().getValueTreeState();

    // Attachments are made in the table's attachment order, so the parameters are bound module by
    // module; a parameter bound to two rows gets both attachments next to each other.
    for (const int number : Table::attachedRowsInOrder())
    {
        const auto& row = Table::row (number);
        const auto& id = *row.parameter;

        switch (row.kind())
        {
            case Kind::knob:
            case Kind::slider:
                sliderAttachments.push_back (std::make_unique<VeskSliderAttachment> (getDisplay(), state, id, *getWidgetAs<juce::Slider> (number)));
                break;
            case Kind::textButton:
                buttonAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, id, *getWidgetAs<juce::Button> (number)));
                break;
            case Kind::comboBox:
                comboBoxAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, id, *getWidgetAs<juce::ComboBox> (number)));
                break;
            case Kind::label:
            case Kind::lockButton:
            case Kind::display:
            case Kind::tabs:
                // Only knobs, sliders, text buttons and combo boxes can carry a parameter; any
                // other kind reaching this point breaks the table's invariant, and in release
                // builds such a row is skipped.
                jassertfalse;
                break;
        }
    }
}

void SubComponent::hookMidiLearn()
{
    for (const int number : Table::attachedRowsInOrder())
    {
        const auto& row = Table::row (number);
        // Only bound rows are visited, so a row hooked to MIDI learn but not bound to a parameter
        // never gets a target.
        if (row.isHookedToMidiLearn())
            getWidgetAs<VeskDisplaySlider> (number)->setMidiLearnTarget (&vProcessor, *row.parameter);
    }
}

//==============================================================================
juce::Component* SubComponent::getWidget (int number) const noexcept
{
    jassert (number >= 1 && number <= (int) widgets.size());
    return widgets[(size_t) (number - 1)].get();
}

VeskDisplay* SubComponent::getDisplay() const noexcept
{
    // The display is widget 4; the pages, the matrix overlay and the slider attachments all hold
    // it through this pointer.
    return getWidgetAs<VeskDisplay> (displayNumber);
}

juce::TabbedComponent* SubComponent::getTabs() const noexcept
{
    return getWidgetAs<juce::TabbedComponent> (tabsNumber);
}

juce::Component* SubComponent::getToolbarOverlay() const noexcept
{
    return toolbar.get();
}

juce::Component* SubComponent::getMatrixOverlay() const noexcept
{
    return matrixView.get();
}

//==============================================================================
void SubComponent::paint (juce::Graphics& g)
{
    // Colours as the look-and-feel holds them now: a dialog of another editor may have changed them.
    const PanelDecoration::Colours colours { findColour (VeskLookAndFeel::panelBackgroundColourId, false),
                                             findColour (VeskLookAndFeel::panelTextColourId, false),
                                             findColour (VeskLookAndFeel::panelBorderColourId, false) };
    // The decoration is drawn around the three waveform knobs, so it follows wherever the table
    // places them.
    PanelDecoration::WaveformKnobs knobs;
    knobs.subOsc = getWidget (subOscWaveformKnob)->getBounds();
    knobs.osc1 = getWidget (osc1WaveformKnob)->getBounds();
    knobs.osc2 = getWidget (osc2WaveformKnob)->getBounds();
    PanelDecoration::paint (g, colours, getWidth(), knobs);
}

void SubComponent::resized()
{
    // The first size change happens once the toolbar exists.
    if (toolbar != nullptr)
        toolbar->setBoundsAndLayout (0, 0, getWidth(), getHeight());
}

void SubComponent::colourChanged()
{
    // The change message is sent synchronously, so every listening panel, this one included, runs
    // changeListenerCallback before this returns.
    auto& lookAndFeel = *VeskLookAndFeel::getShared();
    PanelColourScheme::publish (lookAndFeel, vProcessor.settings);
    lookAndFeel.sendSynchronousChangeMessage();
}

void SubComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Set by another instance's editor, perhaps: this panel's next publish of its own fields (the
    // menu makes one after every item) must not put older colours back.
    PanelColourScheme::takeUserColours (*VeskLookAndFeel::getShared(), vProcessor.settings);
    // The colour is read once, before the loop, so every matching label gets the same value.
    const auto background = findColour (VeskLookAndFeel::panelBackgroundColourId, false);

    // A copy: nothing here changes the children, but the list must not move under the loop.
    const auto children = getChildren();
    for (auto* child : children)
        if (auto* label = dynamic_cast<juce::Label*> (child))
            if (label->getName().equalsIgnoreCase (PanelWidgetTable::backgroundColourTextName))
                label->setColour (juce::Label::textColourId, background);

    // The editor around the panel shows the background colour beside it too.
    if (auto* parent = getParentComponent())
        parent->repaint();
    else
        repaint();
}

//==============================================================================
void SubComponent::timerCallback()
{
    updateVisibility();
}

void SubComponent::updateVisibility()
{
    const auto* routing = vProcessor.getParamRegistry().getParameter (ParamIds::filterRouting);
    // The raw parameter value is compared with 0.5: above it means parallel, otherwise serial; a
    // missing parameter also counts as serial.
    const bool parallel = routing != nullptr && routing->getValue() > 0.5f;

    for (const int number : parallelRoutingSet)
        getWidget (number)->setVisible (parallel);

    for (const int number : serialRoutingSet)
        getWidget (number)->setVisible (! parallel);

    // Each delay knob and its caption follow their own TRIG button, so the two LFOs are shown or
    // hidden independently.
    for (const auto& delay : lfoDelayControls)
    {
        const bool triggered = getWidgetAs<juce::Button> (delay.trigButton)->getToggleState();
        getWidget (delay.knob)->setVisible (triggered);
        getWidget (delay.caption)->setVisible (triggered);
    }
}

void SubComponent::buttonClicked (juce::Button* button)
{
    // Only the three padlocks are registered as listeners, so any other button falls through the
    // loop and changes nothing.
    for (const int number : padlocks)
        if (button == getWidget (number))
            lockFlag (vProcessor, number).store (button->getToggleState());
}

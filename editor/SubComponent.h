#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <memory>
#include <vector>
#include "VeskColourComponent.h"

class VeskAudioProcessor;
class VeskAudioProcessorEditor;
class VeskDisplay;
class VeskSliderAttachment;
class ToolbarComponent;
class MatrixView;

/** The main panel: a fixed 1136 x 896 canvas that holds every control of the instrument.

    The constructor builds everything in one pass from the widget table (PanelWidgetTable): the
    widgets in creation order, the toolbar and patch-cable overlays, the padlocks, the combo
    items, the parameter attachments and the MIDI-learn hookups. Nothing is created, moved or
    removed afterwards; the editor scales the panel as a whole. The destructor takes it down in
    a fixed order so that no attachment outlives its widget. */
class SubComponent : public juce::Component,
                     public juce::Timer,
                     public juce::AudioProcessorValueTreeState::Listener,
                     public juce::Button::Listener,
                     public VeskColourComponent,
                     private juce::ChangeListener
{
public:
    static constexpr int panelWidth = 1136;
    static constexpr int panelHeight = 896;
    static constexpr int panelTimerIntervalMs = 100;

    /** The padlocks of the effects, the arpeggiator/sequencer and the free envelope. */
    static constexpr int fxPadlock = 182, arpSeqPadlock = 184, freeEnvelopePadlock = 186;
    static constexpr int displayNumber = 4, tabsNumber = 177;

    SubComponent (VeskAudioProcessor& processor, VeskAudioProcessorEditor& editor);
    ~SubComponent() override;

    void mouseMove (const juce::MouseEvent&) override {}
    void mouseDown (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override {}
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Publishes this instance's user colours and the colours derived from them on the shared
        look-and-feel, and tells every open panel of the process (this one too) to take them. */
    void colourChanged() override;

    /** Shows the filter-input buttons of the current routing and each LFO's delay controls
        while its TRIG button is on. */
    void timerCallback() override;

    void parameterChanged (const juce::String&, float) override {}

    /** The padlocks write their lock flag. */
    void buttonClicked (juce::Button* button) override;

    //==============================================================================
    /** The widget with this creation number (1 to 279). */
    juce::Component* getWidget (int number) const noexcept;

    template <typename WidgetType>
    WidgetType* getWidgetAs (int number) const noexcept { return dynamic_cast<WidgetType*> (getWidget (number)); }

    VeskDisplay* getDisplay() const noexcept;
    juce::TabbedComponent* getTabs() const noexcept;
    ToolbarComponent* getToolbar() const noexcept { return toolbar.get(); }
    MatrixView* getMatrixView() const noexcept { return matrixView.get(); }
    juce::Component* getToolbarOverlay() const noexcept;
    juce::Component* getMatrixOverlay() const noexcept;

private:
    void createWidgets();
    /** Stores the widget, adds it in front of the others and places it. */
    void addPlainWidget (std::unique_ptr<juce::Component>& slot, std::unique_ptr<juce::Component> widget, juce::Rectangle<int> bounds);
    void createTabPages (juce::TabbedComponent& tabs);
    void createOverlaysAndWire (VeskAudioProcessorEditor& editor);
    void fillComboBoxes();
    void createAttachments();
    void hookMidiLearn();
    void updateVisibility();
    /** The colours on the look-and-feel changed, by this instance's editor or another's: this
        instance's settings fields take them, the "BackgroundColourText" labels take the
        background colour, and the editor repaints whole. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    VeskAudioProcessor& vProcessor;
    std::unique_ptr<ToolbarComponent> toolbar;
    std::unique_ptr<MatrixView> matrixView;

    std::vector<std::unique_ptr<VeskSliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttonAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>> comboBoxAttachments;

    /** Widget i + 1 of the creation order at index i. */
    std::array<std::unique_ptr<juce::Component>, 279> widgets;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SubComponent)
};

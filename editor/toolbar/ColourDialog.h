#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <memory>

#include "VeskTextButton.h"

class VeskAudioProcessor;
class VeskColourComponent;

// The three interface colours (background, text, border) with a red, green and blue slider set
// each, five schemes that set all three at once, and OK. Not a window: a 530 x 550 panel shown in
// the middle of its owner, the toolbar overlay. Every change applies at once: the three colours
// are written to the user settings and the main panel is told to take them over (it has every
// open editor of the process take them). There is no cancel; OK closes.
//
// Message thread only.
class ColourDialog : public juce::Component,
                     public juce::Button::Listener,
                     public juce::ChangeListener
{
public:
    struct Scheme
    {
        const char* name;
        juce::uint32 background, text, border;
    };

    static constexpr std::array<Scheme, 5> schemes { {
        { "Default", 0xff866858, 0xff181815, 0xff0c0b0a },
        { "White", 0xffbdc3c5, 0xff373131, 0xffc55908 },
        { "Black", 0xff272424, 0xff888181, 0xffb6560e },
        { "Blue", 0xff135383, 0xff131415, 0xff0f0d0b },
        { "Red", 0xff881d1d, 0xff151212, 0xff2a1a0d },
    } };

    static constexpr int dialogWidth = 530;
    static constexpr int dialogHeight = 550;

    ColourDialog (VeskAudioProcessor* processor, juce::Component* owner, VeskColourComponent* colourComponent);
    ~ColourDialog() override;

    // The selectors take the colours the look-and-feel holds now; called before each showing.
    void syncFromSettings();

    // Centred on the owner and shown in front of its children.
    void showInOwner();

    // Writes the three colours to the settings and has the main panel apply them.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void buttonClicked (juce::Button* button) override;
    void paint (juce::Graphics& g) override;

    juce::ColourSelector& getBackgroundSelector() noexcept { return backgroundSelector; }
    juce::ColourSelector& getTextSelector() noexcept { return textSelector; }
    juce::ColourSelector& getBorderSelector() noexcept { return borderSelector; }
    VeskTextButton& getOkButton() noexcept { return *okButton; }
    VeskTextButton& getSchemeButton (int index) noexcept { return *schemeButtons[(size_t) index]; }
    juce::Label& getTitleLabel() noexcept { return titleLabel; }

private:
    static constexpr int selectorFlags = juce::ColourSelector::showSliders;

    juce::ColourSelector backgroundSelector { selectorFlags, 4 };
    juce::ColourSelector textSelector { selectorFlags, 4 };
    juce::ColourSelector borderSelector { selectorFlags, 4 };
    std::unique_ptr<VeskTextButton> okButton;
    juce::Label titleLabel;
    std::array<std::unique_ptr<VeskTextButton>, schemes.size()> schemeButtons;
    std::unique_ptr<juce::DropShadowEffect> shadow;
    juce::Component* owner;
    VeskColourComponent* colourComponent;
    VeskAudioProcessor* processor;
    const int margin = 10;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColourDialog)
};

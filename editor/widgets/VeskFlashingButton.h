#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A button that can flash: with flashOnClick set, every click shows the switched-on look for
    buttonFlashMs and then the switched-off look again, so a toggle behaves as a push button
    with visible feedback. JUCE runs clicked() before the listeners, so they see the button on. */
template <typename ButtonBase>
class VeskFlashingButton : public ButtonBase,
                           public juce::Timer
{
public:
    static constexpr int buttonFlashMs = 200;

    using ButtonBase::ButtonBase;
    ~VeskFlashingButton() override { stopTimer(); }

    bool flashOnClick = false;

    void clicked() override
    {
        if (! flashOnClick)
            return;

        this->setToggleState (true, juce::dontSendNotification);
        startTimer (buttonFlashMs);
    }

    void timerCallback() override
    {
        stopTimer();
        this->setToggleState (false, juce::dontSendNotification);
        this->repaint();
    }
};

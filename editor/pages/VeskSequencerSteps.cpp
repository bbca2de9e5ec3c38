/*
 * Builds the sixteen step columns, column j bound to sequencer step j, and keeps them current by
 * polling from a 20 ms timer. Each tick lights the LED of the playing step, lays out and refreshes
 * every column, and repaints only when the sequencer's changed flag was set. Layout and refresh go
 * through the same path, so a change in the active step count fades columns on the next tick.
 */
#include "VeskSequencerSteps.h"
#include "Sequencer.h"
#include "VeskAudioProcessor.h"
#include "VeskTextButton.h"

#include <cmath>

VeskSequencerSteps::VeskSequencerSteps (VeskAudioProcessor* p)
    : processor (p)
{
    auto& sequencer = processor->getSequencer();
    for (int i = 1; i <= numColumns; ++i)
        addAndMakeVisible (steps.add (new VeskSequencerStep (processor, &sequencer.getStep (i - 1), juce::String (i))));
    startTimer (sequencerStepsTimerIntervalMs);
}

VeskSequencerSteps::~VeskSequencerSteps()
{
    stopTimer();
    // The timer is stopped first so no tick walks the columns while they are being deleted.
    steps.clear();
}

void VeskSequencerSteps::setTicking (bool shouldTick)
{
    if (shouldTick == isTimerRunning())
        return;

    if (shouldTick)
    {
        // Ticking once before restarting shows the current state at once instead of up to 20 ms
        // later.
        timerCallback();
        startTimer (sequencerStepsTimerIntervalMs);
    }
    else
    {
        stopTimer();
    }
}

int VeskSequencerSteps::playingStep (int position, int numSteps) noexcept
{
    const int playing = position - 1;
    // Position counts the next step to play; for example, position 5 lights column 4, while
    // position 0 (not started, or just wrapped) with eight steps lights column 7.
    return playing < 0 ? numSteps - 1 : playing;
}

void VeskSequencerSteps::layoutSteps()
{
    const int numSteps = processor->getSequencer().numSteps;
    const double w = getWidth() / (double) numColumns;
    for (int j = 0; j < numColumns; ++j)
    {
        auto* column = steps[j];
        // With a width of 1000, w is 62.5, so column 3 starts at floor(187.5) = 187 and is 62
        // wide; the truncation can leave a few pixels unused at the right.
        column->setBoundsAndLayout ((float) std::floor (j * w), 0.0f, (float) (int) w, (float) getHeight());
        column->setInactive (j >= numSteps);
    }
}

void VeskSequencerSteps::refresh()
{
    layoutSteps();
    const int numSteps = processor->getSequencer().numSteps;
    for (int j = 0; j < numColumns; ++j)
    {
        steps[j]->refresh();
        steps[j]->setInactive (j >= numSteps);
    }
}

void VeskSequencerSteps::timerCallback()
{
    auto& sequencer = processor->getSequencer();
    const int playing = playingStep (sequencer.position, sequencer.numSteps);
    for (int j = 0; j < numColumns; ++j)
        steps[j]->getLedButton().setToggleState (j == playing, juce::dontSendNotification);

    refresh();

    // Read and cleared at once: a flag left set would repaint the whole view fifty times a second
    // while nothing changes, and a state load on the host's thread may set it again at any time.
    if (sequencer.changed.exchange (false))
        repaint();
}

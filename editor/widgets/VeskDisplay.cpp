/*
 * Posts from controls only store a parameter id and value, or two ready-made lines. Every 100 ms
 * the timer formats a stored parameter through the processor's registry and repaints. Separately,
 * it repaints whenever the processor's preset name has changed. So when several posts arrive
 * between two ticks, only the last one is shown, and paint only draws the three stored strings.
 */
#include "VeskDisplay.h"

#include "VeskAudioProcessor.h"
#include "VeskLookAndFeel.h"

VeskDisplay::VeskDisplay (VeskAudioProcessor* p)
    : processor (p)
{
    setOpaque (true);
    // Mouse clicks pass through the display to the component behind it.
    setInterceptsMouseClicks (false, false);
    startTimer (displayTimerIntervalMs);
}

VeskDisplay::~VeskDisplay()
{
    stopTimer();
}

void VeskDisplay::displayParameterValue (juce::String paramId, float value)
{
    postedParamId = paramId;
    postedValue = value;
    postPending = true;
}

void VeskDisplay::displayText (juce::String first, juce::String second)
{
    // Clearing the id stops the next tick from overwriting these lines with a parameter lookup.
    postedParamId = {};
    setTextLines (first, second);
    postPending = true;
}

void VeskDisplay::setTextLines (const juce::String& name, const juce::String& valueText)
{
    valueLine = valueText;
    nameLine = name + ":";
}

void VeskDisplay::timerCallback()
{
    if (postPending)
    {
        postPending = false;

        // An id the registry does not know leaves the lines as they were, though the display still
        // repaints.
        if (postedParamId.isNotEmpty() && processor != nullptr)
            if (auto* parameter = processor->getParamRegistry().getParameter (postedParamId))
                setTextLines (parameter->getName (maxNameLength), parameter->getText (postedValue, maxValueTextLength));

        repaint();
    }

    if (processor != nullptr)
    {
        // A copy: a state load on the host's thread may be renaming the preset right now.
        const auto presetName = processor->getPresetName();
        if (presetName != shownPresetName)
        {
            shownPresetName = presetName;
            repaint();
        }
    }
}

void VeskDisplay::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto background = findColour (VeskLookAndFeel::panelBackgroundColourId);
    g.fillAll (background);

    const auto lcd = juce::Colour (0xff779966).interpolatedWith (background, 0.3f);
    const auto darken = [] (juce::uint8 c) { return (juce::uint8) ((float) c * 0.9090909f); };
    // Each colour channel is cut to about 91 %, so 200 becomes 181; alpha is kept.
    const auto lcdDark = juce::Colour (darken (lcd.getRed()), darken (lcd.getGreen()), darken (lcd.getBlue()), lcd.getAlpha());

    g.setColour (lcdDark);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 2.0f);

    // A soft glow inside the dark frame.
    juce::Path glow;
    glow.addRoundedRectangle (10.0f, 10.0f, (float) w - 20.0f, (float) h - 20.0f, 5.0f);
    juce::DropShadow (lcd, 30, {}).drawForPath (g, glow);

    g.setColour (juce::Colour (0xff333231));
    g.setFont (juce::Font ("Verdana", "Bold", 24.0f).withHorizontalScale (0.9f));
    // The three lines sit at y 5, 50 and 65 in one 188 px column; the value line is right-aligned.
    g.drawText (shownPresetName, 10, 5, 188, 100, juce::Justification::topLeft, false);

    g.setFont (juce::Font ("Verdana", "Bold", 18.0f).withHorizontalScale (0.9f));
    g.drawText (nameLine, 10, 50, 188, 100, juce::Justification::topLeft, false);

    g.setFont (juce::Font ("Verdana", "Bold", 32.0f).withHorizontalScale (0.9f));
    g.drawText (valueLine, 10, 65, 188, 100, juce::Justification::topRight, false);
}

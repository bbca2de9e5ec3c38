#pragma once

#include <juce_core/juce_core.h>

/** The rules of the program format that the parameters themselves follow: which parameters a
    lock leaves alone, and the envelope-time curve of old formats. Kept beside the parameters,
    so that the registry's state-load operations need nothing from above it; PresetFormat.h
    includes this header, so the rules read as the rest of the format. */
namespace PresetFormat
{
/** True when the parameter belongs to a group whose lock flag is set; such parameters are left
    alone by every state load. */
bool isInLockedGroup (const juce::String& id, bool fxLocked, bool arpSeqLocked, bool freeEnvelopeLocked);

/** The smallest envelope-time grid value whose rate does not exceed t (rate curve
    0.3 (1 - v)^42 + 0.002 (1 - v)^4, grid of 6000 steps). */
float envelopeTimeToValue (float t);

/** An old (version 4 and below) envelope-time value mapped onto the current curve. */
float remapEnvelopeTimeValue (float oldValue);
} // namespace PresetFormat

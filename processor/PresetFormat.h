#pragma once

#include <juce_core/juce_core.h>

/** Names and rules of the program element shared by the host state and the preset files. */
namespace PresetFormat
{
inline const juce::String programTag { "VESK-Sola" };
constexpr int currentVersion = 6;

/** True when the parameter belongs to a group whose lock flag is set; such parameters are left
    alone by every state load. */
bool isInLockedGroup (const juce::String& id, bool fxLocked, bool arpSeqLocked, bool freeEnvelopeLocked);

/** The smallest envelope-time grid value whose rate does not exceed t (rate curve
    0.3 (1 - v)^42 + 0.002 (1 - v)^4, grid of 6000 steps). */
float envelopeTimeToValue (float t);

/** An old (version 4 and below) envelope-time value mapped onto the current curve. */
float remapEnvelopeTimeValue (float oldValue);

/** A parameter value read from outside: the attribute's number when it is present and finite,
    else the fallback; always clamped to 0..1. */
float readNormalisedAttribute (const juce::XmlElement& element, const juce::String& name, float fallback);

/** Documents of our formats nest three levels deep. Other tools may wrap or add elements; a
    document nested deeper than this is not read. */
constexpr int maxNesting = 256;

/** The document element of XML text from outside (a preset file, a host state), or null when the
    text is not XML or is not read at all. Every well-formed document that JUCE's parser reads
    correctly is read, with or without a document type declaration. Kept from the parser are only
    the inputs it does not survive: nesting deeper than maxNesting (it recurses once per level),
    references to entities whose declarations could expand without bound (it expands them
    recursively), character data after a processing instruction inside an element (it never
    finishes), and a '<' inside a start tag outside quotes. */
std::unique_ptr<juce::XmlElement> parseDocument (const juce::String& text);

/** The program element of a host state chunk in JUCE's container (the bytes copyXmlToBinary
    makes: a magic number, the text's length, the XML text), read as parseDocument reads text, or
    null when the bytes are not such a container. Unlike getXmlFromBinary, the text is decoded as
    JUCE decodes a file: checked as UTF-8 and read as Windows-1252 when it is not, because JUCE's
    XML parser trusts the lead byte of every UTF-8 sequence and reads past the end of a text that
    stops inside one. */
std::unique_ptr<juce::XmlElement> readHostState (const void* data, int sizeInBytes);

/** The preset file text: XML declaration with UTF-8, JUCE's indentation, CR LF line ends. */
juce::String toPresetText (const juce::XmlElement& element);

/** Writes the text to a temporary file beside the target and moves it over the target only
    when complete, so a failed save never destroys an existing preset. False when anything
    failed; the temporary file is then gone again. */
bool writeFileAtomically (const juce::File& file, const juce::String& text);
} // namespace PresetFormat

#pragma once

#include <juce_core/juce_core.h>
#include "PresetRules.h"

/** Names and rules of the program element shared by the host state and the preset files. */
namespace PresetFormat
{
inline const juce::String programTag { "VESK-Sola" };
/** Whether a document element is a program (its tag is programTag in any case); false for null. */
bool isProgram (const juce::XmlElement* element);
constexpr int currentVersion = 6;

/** A parameter value read from outside: the attribute's number when it is present and finite,
    else the fallback; always clamped to 0..1. */
float readNormalisedAttribute (const juce::XmlElement& element, const juce::String& name, float fallback);

/** Documents of our formats nest three levels deep. Other tools may wrap or add elements; a
    document nested deeper than this is not read. */
constexpr int maxNesting = 256;

/** Larger documents (state chunks, preset files) are not read at all: ours stay below 110 KB. */
constexpr juce::int64 maxDocumentBytes = 64 * 1024 * 1024;

/** The most elements, attributes and text sections a document read from outside may have. The
    largest document of ours (every controller mapped, every matrix connection, the most envelope
    points) has about 5,700. Each costs the parser some hundred bytes. */
constexpr juce::int64 maxNodes = 1 << 17;

/** The most different tag and attribute names a document may use; ours use about 200. */
constexpr juce::int64 maxNames = 1 << 12;

/** The most character and entity references a document may hold, in attribute values and text
    alike; ours hold at most about 500 (names of 255 characters that are all escaped). */
constexpr juce::int64 maxReferences = 1 << 18;

/** The most work references in attribute values may cost the parser, counted as the number of
    references in each value times the value's length in bytes, over the document. Ours cost at
    most about 640,000 (names of 255 characters that are all escaped). */
constexpr juce::int64 maxReferenceWork = 1 << 26;

/** The document element of XML text from outside (a preset file, a host state, the settings
    file), or null when the text is not XML or is not read at all. Every well-formed document that
    JUCE's parser reads correctly and that stays within the limits above is read, with or without
    a document type declaration, unless it declares entities or refers to any entity but the five
    predefined ones (&amp; &lt; &gt; &quot; &apos;; references to characters by number are read).
    Ours never do, and the parser expands entities recursively without a bound, parses one whose
    value is markup as elements past every limit here, and looks any other name up among all the
    words of the declaration. Kept from the parser are only the inputs it does not survive or that
    would cost it more than time and memory in proportion to their size: those entities, nesting
    deeper than maxNesting (it recurses once per level), character data after a processing
    instruction inside an element (it never finishes), a '<' inside a start tag outside quotes,
    and documents beyond maxDocumentBytes, maxNodes, maxNames, maxReferences or maxReferenceWork.
    Takes time in proportion to the text's length. */
std::unique_ptr<juce::XmlElement> parseDocument (const juce::String& text);

/** Bytes from outside (a document, a tuning file) decoded as JUCE decodes a file's text
    (juce::String::createStringFromData: UTF-16 after its byte-order mark, UTF-8 with or without
    one, Windows-1252 when it is not UTF-8), but with the strict check of UTF-8 (Utf8Bytes):
    JUCE's own lets overlong forms pass and overruns the text it makes of them. False, with the
    text empty, when the text would be larger than maxDocumentBytes. */
bool decodeText (const void* data, size_t size, juce::String& text);

/** The document element of the bytes of a document (a file's content), decoded as JUCE decodes
    a file's text (UTF-16 after its byte-order mark, UTF-8 with or without one, Windows-1252 when
    it is not UTF-8) and read as parseDocument reads text; null when the bytes are larger than
    maxDocumentBytes or their text is not read. */
std::unique_ptr<juce::XmlElement> readDocument (const void* data, size_t size);

/** The program element of a host state chunk in JUCE's container (the bytes copyXmlToBinary
    makes: a magic number, the text's length, the XML text), read as parseDocument reads text, or
    null when the bytes are not such a container or the text is larger than maxDocumentBytes.
    Unlike getXmlFromBinary, the text is decoded as readDocument decodes it: checked as UTF-8 and
    read as Windows-1252 when it is not, because JUCE's XML parser trusts the lead byte of every
    UTF-8 sequence and reads past the end of a text that stops inside one. */
std::unique_ptr<juce::XmlElement> readHostState (const void* data, int sizeInBytes);

/** The same for the bytes of a file, null when there are none; the block is emptied once its
    text is decoded, so that its memory is free again while the parser runs. */
std::unique_ptr<juce::XmlElement> readDocument (juce::MemoryBlock& bytes);

/** The document element of a file (a preset), read as readDocument reads bytes; null for a
    missing file, one that is not a regular file (refused without waiting: a FIFO, a device), one
    larger than maxDocumentBytes (refused before it is read when its size says so) or one that is
    not read. Where couldNotBeRead is given, it tells whether nothing could be read of the file
    (FileReader::Contents::couldNotBeRead), as against a file that holds no document. */
std::unique_ptr<juce::XmlElement> readDocumentFile (const juce::File& file, bool* couldNotBeRead = nullptr);

/** The preset file text: XML declaration with UTF-8, JUCE's indentation, CR LF line ends. */
juce::String toPresetText (const juce::XmlElement& element);
} // namespace PresetFormat

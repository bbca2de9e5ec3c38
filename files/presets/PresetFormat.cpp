#include "PresetFormat.h"

#include "FileReader.h"
#include "Utf8Bytes.h"

#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace PresetFormat
{
float readNormalisedAttribute (const juce::XmlElement& element, const juce::String& name, float fallback)
{
    if (! element.hasAttribute (name))
        return fallback;
    const double value = element.getDoubleAttribute (name, (double) fallback);
    if (! std::isfinite (value))
        return fallback;
    return juce::jlimit (0.0f, 1.0f, (float) value);
}

juce::String toPresetText (const juce::XmlElement& element)
{
    // CR LF set in one pass as the text is copied: replacing line ends in the string costs the
    // square of its size, minutes for the factory bank.
    juce::MemoryOutputStream text;
    text.writeText (element.toString (juce::XmlElement::TextFormat()), false, false, "\r\n");
    return text.toUTF8();
}

namespace
{
using CharPointer = juce::String::CharPointerType;

bool startsWith (CharPointer p, const char* text)
{
    return juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII (text), (int) std::strlen (text)) == 0;
}

/** Moves p past the next occurrence of the terminator; false (p unchanged) when there is none. */
bool skipPast (CharPointer& p, const char* terminator)
{
    const int at = p.indexOf (juce::CharPointer_ASCII (terminator));
    if (at < 0)
        return false;
    p += at + (int) std::strlen (terminator);
    return true;
}

/** What JUCE's parser steps over between items: white space, comments and processing
    instructions. False when a comment or an instruction has no end: p is then just inside it. */
bool skipWhiteSpaceCommentsAndInstructions (CharPointer& p)
{
    for (;;)
    {
        p.incrementToEndOfWhitespace();
        if (startsWith (p, "<!--"))
        {
            p += 4;
            if (! skipPast (p, "-->"))
                return false;
        }
        else if (startsWith (p, "<?"))
        {
            p += 2;
            if (! skipPast (p, "?>"))
                return false;
        }
        else
        {
            return true;
        }
    }
}

bool isNameChar (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
}

/** Moves p past the reference that starts at its '&'. False when it is not a well-formed
    character reference or one of the five entities the parser knows itself: after a malformed
    one the parser reads on from a place no scan can foresee (a character reference with a stray
    character consumes the character after it, even a closing quote; a named one runs to the next
    ';' anywhere in the text), and any other name it looks up in the document type declaration,
    whose entities it expands without bound. */
bool skipReference (CharPointer& p)
{
    auto q = p + 1;
    if (*q == '#')
    {
        ++q;
        const bool hex = *q == 'x' || *q == 'X';
        if (hex)
            ++q;
        int digits = 0;
        for (;; ++q, ++digits)
        {
            const auto c = *q;
            if (hex ? juce::CharacterFunctions::getHexDigitValue (c) < 0 : (c < '0' || c > '9'))
                break;
        }
        if (digits == 0 || digits > (hex ? 8 : 12) || *q != ';')
            return false;
    }
    else
    {
        const auto name = q;
        while (isNameChar (*q))
            ++q;
        if (*q != ';')
            return false;

        // The five the parser knows itself, in any case.
        const std::string_view text (name.getAddress(), (size_t) (q.getAddress() - name.getAddress()));
        auto is = [&text] (std::string_view entity)
        {
            if (text.size() != entity.size())
                return false;
            for (size_t i = 0; i < text.size(); ++i)
                if ((text[i] | 0x20) != entity[i])
                    return false;
            return true;
        };
        if (! (is ("amp") || is ("quot") || is ("apos") || is ("lt") || is ("gt")))
            return false;
    }
    p = q + 1;
    return true;
}

/** What a scan of a document found: whether JUCE's parser may be given it, how deep the parser
    would recurse, and the place after which the parser reads nothing (null: the whole text). */
struct DocumentScan
{
    bool safe = false;
    int depth = 0;
    const char* endOfReading = nullptr;
};

// Scans text the way JUCE's parser reads it, in one pass, to find what the parser must not be
// given:
// - a start tag that is not a name and name="value" pairs, a '&' that does not start a
//   well-formed reference (no well-formed document has either, and the parser's place in the
//   text after one cannot be foreseen), "<!" that opens neither a comment nor a CDATA section
//   outside the document type declaration;
// - character data after a processing instruction inside an element (the parser loops on it for
//   ever);
// - entities: a document type declaration that declares any, and references to any but the five
//   predefined ones (see skipReference). The parser expands declared entities recursively without
//   a bound, parses a value that starts with '<' as elements (recursing once per level, and
//   beyond every limit here, which sees only the text), and looks up every other name among all
//   the words of the declaration. Our documents declare none and refer to none;
// - a comment, CDATA section or processing instruction without its end inside the document
//   element: the parser refuses such a document anyway, but only after every open element has
//   searched the rest of the text for the end once more;
// - more work or memory than any document of ours comes near: too many elements, attributes and
//   text sections (maxNodes), too many different names (maxNames: the parser keeps every name in
//   JUCE's process-wide string pool, a sorted array), attribute values whose references cost more
//   than maxReferenceWork (the parser appends each reference, and the text after it, to a string
//   that it copies whole for every append), more references than maxReferences (each costs the
//   parser a string of its own).
// An end tag without its '>' is no error to the parser, but every open element searches the rest
// of the text for that '>' once: the parser is given the text only up to there.
// The declaration's extent is found the way the parser finds it, by counting '<' and '>'. Limits
// are counted up to the end of the document element: the parser reads nothing after it.
DocumentScan scanDocument (const juce::String& text)
{
    DocumentScan scan;
    auto p = text.getCharPointer();
    int depth = 0, deepest = 0;
    bool rootClosed = false, inText = false;
    juce::int64 nodes = 0, references = 0, referenceWork = 0;
    std::unordered_set<std::string_view> names;

    auto insideRoot = [&] { return depth > 0 && ! rootClosed; };
    auto withinLimits = [&]
    {
        return nodes <= maxNodes && (juce::int64) names.size() <= maxNames && references <= maxReferences
            && referenceWork <= maxReferenceWork;
    };
    auto countName = [&] (CharPointer start, CharPointer end)
    {
        ++nodes;
        names.emplace (start.getAddress(), (size_t) (end.getAddress() - start.getAddress()));
    };
    auto countText = [&]
    {
        if (! inText && insideRoot())
            ++nodes;
        inText = true;
    };

    skipWhiteSpaceCommentsAndInstructions (p);
    if (startsWith (p, "<!DOCTYPE"))
    {
        p += 9;
        for (int open = 1; open > 0; ++p)
        {
            if (p.isEmpty())
                return {};
            if (*p == '<')
            {
                // The parser takes the word "<!ENTITY" in any case for a declaration, compared as here.
                if (p.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("<!ENTITY"), 8) == 0)
                    return {};
                ++open;
            }
            else if (*p == '>')
            {
                --open;
            }
        }
    }

    // A tag or attribute name at p, counted when it is read by the parser; false when there is
    // none or a limit is passed.
    auto scanName = [&] (bool counted)
    {
        const auto name = p;
        while (isNameChar (*p))
            ++p;
        if (p == name)
            return false;
        if (counted)
            countName (name, p);
        return withinLimits();
    };

    // The start tag at p, as the parser reads a well-formed one: its name, then name="value" pairs
    // apart by white space, up to ">" or "/>" ("/>" opens no level). The parser gives up on
    // anything else part-way through the tag and reads on from there as if it were the element's
    // content, so such a tag is refused. False for a refused tag; p is left empty when the text
    // ends inside the tag.
    auto scanStartTag = [&]
    {
        const bool counted = ! rootClosed;
        if (! scanName (counted))
            return false;

        for (;;)
        {
            p.incrementToEndOfWhitespace();
            if (p.isEmpty())
                return true;
            if (startsWith (p, "/>"))
            {
                p += 2;
                rootClosed = rootClosed || depth == 0;
                return true;
            }
            if (*p == '>')
            {
                ++p;
                deepest = juce::jmax (deepest, ++depth);
                return true;
            }
            if (! scanName (counted))
                return false;
            p.incrementToEndOfWhitespace();
            if (*p != '=')
                return p.isEmpty();
            ++p;
            p.incrementToEndOfWhitespace();
            const auto quote = *p;
            if (quote != '"' && quote != '\'')
                return p.isEmpty();
            ++p;
            // The parser reads a value that the text ends in as far as it goes, references and all.
            const auto value = p;
            juce::int64 valueReferences = 0;
            auto work = [&] { return valueReferences * (juce::int64) (p.getAddress() - value.getAddress()); };
            while (*p != quote && ! p.isEmpty())
            {
                if (*p == '&')
                {
                    if (! skipReference (p))
                        return false;
                    ++valueReferences;
                    if (counted && (references + valueReferences > maxReferences || referenceWork + work() > maxReferenceWork))
                        return false;
                }
                else
                {
                    ++p;
                }
            }
            if (counted)
            {
                references += valueReferences;
                referenceWork += work();
            }
            if (p.isEmpty())
                return true;
            ++p;
        }
    };

    while (! p.isEmpty())
    {
        if (! withinLimits() || deepest > maxNesting)
            return {};

        if (*p == '&')
        {
            if (! skipReference (p))
                return {};
            if (insideRoot())
                ++references;
            countText();
            continue;
        }

        if (*p != '<')
        {
            if (! juce::CharacterFunctions::isWhitespace (*p))
                countText();
            ++p;
            continue;
        }

        inText = false;

        if (p[1] == '!')
        {
            const bool comment = p[2] == '-' && p[3] == '-';
            const bool cdata = startsWith (p + 2, "[CDATA[");
            if (! comment && ! cdata)
                return {};
            if (cdata && insideRoot())
                ++nodes;
            p += comment ? 4 : 9;
            if (! skipPast (p, comment ? "-->" : "]]>"))
            {
                if (insideRoot())
                    return {};
                break;
            }
            continue;
        }

        if (p[1] == '?')
        {
            p += 2;
            if (! skipPast (p, "?>"))
            {
                if (insideRoot())
                    return {};
                break;
            }
            // Inside an element the parser steps over the instruction to read what follows, then
            // steps back before it to read that as character data, and again, for ever. Only
            // another tag after it is safe. What follows a run of instructions and comments is
            // the same for each of them, so the scan goes on after the run.
            if (depth > 0)
            {
                auto next = p;
                const bool complete = skipWhiteSpaceCommentsAndInstructions (next);
                if (! next.isEmpty() && *next != '<')
                    return {};
                if (! complete)
                {
                    if (insideRoot())
                        return {};
                    break;
                }
                p = next;
            }
            continue;
        }

        if (p[1] == '/')
        {
            rootClosed = rootClosed || depth == 1;
            depth = juce::jmax (0, depth - 1);
            if (! skipPast (p, ">"))
            {
                scan.endOfReading = (p + 2).getAddress();
                break;
            }
            continue;
        }

        ++p;
        if (! scanStartTag())
            return {};
    }

    if (! withinLimits() || deepest > maxNesting)
        return {};

    scan.safe = true;
    scan.depth = deepest;
    return scan;
}

/** Text that is not UTF-8, read as Windows-1252 as JUCE reads it (up to the first zero byte),
    written straight into the string: JUCE's own conversion first builds a copy of four bytes
    per character. Empty when the text would be larger than a document may be. */
juce::String fromWindows1252 (const char* data, size_t size, bool& tooLarge)
{
    if (const auto* zero = static_cast<const char*> (std::memchr (data, 0, size)))
        size = (size_t) (zero - data);

    auto decode = [data] (size_t i) { return juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage ((juce::uint8) data[i]); };

    size_t bytes = 0;
    for (size_t i = 0; i < size; ++i)
        bytes += juce::CharPointer_UTF8::getBytesRequiredFor (decode (i));
    tooLarge = bytes > (size_t) maxDocumentBytes;
    if (tooLarge || bytes == 0)
        return {};

    juce::String text;
    text.preallocateBytes (bytes);
    auto out = text.getCharPointer();
    for (size_t i = 0; i < size; ++i)
        out.write (decode (i));
    out.writeNull();
    return text;
}

} // namespace

bool decodeText (const void* data, size_t size, juce::String& text)
{
    text = {};
    if (size > (size_t) maxDocumentBytes)
        return false;

    const auto* bytes = static_cast<const char*> (data);
    const bool utf16 = size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
                                     || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes));
    if (size > 0 && ! utf16)
    {
        const auto* start = bytes;
        auto length = size;
        if (length >= 3 && juce::CharPointer_UTF8::isByteOrderMark (start))
        {
            start += 3;
            length -= 3;
        }
        if (! Utf8Bytes::isStrict (start, length))
        {
            bool tooLarge = false;
            text = fromWindows1252 (start, length, tooLarge);
            return ! tooLarge;
        }
        // As createStringFromData reads it, but that reads a byte past the end of a byte-order
        // mark with nothing after it.
        text = juce::String::fromUTF8 (start, (int) length);
        return true;
    }

    text = juce::String::createStringFromData (data, (int) size);
    // UTF-16 grows by up to half as UTF-8.
    return ! utf16 || text.getNumBytesAsUTF8() <= (size_t) maxDocumentBytes;
}

namespace
{

std::unique_ptr<juce::XmlElement> parseText (const juce::String& text)
{
    const auto scan = scanDocument (text);
    if (! scan.safe || scan.depth > maxNesting)
        return {};
    if (scan.endOfReading != nullptr)
        return juce::parseXML (juce::String (text.getCharPointer(), CharPointer (scan.endOfReading)));
    return juce::parseXML (text);
}
} // namespace

std::unique_ptr<juce::XmlElement> parseDocument (const juce::String& text)
{
    if (text.getNumBytesAsUTF8() > (size_t) maxDocumentBytes)
        return {};
    return parseText (text);
}

std::unique_ptr<juce::XmlElement> readDocument (const void* data, size_t size)
{
    juce::String text;
    if (data == nullptr || ! decodeText (data, size, text))
        return {};
    return parseText (text);
}

std::unique_ptr<juce::XmlElement> readHostState (const void* data, int sizeInBytes)
{
    // The container of juce::AudioProcessor::copyXmlToBinary, read with the same rules as
    // getXmlFromBinary: magic number, then the text's length (the text is cut to the bytes there
    // are), then the text.
    constexpr juce::uint32 magicXmlNumber = 0x21324356;

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return {};

    const auto textLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (textLength <= 0)
        return {};

    return readDocument (juce::addBytesToPointer (data, 8), (size_t) juce::jmin (sizeInBytes - 8, textLength));
}

std::unique_ptr<juce::XmlElement> readDocument (juce::MemoryBlock& bytes)
{
    // An empty file is no document, as JUCE reads it.
    if (bytes.isEmpty())
        return {};

    juce::String text;
    const bool decoded = decodeText (bytes.getData(), bytes.getSize(), text);
    bytes.reset();
    return decoded ? parseText (text) : nullptr;
}

bool isProgram (const juce::XmlElement* element)
{
    return element != nullptr && element->getTagName().equalsIgnoreCase (programTag);
}

std::unique_ptr<juce::XmlElement> readDocumentFile (const juce::File& file, bool* couldNotBeRead)
{
    // Only a regular file is read, never past the limit, whatever size it claims.
    auto contents = FileReader::read (file, maxDocumentBytes);
    if (couldNotBeRead != nullptr)
        *couldNotBeRead = contents.couldNotBeRead();
    if (contents.status != FileReader::Status::read)
        return {};
    return readDocument (contents.bytes);
}
} // namespace PresetFormat

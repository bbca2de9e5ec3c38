#include "PresetFormat.h"
#include "ParamIds.h"

#include <cmath>
#include <cstring>

namespace PresetFormat
{
bool isInLockedGroup (const juce::String& id, bool fxLocked, bool arpSeqLocked, bool freeEnvelopeLocked)
{
    using namespace ParamIds;
    static const juce::String* const fxGroup[] = {
        &delaySync, &delayOn, &delayTime, &delayDryWet, &delayLowCut, &delayHighCut, &delayFeedback,
        &delayTwiceLeft, &delayTwiceRight, &reverbDelay, &reverbOn, &reverbSize, &reverbLow, &reverbHigh,
        &reverbDryWet, &chorusDryWet, &chorusOne, &chorusTwo, &highPass, &eqOn, &eqAmount, &eqFreq, &eqQ
    };
    static const juce::String* const arpSeqGroup[] = {
        &arpOn, &seqOn, &arpSeqTempo, &arpSeqTempoSync, &arpSeqSyncMode, &arpSeqShuffle, &arpMode, &arpRange, &seqSteps
    };
    static const juce::String* const freeEnvelopeGroup[] = {
        &freeEnvelopeSmooth, &freeEnvelopeTime, &freeEnvelopeOneShot, &freeEnvelopeStepMode,
        &freeEnvelopeFixTempo, &freeEnvelopeUnipolar, &freeEnvelopeTrigger
    };

    auto contains = [&id] (const auto& group)
    {
        for (const auto* member : group)
            if (*member == id)
                return true;
        return false;
    };

    return (fxLocked && contains (fxGroup))
        || (arpSeqLocked && contains (arpSeqGroup))
        || (freeEnvelopeLocked && contains (freeEnvelopeGroup));
}

float envelopeTimeToValue (float t)
{
    for (int k = 0; k < 6000; ++k)
    {
        const float x = (float) k / 6000.0f;
        const double d = 1.0 - (double) x;
        const double f = 0.3 * std::pow (d, 42.0) + 0.002 * std::pow (d, 4.0);
        if ((double) t >= f)
            return x;
    }
    return 1.0f;
}

float remapEnvelopeTimeValue (float oldValue)
{
    const double a = 1.0 - 0.75 * (double) oldValue;
    double t;
    if (a <= 0.0)
        t = 0.0;
    else if (a >= 0.9999998807907104)
        t = 0.699999988079071;
    else
        t = 10.0 * std::exp (-std::log (1000.9999999999999) / a);

    return juce::jlimit (0.0f, 1.0f, envelopeTimeToValue ((float) t));
}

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
    return element.toString (juce::XmlElement::TextFormat()).replace ("\r\n", "\n").replace ("\n", "\r\n");
}

bool writeFileAtomically (const juce::File& file, const juce::String& text)
{
    if (file.isDirectory())
        return false;

    // The temporary file's name is short whatever the target's, so every name the file system
    // takes for the preset can be saved; it is hidden and does not end in the preset extension,
    // so one left behind by an interrupted save is never listed or loaded as a preset.
    juce::Random random;
    const auto temporary = file.getParentDirectory().getNonexistentChildFile (
        ".veskkel-save-" + juce::String::toHexString (random.nextInt()), ".tmp", false);

    bool written = false;
    {
        juce::FileOutputStream out (temporary);
        if (out.openedOk())
        {
            const auto utf8 = text.toRawUTF8();
            written = out.write (utf8, std::strlen (utf8));
            out.flush();
            written = written && out.getStatus().wasOk();
        }
    }

    // One rename: the target holds either its old text or the whole new one, never a part.
    if (written && temporary.replaceFileIn (file))
        return true;

    temporary.deleteFile();
    return false;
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
    instructions. */
void skipWhiteSpaceCommentsAndInstructions (CharPointer& p)
{
    for (;;)
    {
        p.incrementToEndOfWhitespace();
        if (startsWith (p, "<!--"))
        {
            p += 4;
            if (! skipPast (p, "-->"))
                return;
        }
        else if (startsWith (p, "<?"))
        {
            p += 2;
            if (! skipPast (p, "?>"))
                return;
        }
        else
        {
            return;
        }
    }
}

bool isNameChar (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
}

/** Moves p past the reference that starts at its '&' and counts it when it names an entity of
    the document type (anything but the five predefined ones and character references). False
    when it is not a well-formed reference: the parser then reads on from a place no scan can
    foresee (a character reference with a stray character consumes the character after it, even a
    closing quote; a named one runs to the next ';' anywhere in the text). */
bool skipReference (CharPointer& p, juce::int64& declaredReferences)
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
        if (q == name || *q != ';')
            return false;

        bool predefined = false;
        for (const char* entity : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            predefined = predefined || name.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (entity), (int) std::strlen (entity)) == 0;
        if (! predefined)
            ++declaredReferences;
    }
    p = q + 1;
    return true;
}

/** True when the entities of this document type expand in one step to plain text: JUCE's parser
    expands entity values that refer to further entities recursively without a bound, substitutes
    parameter entities into the declarations, and parses a value that starts with '<' as
    elements. None of that is possible without '&', '%' and a quoted '<'. */
bool declaresOnlyPlainEntities (const juce::String& documentType)
{
    juce::juce_wchar quote = 0;
    for (auto p = documentType.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '&' || c == '%')
            return false;
        if (quote != 0)
        {
            if (c == '<')
                return false;
            if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
    }
    return true;
}

// How deep JUCE's parser will recurse on the text (it recurses once per element level), or -1
// for text it must not be given: a start tag that is not a name and name="value" pairs, a '&'
// that does not start a well-formed reference (no well-formed document has either, and the
// parser's place in the text after one cannot be foreseen), "<!" that opens neither a comment
// nor a CDATA section outside the
// document type declaration, character data after a processing instruction inside an element
// (the parser loops on it for ever), and references to entities whose expansion is not bounded
// (see declaresOnlyPlainEntities; besides, every reference expands to up to the whole
// declaration, so their number times its length is bounded too). The scan follows the parser's
// own reading: the declaration's extent is found the way the parser finds it, by counting
// '<' and '>'.
int safeNestingDepth (const juce::String& text)
{
    constexpr juce::int64 maxEntityExpansion = 1 << 22;

    auto p = text.getCharPointer();
    int depth = 0, deepest = 0;
    juce::int64 declaredReferences = 0;
    juce::String documentType;

    skipWhiteSpaceCommentsAndInstructions (p);
    if (startsWith (p, "<!DOCTYPE"))
    {
        p += 9;
        const auto start = p;
        for (int open = 1; open > 0; ++p)
        {
            if (p.isEmpty())
                return -1;
            if (*p == '<')
                ++open;
            else if (*p == '>')
                --open;
        }
        documentType = juce::String (start, p);
    }

    while (! p.isEmpty())
    {
        if (*p == '&')
        {
            if (! skipReference (p, declaredReferences))
                return -1;
            continue;
        }

        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (p[1] == '!')
        {
            const bool comment = p[2] == '-' && p[3] == '-';
            const bool cdata = startsWith (p + 2, "[CDATA[");
            if (! comment && ! cdata)
                return -1;
            p += comment ? 4 : 9;
            if (! skipPast (p, comment ? "-->" : "]]>"))
                break;
            continue;
        }

        if (p[1] == '?')
        {
            p += 2;
            if (! skipPast (p, "?>"))
                break;
            // Inside an element the parser steps over the instruction to read what follows, then
            // steps back before it to read that as character data, and again, for ever. Only
            // another tag after it is safe.
            if (depth > 0)
            {
                auto next = p;
                skipWhiteSpaceCommentsAndInstructions (next);
                if (! next.isEmpty() && *next != '<')
                    return -1;
            }
            continue;
        }

        if (p[1] == '/')
        {
            depth = juce::jmax (0, depth - 1);
            if (! skipPast (p, ">"))
                break;
            continue;
        }

        // An element's start tag, as the parser reads a well-formed one: its name, then
        // name="value" pairs apart by white space, up to ">" or "/>" ("/>" opens no level). The
        // parser gives up on anything else part-way through the tag and reads on from there as if
        // it were the element's content, so such a tag is refused.
        ++p;
        if (! isNameChar (*p))
            return -1;
        while (isNameChar (*p))
            ++p;

        for (;;)
        {
            p.incrementToEndOfWhitespace();
            if (p.isEmpty())
                return deepest;
            if (startsWith (p, "/>"))
            {
                p += 2;
                break;
            }
            if (*p == '>')
            {
                ++p;
                deepest = juce::jmax (deepest, ++depth);
                break;
            }
            if (! isNameChar (*p))
                return -1;
            while (isNameChar (*p))
                ++p;
            p.incrementToEndOfWhitespace();
            if (*p != '=')
                return p.isEmpty() ? deepest : -1;
            ++p;
            p.incrementToEndOfWhitespace();
            const auto quote = *p;
            if (quote != '"' && quote != '\'')
                return p.isEmpty() ? deepest : -1;
            ++p;
            while (*p != quote)
            {
                if (p.isEmpty())
                    return deepest;
                if (*p == '&')
                {
                    if (! skipReference (p, declaredReferences))
                        return -1;
                }
                else
                {
                    ++p;
                }
            }
            ++p;
        }
    }

    if (declaredReferences > 0 && documentType.containsChar ('['))
        if (! declaresOnlyPlainEntities (documentType)
            || declaredReferences * (juce::int64) documentType.length() > maxEntityExpansion)
            return -1;

    return deepest;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseDocument (const juce::String& text)
{
    const int depth = safeNestingDepth (text);
    if (depth < 0 || depth > maxNesting)
        return {};
    return juce::parseXML (text);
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

    return parseDocument (juce::String::createStringFromData (juce::addBytesToPointer (data, 8),
                                                              juce::jmin (sizeInBytes - 8, textLength)));
}
} // namespace PresetFormat

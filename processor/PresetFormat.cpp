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

    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (out.failedToOpen())
            return false;
        out.setPosition (0);
        out.truncate();
        const auto utf8 = text.toRawUTF8();
        if (! out.write (utf8, std::strlen (utf8)))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
namespace
{
// An upper bound of how deep JUCE's XML parser will recurse on the text, or -1 for text whose
// depth this scan does not bound or that JUCE's parser does not finish: a '<' inside a tag or
// inside a quoted attribute value, "<!" that opens neither a comment nor a CDATA section, such
// as a document type declaration (whose entities JUCE expands recursively, without limit), and a
// processing instruction inside an element. Our own writer produces none of these.
int nestingUpperBound (const juce::String& text)
{
    auto p = text.getCharPointer();
    int depth = 0, deepest = 0;

    auto skipPast = [&p] (const char* terminator)
    {
        const int at = p.indexOf (juce::CharPointer_ASCII (terminator));
        if (at < 0)
            return false;
        p += at + (int) std::strlen (terminator);
        return true;
    };

    while (! p.isEmpty())
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (p[1] == '!')
        {
            const bool comment = p[2] == '-' && p[3] == '-';
            const bool cdata = juce::CharacterFunctions::compareUpTo (p + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0;
            if (! comment && ! cdata)
                return -1;
            p += comment ? 4 : 9;
            if (! skipPast (comment ? "-->" : "]]>"))
                break;
            continue;
        }

        // JUCE's parser loops forever on text that follows a processing instruction inside an
        // element ("<a><?p?>x</a>"): it skips the instruction as white space, then steps back
        // before it to read the text.
        if (p[1] == '?' && depth > 0)
            return -1;

        if (p[1] == '?' || p[1] == '/')
        {
            if (p[1] == '/')
                depth = juce::jmax (0, depth - 1);
            if (! skipPast (p[1] == '?' ? "?>" : ">"))
                break;
            continue;
        }

        // An element's start tag: up to the first '>' outside quotes; "/>" opens no level.
        ++p;
        bool slashLast = false;
        for (;;)
        {
            const auto c = p.getAndAdvance();
            if (c == 0)
                return deepest;
            if (c == '<')
                return -1;
            if (c == '>')
            {
                if (! slashLast)
                    deepest = juce::jmax (deepest, ++depth);
                break;
            }
            if (c == '"' || c == '\'')
            {
                for (;;)
                {
                    const auto q = p.getAndAdvance();
                    if (q == 0)
                        return deepest;
                    if (q == '<')
                        return -1;
                    if (q == c)
                        break;
                }
                slashLast = false;
                continue;
            }
            slashLast = c == '/';
        }
    }

    return deepest;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseDocument (const juce::String& text)
{
    const int depth = nestingUpperBound (text);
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

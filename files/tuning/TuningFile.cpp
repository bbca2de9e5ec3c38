#include "TuningFile.h"

#include "FileReader.h"
#include "NumberText.h"
#include "PresetFormat.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace
{
// The text with every occurrence of the word removed, left to right, in one pass (JUCE's
// String::replace copies the whole text for each occurrence).
juce::String withoutEvery (const juce::String& text, const char* word)
{
    const std::string_view source (text.toRawUTF8(), text.getNumBytesAsUTF8());
    const std::string_view removed (word);
    std::string kept;
    kept.reserve (source.size());

    for (size_t from = 0;;)
    {
        const auto at = source.find (removed, from);
        kept.append (source.substr (from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos)
            break;
        from = at + removed.size();
    }

    return juce::String::fromUTF8 (kept.data(), (int) kept.size());
}

// One line of the section, without blanks at its ends: "note N = CENTS" sets entry N.
void readNoteLine (const juce::String& line, TuningFile::Table& table)
{
    // Only lines that begin with the lower-case key are note lines; comments begin with ';'.
    if (! line.startsWith ("note"))
        return;

    const auto rest = withoutEvery (line, "note").trim();
    const int equals = rest.indexOfChar ('=');

    if (equals < 0)
        return;

    // The two parts around the first '=' (a further '=' ends the pitch).
    const auto notePart = rest.substring (0, equals);
    const auto pitchPart = rest.substring (equals + 1).upToFirstOccurrenceOf ("=", false, false);

    std::int64_t note = 0;
    double cents = 0.0;

    // A line without a note number or a pitch is ignored rather than read as 0: it would
    // otherwise retune note 0 or drop a note to the pitch of note 0.
    if (! NumberText::parseLeadingInt64 (notePart, note)
        || ! NumberText::parseLeadingFiniteDouble (pitchPart, cents))
        return;

    const float semitones = (float) cents / 100.0f;

    if (note < 0 || note >= TuningFile::numNotes || ! std::isfinite (semitones) || semitones < 0.0f)
        return;

    table[(size_t) note] = semitones;
}
} // namespace

TuningFile::Table TuningFile::identity() noexcept
{
    Table table {};

    for (int n = 0; n < numNotes; ++n)
        table[(size_t) n] = (float) n;

    return table;
}

TuningFile::Result TuningFile::parse (const juce::String& text)
{
    Result result { identity(), false };

    static const juce::String exactSection ("[Exact Tuning]");
    static const juce::String plainSection ("[Tuning]");

    int start = text.indexOfIgnoreCase (exactSection);

    if (start >= 0)
    {
        start += exactSection.length();
    }
    else
    {
        start = text.indexOfIgnoreCase (plainSection);

        if (start < 0)
            return result;

        start += plainSection.length();
    }

    result.ok = true;

    int end = text.indexOfChar (start, '[');

    if (end < 0)
        end = text.length();

    // Line by line, each line's text copied once: the section may be a whole file of one line
    // or of millions.
    const auto section = text.substring (start, end);

    for (auto p = section.getCharPointer();;)
    {
        auto lineEnd = p;
        while (! lineEnd.isEmpty() && *lineEnd != '\n')
            ++lineEnd;

        // Only a line whose text begins with the key after its blanks is copied and read.
        auto first = p;
        while (first != lineEnd && first.isWhitespace())
            ++first;
        if (juce::CharacterFunctions::compareUpTo (first, juce::CharPointer_ASCII ("note"), 4) == 0)
            readNoteLine (juce::String (p, lineEnd).trim(), result.table);

        if (lineEnd.isEmpty())
            break;

        p = lineEnd + 1;
    }

    return result;
}

TuningFile::Result TuningFile::load (const juce::File& file)
{
    // Only a regular file, and never more than the limit: a link to /dev/zero reports no size.
    auto contents = FileReader::read (file, maxFileSize);
    if (contents.status != FileReader::Status::read)
        return { identity(), false };

    // Decoded as every document from outside is: JUCE's own decoder takes overlong UTF-8 forms
    // for UTF-8 and overruns the text it makes of them.
    juce::String text;
    if (! PresetFormat::decodeText (contents.bytes.getData(), contents.bytes.getSize(), text))
        return { identity(), false };
    return parse (text);
}

void TuningFile::writeXml (juce::XmlElement& parent, const Table& table)
{
    auto* tuningTable = new juce::XmlElement (tableTag);

    for (const float pitch : table)
        tuningTable->createNewChildElement (entryTag)->setAttribute (tuningAttribute, (double) pitch);

    parent.addChildElement (tuningTable);
}

bool TuningFile::readXml (const juce::XmlElement& parent, Table& table)
{
    const juce::XmlElement* tuningTable = nullptr;

    for (auto* child : parent.getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase (tableTag))
        {
            tuningTable = child;
            break;
        }
    }

    if (tuningTable == nullptr)
        return false;

    int index = 0;

    for (auto* entry : tuningTable->getChildIterator())
    {
        if (index >= numNotes)
            break;

        double pitch = index;

        // The XML text of older documents carries 20 decimals; any decimal text is accepted.
        // "nan" and "inf" would poison the voice's pitch and count as missing.
        if (entry->hasAttribute (tuningAttribute))
            if (! NumberText::parseLeadingFiniteDouble (entry->getStringAttribute (tuningAttribute), pitch)
                || ! std::isfinite ((float) pitch))
                pitch = index;

        table[(size_t) index] = (float) pitch;
        ++index;
    }

    return true;
}

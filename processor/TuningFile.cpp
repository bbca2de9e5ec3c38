#include "TuningFile.h"

#include "NumberText.h"

#include <cmath>
#include <cstdint>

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

    juce::StringArray lines;
    lines.addTokens (text.substring (start, end), "\n", "");

    for (const auto& rawLine : lines)
    {
        const auto line = rawLine.trim();

        // Only lines that begin with the lower-case key are note lines; comments begin with ';'.
        if (! line.startsWith ("note"))
            continue;

        juce::StringArray parts;
        parts.addTokens (line.replace ("note", "").trim(), "=", "");

        if (parts.size() < 2)
            continue;

        std::int64_t note = 0;
        double cents = 0.0;

        // A line without a note number or a pitch is ignored rather than read as 0: it would
        // otherwise retune note 0 or drop a note to the pitch of note 0.
        if (! NumberText::parseLeadingInt64 (parts[0], note)
            || ! NumberText::parseLeadingFiniteDouble (parts[1], cents))
            continue;

        const float semitones = (float) cents / 100.0f;

        if (note < 0 || note >= numNotes || ! std::isfinite (semitones) || semitones < 0.0f)
            continue;

        result.table[(size_t) note] = semitones;
    }

    return result;
}

TuningFile::Result TuningFile::load (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > maxFileSize)
        return { identity(), false };

    return parse (file.loadFileAsString());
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

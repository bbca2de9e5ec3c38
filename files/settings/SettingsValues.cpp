#include "SettingsValues.h"

#include "NumberText.h"
#include "PresetFormat.h"
#include "Utf8Bytes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <unordered_set>

namespace
{
const juce::String fileTag { "PROPERTIES" }, valueTag { "VALUE" }, nameAttribute { "name" }, valueAttribute { "val" },
    escapedAttribute { "escaped" }, percentEscaped { "percent" };

// XML 1.0's Char: what a document may hold, as itself or as a reference.
bool isXmlChar (juce::juce_wchar c) noexcept
{
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);
}

bool carries (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (! isXmlChar (p.getAndAdvance()))
            return false;

    return true;
}

// Of the names XML 1.0 takes, the plain ones: a letter or '_', then those, digits, '-' and '.'
// (JUCE's parser takes more: a digit first, a prefix no namespace declares).
bool isPlainName (const juce::String& name)
{
    return name.isNotEmpty() && (juce::CharacterFunctions::isLetter (name[0]) || name[0] == '_')
           && name.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-.");
}

// Whether the element is written as XML 1.0 (else its text is written as a value). Its depth is
// bounded by the parse that made it (PresetFormat).
bool carries (const juce::XmlElement& element)
{
    if (element.isTextElement())
        return carries (element.getText());

    if (! isPlainName (element.getTagName()))
        return false;

    // JUCE's parser keeps an attribute met twice; XML takes each name once.
    std::unordered_set<juce::String> names;

    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (! isPlainName (element.getAttributeName (i)) || ! names.insert (element.getAttributeName (i)).second
            || ! carries (element.getAttributeValue (i)))
            return false;

    for (const auto* child : element.getChildIterator())
        if (! carries (*child))
            return false;

    return true;
}

juce::String escapeBytes (const juce::String& text)
{
    constexpr const char* digits = "0123456789ABCDEF";
    std::string escaped;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const auto bytes = Utf8Bytes::toBytes (juce::String::charToString (c));

        if (isXmlChar (c) && c != '%')
            escaped += bytes;
        else
            for (const auto byte : bytes)
                escaped.append ({ '%', digits[(unsigned char) byte >> 4], digits[(unsigned char) byte & 15] });
    }

    return juce::String::fromUTF8 (escaped.data(), (int) escaped.size());
}

juce::String unescapeBytes (const juce::String& text)
{
    const auto escaped = Utf8Bytes::toBytes (text);
    const auto digitAt = [&escaped] (size_t at)
    {
        return at < escaped.size() ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) escaped[at]) : -1;
    };
    std::string bytes;

    for (size_t i = 0; i < escaped.size(); ++i)
    {
        // A '%' without two hexadecimal digits after it stays as it is.
        const auto high = digitAt (i + 1), low = digitAt (i + 2);

        if (escaped[i] == '%' && high >= 0 && low >= 0)
        {
            bytes += (char) (high * 16 + low);
            i += 2;
        }
        else
            bytes += escaped[i];
    }

    return Utf8Bytes::fromName (bytes.data(), bytes.size());
}
} // namespace

const SettingsValues::Entry* SettingsValues::find (const juce::String& key) const
{
    const auto found = index.find (key.toLowerCase());
    return found != index.end() ? &entries[found->second] : nullptr;
}

void SettingsValues::set (const Entry& entry)
{
    const auto [found, isNew] = index.emplace (entry.key.toLowerCase(), entries.size());

    if (isNew)
        entries.push_back (entry);
    else
    {
        entries[found->second].text = entry.text;
        entries[found->second].changed = entry.changed;
        entries[found->second].fresh = entry.fresh;
    }
}

const SettingsValues::Entry* SettingsValues::merge (const Entry& change, std::int64_t now)
{
    auto placed = change;

    if (const auto* held = find (change.key))
    {
        const auto heldTime = weigh (held->changed, now);

        if (change.fresh && heldTime > now)
            placed.changed = std::max (weigh (placed.changed, now), heldTime + 1);
        else if (weigh (placed.changed, now) < heldTime)
            return nullptr;
    }

    set (placed);
    return find (change.key);
}

void SettingsValues::remove (const juce::String& key)
{
    const auto found = index.find (key.toLowerCase());

    if (found == index.end())
        return;

    entries.erase (entries.begin() + (std::ptrdiff_t) found->second);
    index.clear();

    for (size_t i = 0; i < entries.size(); ++i)
        index.emplace (entries[i].key.toLowerCase(), i);
}

SettingsValues::FileKind SettingsValues::parse (FileReader::Contents& contents, SettingsValues& into)
{
    switch (contents.status)
    {
        case FileReader::Status::missing:    return FileKind::absent;
        case FileReader::Status::notRegular:
        case FileReader::Status::unreadable: return FileKind::untouchable;
        case FileReader::Status::tooLarge:   return FileKind::foreign;
        case FileReader::Status::read:       break;
    }

    if (contents.bytes.isEmpty())
        return FileKind::absent;

    const auto doc = PresetFormat::readDocument (contents.bytes);

    if (doc == nullptr || doc->getTagName() != fileTag)
        return FileKind::foreign;

    for (auto* e : doc->getChildWithTagNameIterator (valueTag))
    {
        const auto name = e->getStringAttribute (nameAttribute);
        std::int64_t changed = 0;

        // A time that is no number, not after 1970 or past the year 9999 counts as none.
        if (! NumberText::parseLeadingInt64 (e->getStringAttribute (changedAttribute), changed) || changed < 0 || changed > latestTime)
            changed = 0;

        if (name.isEmpty())
            continue;

        if (const auto* child = e->getFirstChildElement())
            into.set ({ name, child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()), changed });
        else if (e->getStringAttribute (escapedAttribute) == percentEscaped)
            into.set ({ name, unescapeBytes (e->getStringAttribute (valueAttribute)), changed });
        else
            into.set ({ name, e->getStringAttribute (valueAttribute), changed });
    }

    return FileKind::ours;
}

juce::XmlElement SettingsValues::makeDocument() const
{
    juce::XmlElement doc (fileTag);

    // Built from the last value back: JUCE appends a child by walking past all the others.
    for (auto value = entries.rbegin(); value != entries.rend(); ++value)
    {
        if (! carries (value->key))
            continue;

        auto* e = new juce::XmlElement (valueTag);
        doc.prependChildElement (e);
        e->setAttribute (nameAttribute, value->key);

        // A value that is an XML element is kept as one, as the format has it; values come from
        // the file, so they are read as the file is.
        if (auto child = PresetFormat::parseDocument (value->text); child != nullptr && carries (*child))
            e->addChildElement (child.release());
        else if (carries (value->text))
            e->setAttribute (valueAttribute, value->text);
        else
        {
            e->setAttribute (valueAttribute, escapeBytes (value->text));
            e->setAttribute (escapedAttribute, percentEscaped);
        }

        if (value->changed != 0)
            e->setAttribute (changedAttribute, juce::String (value->changed));
    }

    return doc;
}

std::optional<juce::int64> SettingsValues::parseColour (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.startsWithIgnoreCase ("0x"))
    {
        const auto digits = trimmed.substring (2);

        if (digits.isEmpty() || digits.length() > 16 || ! digits.containsOnly ("0123456789abcdefABCDEF"))
            return std::nullopt;

        return digits.getHexValue64();
    }

    std::int64_t value = 0;

    if (! NumberText::parseLeadingInt64 (trimmed, value))
        return std::nullopt;

    return (juce::int64) value;
}

std::int64_t SettingsValues::timeNow()
{
    return std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::system_clock::now().time_since_epoch()).count();
}

std::int64_t SettingsValues::changeTime (std::int64_t now)
{
    static std::atomic<std::int64_t> lastChange { 0 };
    auto last = lastChange.load();
    std::int64_t changed = 0;

    do
    {
        // One after the last, but never so far ahead that it weighs as none.
        const auto next = weigh (last, now) + 1;
        changed = std::max ({ std::int64_t { 1 }, now, weigh (next, now) == next ? next : next - 1 });
    }
    while (! lastChange.compare_exchange_weak (last, changed));

    return changed;
}

std::int64_t SettingsValues::weigh (std::int64_t changed, std::int64_t now) noexcept
{
    // The difference taken unsigned: exact for any two times, never an overflow. Nothing weighs more
    // than latestTime, so one more never overflows either.
    const auto ahead = changed > now && (std::uint64_t) changed - (std::uint64_t) now > (std::uint64_t) horizon;
    return ahead || changed > latestTime ? 0 : changed;
}

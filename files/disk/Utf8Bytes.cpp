/*
 * Decodes file-name bytes into a juce::String and back, keeping each byte that is not strict UTF-8
 * as a code point U+DC80..U+DCFF. sequenceAt is the one decoder behind isStrict and fromName;
 * toBytes and pathOf undo fromName exactly, and shown replaces the kept bytes with readable
 * characters.
 */
#include "Utf8Bytes.h"

#include <cstring>
#include <vector>

namespace
{
constexpr juce::juce_wchar rawByteBase = 0xdc00; // byte b (0x80..0xff) is kept as rawByteBase + b

bool isRawByte (juce::juce_wchar c) noexcept
{
    // Only the values for bytes 0x80..0xff count, so U+DC00..U+DC7F are never taken for kept
    // bytes.
    return c >= rawByteBase + 0x80 && c <= rawByteBase + 0xff;
}

// The length of the strict UTF-8 sequence at the start of s (at most size bytes), and its code
// point; 0 when no valid sequence starts there.
size_t sequenceAt (const unsigned char* s, size_t size, juce::juce_wchar& code) noexcept
{
    const unsigned char lead = s[0];

    if (lead < 0x80)
    {
        code = lead;
        return 1;
    }

    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf; // the range of the second byte

    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        if (lead == 0xe0) low = 0xa0;  // overlong below
        if (lead == 0xed) high = 0x9f; // surrogates above
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        if (lead == 0xf0) low = 0x90;  // overlong below
        if (lead == 0xf4) high = 0x8f; // above U+10FFFF
    }
    else
        return 0; // a continuation byte, an overlong lead (0xc0, 0xc1) or no lead at all

    // E.g. ED A0 80 stops here, 0xa0 being above 0x9f, so no strict input ever decodes to a
    // kept-byte code point.
    if (size < length || s[1] < low || s[1] > high)
        return 0;

    // 0x7f >> length keeps the lead's payload bits: for C3 A9, (0xc3 & 0x1f) << 6 | (0xa9 & 0x3f)
    // = 0x03 << 6 | 0x29 = 0xe9.
    juce::juce_wchar value = lead & (0x7f >> length);

    for (size_t i = 1; i < length; ++i)
    {
        if ((s[i] & 0xc0) != 0x80)
            return 0;

        value = (value << 6) | (s[i] & 0x3f);
    }

    code = value;
    return length;
}

// Windows-1252's characters for 0x80..0x9f; 0 where it defines none (then Latin-1's).
constexpr juce::juce_wchar windows1252High[32] = {
    0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017d, 0,
    0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0,      0x017e, 0x0178
};
} // namespace

bool Utf8Bytes::isStrict (const char* bytes, size_t size) noexcept
{
    const auto* s = reinterpret_cast<const unsigned char*> (bytes);
    juce::juce_wchar code = 0;

    for (size_t i = 0; i < size;)
    {
        const auto length = sequenceAt (s + i, size - i, code);

        if (length == 0)
            return false;

        i += length;
    }

    return true;
}

juce::String Utf8Bytes::fromName (const char* bytes, size_t size)
{
    if (isStrict (bytes, size))
        return juce::String::fromUTF8 (bytes, (int) size);

    const auto* s = reinterpret_cast<const unsigned char*> (bytes);
    std::vector<juce::juce_wchar> text;
    text.reserve (size + 1);

    for (size_t i = 0; i < size;)
    {
        juce::juce_wchar code = 0;
        const auto length = sequenceAt (s + i, size - i, code);

        // A byte where no valid sequence starts is kept alone and decoding resumes at the next
        // one: E9 41 gives U+DCE9, then 'A'.
        if (length == 0)
        {
            text.push_back (rawByteBase + s[i]);
            ++i;
        }
        else
        {
            text.push_back (code);
            i += length;
        }
    }

    // This is the terminator CharPointer_UTF32 stops at; reserving size + 1 covers it, since each
    // byte gives at most one code point.
    text.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (text.data()));
}

juce::String Utf8Bytes::fromName (const char* nulTerminated)
{
    return fromName (nulTerminated, std::strlen (nulTerminated));
}

std::string Utf8Bytes::toBytes (const juce::String& text)
{
    std::string bytes;
    bytes.reserve (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (isRawByte (c))
        {
            bytes.push_back ((char) (unsigned char) (c - rawByteBase));
            continue;
        }

        // Four bytes hold the UTF-8 of any code point up to U+10FFFF; the length appended is how
        // far the pointer moved.
        char encoded[4];
        juce::CharPointer_UTF8 out (encoded);
        out.write (c);
        bytes.append (encoded, (size_t) (out.getAddress() - encoded));
    }

    return bytes;
}

std::string Utf8Bytes::pathOf (const juce::File& file)
{
    return toBytes (file.getFullPathName());
}

bool Utf8Bytes::holdsRawBytes (const juce::String& text) noexcept
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (isRawByte (p.getAndAdvance()))
            return true;

    return false;
}

juce::String Utf8Bytes::shown (const juce::String& text)
{
    if (! holdsRawBytes (text))
        return text;

    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();

        if (isRawByte (c))
        {
            const auto byte = c - rawByteBase;
            // A byte in 0x80..0x9f takes Windows-1252's character where the table has one; any
            // other (0xa0..0xff, or an empty slot such as 0x81) shows as the code point of its own
            // value: U+DC80 as U+20AC, U+DCE9 as U+00E9.
            c = byte < 0xa0 && windows1252High[byte - 0x80] != 0 ? windows1252High[byte - 0x80] : byte;
        }

        result += c;
    }

    return result;
}

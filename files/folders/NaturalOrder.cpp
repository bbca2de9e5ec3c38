#include "NaturalOrder.h"

#include <array>
#include <cstdint>

namespace
{
// What the natural comparison asks of a character.
struct CharClass
{
    juce::juce_wchar upper = 0;
    bool space = false, digit = false, upperIsAlphaNum = false;
};

CharClass classify (juce::juce_wchar c)
{
    CharClass ch;
    ch.upper = juce::CharacterFunctions::toUpperCase (c);
    ch.space = juce::CharacterFunctions::isWhitespace (c);
    ch.digit = juce::CharacterFunctions::isDigit (c);
    ch.upperIsAlphaNum = juce::CharacterFunctions::isLetterOrDigit (ch.upper);
    return ch;
}

const std::array<CharClass, 128>& asciiClasses()
{
    // Names are mostly ASCII: those characters are classified once (by the same calls), as the
    // library's look-ups cost more than the rest of building a key.
    static const auto table = []
    {
        std::array<CharClass, 128> classes {};
        for (juce::juce_wchar i = 0; i < 128; ++i)
            classes[(size_t) i] = classify (i);
        return classes;
    }();

    return table;
}

// Byte codes of the key. Ordered as juce::String::compareNatural without regard to case orders:
// the end of the text before a run of white space, that before every other character; among the
// others, those whose capital is no letter or digit first, by capital; then the digit runs; then
// the letters and digits by capital. A digit run compares against a character by its first digit,
// and no other character has a digit for its capital, so the runs sit where the digits sit.
enum : unsigned char
{
    endCode = 0x00,
    spaceCode = 0x01,
    symbolBase = 0x02,       // + an ASCII capital
    wideSymbolCode = 0x82,   // then the capital in three bytes
    zeroRunCode = 0x83,      // a run that starts with 0: then its digits and endCode
    numberRunCode = 0x84,    // any other run: then its length, then its digits
    alphaNumBase = 0x83,     // + an ASCII capital - '0' (the digits' own places are the runs')
    wideAlphaNumCode = 0xce  // then the capital in three bytes
};

void appendWide (std::string& key, unsigned char code, juce::juce_wchar upper)
{
    // A decoded character fits in 22 bits (four UTF-8 bytes at most).
    const auto u = (uint32_t) upper;
    key.push_back ((char) code);
    key.push_back ((char) (u >> 16));
    key.push_back ((char) (u >> 8));
    key.push_back ((char) u);
}

std::string keyOf (juce::String::CharPointerType p, bool withLeadingSeparator)
{
    // The comparison skips white space at the start, takes any run of it later as one, compares
    // runs of digits whole (a run that starts with a zero digit by digit, as a fraction; any other
    // by its length first), and the rest character by character by capital.
    std::string key;
    const auto& ascii = asciiClasses();
    const auto classOf = [&ascii] (juce::juce_wchar c) { return c >= 0 && c < 128 ? ascii[(size_t) c] : classify (c); };
    bool atStart = true;

    if (withLeadingSeparator)
    {
        key.push_back ((char) (symbolBase + '/'));
        atStart = false;
    }

    for (;;)
    {
        const auto c = *p;

        if (c == 0)
        {
            key.push_back ((char) endCode);
            return key;
        }

        const auto ch = classOf (c);

        if (ch.space)
        {
            while (classOf (*p).space)
                ++p;

            if (! atStart)
                key.push_back ((char) spaceCode);
        }
        else if (ch.digit)
        {
            const auto first = p;
            size_t length = 0;

            while (classOf (*p).digit)
            {
                ++p;
                ++length;
            }

            if (c == '0')
            {
                key.push_back ((char) zeroRunCode);
                for (auto d = first; d != p; ++d)
                    key.push_back ((char) *d);
                key.push_back ((char) endCode);
            }
            else
            {
                key.push_back ((char) numberRunCode);

                if (length < 0xff)
                {
                    key.push_back ((char) length);
                }
                else
                {
                    key.push_back ((char) 0xff);
                    for (int shift = 56; shift >= 0; shift -= 8)
                        key.push_back ((char) ((uint64_t) length >> shift));
                }

                for (auto d = first; d != p; ++d)
                    key.push_back ((char) *d);
            }
        }
        else
        {
            ++p;

            if (! ch.upperIsAlphaNum)
            {
                if (ch.upper < 0x80)
                    key.push_back ((char) (symbolBase + ch.upper));
                else
                    appendWide (key, wideSymbolCode, ch.upper);
            }
            else
            {
                if (ch.upper < 0x80)
                    key.push_back ((char) (alphaNumBase + ch.upper - '0'));
                else
                    appendWide (key, wideAlphaNumCode, ch.upper);
            }
        }

        atStart = false;
    }
}
} // namespace

std::string NaturalOrder::key (const juce::String& text)
{
    return keyOf (text.getCharPointer(), false);
}

std::string NaturalOrder::keyAfterSeparator (const juce::String& name)
{
    return keyOf (name.getCharPointer(), true);
}

int NaturalOrder::compare (const juce::String& a, const juce::String& b)
{
    const int result = key (a).compare (key (b));
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

void NaturalOrder::sortByPath (juce::Array<juce::File>& files, const juce::File& base)
{
    // Every path starts with the base folder's path and a separator: comparing from that
    // separator on gives the comparison of the full paths.
    const auto basePath = base.getFullPathName();
    const int skip = basePath.endsWithChar ('/') ? basePath.length() - 1 : basePath.length();
    sortBy (files, [skip] (const juce::File& file) { return keyOf (file.getFullPathName().getCharPointer() + skip, false); });
}

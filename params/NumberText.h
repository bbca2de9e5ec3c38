#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <limits>

// Strict readers for numbers that come from outside (settings file, tuning files). JUCE's own
// getIntValue/getDoubleValue read 0 from text that holds no number at all and accept "nan" and
// "inf"; these report that instead, so a caller can treat such text as missing.
namespace NumberText
{
// Reads the integer at the start of the text: leading whitespace, an optional sign, then one or
// more decimal digits; reading stops at the first other character. Values beyond the int64 range
// saturate. False when there is no digit.
inline bool parseLeadingInt64 (const juce::String& text, std::int64_t& result) noexcept
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    bool negative = false;

    if (*p == '+' || *p == '-')
    {
        negative = (*p == '-');
        ++p;
    }

    if (! juce::CharacterFunctions::isDigit (*p))
        return false;

    constexpr auto limit = static_cast<std::uint64_t> (std::numeric_limits<std::int64_t>::max());
    std::uint64_t magnitude = 0;

    for (; juce::CharacterFunctions::isDigit (*p); ++p)
    {
        const auto digit = static_cast<std::uint64_t> (*p - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }

    result = negative ? -static_cast<std::int64_t> (magnitude) : static_cast<std::int64_t> (magnitude);
    return true;
}

// Reads the decimal number at the start of the text (optional sign, digits with an optional
// fraction and exponent); reading stops at the first other character. False when the text does
// not begin with a number or the number is not finite ("nan", "inf", "1e999").
inline bool parseLeadingFiniteDouble (const juce::String& text, double& result) noexcept
{
    auto p = text.getCharPointer().findEndOfWhitespace();

    if (*p == '+' || *p == '-')
        ++p;

    const bool startsWithDigit = juce::CharacterFunctions::isDigit (*p);
    const bool startsWithFraction = *p == '.' && juce::CharacterFunctions::isDigit (p[1]);

    if (! (startsWithDigit || startsWithFraction))
        return false;

    const double value = text.getDoubleValue();

    if (! std::isfinite (value))
        return false;

    result = value;
    return true;
}
} // namespace NumberText

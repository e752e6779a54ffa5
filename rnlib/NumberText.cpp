#include "NumberText.h"

#include <charconv>
#include <limits>

namespace RnLib
{

juce::String numberToText (double value)
{
    // std::to_chars ignores the C locale, unlike printf, so a host that sets a
    // locale with a decimal comma cannot change what we write.
    char text[64];
    auto result = std::to_chars (text, text + sizeof (text), value, std::chars_format::general, 9);

    if (result.ec != std::errc())
        return "0";

    return juce::String (text, (size_t) (result.ptr - text));
}

int leadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    bool negative = false;

    if (*p == '-' || *p == '+')
    {
        negative = (*p == '-');
        ++p;
    }

    long long value = 0;
    const long long limit = (long long) std::numeric_limits<int>::max() + 1;

    for (;;)
    {
        auto c = *p;

        if (c < '0' || c > '9')
            break;

        value = juce::jmin (limit, value * 10 + (long long) (c - '0'));
        ++p;
    }

    if (negative)
        value = -value;

    return (int) juce::jlimit ((long long) std::numeric_limits<int>::min(),
                               (long long) std::numeric_limits<int>::max(), value);
}

double leadingDouble (const juce::String& text)
{
    // Walks the number as JUCE's reader does: white space, sign, digits with
    // at most one point, then the exponent.
    auto p = text.getCharPointer().findEndOfWhitespace();

    if (*p == '-' || *p == '+')
        ++p;

    for (bool point = false;; ++p)
    {
        if (p.isDigit())
            continue;

        if (*p == '.' && ! point)
        {
            point = true;
            continue;
        }

        break;
    }

    if (*p == 'e' || *p == 'E')
    {
        ++p;

        if (*p == '-' || *p == '+')
            ++p;

        while (*p == '0')
            ++p;

        int digits = 0;
        for (auto d = p; d.isDigit(); ++d)
            ++digits;

        if (digits > 5)
            return (juce::String (text.getCharPointer(), p) + "99999").getDoubleValue();
    }

    return text.getDoubleValue();
}

} // namespace RnLib

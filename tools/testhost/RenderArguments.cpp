#include "RenderArguments.h"

#include <limits>

namespace
{
bool isDigit (juce::juce_wchar c) noexcept
{
    return c >= '0' && c <= '9';
}

bool takesValue (const juce::String& arg)
{
    return arg == "--plugin" || arg == "--output" || arg == "-o" || arg == "--bank" || arg == "--preset" || arg == "--layout"
        || arg == "--block" || arg == "--tail";
}

// Well-formed UTF-8 as Unicode defines it: no overlong form, no surrogate,
// nothing above U+10FFFF. (A juce::String keeps other bytes as they are, but
// the plug-in's state, its XML and file names read them as another path.)
bool isUtf8 (const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size();)
    {
        const auto lead = (unsigned char) bytes[i];
        size_t extra = 0;
        juce::uint32 code = 0, least = 0;

        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        if ((lead & 0xe0) == 0xc0)
            extra = 1, code = lead & 0x1fu, least = 0x80;
        else if ((lead & 0xf0) == 0xe0)
            extra = 2, code = lead & 0x0fu, least = 0x800;
        else if ((lead & 0xf8) == 0xf0)
            extra = 3, code = lead & 0x07u, least = 0x10000;
        else
            return false;

        if (bytes.size() - i <= extra) // cut short
            return false;

        for (size_t k = 1; k <= extra; ++k)
        {
            const auto next = (unsigned char) bytes[i + k];
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3fu);
        }

        if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += extra + 1;
    }

    return true;
}

juce::String shownBytes (const std::string& bytes)
{
    juce::String shown;
    for (const unsigned char c : bytes)
        shown << (c >= 0x20 && c < 0x7f ? juce::String::charToString ((juce::juce_wchar) c)
                                        : "\\x" + juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase());
    return shown;
}
}

juce::String RenderArguments::findPathNotInUtf8 (const std::vector<std::string>& rawArguments)
{
    for (size_t i = 0; i < rawArguments.size(); ++i)
    {
        const auto arg = juce::String::fromUTF8 (rawArguments[i].c_str());
        const char* what = nullptr;
        size_t at = i;

        if (takesValue (arg))
        {
            at = ++i;
            what = arg == "--plugin" ? "plug-in module" : arg == "--bank" ? "bank file"
                : arg == "--output" || arg == "-o"                        ? "output file"
                                                                          : nullptr;
        }
        else if (! arg.startsWith ("-"))
            what = "input file";

        if (what != nullptr && at < rawArguments.size() && ! isUtf8 (rawArguments[at]))
            return juce::String ("the ") + what + " " + shownBytes (rawArguments[at])
                + " is not named in UTF-8: the plug-in is handed paths in UTF-8 and would read another file; rename it";
    }

    return {};
}

bool RenderArguments::readWholeNumber (const juce::String& text, juce::int64 min, juce::int64 max, juce::int64& value)
{
    if (text.isEmpty())
        return false;

    juce::int64 v = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (! isDigit (c))
            return false;

        // Stops as soon as the number passes max, so it never overflows.
        v = v * 10 + (juce::int64) (c - '0');
        if (v > max)
            return false;
    }

    if (v < min)
        return false;

    value = v;
    return true;
}

bool RenderArguments::readDecimal (const juce::String& text, double max, double& value)
{
    int digits = 0, points = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (isDigit (*p))
            ++digits;
        else if (*p == '.')
            ++points;
        else
            return false;
    }

    if (digits == 0 || points > 1)
        return false;

    const double v = text.getDoubleValue();
    if (! (v >= 0.0 && v <= max))
        return false;

    value = v;
    return true;
}

juce::String RenderArguments::parse (const juce::StringArray& arguments)
{
    const juce::int64 maxPreset = std::numeric_limits<int>::max();

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& arg = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        const auto value = hasValue ? arguments[i + 1] : juce::String();

        auto wholeNumber = [&] (juce::int64 min, juce::int64 max, int& target) -> juce::String {
            juce::int64 v = 0;
            if (! readWholeNumber (value, min, max, v))
                return arg + " " + value.quoted() + ": give a whole number from " + juce::String (min) + " to " + juce::String (max);
            target = (int) v;
            return {};
        };

        juce::String error;

        if (arg == "--help" || arg == "-h")
        {
            helpWanted = true;
            return {};
        }

        if (takesValue (arg) && ! hasValue)
            return arg + " needs a value";

        if (arg == "--plugin")
            pluginPath = value;
        else if (arg == "--output" || arg == "-o")
            outputPath = value;
        else if (arg == "--bank")
            bankPath = value;
        else if (arg == "--layout")
            layoutName = value;
        else if (arg == "--preset")
            error = wholeNumber (0, maxPreset, preset);
        else if (arg == "--block")
            error = wholeNumber (1, maxBlock, block);
        else if (arg == "--tail")
        {
            if (! readDecimal (value, maxTailSeconds, tailSeconds))
                error = arg + " " + value.quoted() + ": give a number of seconds from 0 to " + juce::String (maxTailSeconds);
        }
        else if (arg.startsWith ("-"))
            return "unknown option " + arg;
        else if (inputPath.isEmpty())
        {
            inputPath = arg;
            continue;
        }
        else
            return "one input file only: " + inputPath.quoted() + " and " + arg.quoted() + " given";

        if (error.isNotEmpty())
            return error;

        ++i; // the value
    }

    return {};
}

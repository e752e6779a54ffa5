/*
 * Reads the render tool's command line in two passes: findNotInUtf8 checks every argument's raw
 * bytes, then parse reads the same arguments as text into the public members. Both passes use
 * takesValue to pair an option with the argument after it, so a value is never judged as an
 * option. Numbers pass through readWholeNumber or readDecimal, which take the whole text or refuse
 * it.
 */
#include "RenderArguments.h"
#include "RenderText.h"

#include <limits>

namespace
{
bool isDigit (juce::juce_wchar c) noexcept
{
    return c >= '0' && c <= '9';
}

// The options that take a value, as bytes: they are told apart before any
// argument is read as text.
bool takesValue (const std::string& arg)
{
    // findNotInUtf8 skips the argument after each of these as a value; parse uses the list only to
    // report a missing value.
    return arg == "--plugin" || arg == "--output" || arg == "-o" || arg == "--bank" || arg == "--preset" || arg == "--layout"
        || arg == "--block" || arg == "--tail";
}
}

RenderArguments::NotUtf8 RenderArguments::findNotInUtf8 (const std::vector<std::string>& rawArguments)
{
    for (size_t i = 0; i < rawArguments.size(); ++i)
    {
        const auto& arg = rawArguments[i];

        if (takesValue (arg))
        {
            // Moves onto the value; a missing one is left for parse to report.
            if (++i == rawArguments.size() || RenderText::isUtf8 (rawArguments[i]))
                continue;

            const auto& value = rawArguments[i];
            // --preset, --layout, --block and --tail get nullptr here and the plain message below.
            const char* path = arg == "--plugin" ? "plug-in module" : arg == "--bank" ? "bank file"
                : arg == "--output" || arg == "-o"                                    ? "output file"
                                                                                      : nullptr;
            if (path != nullptr)
                return { pathMessage (path, value), true };
            return { "the value of " + juce::String (arg) + ", " + RenderText::shownBytes (value) + ", is not UTF-8", false };
        }

        if (RenderText::isUtf8 (arg))
            continue;
        // A non-UTF-8 argument starting with '-' can't be a known option, since those are all
        // ASCII; anything else is taken as the input file.
        if (arg[0] == '-')
            return { "unknown option " + RenderText::shownBytes (arg) + " (it is not UTF-8)", false };
        return { pathMessage ("input file", arg), true };
    }

    return {};
}

juce::String RenderArguments::pathMessage (const char* what, const std::string& path)
{
    return juce::String ("the ") + what + " " + RenderText::shownBytes (path)
        + " is not named in UTF-8: the plug-in is handed paths in UTF-8 and would read another file; rename it";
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

    // min is checked only once all digits are read: "70000" with max 65536 fails at its fifth
    // digit, while "0" with min 1 fails here.
    if (v < min)
        return false;

    value = v;
    return true;
}

bool RenderArguments::readDecimal (const juce::String& text, double max, double& value)
{
    // Only digits and at most one point are let through to getDoubleValue, so "-1", "1e3", " 2"
    // and "." are refused.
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
    // For example, "600.5" passes the character check but fails here against maxTailSeconds 600.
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
        // The next argument is taken as the value even if it looks like an option: "--output
        // --bank" sets outputPath to "--bank".
        const bool hasValue = i + 1 < arguments.size();
        const auto value = hasValue ? arguments[i + 1] : juce::String();

        auto wholeNumber = [&] (juce::int64 min, juce::int64 max, int& target) -> juce::String {
            juce::int64 v = 0;
            if (! readWholeNumber (value, min, max, v))
                return arg + " " + value.quoted() + ": give a whole number from " + juce::String (min) + " to " + juce::String (max);
            // The narrowing keeps v because both callers pass a max within int: maxBlock and the
            // int maximum.
            target = (int) v;
            return {};
        };

        juce::String error;

        if (arg == "--help" || arg == "-h")
        {
            helpWanted = true;
            return {};
        }

        if (takesValue (arg.toStdString()) && ! hasValue)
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
            // A positional argument has no value, so the ++i below is skipped.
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

#include "FailureText.h"

#include <cstring>

namespace RnLib
{

juce::String failureText (const std::exception& e, const juce::String& prefix, const juce::String& fallback) noexcept
{
    try
    {
        // Sized: JUCE's unsized conversion trusts the bytes to be UTF-8.
        const char* what = e.what();
        if (what != nullptr && *what != 0)
            return prefix + juce::String::fromUTF8 (what, (int) std::strlen (what));
    }
    catch (...)
    {
    }

    return fallback;
}

} // namespace RnLib

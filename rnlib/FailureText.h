#pragma once

#include <JuceHeader.h>

#include <exception>

namespace RnLib
{

/** The message for a failure that threw e: prefix followed by what e says,
    read as UTF-8 (bytes that are not UTF-8 are taken apart safely), or
    fallback when it says nothing or there is no memory left to make the
    text. Never throws; a fallback made beforehand is returned without any
    allocation. */
juce::String failureText (const std::exception& e, const juce::String& prefix, const juce::String& fallback) noexcept;

} // namespace RnLib

#pragma once

#include <JuceHeader.h>

#include <cstddef>
#include <string>

namespace RnLib
{

/** The length of the well-formed UTF-8 character that starts at bytes[at]
    (at < size), with its code point in code; 0 when the bytes there are
    none: an overlong form, a surrogate, a code above U+10FFFF, a byte that
    cannot start a character or a sequence cut short. */
size_t utf8CharacterAt (const char* bytes, size_t size, size_t at, juce::uint32& code) noexcept;

/** Whether a character of a name from outside is shown escaped in a
    message: a C0 or C1 control or DEL (the line breaks among them), the
    line and paragraph separators U+2028 and U+2029, and the controls that
    turn the direction of the text around it (U+061C, U+200E, U+200F,
    U+202A to U+202E, U+2066 to U+2069). */
bool isEscapedInName (juce::uint32 code) noexcept;

/** The text with every character that isEscapedInName (but its newlines,
    where keepingNewlines) and every byte that is not part of a well-formed
    UTF-8 character shown as \xNN, one for each of their bytes; everything
    else as it is. The result is well-formed UTF-8. */
std::string escapedText (const char* bytes, size_t size, bool keepingNewlines = false);

/** A name from outside (a file name or path, a set or impulse name from a
    bank file) as a message shows it: every character as it is, but for the
    ones isEscapedInName and every byte that is not part of a well-formed
    UTF-8 character, which are shown as \xNN, one for each of their bytes
    ("bad\x0Aname" for a newline). A name of printable text in any script
    comes back as it is; no name can start a line of its own in a message
    that is written on several lines, nor turn the text after it around. */
juce::String shownName (const juce::String& name);

} // namespace RnLib

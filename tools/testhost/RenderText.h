// Text that comes from outside the render tool (its arguments, libsndfile's
// messages and log, a plug-in's status message) made into juce::Strings that
// hold well-formed UTF-8 only. JUCE's unsized String::fromUTF8 sizes its
// buffer from the decoded text but copies the raw bytes, so bytes that are
// not UTF-8 (an overlong form such as C0 80) overrun it; and a String that
// holds such bytes can be walked past its end. Nothing from outside reaches
// JUCE before it went through here.
#pragma once

#include <JuceHeader.h>

#include <string>

class RenderText
{
public:
    /** Whether the bytes are well-formed UTF-8 as Unicode defines it: no
        overlong form, no surrogate, nothing above U+10FFFF, no sequence cut
        short. */
    static bool isUtf8 (const std::string& bytes);

    /** The bytes with printable ASCII as it is and every other byte as \xNN:
        for names whose every byte counts (a path that is not UTF-8). */
    static juce::String shownBytes (const std::string& bytes);

    /** The text with its printable characters as they are and every other
        byte (one that is not part of a well-formed character, or of a
        character that RnLib::isEscapedInName: a control, a line or
        paragraph separator, a control of the text's direction) as \xNN:
        for messages from outside. */
    static juce::String shown (const std::string& text);

    /** The same, but for its newlines, which are kept: for a message of
        the plug-in's own, which it writes on several lines (the names from
        outside in it the plug-in has shown escaped). */
    static juce::String shownKeepingLines (const std::string& text);

private:
    static juce::String shownAs (const std::string& text, bool keepingLines);
};

// The command line of the render tool. Every number is read strictly: the
// whole argument, digits only, in range; a message names the argument that
// is wrong instead of taking part of it or a wrapped value.
#pragma once

#include <JuceHeader.h>

#include <string>
#include <vector>

class RenderArguments
{
public:
    static constexpr int maxBlock = 65536;
    static constexpr double maxTailSeconds = 600.0;

    juce::String pluginPath, outputPath = "vintrafelsorQM-render.wav", bankPath, layoutName, inputPath;
    int preset = 0;
    int block = 512;
    double tailSeconds = 2.0;
    bool helpWanted = false;

    /** Reads the arguments that follow the program's name into the members;
        returns "" on success, else the message naming what is wrong. */
    juce::String parse (const juce::StringArray& arguments);

    /** What findNotInUtf8 found: an empty message when every argument is UTF-8. */
    struct NotUtf8
    {
        juce::String message;
        bool isPath = false; // the argument names a file
    };

    /** Checks every argument as the program got it, as bytes, before any of
        them is read as text. A path among them (the plug-in, output, bank
        or input file) that is not UTF-8 would name another file to the
        plug-in, which is handed paths in UTF-8: the message names it (its
        bytes outside printable ASCII as \xNN) and asks for a new name. Any
        other argument that is not UTF-8 is a wrong argument. Only the first
        one found is named. */
    static NotUtf8 findNotInUtf8 (const std::vector<std::string>& rawArguments);

    /** Whether text is a whole number (digits only, no sign, no space) from
        min to max; sets value when it is. */
    static bool readWholeNumber (const juce::String& text, juce::int64 min, juce::int64 max, juce::int64& value);

    /** Whether text is a plain decimal number (digits with an optional
        fraction, no sign, exponent or space) from 0 to max; sets value when
        it is. */
    static bool readDecimal (const juce::String& text, double max, double& value);

private:
    static juce::String pathMessage (const char* what, const std::string& path);
};

// The command line of the render tool. Every number is read strictly: the
// whole argument, digits only, in range; a message names the argument that
// is wrong instead of taking part of it or a wrapped value.
#pragma once

#include <JuceHeader.h>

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

    /** Whether text is a whole number (digits only, no sign, no space) from
        min to max; sets value when it is. */
    static bool readWholeNumber (const juce::String& text, juce::int64 min, juce::int64 max, juce::int64& value);

    /** Whether text is a plain decimal number (digits with an optional
        fraction, no sign, exponent or space) from 0 to max; sets value when
        it is. */
    static bool readDecimal (const juce::String& text, double max, double& value);
};

// What both snapshot tools do around their pictures: the output folder from
// the command line, message delivery before a picture is taken, PNG writing.
#pragma once

#include <JuceHeader.h>

namespace SnapshotOutput
{
// Lets the message loop of this thread deliver what is pending for the given time.
void deliverMessages (int milliseconds);

// The folder named by the first argument (relative to the working directory),
// else the working directory, created if needed. On failure says so on stderr
// and returns an invalid File.
juce::File makeOutputFolder (int argc, char** argv);

// Writes the image as a PNG file in place of any file there and says what it
// did on stdout; true when written.
bool writePng (const juce::Image& image, const juce::File& file);
} // namespace SnapshotOutput

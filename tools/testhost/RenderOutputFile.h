// The output of the render tool: a stereo 32-bit float WAV file. Writing a
// path that is a symbolic link writes the file the link leads to, and the
// link stays; a path that holds anything but a regular file (a directory, a
// FIFO, a device, a link to one of those) is refused and left alone. The
// file is written beside its final place under a temporary name and takes
// that place only when everything, to the last byte, was written.
#pragma once

#include <JuceHeader.h>

#include <string>

class RenderOutputFile
{
public:
    /** Most symbolic links followed from the given path to the file. */
    static constexpr int maxLinks = 40;

    RenderOutputFile() = default;
    /** Removes a temporary file that was not put in place. */
    ~RenderOutputFile();

    /** Finds the file that writing path would write, following symbolic
        links, and checks that a file can be put there: fails with a message
        when what stands there is not a regular file or its folder is
        missing or not writable. A relative path is the working folder's. */
    juce::Result prepare (const juce::String& path);

    /** The file prepare found (the path itself when it is no link). */
    const std::string& getTarget() const noexcept { return target; }

    /** Writes the first numSamples of the two channels of audio at the rate
        to the prepared file. Fails with a message naming the file and the
        system's reason (a full disk, a file size limit) when anything of it
        could not be written; the file is then left as it was. */
    juce::Result write (const juce::AudioBuffer<float>& audio, int numSamples, double rate);

private:
    class DescriptorStream;

    juce::Result checkTarget() const;
    void removeTemporary();

    std::string target, temporary;
};

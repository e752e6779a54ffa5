// The output of the render tool: a stereo 32-bit float WAV file (RF64 once it
// passes 4 GB), written block by block. Writing a path that is a symbolic
// link writes the file the link leads to, and the link stays; a path that
// holds anything but a regular file (a directory, a FIFO, a device, a link to
// one of those) is refused and left alone, and so is a file this user may
// not write (as cp leaves it), although the folder would let it be replaced.
// The file is written beside its final place, as an unnamed file where the
// file system makes one, and takes that place only when everything, to the
// last byte, was written: nothing is left of it however the tool ends, a
// SIGKILL included, but for the moment between the link of a complete file
// to a temporary name and its rename over a file it replaces. Where no
// unnamed file can be made it is written under a temporary name, removed on
// every other way out, a SIGINT, SIGTERM or SIGHUP included.
#pragma once

#include <JuceHeader.h>

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

class RenderOutputFile
{
public:
    /** Most symbolic links followed from the given path to the file. */
    static constexpr int maxLinks = 40;

    RenderOutputFile() = default;
    /** Removes a temporary file that was not put in place. */
    ~RenderOutputFile();

    /** Makes SIGINT, SIGTERM and SIGHUP remove the temporary name of the
        file being written before they end the process as they would have; a
        signal the process was started ignoring stays ignored. Call once,
        early. */
    static void removeTemporaryOnSignals();

    /** Finds the file that writing path would write, following symbolic
        links, and checks that a file can be put there: fails with a message
        when what stands there is not a regular file (a pipe behind
        /dev/stdout included) or one this user may not write, or its folder
        is missing or not writable. A relative path is the working folder's.
        Call before any other thread runs: it reads the process's umask. */
    juce::Result prepare (const juce::String& path);

    /** The file prepare found (the path itself when it is no link). */
    const std::string& getTarget() const noexcept { return target; }

    /** Starts the file beside the target: a WAV header at the rate. */
    juce::Result begin (double rate);

    /** Appends the first numSamples of the two channels of audio. Fails with
        a message naming the file and the system's reason (a full disk, a
        file size limit) when anything of it could not be written; the
        target is then left as it was. */
    juce::Result write (const juce::AudioBuffer<float>& audio, int numSamples);

    /** Completes the header, syncs the file, puts it in place of the target
        (checked again as prepare did) and syncs the folder. On failure the
        target is left as it was. */
    juce::Result finish();

    /** Drops what was written: the file is closed and its temporary name
        removed. */
    void abandon();

private:
    class DescriptorStream;

    juce::Result checkTarget() const;
    juce::Result failed (int error);
    int nameTemporary (const std::function<int (const char*)>& create);
    int linkUnnamed (bool& atTarget);
    void closeTemporary();
    void removeTemporary();

    std::string target, temporary; // temporary: "" while the file has no name
    mode_t newFileMode = 0644;
    int descriptor = -1, writeError = 0;
    bool unnamed = false; // the file open on descriptor has no name yet
    std::unique_ptr<juce::AudioFormatWriter> writer;
};

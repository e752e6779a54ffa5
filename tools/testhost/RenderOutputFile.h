// The output of the render tool: a stereo 32-bit float WAV file, written
// block by block. Its header is the one a float WAV file takes: format 3
// (WAVE_FORMAT_IEEE_FLOAT) in an 18-byte 'fmt ' chunk and a 'fact' chunk with
// the frame count; a file that would pass 4 GB is RF64, whose 'ds64' chunk
// holds the sizes and the frame count. Writing a path that is a symbolic
// link writes the file the link leads to, and the link stays; a path that
// holds anything but a regular file (a directory, a FIFO, a device, a link to
// one of those) is refused and left alone, and so is a file this user may
// not write (as cp leaves it), although the folder would let it be replaced,
// and a file the render reads (its input, its bank, the plug-in module),
// whatever name reaches it.
// The file is written beside its final place, as an unnamed file where the
// file system makes one, and takes that place only when everything, to the
// last byte, was written: nothing is left of it however the tool ends, a
// SIGKILL included, but for the moment between the link of a complete file
// to a temporary name and its rename over a file it replaces. Where no
// unnamed file can be made it is written under a temporary name, removed on
// every other way out, a SIGINT, SIGTERM or SIGHUP included.
#pragma once

#include <JuceHeader.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

class RenderOutputFile
{
public:
    /** Most symbolic links followed from the given path to the file. */
    static constexpr int maxLinks = 40;

    /** The bytes of the header, which the audio follows. */
    static constexpr size_t headerSize = 94;

    /** The header of a file of the frames at the rate: RIFF while the whole
        file stays within 4 GB (0xFFFFFFFF bytes), with a 'JUNK' chunk that
        keeps the room of a 'ds64' one; RF64 past it, with no 'fact' chunk
        (a 'JUNK' chunk of its size in its place), as the 'ds64' chunk holds
        the frame count. The same size either way, so that the header
        written first is overwritten in place once the file is complete. */
    static std::array<std::uint8_t, headerSize> header (double rate, std::uint64_t frames);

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

    /** Names a file the render reads (its input, its bank, the plug-in
        module), which the output must never replace: fails with a message
        when the target prepare found is that file, however the output's
        path reaches it (the same device and inode: the same path, another
        spelling of it, a symbolic or a hard link), and finish checks the
        same again right before the output takes its place. what names it
        in the message ("the input in.wav"). A path where nothing is found
        is let be: there is nothing to replace. Call after prepare. */
    juce::Result neverReplace (const juce::String& path, const juce::String& what);

    /** The file prepare found (the path itself when it is no link). */
    const std::string& getTarget() const noexcept { return target; }

    /** Starts the file beside the target: a header at the rate. */
    juce::Result begin (double rate);

    /** Appends the first numSamples of the two channels of audio. Fails with
        a message naming the file and the system's reason (a full disk, a
        file size limit) when anything of it could not be written; the
        target is then left as it was. */
    juce::Result write (const juce::AudioBuffer<float>& audio, int numSamples);

    /** Completes the header, syncs the file, puts it in place of the target
        (checked again as prepare and neverReplace did) and syncs the
        folder. On failure the target is left as it was. */
    juce::Result finish();

    /** Drops what was written: the file is closed and its temporary name
        removed. */
    void abandon();

private:
    juce::Result checkTarget() const;
    juce::Result failed (int error);
    int nameTemporary (const std::function<int (const char*)>& create);
    int linkUnnamed (bool& atTarget);
    void closeTemporary();
    void removeTemporary();

    // A file the output must never replace: its device and inode, and its
    // words in a message.
    struct FileRead
    {
        dev_t device;
        ino_t inode;
        juce::String what;
    };

    std::string target, temporary; // temporary: "" while the file has no name
    std::vector<FileRead> filesRead;
    mode_t newFileMode = 0644;
    int descriptor = -1, writeError = 0;
    bool unnamed = false; // the file open on descriptor has no name yet
    bool begun = false; // a header was written, and frames may follow
    double sampleRate = 0;
    std::uint64_t frames = 0; // written after the header
    std::vector<std::uint8_t> interleaved; // a block as it is written
};

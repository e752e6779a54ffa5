// The render tool's input reader, run in this process on files too large to
// render in a test: the audio of a file whose writer left its sizes open is
// read to the file's end, past what its 32-bit sizes can hold.
#include "RenderInput.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

TEST (RenderInput, ReadsPastTheSizeAWriterLeftOpenToTheEndOfTheFile)
{
    // A WAV file as sox writes it to a pipe, whose data size (0x7ffff000)
    // stands for "not known", of 8 channels of 64-bit floats and 2 GB and
    // 1000 frames long; sparse, so that it takes no room on disk. Its last
    // frame holds 0.5 on each channel.
    const juce::uint32 placeholder = 0x7ffff000, frameBytes = 64, framesPast = 1000;
    juce::MemoryOutputStream header;
    header.write ("RIFF", 4);
    header.writeInt ((int) (placeholder + 36));
    header.write ("WAVEfmt ", 8);
    header.writeInt (16);
    header.writeShort (3); // IEEE float
    header.writeShort (8);
    header.writeInt (48000);
    header.writeInt ((int) (48000 * frameBytes));
    header.writeShort ((short) frameBytes);
    header.writeShort (64);
    header.write ("data", 4);
    header.writeInt ((int) placeholder);

    const auto file = juce::File::createTempFile (".wav");
    const auto path = file.getFullPathName().toStdString();
    const int descriptor = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE (descriptor, 0);
    const auto audioBytes = (off_t) placeholder + (off_t) framesPast * frameBytes;
    const double last[8] = { 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5 };
    const bool made = ::write (descriptor, header.getData(), header.getDataSize()) == (ssize_t) header.getDataSize()
        && ::ftruncate (descriptor, (off_t) header.getDataSize() + audioBytes) == 0
        && ::pwrite (descriptor, last, sizeof (last), (off_t) header.getDataSize() + audioBytes - (off_t) frameBytes) == (ssize_t) sizeof (last);
    ::close (descriptor);
    ASSERT_TRUE (made);

    {
        RenderInput input;
        const auto opened = input.open (file);
        ASSERT_TRUE (opened.wasOk()) << opened.getErrorMessage();

        juce::AudioBuffer<float> block (8, 65536);
        juce::int64 frames = 0;
        float lastValue = 0.0f;
        for (int got; (got = input.read (block, block.getNumSamples())) > 0;)
        {
            frames += got;
            lastValue = block.getSample (7, got - 1);
        }

        EXPECT_EQ (frames, (juce::int64) (placeholder / frameBytes + framesPast));
        EXPECT_EQ (lastValue, 0.5f);
        EXPECT_TRUE (input.checkComplete().wasOk());
        EXPECT_TRUE (input.getNotes().isEmpty());
    }
    file.deleteFile();
}

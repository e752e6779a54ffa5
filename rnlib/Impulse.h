#pragma once

#include <JuceHeader.h>

#include <memory>

namespace RnLib
{

/**
    One impulse response of a preset: from a source loudspeaker to a
    destination (an ear, that is an output channel), both given as speaker
    types (-1 for none), with the index of its audio among the bank file's
    attachments and a description of where the audio was imported from.

    Persisted as a tree "Impulse" with "src" and "dest" as short speaker
    names, "attachment", and the info block's tree as its only child. The
    audio itself never enters the tree.
*/
class Impulse
{
public:
    /**
        Where an impulse's audio came from, and optionally the audio itself
        (one channel), which the block owns.

        Persisted as a tree "SampleBufferInfoBlock" with "sampleRate",
        "bitsPerSample", "numChannels", "srcChannel" and "srcFile".
    */
    class SampleBufferInfoBlock
    {
    public:
        /** No source file, rate -1.0, bits -1, no channels, channel 0, no audio. */
        SampleBufferInfoBlock();
        virtual ~SampleBufferInfoBlock();

        /** The tree type "SampleBufferInfoBlock". */
        static juce::Identifier treeType();

        /** The audio file the impulse was imported from. */
        juce::File getSourceFile() const { return srcFile; }

        /** That file's sample rate; -1.0 when not recorded. */
        double getSampleRate() const noexcept { return sampleRate; }

        /** That file's bit depth; -1 when not recorded. */
        juce::int32 getBitsPerSample() const noexcept { return bitsPerSample; }

        /** That file's channel count; 0 when not recorded. */
        juce::int32 getNumChannels() const noexcept { return numChannels; }

        /** The channel of that file that holds the impulse (0 = first). */
        juce::int32 getSourceChannel() const noexcept { return srcChannel; }

        /** The impulse's audio, or null when none is loaded; the block keeps it. */
        juce::AudioSampleBuffer* getBuffer() const noexcept { return buffer.get(); }

        /** Takes ownership of the buffer (null allowed) and deletes the previous one. */
        void setBuffer (juce::AudioSampleBuffer* newBuffer);

        /** Takes ownership of the buffer (null allowed) and deletes the previous one. */
        void setBuffer (std::unique_ptr<juce::AudioSampleBuffer> newBuffer);

        /** The block's tree; the audio is not part of it. */
        juce::ValueTree store() const;

        /** Reads the five properties, keeping the current value of each missing
            one; an invalid tree changes nothing; the audio is never touched. */
        void restore (const juce::ValueTree& tree);

        // The audio-file import fills and describes the block; these are
        // defined with the import code.

        /** Reads the impulse's channel of the source file into the block. */
        void loadAudio (bool showProgress);

        /** Switches to another source file (compared as the file system compares names) and loads it. */
        void setSourceFile (juce::File file, juce::int32 channel, bool showProgress);

        /** Switches to another channel of the source file and loads it. */
        void setSourceChannel (juce::int32 channel, bool showProgress);

        /** A description of the block for messages. */
        juce::String getInfoText() const;

    private:
        juce::File srcFile;
        double sampleRate = -1.0;
        juce::int32 bitsPerSample = -1;
        juce::int32 numChannels = 0;
        juce::int32 srcChannel = 0;
        std::unique_ptr<juce::AudioSampleBuffer> buffer;

        JUCE_DECLARE_NON_COPYABLE (SampleBufferInfoBlock)
    };

    //==============================================================================
    /** Source, destination and attachment -1, default info block. */
    Impulse();

    /** The given source and destination speaker types, attachment -1. */
    Impulse (juce::int32 source, juce::int32 destination);

    virtual ~Impulse();

    /** The tree type "Impulse". */
    static juce::Identifier treeType();

    juce::int32 getSource() const noexcept { return src; }
    void setSource (juce::int32 newSource) noexcept { src = newSource; }
    juce::int32 getDestination() const noexcept { return dest; }
    void setDestination (juce::int32 newDestination) noexcept { dest = newDestination; }

    /** Index of the impulse's audio among the bank file's attachments; -1 for none. */
    juce::int32 getAttachment() const noexcept { return attachment; }
    void setAttachment (juce::int32 newAttachment) noexcept { attachment = newAttachment; }

    /** The embedded description of the impulse's audio. */
    SampleBufferInfoBlock& getInfoBlock() noexcept { return info; }
    const SampleBufferInfoBlock& getInfoBlock() const noexcept { return info; }

    /** The tree "Impulse" with the info block's tree as its only child. */
    juce::ValueTree store() const;

    /** Only for a tree "Impulse": reads source, destination (unknown names
        give -1) and attachment (-1 when missing), then the info block from its
        child. A tree of another type changes nothing. */
    void restore (const juce::ValueTree& tree);

    /** A new impulse restored from the tree; null when it is not an "Impulse". */
    static std::unique_ptr<Impulse> fromTree (const juce::ValueTree& tree);

private:
    juce::int32 src = -1;
    juce::int32 dest = -1;
    juce::int32 attachment = -1;
    SampleBufferInfoBlock info;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Impulse)
    JUCE_DECLARE_NON_COPYABLE (Impulse)
};

} // namespace RnLib

#pragma once

#include "ImpulseBank.h"

#include <JuceHeader.h>

#include <memory>

namespace RnLib
{

/**
    Reads and writes preset bank files: a four-byte tag, an int64 header
    length, the bank's XML compressed as a zlib stream, then the impulses'
    audio as attachments (int64 byte count + float32 samples) to the end of
    the file; every number little-endian.

    Subclasses give the file extension and the tag. A bank file is outside
    input: a damaged file gives one of the messages below and never more
    memory or time than its own size warrants.

    Order of use when playing: one loadBank without audio when a bank file
    is opened (it builds the attachment table), then any number of
    createImpulseSet calls on the same file.
*/
class PresetBankFormat
{
public:
    /** Longest impulse of an assembled preset, in samples. */
    static constexpr int maxImpulseLength = 1323000;

    /** Largest header text the reader inflates, in bytes. */
    static constexpr juce::int64 maxHeaderTextBytes = 64 * 1024 * 1024;

    /** Most samples (all channels together) an assembled preset may hold. */
    static constexpr juce::int64 maxPresetSamples = (juce::int64) 1 << 27;

    /** An empty bank and empty attachment tables. */
    PresetBankFormat();
    virtual ~PresetBankFormat();

    /** The extension of bank files, without the dot. */
    virtual juce::String getFileExtension() const = 0;

    /** The four characters every bank file begins with. */
    virtual const char* getFileTag() const = 0;

    /** The bank read from or to be written to a file. */
    ImpulseBank& getImpulseBank() noexcept { return bank; }

    /** Reads the file's header into the bank and builds the attachment table;
        with loadAudio also hands every impulse its audio. Returns "" on
        success, else the message. */
    juce::String loadBank (const juce::File& file, bool loadAudio);

    /** loadBank on an open stream; fileName only appears in messages. */
    juce::String readBank (juce::InputStream* stream, bool loadAudio, const juce::String& fileName);

    /** Rebuilds the attachment table from the stream's position to its end. */
    void readAttachmentTable (juce::InputStream& stream);

    /** The audio of one attachment (one channel), or null when the index is
        not in the table or the file does not hold that many bytes. */
    std::unique_ptr<juce::AudioSampleBuffer> readAttachment (juce::InputStream& stream, int index) const;

    /** Assembles the set at setIndex into one buffer, one channel per impulse
        in set order, zero-padded to the longest impulse (at most
        maxImpulseLength samples). Appends a message to errors for every
        impulse it cannot load; reports the set's rate. Null when there is no
        stream, no such set, or the set has no impulses. */
    std::unique_ptr<juce::AudioSampleBuffer> loadImpulseSet (juce::InputStream* stream, int setIndex,
                                                            juce::StringArray& errors, double& samplingRate) const;

    /** loadImpulseSet on the file; null without a message when it cannot be opened. */
    std::unique_ptr<juce::AudioSampleBuffer> createImpulseSet (const juce::File& file, int setIndex,
                                                              juce::StringArray& errors, double& samplingRate) const;

    /** Writes the bank to the target through a temporary file that replaces
        it only when everything was written. Renumbers the attachments of
        the impulses with audio in bank order; the others get -1.
        Returns "" on success, else the message. */
    juce::String writeBank (const juce::File& target);

    /** Writes the bank file's bytes to a stream (renumbering as writeBank
        does); false when the bank gives no XML or the stream refuses a write. */
    bool writeBankToStream (juce::OutputStream& stream);

    /** Empties the bank (the tables stay). */
    void clearBank();

    /** Number of attachments in the table of the last file read. */
    int getNumAttachments() const noexcept { return attachmentOffsets.size(); }

    /** Byte count of an attachment as stored in the file; -1 when out of range. */
    juce::int64 getAttachmentSize (int index) const noexcept;

private:
    juce::String readHeader (juce::InputStream& stream, const juce::String& fileName);
    void handOutAudio (juce::InputStream& stream);

    ImpulseBank bank;
    juce::Array<juce::int64> attachmentOffsets;
    juce::Array<juce::int64> attachmentSizes;

    JUCE_DECLARE_NON_COPYABLE (PresetBankFormat)
};

} // namespace RnLib

#pragma once

#include "ImpulseBank.h"

#include <JuceHeader.h>

#include <functional>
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
    createImpulseSet calls on the same file. A file that may have been
    saved anew since is opened with openBankFile and asked stillDescribes
    for the set before loadImpulseSet reads that set from the same stream.
*/
class PresetBankFormat
{
public:
    /** Longest impulse of an assembled preset, in samples. */
    static constexpr int maxImpulseLength = 1323000;

    /** Largest header text the reader inflates, in bytes. */
    static constexpr juce::int64 maxHeaderTextBytes = 64 * 1024 * 1024;

    /** Most samples (all channels together) a preset may hold, as read and
        after conversion to another rate: 1 GiB of float audio. */
    static constexpr juce::int64 maxPresetSamples = (juce::int64) 1 << 28;

    /** Lowest sampling rate of a set that is taken as real; below it (or not
        a finite number) the header is damaged. */
    static constexpr double minSetRate = 1000.0;

    /** Asked between impulses while a preset is assembled; true gives up. */
    using StopCheck = std::function<bool()>;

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
        success, else the message. Only a regular file is opened: a FIFO or a
        device gives "Could not open File " at once. */
    juce::String loadBank (const juce::File& file, bool loadAudio);

    /** loadBank on an open stream; fileName only appears in messages. A null
        stream gives "Could not open File ". */
    juce::String readBank (juce::InputStream* stream, bool loadAudio, const juce::String& fileName);

    /** What tells one file, or one version of a file, from another without
        reading it: the file itself (device and inode), its length, its
        modification time and the time its data or attributes last changed,
        each to the nanosecond where the system keeps them. The modification
        time can be set back (a copy that keeps times does so); the change
        time cannot, and every write or change of attributes moves it on,
        unless it comes within the same tick of the clock that stamps it. */
    struct FileIdentity
    {
        juce::int64 device = 0, inode = 0, length = -1, modifiedSeconds = 0, modifiedNanoseconds = 0,
                    changedSeconds = 0, changedNanoseconds = 0;

        bool operator== (const FileIdentity& other) const noexcept;
        bool operator!= (const FileIdentity& other) const noexcept { return ! operator== (other); }
    };

    /** The identity of the file the path names now; false when nothing can
        be found there. */
    static bool identifyFile (const juce::File& file, FileIdentity& identity);

    /** Opens a bank file for reading, as loadBank does: null when it is not
        a regular file or cannot be opened. When identity is given, it
        receives the file's identity as it was just before it was opened. */
    static std::unique_ptr<juce::FileInputStream> openBankFile (const juce::File& file,
                                                                FileIdentity* identity = nullptr);

    /** Whether the bank and the attachment table still describe what the
        set at setIndex reads from the stream, so that the set can be loaded
        from it without reading the file's header and records again. Bytes
        decide, not the file's time: the stream must have the length of the
        file last read and begin with the same tag, header length and
        compressed header bytes (so every name, rate, impulse and attachment
        index is the same), and every attachment the set names must be where
        the table puts it: read as the walk over the records reads it, from
        where the record before it ends, it has the same offset and count; one
        beyond the table must still be missing (the last record is in place
        and nothing follows it).

        Records the set does not name are not read, so what it guarantees is
        this: the set reads, at the places the table gives, counts equal to
        the table's, inside a file of the same length and header. A rewrite
        that moves the set's records is seen unless the file holds the same
        counts at their old places and keeps its length, which takes a file
        made for that purpose; reading it then gives that file's bytes of the
        sizes the table checked, never more. Costs the header's bytes and two
        short reads per attachment the set names, whatever the number of
        records in the file. Moves the stream's position. */
    bool stillDescribes (juce::InputStream& stream, int setIndex) const;

    /** Rebuilds the attachment table from the stream's position to its end. */
    void readAttachmentTable (juce::InputStream& stream);

    /** The audio of one attachment (one channel), or null when the index is
        not in the table or the file does not hold that many bytes. */
    std::unique_ptr<juce::AudioSampleBuffer> readAttachment (juce::InputStream& stream, int index) const;

    /** Assembles the set at setIndex into one buffer, one channel per impulse
        in set order, zero-padded to the longest impulse; reports the set's
        rate. An attachment that several impulses share is read once.

        Refused with a message in errors and a null result, before anything
        is allocated: a set rate that is not usable, an impulse longer than
        maxImpulseLength, a preset beyond maxPresetSamples. Stops at the first
        impulse whose audio is missing, short or not finite, with its message
        (the buffer is returned, the caller decides). Null without a message
        when there is no stream, no such set, the set has no impulses, or
        shouldStop answered true. */
    std::unique_ptr<juce::AudioSampleBuffer> loadImpulseSet (juce::InputStream* stream, int setIndex,
                                                             juce::StringArray& errors, double& samplingRate,
                                                             const StopCheck& shouldStop = {}) const;

    /** loadImpulseSet on the file; null without a message when it cannot be
        opened or is not a regular file. */
    std::unique_ptr<juce::AudioSampleBuffer> createImpulseSet (const juce::File& file, int setIndex,
                                                               juce::StringArray& errors, double& samplingRate,
                                                               const StopCheck& shouldStop = {}) const;

    /** Samples of the longest impulse of the set whose attachment lies inside
        a file of totalLength bytes (-1: not known), before any cut to
        maxImpulseLength; 0 when there is no such set or impulse. */
    juce::int64 getImpulseLength (int setIndex, juce::int64 totalLength) const;

    /** Whether a set's sampling rate can be taken as real. */
    static bool isUsableSetRate (double rate) noexcept;

    /** The message for a preset whose numImpulses impulses of length samples
        each would hold more than maxPresetSamples. */
    static juce::String presetTooLargeMessage (const juce::String& setName, int numImpulses, juce::int64 length);

    /** Writes the bank to the target through a temporary file that replaces
        it only when everything was written. Renumbers the attachments of
        the impulses with audio in bank order. An impulse without audio that
        shared an attachment with an impulse that has audio (the same index)
        gets that impulse's new index; the other impulses without audio get -1.
        Returns "" on success, else the message. */
    juce::String writeBank (const juce::File& target);

    /** Writes the bank file's bytes to a stream (renumbering as writeBank
        does); false when the bank gives no XML or the stream refuses a write. */
    bool writeBankToStream (juce::OutputStream& stream);

    /** Empties the bank (the tables stay). */
    void clearBank();

    /** Number of attachments in the table of the last file read. */
    int getNumAttachments() const noexcept { return attachmentOffsets.size(); }

    /** Byte count of an attachment as stored in the file; -1 when out of
        range or when the end of the file cuts its count short. */
    juce::int64 getAttachmentSize (int index) const noexcept;

private:
    juce::String readHeader (juce::InputStream& stream, const juce::String& fileName);
    // Reads the tag and the compressed header after it into packed: 0 when
    // both are there, 1 for a wrong tag, 2 for a length or bytes that are not.
    int readPackedHeader (juce::InputStream& stream, juce::MemoryBlock& packed) const;
    bool isReadable (int index, juce::int64 totalLength) const noexcept;
    int readAttachmentInto (juce::InputStream& stream, int index, float* dest, int capacity,
                            juce::int64 totalLength) const;
    // Where the walk over the records reads the count of the record at index.
    juce::int64 recordStart (int index) const noexcept;
    // Whether the record at index is where the table puts it; for an index
    // beyond the table, whether the records still end where they ended.
    bool recordInPlace (juce::InputStream& stream, int index) const;
    void handOutAudio (juce::InputStream& stream);

    ImpulseBank bank;
    juce::MemoryBlock headerBytes; // the compressed header of the file last read
    juce::int64 recordsStart = 0; // where its attachment records begin
    juce::int64 fileLength = -1; // its length when its records were read
    juce::Array<juce::int64> attachmentOffsets;
    juce::Array<juce::int64> attachmentSizes;

    JUCE_DECLARE_NON_COPYABLE (PresetBankFormat)
};

} // namespace RnLib

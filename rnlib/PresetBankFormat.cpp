#include "PresetBankFormat.h"

#include "NumberText.h"
#include "ShownName.h"
#include "SpeakerTypes.h"
#include "XmlReader.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace RnLib
{

namespace
{

constexpr int copyChunkBytes = 1 << 20;

// Reads count floats, little-endian in the stream, into dest.
bool readFloats (juce::InputStream& stream, float* dest, int count)
{
    auto* bytes = reinterpret_cast<char*> (dest);
    const juce::int64 total = (juce::int64) count * 4;
    juce::int64 done = 0;
    while (done < total)
    {
        const int chunk = (int) juce::jmin ((juce::int64) copyChunkBytes, total - done);
        if (stream.read (bytes + done, chunk) != chunk)
            return false;
        done += chunk;
    }
#if JUCE_BIG_ENDIAN
    for (int i = 0; i < count; ++i)
    {
        juce::uint32 word;
        memcpy (&word, dest + i, 4);
        word = juce::ByteOrder::swap (word);
        memcpy (dest + i, &word, 4);
    }
#endif
    return true;
}

bool writeFloats (juce::OutputStream& stream, const float* samples, int count)
{
#if JUCE_LITTLE_ENDIAN
    return stream.write (samples, (size_t) count * 4);
#else
    for (int i = 0; i < count; ++i)
        if (! stream.writeFloat (samples[i]))
            return false;
    return true;
#endif
}

} // namespace

PresetBankFormat::PresetBankFormat() = default;
PresetBankFormat::~PresetBankFormat() = default;

juce::int64 PresetBankFormat::getAttachmentSize (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, attachmentSizes.size()) ? attachmentSizes.getUnchecked (index) : -1;
}

bool PresetBankFormat::FileIdentity::operator== (const FileIdentity& other) const noexcept
{
    return device == other.device && inode == other.inode && length == other.length
        && modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds
        && changedSeconds == other.changedSeconds && changedNanoseconds == other.changedNanoseconds;
}

namespace
{
// The file's identity and whether it is a regular file; false when nothing
// can be found at the path.
bool identify (const juce::File& file, PresetBankFormat::FileIdentity& identity, bool& regular)
{
#if JUCE_WINDOWS
    if (! file.exists())
        return false;
    regular = file.existsAsFile();
    identity = {};
    identity.length = file.getSize();
    const juce::int64 modified = file.getLastModificationTime().toMilliseconds();
    identity.modifiedSeconds = modified / 1000;
    identity.modifiedNanoseconds = (modified % 1000) * 1000000;
#else
    struct stat info;
    if (stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return false;
    regular = S_ISREG (info.st_mode);
    identity.device = (juce::int64) info.st_dev;
    identity.inode = (juce::int64) info.st_ino;
    identity.length = (juce::int64) info.st_size;
    identity.modifiedSeconds = (juce::int64) info.st_mtim.tv_sec;
    identity.modifiedNanoseconds = (juce::int64) info.st_mtim.tv_nsec;
    identity.changedSeconds = (juce::int64) info.st_ctim.tv_sec;
    identity.changedNanoseconds = (juce::int64) info.st_ctim.tv_nsec;
#endif
    return true;
}
} // namespace

bool PresetBankFormat::identifyFile (const juce::File& file, FileIdentity& identity)
{
    bool regular = false;
    return identify (file, identity, regular);
}

// Only a regular file is opened as a bank: opening a FIFO blocks until some
// writer comes along, and a device may never end or act on being opened.
// The identity is taken before the file is opened: a file replaced in
// between is then read under the identity of the one before it, which the
// next look tells from it.
std::unique_ptr<juce::FileInputStream> PresetBankFormat::openBankFile (const juce::File& file, FileIdentity* identity)
{
    FileIdentity found;
    bool regular = false;
    if (! identify (file, found, regular) || ! regular)
        return nullptr;

    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (stream->failedToOpen())
        return nullptr;
    if (identity != nullptr)
        *identity = found;
    return stream;
}

juce::String PresetBankFormat::loadBank (const juce::File& file, bool loadAudio)
{
    auto stream = openBankFile (file);

    if (stream == nullptr)
        return "Could not open File " + shownName (file.getFileName());

    return readBank (stream.get(), loadAudio, file.getFileName());
}

juce::String PresetBankFormat::readBank (juce::InputStream* stream, bool loadAudio, const juce::String& fileName)
{
    if (stream == nullptr)
        return "Could not open File " + shownName (fileName);

    stream->setPosition (0);

    const auto message = readHeader (*stream, fileName);
    if (message.isNotEmpty())
        return message;

    readAttachmentTable (*stream);

    if (loadAudio)
        handOutAudio (*stream);

    return {};
}

int PresetBankFormat::readPackedHeader (juce::InputStream& stream, juce::MemoryBlock& packed) const
{
    char found[4] = {};
    if (stream.read (found, 4) != 4 || memcmp (found, getFileTag(), 4) != 0)
        return 1;

    // The header length comes from the file: it must lie inside what is left
    // of it, or nothing sensible can follow.
    const juce::int64 headerLength = stream.readInt64();
    const juce::int64 remaining = stream.getNumBytesRemaining();
    if (headerLength < 0 || (remaining >= 0 && headerLength > remaining) || headerLength > maxHeaderTextBytes)
        return 2;

    if (stream.readIntoMemoryBlock (packed, (ssize_t) headerLength) != (size_t) headerLength)
        return 2;

    return 0;
}

juce::String PresetBankFormat::readHeader (juce::InputStream& stream, const juce::String& fileName)
{
    juce::MemoryBlock packed;
    if (const int formatError = readPackedHeader (stream, packed))
        return "Could not read File. Format Error(" + juce::String (formatError) + ") " + shownName (fileName);

    const juce::String noElement = "Could not read File. Format Error(2) " + shownName (fileName);

    // Inflate, but never beyond the cap: a small header may claim to unpack
    // to any size.
    juce::MemoryOutputStream text;
    {
        juce::MemoryInputStream source (packed, false);
        juce::GZIPDecompressorInputStream inflater (source);
        char buffer[16384];
        for (;;)
        {
            const int got = inflater.read (buffer, (int) sizeof (buffer));
            if (got <= 0)
                break;
            if ((juce::int64) text.getDataSize() + got > maxHeaderTextBytes)
                return noElement;
            text.write (buffer, (size_t) got);
        }
    }

    // Goes after the tree: the names of the header's elements and
    // attributes are not kept beyond this read.
    const XmlReader::NamesReleased namesReleased;
    auto xml = XmlReader::parse (text.getData(), text.getDataSize());
    if (xml == nullptr)
        return noElement;

    const auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return "Could not read File. Format Error(3) " + shownName (fileName);

    bank.restore (tree);
    headerBytes = std::move (packed);
    return {};
}

namespace
{

// The records' counts are read through a buffer of this size: records of a
// few bytes each then cost one read of the file per buffer instead of a seek
// and a read each, and a long record costs one buffer's worth of its audio.
constexpr int recordBufferBytes = 16384;

// The byte count of a record whose 8-byte count the end of the file cuts
// short: a record that holds no audio, which an impulse naming it cannot
// load. (Read as 0, it would give that impulse silence without a word.)
constexpr juce::int64 countCutShort = -1;

// Reads a record's count at the stream's position as the walk over the
// records does; returns the number of its bytes there were (0 to 8).
int readRecordCount (juce::InputStream& stream, juce::int64& byteCount)
{
    char count[8];
    const int got = juce::jmax (0, stream.read (count, (int) sizeof (count)));
    byteCount = got == (int) sizeof (count) ? (juce::int64) juce::ByteOrder::littleEndianInt64 (count) : countCutShort;
    return got;
}

// Walks the attachment records from the stream's position to its end,
// handing visit each one's data offset and byte count, until visit answers
// false. A negative count cannot be skipped, and one past the end leaves
// nothing after it: either way the records end there; so does a count cut
// short by the end of the stream. The file's length is asked for once; a
// stream that does not know its length ends where a read gives nothing.
template<typename Visit>
void forEachAttachmentRecord (juce::InputStream& stream, Visit&& visit)
{
    const juce::int64 total = stream.getTotalLength();
    juce::int64 position = stream.getPosition();
    juce::BufferedInputStream buffered (stream, recordBufferBytes);

    while (total < 0 || position < total)
    {
        buffered.setPosition (position);
        juce::int64 byteCount = 0;
        const int got = readRecordCount (buffered, byteCount);
        if (got == 0)
            return;

        const juce::int64 offset = position + got;
        if (! visit (offset, byteCount))
            return;

        if (byteCount < 0 || byteCount > (total >= 0 ? total : std::numeric_limits<juce::int64>::max()) - offset)
            return;
        position = offset + byteCount;
    }
}

} // namespace

void PresetBankFormat::readAttachmentTable (juce::InputStream& stream)
{
    attachmentOffsets.clearQuick();
    attachmentSizes.clearQuick();
    recordsStart = stream.getPosition();
    fileLength = stream.getTotalLength();

    forEachAttachmentRecord (stream, [this] (juce::int64 offset, juce::int64 byteCount) {
        attachmentOffsets.add (offset);
        attachmentSizes.add (byteCount);
        return true;
    });
}

juce::int64 PresetBankFormat::recordStart (int index) const noexcept
{
    return index == 0 ? recordsStart : attachmentOffsets.getUnchecked (index - 1) + attachmentSizes.getUnchecked (index - 1);
}

bool PresetBankFormat::recordInPlace (juce::InputStream& stream, int index) const
{
    const int numRecords = attachmentOffsets.size();
    if (index < numRecords)
    {
        // As the walk over the records reads it, taken up where the record
        // before it ends.
        if (! stream.setPosition (recordStart (index)))
            return false;
        juce::int64 byteCount = 0;
        const int got = readRecordCount (stream, byteCount);
        return recordStart (index) + got == attachmentOffsets.getUnchecked (index)
            && byteCount == attachmentSizes.getUnchecked (index);
    }

    // Not in the table: the records must still end where they ended, after
    // the last one. A negative count ends them whatever follows it, and so
    // does one that no file can hold.
    if (numRecords > 0)
    {
        if (! recordInPlace (stream, numRecords - 1))
            return false;
        const juce::int64 lastCount = attachmentSizes.getLast();
        if (lastCount < 0 || lastCount > std::numeric_limits<juce::int64>::max() - attachmentOffsets.getLast())
            return true;
    }
    char byte = 0;
    return stream.setPosition (recordStart (numRecords)) && stream.read (&byte, 1) == 0;
}

bool PresetBankFormat::stillDescribes (juce::InputStream& stream, int setIndex) const
{
    juce::MemoryBlock packed;
    if (stream.getTotalLength() != fileLength || ! stream.setPosition (0) || readPackedHeader (stream, packed) != 0
        || packed != headerBytes)
        return false;

    auto set = bank.getSet (setIndex);
    if (set == nullptr)
        return true;

    // Each record once, however many impulses share it; a negative index
    // names no record in any file.
    std::unordered_set<int> checked;
    for (int i = 0; i < set->getNumImpulses(); ++i)
    {
        const int k = set->getImpulse (i)->getAttachment();
        if (k >= 0 && checked.insert (juce::jmin (k, attachmentOffsets.size())).second
            && ! recordInPlace (stream, k))
            return false;
    }
    return true;
}

bool PresetBankFormat::isReadable (int index, juce::int64 totalLength) const noexcept
{
    if (! juce::isPositiveAndBelow (index, attachmentOffsets.size()))
        return false;

    // Check the count against the file before sizing anything from it.
    const juce::int64 byteCount = attachmentSizes.getUnchecked (index);
    const juce::int64 offset = attachmentOffsets.getUnchecked (index);
    return byteCount >= 0 && byteCount <= (juce::int64) INT_MAX
        && (totalLength < 0 || byteCount <= totalLength - offset);
}

int PresetBankFormat::readAttachmentInto (juce::InputStream& stream, int index, float* dest, int capacity,
                                          juce::int64 totalLength) const
{
    if (! isReadable (index, totalLength))
        return -1;

    const int numSamples = (int) (attachmentSizes.getUnchecked (index) / 4);
    if (numSamples > capacity || ! stream.setPosition (attachmentOffsets.getUnchecked (index)))
        return -1;

    if (numSamples > 0 && ! readFloats (stream, dest, numSamples))
        return -1;

    return numSamples;
}

std::unique_ptr<juce::AudioSampleBuffer> PresetBankFormat::readAttachment (juce::InputStream& stream, int index) const
{
    const juce::int64 totalLength = stream.getTotalLength();
    if (! isReadable (index, totalLength))
        return nullptr;

    const int numSamples = (int) (attachmentSizes.getUnchecked (index) / 4);
    auto buffer = std::make_unique<juce::AudioSampleBuffer> (1, numSamples);

    if (readAttachmentInto (stream, index, buffer->getWritePointer (0), numSamples, totalLength) < 0)
        return nullptr;

    return buffer;
}

void PresetBankFormat::handOutAudio (juce::InputStream& stream)
{
    // The first impulse in bank order that names an attachment receives its
    // audio; later impulses naming the same one stay without.
    juce::Array<Impulse*> owners;
    owners.insertMultiple (0, nullptr, attachmentOffsets.size());

    for (int s = 0; s < bank.getNumSets(); ++s)
    {
        auto set = bank.getSet (s);
        for (int i = 0; i < set->getNumImpulses(); ++i)
        {
            auto impulse = set->getImpulse (i);
            const int k = impulse->getAttachment();
            if (juce::isPositiveAndBelow (k, owners.size()) && owners[k] == nullptr)
                owners.set (k, impulse.get());
            else if (juce::isPositiveAndBelow (k, owners.size()))
                impulse->getInfoBlock().setBuffer (std::unique_ptr<juce::AudioSampleBuffer>());
        }
    }

    for (int k = 0; k < owners.size(); ++k)
        if (auto* owner = owners[k])
            if (auto audio = readAttachment (stream, k))
                owner->getInfoBlock().setBuffer (std::move (audio));
}

bool PresetBankFormat::isUsableSetRate (double rate) noexcept
{
    return std::isfinite (rate) && rate >= minSetRate;
}

juce::String PresetBankFormat::presetTooLargeMessage (const juce::String& setName, int numImpulses,
                                                      juce::int64 length)
{
    return "Couldn't load " + shownName (setName) + ": " + juce::String (numImpulses) + " impulses of " + juce::String (length)
        + " samples need more than the " + juce::String (maxPresetSamples) + " samples a preset may hold.";
}

juce::int64 PresetBankFormat::getImpulseLength (int setIndex, juce::int64 totalLength) const
{
    auto set = bank.getSet (setIndex);
    if (set == nullptr)
        return 0;

    // Attachments beyond the file's end cannot be read anyway: they say
    // nothing about the length.
    juce::int64 length = 0;
    for (int i = 0; i < set->getNumImpulses(); ++i)
    {
        const int k = set->getImpulse (i)->getAttachment();
        if (isReadable (k, totalLength))
            length = juce::jmax (length, attachmentSizes.getUnchecked (k) / 4);
    }
    return length;
}

std::unique_ptr<juce::AudioSampleBuffer> PresetBankFormat::loadImpulseSet (juce::InputStream* stream, int setIndex,
                                                                           juce::StringArray& errors,
                                                                           double& samplingRate,
                                                                           const StopCheck& shouldStop) const
{
    if (stream == nullptr)
        return nullptr;

    auto set = bank.getSet (setIndex);
    if (set == nullptr)
        return nullptr;

    samplingRate = set->getSamplingRate();

    // Everything that sizes the buffer comes from the file: it is checked
    // before anything is allocated or read. A rate near 0 would have the
    // loader upsample thousands of times.
    if (! isUsableSetRate (samplingRate))
    {
        errors.add ("Couldn't load " + shownName (set->getName()) + ": its sample rate of " + numberToText (samplingRate)
                    + " Hz is damaged.");
        return nullptr;
    }

    // Asked once: a file's length costs a system call each time.
    const juce::int64 totalLength = stream->getTotalLength();
    const juce::int64 length = getImpulseLength (setIndex, totalLength);
    if (length > maxImpulseLength)
    {
        errors.add ("Impulse bigger than " + juce::String (maxImpulseLength) + " samples.");
        return nullptr;
    }

    const int numChannels = set->getNumImpulses();
    if (numChannels < 1)
        return nullptr;

    // The header is small and can name very many impulses sharing one long
    // attachment.
    if ((juce::int64) numChannels * length > maxPresetSamples)
    {
        errors.add (presetTooLargeMessage (set->getName(), numChannels, length));
        return nullptr;
    }

    const int numSamples = (int) length;
    auto buffer = std::make_unique<juce::AudioSampleBuffer> (numChannels, numSamples);
    buffer->clear();

    // Attachment index -> the channel that already holds its audio.
    std::unordered_map<int, int> channelOf;

    for (int j = 0; j < numChannels; ++j)
    {
        if (shouldStop && shouldStop())
            return nullptr;

        auto impulse = set->getImpulse (j);
        const int k = impulse->getAttachment();

        // The set's name comes from the file and may be long: it is copied
        // into a message only when this impulse fails, never once per impulse.
        const auto failed = [&] (const char* why) {
            errors.add ("Couldn't load " + shownName (set->getName()) + ":" + speakerLongName (impulse->getSource()) + " to "
                        + speakerLongName (impulse->getDestination()) + why);
        };

        if (const auto found = channelOf.find (k); found != channelOf.end())
        {
            buffer->copyFrom (j, 0, *buffer, found->second, 0, numSamples);
            continue;
        }

        float* dest = buffer->getWritePointer (j);
        const int n = readAttachmentInto (*stream, k, dest, numSamples, totalLength);
        if (n < 0)
        {
            failed ("");
            return buffer;
        }

        // One NaN or infinity would turn every output of the engine into NaN.
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (dest[i]))
            {
                failed (": it holds samples that are not finite numbers.");
                return buffer;
            }

        channelOf.emplace (k, j);
    }

    return buffer;
}

std::unique_ptr<juce::AudioSampleBuffer> PresetBankFormat::createImpulseSet (const juce::File& file, int setIndex,
                                                                             juce::StringArray& errors,
                                                                             double& samplingRate,
                                                                             const StopCheck& shouldStop) const
{
    auto stream = openBankFile (file);
    if (stream == nullptr)
        return nullptr;

    return loadImpulseSet (stream.get(), setIndex, errors, samplingRate, shouldStop);
}

bool PresetBankFormat::writeBankToStream (juce::OutputStream& stream)
{
    // Attachments are numbered in bank order over the impulses with audio.
    // Impulses may share one attachment: a read hands its audio to the first
    // of them only, and the others keep the index. Such an impulse follows
    // the one with audio to its new number; any other impulse without audio
    // must not keep a number that now belongs to another one.
    juce::Array<Impulse*> withAudio, withoutAudio;
    std::unordered_map<int, int> renumbered; // old index -> new index
    int counter = 0;
    for (int s = 0; s < bank.getNumSets(); ++s)
    {
        auto set = bank.getSet (s);
        for (int i = 0; i < set->getNumImpulses(); ++i)
        {
            auto impulse = set->getImpulse (i);
            if (impulse->getInfoBlock().getBuffer() != nullptr)
            {
                if (impulse->getAttachment() >= 0)
                    renumbered.emplace (impulse->getAttachment(), counter);
                impulse->setAttachment (counter++);
                withAudio.add (impulse.get());
            }
            else
            {
                withoutAudio.add (impulse.get());
            }
        }
    }

    for (auto* impulse : withoutAudio)
    {
        const auto found = renumbered.find (impulse->getAttachment());
        impulse->setAttachment (found != renumbered.end() ? found->second : -1);
    }

    auto xml = bank.store().createXml();
    if (xml == nullptr)
        return false;

    juce::MemoryOutputStream packed (256);
    {
        juce::GZIPCompressorOutputStream deflater (packed, 9);
        xml->writeTo (deflater);
        deflater.flush();
    }

    const char* tag = getFileTag();
    bool ok = stream.write (tag, 4);
    ok = ok && stream.writeInt64 ((juce::int64) packed.getDataSize());
    ok = ok && stream.write (packed.getData(), packed.getDataSize());

    for (auto* impulse : withAudio)
    {
        const auto* audio = impulse->getInfoBlock().getBuffer();
        const int n = audio->getNumChannels() > 0 ? audio->getNumSamples() : 0;
        ok = ok && stream.writeInt64 ((juce::int64) n * 4);
        if (n > 0)
            ok = ok && writeFloats (stream, audio->getReadPointer (0), n);
    }

    return ok;
}

juce::String PresetBankFormat::writeBank (const juce::File& target)
{
    const juce::String failed = "Could not save file: " + shownName (target.getFullPathName());

    juce::TemporaryFile temporary (target);
    bool ok = false;
    {
        juce::FileOutputStream out (temporary.getFile(), 32768);
        if (out.failedToOpen())
            return failed;

        if (bank.store().createXml() == nullptr)
            return "Could not save file(3): " + shownName (target.getFullPathName());

        ok = writeBankToStream (out);
        out.flush();
        ok = ok && out.getStatus().wasOk();
    }

    // A write that did not get through (a full disk, a refused write) or a
    // replacement that failed must not look like a saved bank.
    if (! ok || ! temporary.overwriteTargetFileWithTemporary())
        return failed;

    return {};
}

void PresetBankFormat::clearBank()
{
    bank.clear();
}

} // namespace RnLib

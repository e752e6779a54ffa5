#include "PresetBankFormat.h"

#include "SpeakerTypes.h"
#include "XmlShapeCheck.h"

#include <climits>
#include <cstring>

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

namespace
{

// Only a regular file is opened as a bank: opening a FIFO blocks until some
// writer comes along, and a device may never end or act on being opened.
std::unique_ptr<juce::FileInputStream> openRegularFile (const juce::File& file)
{
   #if JUCE_WINDOWS
    if (! file.existsAsFile())
        return nullptr;
   #else
    struct stat info;
    if (stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return nullptr;
   #endif

    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (stream->failedToOpen())
        return nullptr;
    return stream;
}

} // namespace

juce::String PresetBankFormat::loadBank (const juce::File& file, bool loadAudio)
{
    auto stream = openRegularFile (file);

    if (stream == nullptr)
        return "Could not open File " + file.getFileName();

    return readBank (stream.get(), loadAudio, file.getFileName());
}

juce::String PresetBankFormat::readBank (juce::InputStream* stream, bool loadAudio, const juce::String& fileName)
{
    if (stream == nullptr)
        return "Could not open File " + fileName;

    stream->setPosition (0);

    const auto message = readHeader (*stream, fileName);
    if (message.isNotEmpty())
        return message;

    readAttachmentTable (*stream);

    if (loadAudio)
        handOutAudio (*stream);

    return {};
}

juce::String PresetBankFormat::readHeader (juce::InputStream& stream, const juce::String& fileName)
{
    const char* tag = getFileTag();
    char found[4] = {};
    if (stream.read (found, 4) != 4 || memcmp (found, tag, 4) != 0)
        return "Could not read File. Format Error(1) " + fileName;

    const juce::String noElement = "Could not read File. Format Error(2) " + fileName;

    // The header length comes from the file: it must lie inside what is left
    // of it, or nothing sensible can follow.
    const juce::int64 headerLength = stream.readInt64();
    const juce::int64 remaining = stream.getNumBytesRemaining();
    if (headerLength < 0 || (remaining >= 0 && headerLength > remaining) || headerLength > maxHeaderTextBytes)
        return noElement;

    juce::MemoryBlock packed;
    if (stream.readIntoMemoryBlock (packed, (ssize_t) headerLength) != (size_t) headerLength)
        return noElement;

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

    auto xml = XmlShapeCheck::parse (text.getData(), text.getDataSize());
    if (xml == nullptr)
        return noElement;

    const auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return "Could not read File. Format Error(3) " + fileName;

    bank.restore (tree);
    return {};
}

void PresetBankFormat::readAttachmentTable (juce::InputStream& stream)
{
    attachmentOffsets.clearQuick();
    attachmentSizes.clearQuick();

    const juce::int64 total = stream.getTotalLength();

    while (! stream.isExhausted())
    {
        const juce::int64 byteCount = stream.readInt64();
        const juce::int64 offset = stream.getPosition();
        attachmentOffsets.add (offset);
        attachmentSizes.add (byteCount);

        // A negative count cannot be skipped, and one past the end leaves
        // nothing after it: either way the table ends here.
        if (byteCount < 0 || (total >= 0 && byteCount > total - offset))
            break;
        if (! stream.setPosition (offset + byteCount))
            break;
    }
}

std::unique_ptr<juce::AudioSampleBuffer> PresetBankFormat::readAttachment (juce::InputStream& stream, int index) const
{
    if (! juce::isPositiveAndBelow (index, attachmentOffsets.size()))
        return nullptr;

    const juce::int64 byteCount = attachmentSizes.getUnchecked (index);
    const juce::int64 offset = attachmentOffsets.getUnchecked (index);

    // Check the count against the file before sizing anything from it.
    const juce::int64 total = stream.getTotalLength();
    if (byteCount < 0 || byteCount > (juce::int64) INT_MAX || (total >= 0 && byteCount > total - offset))
        return nullptr;

    if (! stream.setPosition (offset))
        return nullptr;

    const int numSamples = (int) (byteCount / 4);
    auto buffer = std::make_unique<juce::AudioSampleBuffer> (1, numSamples);

    if (numSamples > 0 && ! readFloats (stream, buffer->getWritePointer (0), numSamples))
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

std::unique_ptr<juce::AudioSampleBuffer> PresetBankFormat::loadImpulseSet (juce::InputStream* stream, int setIndex,
                                                                          juce::StringArray& errors,
                                                                          double& samplingRate) const
{
    if (stream == nullptr)
        return nullptr;

    auto set = bank.getSet (setIndex);
    if (set == nullptr)
        return nullptr;

    const juce::int64 total = stream->getTotalLength();

    // Longest impulse of the set, counting only attachments the file really
    // holds: a byte count beyond the file's end cannot be read anyway.
    juce::int64 length = 0;
    for (int i = 0; i < set->getNumImpulses(); ++i)
    {
        const int k = set->getImpulse (i)->getAttachment();
        if (! juce::isPositiveAndBelow (k, attachmentSizes.size()))
            continue;
        const juce::int64 byteCount = attachmentSizes.getUnchecked (k);
        if (byteCount < 0 || (total >= 0 && byteCount > total - attachmentOffsets.getUnchecked (k)))
            continue;
        length = juce::jmax (length, byteCount / 4);
    }

    samplingRate = set->getSamplingRate();

    const int numChannels = set->getNumImpulses();
    const int numSamples = (int) juce::jmin (length, (juce::int64) maxImpulseLength);

    if (length > maxImpulseLength)
        errors.add ("Impulse bigger than " + juce::String (numSamples) + " samples.");

    if (numChannels < 1)
        return nullptr;

    // Many impulses may share one long attachment; the header is small and
    // can name very many of them.
    if ((juce::int64) numChannels * numSamples > maxPresetSamples)
    {
        errors.add ("Couldn't load " + set->getName() + ": " + juce::String (numChannels) + " impulses of "
                    + juce::String (numSamples) + " samples are too many.");
        return nullptr;
    }

    auto buffer = std::make_unique<juce::AudioSampleBuffer> (numChannels, numSamples);
    buffer->clear();

    for (int j = 0; j < numChannels; ++j)
    {
        auto impulse = set->getImpulse (j);
        if (auto audio = readAttachment (*stream, impulse->getAttachment()))
        {
            const int n = juce::jmin (audio->getNumSamples(), numSamples);
            if (n > 0)
                buffer->copyFrom (j, 0, *audio, 0, 0, n);
        }
        else
        {
            errors.add ("Couldn't load " + set->getName() + ":" + speakerLongName (impulse->getSource()) + " to "
                        + speakerLongName (impulse->getDestination()));
        }
    }

    return buffer;
}

std::unique_ptr<juce::AudioSampleBuffer> PresetBankFormat::createImpulseSet (const juce::File& file, int setIndex,
                                                                            juce::StringArray& errors,
                                                                            double& samplingRate) const
{
    auto stream = openRegularFile (file);
    if (stream == nullptr)
        return nullptr;

    return loadImpulseSet (stream.get(), setIndex, errors, samplingRate);
}

bool PresetBankFormat::writeBankToStream (juce::OutputStream& stream)
{
    // Attachments are numbered in bank order over the impulses with audio;
    // an impulse without audio must not keep a number that now belongs to
    // another one, or a later read would hand it that audio.
    juce::Array<Impulse*> withAudio;
    int counter = 0;
    for (int s = 0; s < bank.getNumSets(); ++s)
    {
        auto set = bank.getSet (s);
        for (int i = 0; i < set->getNumImpulses(); ++i)
        {
            auto impulse = set->getImpulse (i);
            if (impulse->getInfoBlock().getBuffer() != nullptr)
            {
                impulse->setAttachment (counter++);
                withAudio.add (impulse.get());
            }
            else
            {
                impulse->setAttachment (-1);
            }
        }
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
    const juce::String failed = "Could not save file: " + target.getFullPathName();

    juce::TemporaryFile temporary (target);
    bool ok = false;
    {
        juce::FileOutputStream out (temporary.getFile(), 32768);
        if (out.failedToOpen())
            return failed;

        if (bank.store().createXml() == nullptr)
            return "Could not save file(3): " + target.getFullPathName();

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

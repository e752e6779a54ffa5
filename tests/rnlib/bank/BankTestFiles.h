#pragma once
// Small bank files for the tests, built byte by byte with JUCE's zlib
// stream, not with the bank writer, so a fault in the writer cannot hide
// the same fault in the reader.
#include "PMPresetBankFormat.h"

#include <JuceHeader.h>

#include <string>
#include <vector>

namespace banktest
{

inline juce::MemoryBlock deflate (const juce::String& text, int level = 9)
{
    juce::MemoryOutputStream packed;
    {
        juce::GZIPCompressorOutputStream zip (packed, level);
        zip.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
    return packed.getMemoryBlock();
}

struct RawBank
{
    juce::String tag = "VFPM";
    juce::MemoryBlock header;
    juce::int64 headerLength = -1; // -1: the header's own size
    std::vector<std::vector<float>> attachments;

    juce::MemoryBlock bytes() const
    {
        juce::MemoryOutputStream out;
        out.write (tag.toRawUTF8(), 4);
        out.writeInt64 (headerLength < 0 ? (juce::int64) header.getSize() : headerLength);
        out.write (header.getData(), header.getSize());
        for (const auto& a : attachments)
        {
            out.writeInt64 ((juce::int64) a.size() * 4);
            for (float v : a)
                out.writeFloat (v);
        }
        return out.getMemoryBlock();
    }
};

// One set "Room" at 44100 Hz: L->L on attachment 0, L->R on attachment 1.
inline juce::String twoImpulseHeader (const juce::String& rate = "44100", int att0 = 0, int att1 = 1)
{
    // clang-format off
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ImpulseBank name=\"Test\">"
           "<ImpulseSet samplingRate=\"" + rate + "\" name=\"Room\">"
           "<Impulse src=\"L\" dest=\"L\" attachment=\"" + juce::String (att0) + "\"/>"
           "<Impulse src=\"L\" dest=\"R\" attachment=\"" + juce::String (att1) + "\"/>"
           "</ImpulseSet></ImpulseBank>";
    // clang-format on
}

inline RawBank twoImpulseBank()
{
    RawBank bank;
    bank.header = deflate (twoImpulseHeader());
    bank.attachments = { { 0.5f, -0.25f, 0.125f }, { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f } };
    return bank;
}

// The header text of a bank file, inflated.
inline std::string headerText (const juce::MemoryBlock& file)
{
    juce::MemoryInputStream in (file, false);
    in.setPosition (4);
    juce::MemoryBlock packed;
    in.readIntoMemoryBlock (packed, (ssize_t) in.readInt64());
    juce::MemoryInputStream source (packed, false);
    juce::GZIPDecompressorInputStream inflater (source);
    juce::MemoryOutputStream text;
    text.writeFromInputStream (inflater, -1);
    return std::string (static_cast<const char*> (text.getData()), text.getDataSize());
}

// A temporary file that is deleted with the object.
struct TempBankFile
{
    juce::TemporaryFile file{ ".vintrafelsorQMPresetBank" };

    explicit TempBankFile (const juce::MemoryBlock& bytes = {})
    {
        if (bytes.getSize() > 0)
            file.getFile().replaceWithData (bytes.getData(), bytes.getSize());
    }
    juce::File get() const { return file.getFile(); }
};

inline std::vector<float> channel (const juce::AudioSampleBuffer& buffer, int ch)
{
    return std::vector<float> (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + buffer.getNumSamples());
}

} // namespace banktest

namespace juce
{
// Readable failure output for message lists.
inline void PrintTo (const StringArray& messages, std::ostream* os)
{
    *os << "{" << messages.joinIntoString (" | ").toStdString() << "}";
}
} // namespace juce

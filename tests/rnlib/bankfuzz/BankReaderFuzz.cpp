// libFuzzer target: the bank reader on arbitrary bytes. A damaged file may
// only ever give one of the reader's messages: no crash, no sanitizer
// report, no runaway allocation or loop.
#include "PMPresetBankFormat.h"

#include <cstdint>
#include <cstdlib>

namespace
{

bool isReaderMessage (const juce::String& message)
{
    return message.isEmpty() || message == "Could not read File. Format Error(1) fuzz"
        || message == "Could not read File. Format Error(2) fuzz" || message == "Could not read File. Format Error(3) fuzz";
}

bool isPresetMessage (const juce::String& message)
{
    return message.startsWith ("Couldn't load ") || message.startsWith ("Impulse bigger than ");
}

} // namespace

// Mutated zlib data rarely inflates, so most raw inputs stop at the header.
// Inputs that begin with '#' carry the header as plain text instead:
// "#", two bytes of text length, the text, then the attachment bytes; they
// are packed into a bank file here, so the XML reader, the model and the
// attachments get explored too.
juce::MemoryBlock bankFromText (const uint8_t* data, size_t size)
{
    const size_t length = juce::jmin (size - 3, (size_t) (data[1] | (data[2] << 8)));
    juce::MemoryOutputStream packed;
    {
        juce::GZIPCompressorOutputStream zip (packed, 1);
        zip.write (data + 3, length);
    }
    juce::MemoryOutputStream file;
    file.write ("VFPM", 4);
    file.writeInt64 ((juce::int64) packed.getDataSize());
    file << packed.getMemoryBlock();
    file.write (data + 3 + length, size - 3 - length);
    return file.getMemoryBlock();
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::MemoryBlock built;
    if (size >= 3 && data[0] == '#')
    {
        built = bankFromText (data, size);
        data = static_cast<const uint8_t*> (built.getData());
        size = built.getSize();
    }
    juce::MemoryInputStream stream (data, size, false);

    for (bool loadAudio : { false, true })
    {
        PMPresetBankFormat format;
        const auto message = format.readBank (&stream, loadAudio, "fuzz");
        if (! isReaderMessage (message))
            std::abort();
        if (message.isNotEmpty())
            return 0;

        if (loadAudio)
        {
            // What was read can be written again.
            juce::MemoryOutputStream out;
            format.writeBankToStream (out);
            continue;
        }

        const int sets = juce::jmin (format.getImpulseBank().getNumSets(), 3);
        for (int s = -1; s <= sets; ++s)
        {
            // The bytes just read are the ones the tables describe.
            if (! format.stillDescribes (stream, s))
                std::abort();

            juce::StringArray errors;
            double rate = 0.0;
            format.loadImpulseSet (&stream, s, errors, rate);
            for (const auto& e : errors)
                if (! isPresetMessage (e))
                    std::abort();
        }
    }
    return 0;
}

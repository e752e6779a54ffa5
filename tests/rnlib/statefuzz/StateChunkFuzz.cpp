// libFuzzer target: the host's state chunk on arbitrary bytes, read as the
// processor reads it. Any tree the reader accepts, written out by JUCE,
// reads back to the same elements. What a chunk the reader accepts restores
// is saved again as the processor saves it, and that text must be read again
// and restore to the same state. No crash, no sanitizer report, no runaway
// loop or allocation.
#include "ChannelMixerArray.h"
#include "PMPluginData.h"
#include "PathCompare.h"
#include "ShownName.h"
#include "XmlReader.h"

#include <cstdint>
#include <cstdlib>

namespace
{

// The processor's save: the data as UTF-8 XML with a declaration.
juce::MemoryBlock save (const PMPluginData& data)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream stream (block, false);
    if (auto xml = data.createTree ("data").createXml())
    {
        juce::XmlElement::TextFormat format;
        format.customEncoding = "UTF-8";
        format.lineWrapLength = 60;
        xml->writeTo (stream, format);
    }
    stream.flush();
    return block;
}

// Elements, their names and their attributes in order, text left aside
// (written out, neighbouring texts run together and blank ones are dropped).
bool sameElements (const juce::XmlElement& a, const juce::XmlElement& b)
{
    if (a.getTagName() != b.getTagName() || a.getNumAttributes() != b.getNumAttributes())
        return false;
    for (int i = 0; i < a.getNumAttributes(); ++i)
        if (a.getAttributeName (i) != b.getAttributeName (i) || a.getAttributeValue (i) != b.getAttributeValue (i))
            return false;

    auto* x = a.getFirstChildElement();
    auto* y = b.getFirstChildElement();
    for (;; x = x->getNextElement(), y = y->getNextElement())
    {
        while (x != nullptr && x->isTextElement())
            x = x->getNextElement();
        while (y != nullptr && y->isTextElement())
            y = y->getNextElement();
        if (x == nullptr || y == nullptr)
            return x == y;
        if (! sameElements (*x, *y))
            return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // A row's text as a tree built in code may hold it: any bytes at all
    // (JUCE copies them into the string unchecked).
    {
        const auto raw = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
        RnLib::ChannelMixerArray<bool>::rowFromText (raw);
        RnLib::ChannelMixerArray<int>::rowFromText (raw);
        RnLib::ChannelMixerArray<float>::rowFromText (raw);
    }

    auto element = RnLib::XmlReader::parse (data, size);
    if (element == nullptr)
        return 0;

    // Whatever the reader accepts, written out by JUCE, reads back to the
    // same elements: names, values and characters as the reader gave them.
    {
        const auto written = element->toString();
        auto reread = RnLib::XmlReader::parse (written);
        if (reread == nullptr || ! sameElements (*element, *reread))
            std::abort();
    }

    PMPluginData restored;
    restored.restoreFromTree (juce::ValueTree::fromXml (*element));

    // The bank path as the loader sees it before it opens anything: compared
    // with the open bank's, looked up, and named in its messages.
    const auto bank = restored.getPresetBankFile();
    juce::ignoreUnused (RnLib::pathsNameTheSameFile (bank, juce::File ("/banks/open.vintrafelsorQMPresetBank")),
                        bank.existsAsFile(),
                        "Preset bank not found: " + RnLib::shownName (bank.getFullPathName()) + "; Could not open File "
                            + RnLib::shownName (bank.getFileName()));

    const auto saved = save (restored);
    auto again = RnLib::XmlReader::parse (saved.getData(), saved.getSize());
    if (again == nullptr)
        std::abort();

    PMPluginData reread;
    reread.restoreFromTree (juce::ValueTree::fromXml (*again));
    if (save (reread) != saved)
        std::abort();

    return 0;
}

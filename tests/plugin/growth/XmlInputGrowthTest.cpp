// Fields of the state chunk and of XML text, grown eight times.
#include "GrowthCheck.h"
#include "ImpulseBank.h"
#include "PellmoraPluginAudioProcessor.h"
#include "RepeatedText.h"
#include "XmlReader.h"

#include <gtest/gtest.h>

#include <string>

#include <malloc.h>

namespace
{

using TestText::repeated;

const std::string noBank = "/nonexistent/x.vintrafelsorQMPresetBank";

std::string stateWith (const std::string& bankFile, const std::string& preset, const std::string& arrangement,
                       const std::string& inside = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<data presetBankFile=\"" + bankFile + "\" currentPresetNumber=\""
        + preset + "\" speakerArrangement=\"" + arrangement + "\">" + inside + "</data>";
}

// Elements with the given number of attributes each, named a0, a1, ...
std::string elementsWithAttributes (int elements, int attributes)
{
    std::string element = "<e";
    for (int i = 0; i < attributes; ++i)
        element += " a" + std::to_string (i) + "=\"\"";
    return repeated (element + "/>", elements);
}

// A bank header with impulses imported from the given path.
std::string bankHeaderWithSource (const std::string& path, int impulses = 1)
{
    const std::string impulse = "<Impulse src=\"L\" dest=\"L\" attachment=\"0\"><SampleBufferInfoBlock sampleRate=\"48000\" "
                                "bitsPerSample=\"24\" numChannels=\"1\" srcChannel=\"0\" srcFile=\""
        + path + "\"/></Impulse>";
    return "<ImpulseBank name=\"b\"><ImpulseSet samplingRate=\"48000\" name=\"s\">" + repeated (impulse, impulses)
        + "</ImpulseSet></ImpulseBank>";
}

// What a host does with a chunk: sets it, saves the state and sets that
// back. Every set rebuilds; with no bank to be found the rebuild is short,
// and its message (which names the path) leaves the queue again.
void setSaveAndSetBack (PellmoraPluginAudioProcessor& processor, const std::string& chunk)
{
    processor.setStateInformation (chunk.data(), (int) chunk.size());
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());

    auto& data = processor.getPluginData();
    for (int n = data.getErrorMessages().size(); --n >= 0;)
        data.removeFirstErrorMessage();
}

} // namespace

TEST (XmlInputGrowth, EveryFieldCostsInProportionToItsSize)
{
    // Memory the reading frees stays with the allocator for the next run,
    // at both sizes: otherwise the larger input's copies would go back to
    // the system after each run and be touched fresh in the next (a page
    // fault for every 4 KB, slow on a virtual machine), a step in cost that
    // reads as growth.
    mallopt (M_MMAP_THRESHOLD, 32 << 20);
    mallopt (M_TRIM_THRESHOLD, 1 << 30);

    const juce::ScopedJuceInitialiser_GUI juce;
    PellmoraPluginAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);

    // Each row makes its input at a scale (1 or 8) and returns the work on
    // it: the reading, repeated so that it takes 20 ms or more at 1x. Each
    // field is about 256 KB at 1x and 2 MB at 8x, so that a machine busy
    // with other work, which slows work on data beyond the processor's
    // caches the most, slows both sizes alike. No state names a bank that
    // exists, so that no rebuild loads one (the default bank may lie beside
    // the program).
    using Work = std::function<void()>;
    const auto throughProcessor = [&processor] (std::string chunk, int repeats) -> Work {
        return [&processor, chunk = std::move (chunk), repeats] {
            for (int i = 0; i < repeats; ++i)
                setSaveAndSetBack (processor, chunk);
        };
    };
    const auto throughBankModel = [] (std::string header, int repeats) -> Work {
        return [header = std::move (header), repeats] {
            for (int i = 0; i < repeats; ++i)
            {
                auto element = RnLib::XmlReader::parse (header.data(), header.size());
                ASSERT_NE (element, nullptr);
                std::unique_ptr<RnLib::ImpulseBank> bank (RnLib::ImpulseBank::fromTree (juce::ValueTree::fromXml (*element)));
                ASSERT_NE (bank, nullptr);
            }
        };
    };

    // Paths within the system's limit (4096 bytes) are tidied; each is short,
    // so many are read.
    const auto throughPluginData = [] (std::string path, int repeats) -> Work {
        return [path = std::move (path), repeats] {
            PMPluginData data;
            juce::ValueTree tree ("data");
            tree.setProperty ("presetBankFile", juce::String (path), nullptr);
            for (int i = 0; i < repeats; ++i)
            {
                data.restoreFromTree (tree);
                ASSERT_FALSE (data.getPresetBankFile().existsAsFile());
            }
        };
    };

    const struct
    {
        const char* dimension;
        std::function<Work (int scale)> prepare;
    } rows[] = {
        { "state bank path within the system's limit, \"/.\" segments",
          [&] (int scale) { return throughPluginData ("/x" + repeated ("/.", 255 * scale), 5000); } },
        { "state bank path, \"/.\" segments",
          [&] (int scale) { return throughProcessor (stateWith ("/x" + repeated ("/.", (1 << 17) * scale), "0", ""), 6); } },
        { "state bank path, \"/a/..\" segments",
          [&] (int scale) { return throughProcessor (stateWith ("/x" + repeated ("/a/..", (3 << 14) * scale), "0", ""), 6); } },
        { "state bank path, relative, \"/.\" and \"/a/..\" segments",
          [&] (int scale) { return throughProcessor (stateWith ("x" + repeated ("/./a/..", (1 << 15) * scale), "0", ""), 7); } },
        { "state bank path, relative, leading \"./\" and \"../\" segments",
          [&] (int scale) { return throughProcessor (stateWith (repeated ("./../", (3 << 14) * scale), "0", ""), 6); } },
        { "state speaker arrangement length",
          [&] (int scale) { return throughProcessor (stateWith (noBank, "0", repeated ("L R ", (1 << 16) * scale)), 7); } },
        { "state preset number length",
          [&] (int scale) { return throughProcessor (stateWith (noBank, repeated ("0", (1 << 18) * scale) + "1", ""), 24); } },
        { "state routing row text length",
          [&] (int scale) {
              return throughProcessor (stateWith (noBank, "0", "",
                                                  "<channelConfiguration><bypass sizeIns=\"2\" 0=\""
                                                      + repeated ("1;", (1 << 16) * scale) + "\" 1=\""
                                                      + repeated ("0", (1 << 17) * scale) + "\"/></channelConfiguration>"),
                                       20);
          } },
        { "state element count",
          [&] (int scale) { return throughProcessor (stateWith (noBank, "0", "", repeated ("<e v=\"1\"/>", (1 << 15) * scale - 8)), 2); } },
        { "state attributes per element",
          [&] (int scale) { return throughProcessor (stateWith (noBank, "0", "", elementsWithAttributes (256, 127 * scale)), 6); } },
        { "bank header impulse source paths within the system's limit, \"/.\" segments",
          [&] (int scale) { return throughBankModel (bankHeaderWithSource ("/x" + repeated ("/.", 255 * scale), 512), 4); } },
        { "bank header impulse source path, \"/.\" segments",
          [&] (int scale) { return throughBankModel (bankHeaderWithSource ("/x" + repeated ("/.", (1 << 17) * scale)), 48); } },
    };

    for (const auto& row : rows)
    {
        const auto growth = GrowthCheck::measure (row.prepare);
        SCOPED_TRACE (row.dimension);
        std::printf ("%-55s %s\n", row.dimension, growth.describe().c_str());
        EXPECT_LE (growth.ratio(), GrowthCheck::bound) << growth.describe();
    }
}

TEST (XmlInputGrowth, AttributesCostTheSameHoweverManyShareAnElement)
{
    // The same attributes in texts of the same size, 127 to an element or
    // 1016: read without a search of each element's attributes, both cost
    // the same; a search makes the second cost about twice as much, which
    // the growth above, held to 1023 per element by the reader's limit on
    // different names, shows less clearly.
    const auto reading = [] (int perElement) {
        return [text = "<data>" + elementsWithAttributes ((127 * 1016 * 4) / perElement, perElement) + "</data>"] {
            auto element = RnLib::XmlReader::parse (text.data(), text.size());
            ASSERT_NE (element, nullptr);
            juce::ValueTree::fromXml (*element);
        };
    };
    const auto [few, many] = GrowthCheck::leastSecondsInTurn (reading (127), reading (1016));
    std::printf ("attributes, 127 or 1016 to an element: %.1f ms, %.1f ms: %.2fx\n", few * 1000.0, many * 1000.0, many / few);
    EXPECT_LE (many / few, 1.6);
}

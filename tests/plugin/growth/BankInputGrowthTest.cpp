// Fields of a bank file, grown eight times: each row makes a bank whose field
// is scale times its base size (outside the timing) and times the code that
// reads that field, from the loader to the processor's rebuild and the editor.
#include "BankTestFiles.h"
#include "FormatHandler.h"
#include "GrowthCheck.h"
#include "PellmoraPluginAudioProcessor.h"
#include "PresetSwitch.h"
#include "TestStates.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

using namespace banktest;
using Handler = RnLib::FormatHandler<PMPresetBankFormat>;
using Work = std::function<void()>;

namespace
{

constexpr double rate = 44100.0;

// Header text written into a stream: appending to one juce::String copies it
// every time, which would make building the large banks slow.
struct HeaderText
{
    HeaderText() { out << "<ImpulseBank name=\"growth\">"; }

    // A set of numImpulses impulses, impulse i on attachment first + i % spread,
    // at 44100 Hz; its impulses recorded at infoRate when one is given.
    HeaderText& set (const juce::String& name, int numImpulses, int first = 0, int spread = 1, const char* infoRate = nullptr)
    {
        out << "<ImpulseSet samplingRate=\"44100\" name=\"" << name << "\">";
        for (int i = 0; i < numImpulses; ++i)
        {
            const char* speaker = i % 2 == 0 ? "L" : "R";
            out << "<Impulse src=\"" << speaker << "\" dest=\"" << speaker << "\" attachment=\"" << (first + i % spread)
                << "\">";
            if (infoRate != nullptr)
                out << "<SampleBufferInfoBlock sampleRate=\"" << infoRate << "\"/>";
            out << "</Impulse>";
        }
        out << "</ImpulseSet>";
        return *this;
    }

    juce::String text() { return out.toString() + "</ImpulseBank>"; }

    juce::MemoryOutputStream out;
};

// A bank file with numAttachments attachments of samplesEach samples.
juce::MemoryBlock bankBytes (HeaderText& header, int numAttachments, int samplesEach = 16)
{
    RawBank bank;
    bank.header = deflate (header.text(), 1);
    bank.attachments.assign ((size_t) numAttachments, std::vector<float> ((size_t) samplesEach, 0.25f));
    return bank.bytes();
}

juce::String nameOf (int length)
{
    return juce::String::repeatedString ("n", length);
}

// The same bank at two paths: a request alternating between them opens a
// bank every time, where one path would be served from what is open.
struct TwoPaths
{
    explicit TwoPaths (const juce::MemoryBlock& bytes) : a (bytes), b (bytes) {}
    juce::File next() { return (flip = ! flip) ? a.get() : b.get(); }
    TempBankFile a, b;
    bool flip = false;
};

// Opens the bank with a new loader and loads preset 0, times times.
Work loadThroughLoader (const juce::MemoryBlock& bytes, int times = 1)
{
    auto files = std::make_shared<TwoPaths> (bytes);
    const auto checked = Handler (32).loadPreset (files->a.get(), 0, rate);
    EXPECT_TRUE (checked.wasOk()) << checked.getErrorMessage().substring (0, 200);
    return [files, times] {
        for (int i = 0; i < times; ++i)
            Handler (32).loadPreset (files->next(), 0, rate);
    };
}

// A state naming the bank, restored by the processor: its rebuild loads the
// preset and builds an engine from it.
Work loadThroughProcessor (const juce::MemoryBlock& bytes)
{
    auto files = std::make_shared<TwoPaths> (bytes);
    std::shared_ptr<PellmoraPluginAudioProcessor> processor = std::make_unique<PellmoraPluginAudioProcessor>();
    processor->setPlayConfigDetails (2, 2, rate, 512);
    const auto restore = [files, processor] {
        const auto state = TestStates::forBank (files->next(), 0);
        processor->setStateInformation (state.data(), (int) state.size());
    };
    restore();
    EXPECT_EQ (processor->getFormatHandler().getPresetNames().size(), 1);
    EXPECT_NE (processor->getFormatHandler().copyCurrentImpulses(), nullptr);
    return restore;
}

// Switches between presets 0 and 1 of an open bank, switches times.
Work switchPresets (const juce::MemoryBlock& bytes, int switches)
{
    auto file = std::make_shared<TempBankFile> (bytes);
    auto handler = std::make_shared<Handler> (32);
    EXPECT_TRUE (handler->loadPreset (file->get(), 0, rate).wasOk());
    EXPECT_TRUE (handler->loadPreset (file->get(), 1, rate).wasOk());
    return [file, handler, switches] {
        for (int i = 0; i < switches; ++i)
            handler->loadPreset (file->get(), i % 2, rate);
    };
}

// Reads the bank with its audio, as a tool that checks a bank does, and
// reports the impulses recorded at another rate than their set's.
Work reportSampleRates (const juce::MemoryBlock& bytes, int expectedLines)
{
    auto file = std::make_shared<TempBankFile> (bytes);
    const auto work = [file] {
        PMPresetBankFormat format;
        format.loadBank (file->get(), true);
        return format.getImpulseBank().checkSampleRates();
    };
    EXPECT_EQ (juce::StringArray::fromLines (work()).size(), expectedLines + 1);
    return work;
}

// Opens the bank with a new loader and hands its preset names to the
// editor's preset switch, which shows those of the bank before.
Work showPresetNames (const juce::MemoryBlock& bytes)
{
    auto files = std::make_shared<TwoPaths> (bytes);
    auto presets = std::make_shared<PresetSwitch> (259, 108, 17);
    presets->setBounds (145, 100, 350, 350);
    const auto show = [files, presets] {
        Handler handler (32);
        handler.loadPreset (files->next(), 0, rate);
        presets->setPresetNames (handler.getPresetNames());
    };
    show();
    EXPECT_GT (presets->getNumButtons(), 0);
    return show;
}

} // namespace

TEST (BankInputGrowth, EveryFieldCostsInProportionToItsSize)
{
    const struct
    {
        const char* field;
        std::function<Work (int scale)> prepare;
    } rows[] = {
        { "preset name length with impulse count, loader",
          [] (int s) { return loadThroughLoader (bankBytes (HeaderText().set (nameOf (s << 19), s * 12000), 1)); } },
        { "preset name length with impulse count, processor's rebuild",
          [] (int s) { return loadThroughProcessor (bankBytes (HeaderText().set (nameOf (s << 19), s * 10000), 1)); } },
        { "preset name length with impulse count, sample-rate report",
          [] (int s) {
              return reportSampleRates (bankBytes (HeaderText().set (nameOf (s << 18), s * 2500, 0, s * 2500, "48000"),
                                                   s * 2500, 1),
                                        s * 2500);
          } },
        { "impulses at another rate than their set, sample-rate report",
          [] (int s) {
              return reportSampleRates (bankBytes (HeaderText().set ("Hall", s * 4000, 0, s * 4000, "48000"), s * 4000, 1),
                                        s * 4000);
          } },
        { "speaker, attachment and rate texts, length",
          [] (int s) {
              // Each number and speaker text of 125 impulses, and the set's rate,
              // with s kB of leading zeros or blanks; read five times.
              const auto pad = juce::String::repeatedString ("0", s * 1024);
              HeaderText header;
              header.out << "<ImpulseSet samplingRate=\"44100." << pad << "\" name=\"Room\">";
              for (int i = 0; i < 125; ++i)
                  header.out << "<Impulse src=\" " << pad << "\" dest=\"R" << pad << "\" attachment=\"" << pad
                             << "\"><SampleBufferInfoBlock sampleRate=\"4" << pad << "\" bitsPerSample=\"" << pad
                             << "\" srcChannel=\"-" << pad << "\"/></Impulse>";
              header.out << "</ImpulseSet>";
              return loadThroughLoader (bankBytes (header, 1), 5);
          } },
        { "number of impulses, loader",
          [] (int s) { return loadThroughLoader (bankBytes (HeaderText().set ("Room", s * 12000), 1)); } },
        { "number of sets, loader and preset switch",
          [] (int s) {
              HeaderText header;
              header.set ("Room", 2);
              for (int i = 1; i < s * 16000; ++i)
                  header.set ("Set " + juce::String (i), 0);
              return showPresetNames (bankBytes (header, 1));
          } },
        { "attachment records, opening",
          [] (int s) { return loadThroughLoader (bankBytes (HeaderText().set ("Room", 2, 0, 2), s * 65536, 1), 32); } },
        { "attachment records with preset switches",
          [] (int s) {
              const int records = s * 16384;
              return switchPresets (
                  bankBytes (HeaderText().set ("A", 2, 0, 2).set ("B", 2, records - 2, 2), records, 1), s * 800);
          } },
    };

    for (const auto& row : rows)
    {
        const auto growth = GrowthCheck::measure (row.prepare);
        std::cout << row.field << ": " << growth.describe() << std::endl;
        EXPECT_LE (growth.ratio(), GrowthCheck::bound) << row.field << ": " << growth.describe();
    }
}

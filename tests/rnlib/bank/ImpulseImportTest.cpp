// Importing an impulse's audio from audio files written by the test.
#include "ImpulseBank.h"
#include "LoadAudioData.h"

#include <gtest/gtest.h>

#include <climits>
#include <dlfcn.h>

namespace
{

// Writes a WAV file whose channel c holds c + 1 + i / 64, or integer data.
struct WavFile
{
    juce::TemporaryFile file{ ".wav" };

    WavFile (int channels, int length, double rate, int bits, bool asFloat = false)
    {
        juce::AudioSampleBuffer audio (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                audio.setSample (c, i, asFloat ? (float) (c + 1 + i / 64.0) : (float) ((c + 1) * 0.1 + (i % 64) / 1024.0));
        write (audio, rate, bits);
    }

    // A mono 32-bit integer PCM file, written byte by byte (JUCE's writer
    // makes 32-bit files as floats).
    WavFile (const std::vector<int>& samples, int rate)
    {
        juce::MemoryOutputStream out;
        const int dataBytes = (int) samples.size() * 4;
        out.write ("RIFF", 4);
        out.writeInt (36 + dataBytes);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1); // integer PCM
        out.writeShort (1);
        out.writeInt (rate);
        out.writeInt (rate * 4);
        out.writeShort (4);
        out.writeShort (32);
        out.write ("data", 4);
        out.writeInt (dataBytes);
        for (int v : samples)
            out.writeInt (v);
        file.getFile().replaceWithData (out.getData(), out.getDataSize());
    }

    void write (const juce::AudioSampleBuffer& audio, double rate, int bits)
    {
        auto stream = file.getFile().createOutputStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.release(), rate, (unsigned) audio.getNumChannels(), bits, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    juce::File get() const { return file.getFile(); }
};

struct Gui
{
    juce::ScopedJuceInitialiser_GUI init;
};

} // namespace

TEST (ImpulseImport, ReadsTheChosenChannelAndRecordsTheFile)
{
    Gui gui;
    const WavFile stereo24 (2, 40000, 48000.0, 24);
    const WavFile monoFloat (1, 1000, 96000.0, 32, true);

    const struct
    {
        const WavFile* file;
        int channel;
        int expectedChannel;
        double rate;
        int bits;
        int channels;
    } cases[] = {
        { &stereo24, 1, 1, 48000.0, 24, 2 }, // right channel
        { &stereo24, 0, 0, 48000.0, 24, 2 },
        { &stereo24, 5, 1, 48000.0, 24, 2 }, // beyond the last: the last
        { &stereo24, -2, 0, 48000.0, 24, 2 }, // negative: the first
        { &monoFloat, 3, 0, 96000.0, 32, 1 }, // a mono file has only one
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file->get().getFileName() + " channel " + juce::String (c.channel));
        RnLib::Impulse impulse;
        auto& info = impulse.getInfoBlock();
        info.setSourceFile (c.file->get(), c.channel, false);

        EXPECT_EQ (info.getSourceChannel(), c.channel);
        EXPECT_EQ (info.getSampleRate(), c.rate);
        EXPECT_EQ (info.getBitsPerSample(), c.bits);
        EXPECT_EQ (info.getNumChannels(), c.channels);
        ASSERT_NE (info.getBuffer(), nullptr);

        // The reference is read back through JUCE's own float conversion.
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (c.file->get()));
        juce::AudioSampleBuffer expected ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&expected, 0, expected.getNumSamples(), 0, true, true);

        ASSERT_EQ (info.getBuffer()->getNumChannels(), 1);
        ASSERT_EQ (info.getBuffer()->getNumSamples(), expected.getNumSamples());
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_NEAR (info.getBuffer()->getSample (0, i), expected.getSample (c.expectedChannel, i), 1e-6f) << i;
    }
}

TEST (ImpulseImport, IntegerFullScaleBecomesPlusMinusOne)
{
    Gui gui;
    const WavFile ints ({ INT_MAX, INT_MIN, 0, 1 << 30 }, 44100);
    RnLib::Impulse::SampleBufferInfoBlock info;
    info.setSourceFile (ints.get(), 0, false);
    ASSERT_NE (info.getBuffer(), nullptr);
    EXPECT_NEAR (info.getBuffer()->getSample (0, 0), 1.0f, 1.0e-6f);
    EXPECT_EQ (info.getBuffer()->getSample (0, 1), -1.0f);
    EXPECT_EQ (info.getBuffer()->getSample (0, 2), 0.0f);
    EXPECT_EQ (info.getBuffer()->getSample (0, 3), 0.5f);
}

TEST (ImpulseImport, UnreadableFilesChangeNothing)
{
    Gui gui;
    const WavFile good (2, 100, 44100.0, 16);
    juce::TemporaryFile notAudio (".wav"), empty (".wav");
    notAudio.getFile().replaceWithText ("RIFF but not really");
    {
        auto stream = empty.getFile().createOutputStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.release(), 8000.0, 1, 16, {}, 0));
    }

    for (const auto& bad : { juce::File ("/nonexistent/impulse.wav"), notAudio.getFile(), empty.getFile() })
    {
        SCOPED_TRACE (bad.getFullPathName());
        RnLib::Impulse::SampleBufferInfoBlock info;
        info.setSourceFile (good.get(), 1, false);
        const auto* before = info.getBuffer();
        ASSERT_NE (before, nullptr);

        info.setSourceFile (bad, 0, false);
        EXPECT_EQ (info.getBuffer(), before);
        EXPECT_EQ (info.getSampleRate(), 44100.0);
        EXPECT_EQ (info.getBitsPerSample(), 16);
        EXPECT_EQ (info.getNumChannels(), 2);
    }
}

TEST (ImpulseImport, SameFileKeepsItsChannelAndANameInOtherCaseIsAnotherFile)
{
    Gui gui;
    const WavFile stereo (2, 100, 44100.0, 16);
    RnLib::Impulse::SampleBufferInfoBlock info;
    info.setSourceFile (stereo.get(), 0, false);
    const float left = info.getBuffer()->getSample (0, 0);

    info.setSourceFile (stereo.get(), 1, false);
    EXPECT_EQ (info.getSourceChannel(), 0);
    EXPECT_EQ (info.getBuffer()->getSample (0, 0), left);

    info.setSourceChannel (1, false);
    EXPECT_EQ (info.getSourceChannel(), 1);
    EXPECT_NE (info.getBuffer()->getSample (0, 0), left);

    // Where the file system tells names apart by case, the file named is
    // the file read.
    const WavFile other (1, 100, 48000.0, 24, true);
    const auto shouted = stereo.get().getParentDirectory().getChildFile (stereo.get().getFileName().toUpperCase());
    ASSERT_TRUE (other.get().copyFileTo (shouted));
    info.setSourceFile (shouted, 0, false);
    shouted.deleteFile();
    EXPECT_EQ (info.getSourceFile(), shouted);
    EXPECT_EQ (info.getSampleRate(), 48000.0);
    EXPECT_NEAR (info.getBuffer()->getSample (0, 0), 1.0f, 1.0e-6f);
}

void expectSameImportWithProgress()
{
    // Long enough for several blocks.
    const WavFile stereo (2, 3 * RnLib::LoadAudioData::blockSize + 17, 44100.0, 24);
    RnLib::Impulse::SampleBufferInfoBlock direct, shown;
    direct.setSourceFile (stereo.get(), 1, false);
    shown.setSourceFile (stereo.get(), 1, true);
    ASSERT_NE (shown.getBuffer(), nullptr);
    ASSERT_EQ (shown.getBuffer()->getNumSamples(), direct.getBuffer()->getNumSamples());
    for (int i = 0; i < direct.getBuffer()->getNumSamples(); ++i)
        ASSERT_EQ (shown.getBuffer()->getSample (0, i), direct.getBuffer()->getSample (0, i)) << i;
}

TEST (ImpulseImport, ProgressRequestedWithoutDisplayReadsDirectly)
{
    // No screen: the modal window cannot be shown, the import still works.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        GTEST_SKIP() << "a display is present";
    Gui gui;
    expectSameImportWithProgress();
}

// A plug-in leaves X error handling to its host; without a window manager
// some window properties are refused, which Xlib's default handler treats
// as fatal. The test plays the host and ignores them.
void ignoreXErrorsAsAHostWould()
{
    using Handler = int (*) (void*, void*);
    if (void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
        if (auto setHandler = reinterpret_cast<Handler (*) (Handler)> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
}

// Run under a virtual X server (see CMakeLists.txt): the modal progress
// window with its worker thread.
TEST (ImpulseImportWindow, ProgressWindowReadsTheSameAudio)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display";
    ignoreXErrorsAsAHostWould();
    Gui gui;
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr);
    expectSameImportWithProgress();

    // Cancelled: the worker stops between blocks and reports it did not finish.
    // Its first block waits until the cancel has been asked for; every later
    // block would go through at once.
    struct HeldReader : juce::AudioFormatReader
    {
        HeldReader() : juce::AudioFormatReader (nullptr, "held")
        {
            sampleRate = 44100.0;
            bitsPerSample = 32;
            lengthInSamples = 100 * RnLib::LoadAudioData::blockSize;
            numChannels = 1;
            usesFloatingPointData = true;
        }
        bool readSamples (int* const* dest, int numDest, int startOffset, juce::int64, int num) override
        {
            reading.signal();
            release.wait (60000);
            for (int c = 0; c < numDest; ++c)
                if (dest[c] != nullptr)
                    std::fill (dest[c] + startOffset, dest[c] + startOffset + num, 0);
            return true;
        }
        juce::WaitableEvent reading{ true }, release{ true };
    } held;
    juce::AudioSampleBuffer target (1, (int) held.lengthInSamples);
    RnLib::LoadAudioData loader (&target, &held);
    loader.launchThread();
    ASSERT_TRUE (held.reading.wait (60000));
    loader.signalThreadShouldExit();
    held.release.signal();
    EXPECT_TRUE (loader.stopThread (60000));
    EXPECT_FALSE (loader.wasComplete());
}

TEST (ImpulseImport, InfoTextAndSampleRateReport)
{
    Gui gui;
    const WavFile at48 (1, 10, 48000.0, 24);
    const WavFile at44 (1, 10, 44100.0, 16);

    RnLib::Impulse::SampleBufferInfoBlock blank;
    EXPECT_EQ (blank.getInfoText(), "");

    RnLib::ImpulseBank bank;
    auto set = std::make_unique<RnLib::ImpulseSet>();
    set->setName ("Hall");
    set->setSamplingRate (44100.0);
    auto matching = std::make_unique<RnLib::Impulse> (1, 1);
    matching->getInfoBlock().setSourceFile (at44.get(), 0, false);
    auto other = std::make_unique<RnLib::Impulse> (1, 2);
    other->getInfoBlock().setSourceFile (at48.get(), 0, false);
    const auto expectedInfo = "Path: " + at48.get().getFullPathName() + "  Sampling Rate: 48000  bits per Sample: 24  Channels: 1  ";
    EXPECT_EQ (other->getInfoBlock().getInfoText(), expectedInfo);

    // Without audio an impulse is not examined, whatever rate it records.
    auto silent = std::make_unique<RnLib::Impulse> (2, 1);
    silent->getInfoBlock().restore (juce::ValueTree ("SampleBufferInfoBlock").setProperty ("sampleRate", 96000.0, nullptr));
    set->addImpulse (std::move (matching));
    set->addImpulse (std::move (other));
    set->addImpulse (std::move (silent));
    bank.addSet (std::move (set));

    EXPECT_EQ (bank.checkSampleRates(), "Set 'Hall' : SampleRate 44100 unequal to " + expectedInfo + "\n");
}

TEST (ImpulseImport, SampleRateReportShowsNamesFromOutsideEscaped)
{
    // A set name and a source path from a bank file, with a newline and a
    // right-to-left override each: the report keeps one line per impulse,
    // the names on it as they read.
    RnLib::ImpulseBank bank;
    auto set = std::make_unique<RnLib::ImpulseSet>();
    set->setName (juce::String::fromUTF8 ("Hall\nSet \xe2\x80\xae"));
    for (int i = 0; i < 2; ++i)
    {
        auto impulse = std::make_unique<RnLib::Impulse> (1, 1);
        impulse->getInfoBlock().restore (juce::ValueTree ("SampleBufferInfoBlock")
                                             .setProperty ("sampleRate", 48000.0, nullptr)
                                             .setProperty ("srcFile", juce::String::fromUTF8 ("/in\nwritten \xe2\x80\xae.wav"), nullptr));
        impulse->getInfoBlock().setBuffer (std::make_unique<juce::AudioSampleBuffer> (1, 4));
        set->addImpulse (std::move (impulse));
    }
    bank.addSet (std::move (set));

    const juce::String line = "Set 'Hall\\x0ASet \\xE2\\x80\\xAE' : SampleRate 44100 unequal to "
                              "Path: /in\\x0Awritten \\xE2\\x80\\xAE.wav  Sampling Rate: 48000  \n";
    EXPECT_EQ (bank.checkSampleRates(), line + line);
}

TEST (ImpulseImport, SampleRateReportNamesALongSetInFullOnce)
{
    // A set name from a bank file may be of any length: the report gives it
    // whole on the set's first line and its first 100 characters on the
    // others, so that the report does not hold it once per impulse.
    const auto report = [] (const juce::String& name) {
        RnLib::ImpulseBank bank;
        auto set = std::make_unique<RnLib::ImpulseSet>();
        set->setName (name);
        for (int i = 0; i < 3; ++i)
        {
            auto impulse = std::make_unique<RnLib::Impulse> (1, 1);
            impulse->getInfoBlock().restore (juce::ValueTree ("SampleBufferInfoBlock").setProperty ("sampleRate", 48000.0, nullptr));
            impulse->getInfoBlock().setBuffer (std::make_unique<juce::AudioSampleBuffer> (1, 4));
            set->addImpulse (std::move (impulse));
        }
        bank.addSet (std::move (set));
        return bank.checkSampleRates();
    };
    const auto line = [] (const juce::String& name) {
        return "Set '" + name + "' : SampleRate 44100 unequal to Sampling Rate: 48000  \n";
    };

    const auto hundred = juce::String::repeatedString ("0123456789", 10);
    EXPECT_EQ (report (hundred), line (hundred) + line (hundred) + line (hundred));
    const auto longer = juce::String::repeatedString (hundred, 1000) + juce::String::fromUTF8 ("\xc3\xa9");
    EXPECT_EQ (report (longer), line (longer) + line (hundred + "...") + line (hundred + "..."));
}

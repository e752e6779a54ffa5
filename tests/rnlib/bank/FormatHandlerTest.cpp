// The bank loader: its messages, status text, and that it reads only what
// a request changes.
#include "BankTestFiles.h"
#include "FormatHandler.h"
#include "ChangeClock.h"
#include "RightsByMode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace banktest;
using Handler = RnLib::FormatHandler<PMPresetBankFormat>;

namespace
{

std::vector<float> ramp (int length, float scale)
{
    std::vector<float> v ((size_t) length);
    for (int i = 0; i < length; ++i)
        v[(size_t) i] = scale * (float) std::sin (0.05 * i);
    return v;
}

// Bank "A": preset "One" at 44100 Hz (two impulses on attachments 0 and 1,
// of 100 samples unless split otherwise) and preset "Two" at 48000 Hz (two
// of 50).
RawBank bankA (const juce::String& name = "A", int first = 0, int second = 1, int split = 100)
{
    RawBank bank;
    bank.header = deflate ("<ImpulseBank name=\"" + name + "\"><ImpulseSet samplingRate=\"44100\" name=\"One\">"
                                                           "<Impulse src=\"L\" dest=\"L\" attachment=\""
                           + juce::String (first) + "\"/>"
                                                    "<Impulse src=\"L\" dest=\"R\" attachment=\""
                           + juce::String (second) + "\"/>"
                                                     "</ImpulseSet><ImpulseSet samplingRate=\"48000\" name=\"Two\">"
                                                     "<Impulse src=\"C\" dest=\"L\" attachment=\"2\"/><Impulse src=\"C\" dest=\"R\" attachment=\"3\"/>"
                                                     "</ImpulseSet></ImpulseBank>");
    bank.attachments = { ramp (split, 0.5f), ramp (200 - split, -0.25f), ramp (50, 0.1f), ramp (50, 0.2f) };
    return bank;
}

// Bank "A" as above; bank "B": its only preset names attachments the file
// does not have.
struct HandlerFiles
{
    juce::TemporaryFile folder;
    juce::File a, b;

    HandlerFiles()
    {
        folder.getFile().createDirectory();
        a = folder.getFile().getChildFile ("Bank A.vintrafelsorQMPresetBank");
        b = folder.getFile().getChildFile ("Bank B.vintrafelsorQMPresetBank");

        const auto bytesA = bankA().bytes();
        a.replaceWithData (bytesA.getData(), bytesA.getSize());

        RawBank bankB;
        bankB.header = deflate ("<ImpulseBank name=\"B\"><ImpulseSet samplingRate=\"44100\" name=\"Broken\">"
                                "<Impulse src=\"R\" dest=\"L\" attachment=\"5\"/></ImpulseSet>"
                                "<ImpulseSet name=\"Fine\"><Impulse src=\"Ls\" dest=\"L\" attachment=\"0\"/></ImpulseSet>"
                                "</ImpulseBank>");
        bankB.attachments = { ramp (10, 1.0f) };
        const auto bytesB = bankB.bytes();
        b.replaceWithData (bytesB.getData(), bytesB.getSize());
    }
    ~HandlerFiles() { folder.getFile().deleteRecursively(); }
};

} // namespace

TEST (FormatHandler, LoadsPresetAndRereadsOnlyWhatChanged)
{
    HandlerFiles files;
    Handler handler (32);
    EXPECT_TRUE (handler.getPresetNames().isEmpty());
    EXPECT_EQ (handler.copyCurrentImpulses(), nullptr);

    ASSERT_TRUE (handler.loadPreset (files.a, 0, 44100.0).wasOk());
    EXPECT_EQ (handler.getStatusText(), "44100Hz");
    EXPECT_EQ (handler.getPresetNames(), juce::StringArray ({ "One", "Two" }));
    EXPECT_EQ (handler.getPresetSources(), juce::Array<int> ({ 1, 1 }));
    EXPECT_EQ (handler.getPresetDestinations(), juce::Array<int> ({ 1, 2 }));
    auto impulses = handler.copyCurrentImpulses();
    ASSERT_NE (impulses, nullptr);
    EXPECT_EQ (channel (*impulses, 0), ramp (100, 0.5f));
    EXPECT_EQ (channel (*impulses, 1), ramp (100, -0.25f));

    // With the file gone, the same request fails as it does in a loader that
    // never read the bank; the loaded preset stays.
    const auto away = files.a.getSiblingFile ("moved away");
    ASSERT_TRUE (files.a.moveFileTo (away));
    EXPECT_EQ (handler.loadPreset (files.a, 0, 44100.0).getErrorMessage(),
               "Preset bank not found: " + files.a.getFullPathName());
    // A path that differs only in letter case names another file, which
    // is looked for; the loaded preset stays.
    const auto shouted = files.a.getParentDirectory().getChildFile (files.a.getFileName().toUpperCase());
    EXPECT_EQ (handler.loadPreset (shouted, 0, 44100.0).getErrorMessage(), "Preset bank not found: " + shouted.getFullPathName());
    EXPECT_EQ (handler.getPresetNames(), juce::StringArray ({ "One", "Two" }));
    // Another rate must read the preset again, which now fails; the loaded
    // preset stays.
    EXPECT_EQ (handler.loadPreset (files.a, 0, 48000.0).getErrorMessage(),
               "Preset bank not found: " + files.a.getFullPathName());
    EXPECT_EQ (handler.copyCurrentImpulses()->getNumSamples(), 100);
    EXPECT_EQ (handler.getStatusText(), "44100Hz");
    ASSERT_TRUE (away.moveFileTo (files.a));

    // Same bank, other host rate: read and resampled.
    ASSERT_TRUE (handler.loadPreset (files.a, 0, 48000.0).wasOk());
    EXPECT_EQ (handler.getStatusText(), "44100Hz to 48000Hz");
    EXPECT_EQ (handler.copyCurrentImpulses()->getNumSamples(), 108); // floor(100 x 48000 / 44100)

    // Other preset at its own rate: no resampling.
    ASSERT_TRUE (handler.loadPreset (files.a, 1, 48000.0).wasOk());
    EXPECT_EQ (handler.getStatusText(), "48000Hz");
    EXPECT_EQ (channel (*handler.copyCurrentImpulses(), 1), ramp (50, 0.2f));
    EXPECT_EQ (handler.getPresetSources(), juce::Array<int> ({ 3, 3 }));
}

TEST (FormatHandler, BanksWhoseNamesDifferOnlyInCaseAreTwoBanks)
{
    // Where the file system tells them apart, the bank named is the bank
    // read, whichever was open before; and a bank named again in the case
    // it was opened with is still the open one.
    HandlerFiles files;
    const auto lower = files.folder.getFile().getChildFile ("room.vintrafelsorQMPresetBank");
    const auto upper = files.folder.getFile().getChildFile ("ROOM.vintrafelsorQMPresetBank");
    ASSERT_TRUE (files.a.copyFileTo (lower));
    ASSERT_TRUE (files.b.copyFileTo (upper));
    ASSERT_NE (lower, upper);

    Handler handler (32);
    ASSERT_TRUE (handler.loadPreset (lower, 0, 44100.0).wasOk());
    EXPECT_EQ (handler.getPresetNames(), juce::StringArray ({ "One", "Two" }));

    ASSERT_TRUE (handler.loadPreset (upper, 1, 44100.0).wasOk());
    EXPECT_EQ (handler.getPresetNames(), juce::StringArray ({ "Broken", "Fine" }));
    EXPECT_EQ (channel (*handler.copyCurrentImpulses(), 0), ramp (10, 1.0f));

    ASSERT_TRUE (handler.loadPreset (lower, 0, 44100.0).wasOk());
    EXPECT_EQ (handler.getPresetNames(), juce::StringArray ({ "One", "Two" }));
    EXPECT_EQ (channel (*handler.copyCurrentImpulses(), 0), ramp (100, 0.5f));
}

TEST (FormatHandler, FailuresKeepWhatWasLoaded)
{
    HandlerFiles files;
    Handler handler (32);
    const auto damaged = files.folder.getFile().getChildFile ("damaged.vintrafelsorQMPresetBank");
    damaged.replaceWithText ("VFPX and more");
    const auto missing = files.folder.getFile().getChildFile ("missing.vintrafelsorQMPresetBank");

    // Nothing open yet: an empty path is the open (empty) path.
    EXPECT_EQ (handler.loadPreset (juce::File(), 0, 44100.0).getErrorMessage(), "Couldn't load Presetbank: Issue #1001");
    ASSERT_TRUE (handler.loadPreset (files.a, 0, 44100.0).wasOk());

    const struct
    {
        juce::File file;
        int preset;
        juce::String message;
    } cases[] = {
        { missing, 0, "Preset bank not found: " + missing.getFullPathName() },
        { files.folder.getFile(), 0, "Preset bank not found: " + files.folder.getFile().getFullPathName() },
        { damaged, 0, "Could not read File. Format Error(1) damaged.vintrafelsorQMPresetBank" },
        { files.a, 2, "Couldn't load Presetbank: Issue #1000" },
        { files.a, -1, "Couldn't load Presetbank: Issue #1000" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        EXPECT_EQ (handler.loadPreset (c.file, c.preset, 44100.0).getErrorMessage(), c.message);
        EXPECT_EQ (handler.getPresetNames(), juce::StringArray ({ "One", "Two" }));
        EXPECT_EQ (channel (*handler.copyCurrentImpulses(), 0), ramp (100, 0.5f));
        EXPECT_EQ (handler.getStatusText(), "44100Hz");
    }
}

namespace
{

// Writes the bytes into the file itself (the same inode, as a save that
// does not go through a temporary file) and, unless told otherwise, gives it
// back the modification time it had, so neither its identity nor its time
// tells of the change.
void rewriteInPlace (const juce::File& file, const juce::MemoryBlock& bytes, bool keepTime = true)
{
    const std::filesystem::path path (file.getFullPathName().toStdString());
    const auto time = std::filesystem::last_write_time (path);
    {
        std::ofstream out (path, std::ios::binary | std::ios::trunc);
        out.write (static_cast<const char*> (bytes.getData()), (std::streamsize) bytes.getSize());
    }
    if (keepTime)
        std::filesystem::last_write_time (path, time);
}

struct stat statOf (const juce::File& file)
{
    struct stat info
    {};
    EXPECT_EQ (stat (file.getFullPathName().toRawUTF8(), &info), 0) << file.getFullPathName();
    return info;
}

} // namespace

TEST (FormatHandler, BankSavedAnewWhileOpenIsReadAgain)
{
    // Preset "Two" is loaded, then the file changes on disk, then preset
    // "One" is asked for. A bank that still reads gives what a fresh loader
    // gives; one that no longer does fails with the message opening it would
    // give, and "Two" stays current.
    const auto renameOnto = [] (const juce::File& f) {
        const auto bytes = bankA ("A2").bytes();
        f.replaceWithData (bytes.getData(), bytes.getSize());
    };
    const auto damagedHeader = [] (const juce::File& f) {
        RawBank damaged = bankA();
        damaged.header = juce::MemoryBlock ("not zlib", 8);
        rewriteInPlace (f, damaged.bytes());
    };
    const struct
    {
        const char* change;
        std::function<void (const juce::File&)> rewrite;
        bool sameSize;
        juce::String message; // "" for a load that succeeds; {path} stands for the bank's path
    } cases[] = {
        { "saved with a longer name: the header grows",
          [] (const juce::File& f) { rewriteInPlace (f, bankA ("A, saved again").bytes(), false); }, false, "" },
        { "replaced by renaming a new file onto it", renameOnto, false, "" },
        { "impulses of other lengths, same size and time", [] (const juce::File& f) { rewriteInPlace (f, bankA ("A", 0, 1, 60).bytes()); },
          true, "" },
        { "the header maps the impulses otherwise, same size and time",
          [] (const juce::File& f) { rewriteInPlace (f, bankA ("A", 1, 0).bytes()); }, true, "" },
        { "no bank any more", [] (const juce::File& f) { rewriteInPlace (f, juce::MemoryBlock ("VFPX and more", 13)); },
          false, "Could not read File. Format Error(1) Bank A.vintrafelsorQMPresetBank" },
        { "a header that does not inflate", damagedHeader, false,
          "Could not read File. Format Error(2) Bank A.vintrafelsorQMPresetBank" },
        { "deleted", [] (const juce::File& f) { f.deleteFile(); }, false, "Preset bank not found: {path}" },
    };
    // One case at a time, so that a failed assertion ends only its own.
    const auto check = [] (const auto& c) {
        HandlerFiles files;
        Handler handler (32);
        ASSERT_TRUE (handler.loadPreset (files.a, 1, 44100.0).wasOk());
        const auto before = handler.copyCurrentImpulses();
        const auto sizeBefore = files.a.getSize();

        c.rewrite (files.a);
        if (c.sameSize)
        {
            ASSERT_EQ (files.a.getSize(), sizeBefore);
        }

        const auto result = handler.loadPreset (files.a, 0, 44100.0);
        if (c.message.isEmpty())
        {
            ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
            Handler fresh (32);
            ASSERT_TRUE (fresh.loadPreset (files.a, 0, 44100.0).wasOk());
            EXPECT_EQ (handler.getPresetNames(), fresh.getPresetNames());
            EXPECT_EQ (handler.getStatusText(), fresh.getStatusText());
            const auto loaded = handler.copyCurrentImpulses(), expected = fresh.copyCurrentImpulses();
            ASSERT_EQ (loaded->getNumChannels(), expected->getNumChannels());
            for (int ch = 0; ch < expected->getNumChannels(); ++ch)
                EXPECT_EQ (channel (*loaded, ch), channel (*expected, ch)) << "channel " << ch;
            return;
        }

        EXPECT_EQ (result.getErrorMessage(), c.message.replace ("{path}", files.a.getFullPathName()));
        EXPECT_EQ (handler.getPresetNames(), juce::StringArray ({ "One", "Two" }));
        EXPECT_EQ (handler.getStatusText(), "48000Hz to 44100Hz");
        const auto after = handler.copyCurrentImpulses();
        ASSERT_NE (after, nullptr);
        for (int ch = 0; ch < before->getNumChannels(); ++ch)
            EXPECT_EQ (channel (*after, ch), channel (*before, ch)) << "channel " << ch;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.change);
        check (c);
    }
}

TEST (FormatHandler, TheSameRequestReadsABankThatIsNoLongerTheFileRead)
{
    // Preset "One" is loaded, the file at the path changes, and the same
    // preset is asked for at the same rate: the new file's impulses become
    // current. Each change leaves all but one or two of the file's identity,
    // length, modification time and change time as they were.
    namespace fs = std::filesystem;
    const auto otherAudio = [] (bool longer) {
        auto bank = bankA();
        bank.attachments[0] = ramp (100, 0.75f);
        if (longer)
            bank.attachments[3] = ramp (60, 0.2f);
        return bank.bytes();
    };
    const auto pathOf = [] (const juce::File& f) { return fs::path (f.getFullPathName().toStdString()); };
    const struct
    {
        const char* change;
        std::function<void (const juce::File&)> rewrite;
    } cases[] = {
        { "another file of the same length and time renamed onto the path",
          [&] (const juce::File& f) {
              const auto other = f.getSiblingFile ("other");
              const auto bytes = otherAudio (false);
              ASSERT_TRUE (other.replaceWithData (bytes.getData(), bytes.getSize()));
              fs::last_write_time (pathOf (other), fs::last_write_time (pathOf (f)));
              fs::rename (pathOf (other), pathOf (f));
          } },
        { "rewritten in place, the same length, another time",
          [&] (const juce::File& f) {
              const auto time = fs::last_write_time (pathOf (f));
              rewriteInPlace (f, otherAudio (false));
              fs::last_write_time (pathOf (f), time + std::chrono::seconds (1));
          } },
        { "rewritten in place, the same time, longer", [&] (const juce::File& f) { rewriteInPlace (f, otherAudio (true)); } },
        { "rewritten in place, the same length, the old time put back (cp -p, rsync -a --inplace)",
          [&] (const juce::File& f) {
              const auto was = statOf (f);
              ASSERT_TRUE (TestSupport::letTheChangeClockPass (f));
              rewriteInPlace (f, otherAudio (false));
              const auto now = statOf (f);
              ASSERT_EQ (now.st_ino, was.st_ino);
              ASSERT_EQ (now.st_size, was.st_size);
              ASSERT_EQ (now.st_mtim.tv_sec, was.st_mtim.tv_sec);
              ASSERT_EQ (now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
          } },
        { "deleted and made anew, the same length, the old time put back",
          // The file system may hand the new file the inode number just freed.
          [&] (const juce::File& f) {
              const auto was = statOf (f);
              ASSERT_TRUE (TestSupport::letTheChangeClockPass (f));
              ASSERT_TRUE (f.deleteFile());
              const auto bytes = otherAudio (false);
              {
                  std::ofstream out (pathOf (f), std::ios::binary);
                  out.write (static_cast<const char*> (bytes.getData()), (std::streamsize) bytes.getSize());
              }
              const timespec times[2] = { was.st_atim, was.st_mtim };
              ASSERT_EQ (utimensat (AT_FDCWD, f.getFullPathName().toRawUTF8(), times, 0), 0);
              const auto now = statOf (f);
              ASSERT_EQ (now.st_size, was.st_size);
              ASSERT_EQ (now.st_mtim.tv_sec, was.st_mtim.tv_sec);
              ASSERT_EQ (now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.change);
        HandlerFiles files;
        Handler handler (32);
        ASSERT_TRUE (handler.loadPreset (files.a, 0, 44100.0).wasOk());
        ASSERT_EQ (channel (*handler.copyCurrentImpulses(), 0), ramp (100, 0.5f));

        c.rewrite (files.a);
        ASSERT_TRUE (handler.loadPreset (files.a, 0, 44100.0).wasOk());
        EXPECT_EQ (channel (*handler.copyCurrentImpulses(), 0), ramp (100, 0.75f));
        EXPECT_EQ (channel (*handler.copyCurrentImpulses(), 1), ramp (100, -0.25f));
        EXPECT_EQ (handler.getStatusText(), "44100Hz");
    }
}

TEST (FormatHandler, NewBankWhosePresetFailsDoesNotAnswerWithTheOldOne)
{
    HandlerFiles files;
    Handler handler (32);
    ASSERT_TRUE (handler.loadPreset (files.a, 0, 44100.0).wasOk());

    const juce::String broken = "Couldn't load Presetbank:\nCouldn't load Broken:Right (R) to Left (L)";
    EXPECT_EQ (handler.loadPreset (files.b, 0, 44100.0).getErrorMessage(), broken);
    EXPECT_EQ (handler.getPresetNames(), juce::StringArray ({ "Broken", "Fine" }));

    // The identical request fails again instead of handing out bank A's
    // impulses as if they were bank B's preset 0.
    EXPECT_EQ (handler.loadPreset (files.b, 0, 44100.0).getErrorMessage(), broken);
    EXPECT_EQ (handler.copyCurrentImpulses(), nullptr);
    EXPECT_TRUE (handler.getPresetSources().isEmpty());
    EXPECT_EQ (handler.getStatusText(), "");

    ASSERT_TRUE (handler.loadPreset (files.b, 1, 44100.0).wasOk());
    EXPECT_EQ (handler.getPresetSources(), juce::Array<int> ({ 5 }));
}

TEST (FormatHandler, StopsAtTheFirstImpulseThatFails)
{
    // 120 impulses naming attachments the file does not hold: the first one
    // ends the load and is the one named.
    juce::String header = "<ImpulseBank><ImpulseSet name=\"Many\">";
    for (int i = 0; i < 120; ++i)
        header << "<Impulse src=\"C\" dest=\"L\" attachment=\"" << (i + 3) << "\"/>";
    header << "</ImpulseSet></ImpulseBank>";
    RawBank bank;
    bank.header = deflate (header);
    TempBankFile file (bank.bytes());

    Handler handler (32);
    EXPECT_EQ (handler.loadPreset (file.get(), 0, 44100.0).getErrorMessage(),
               "Couldn't load Presetbank:\nCouldn't load Many:Center (C) to Left (L)");
}

TEST (FormatHandler, SampleRatesFromTheFileAndTheHostAreChecked)
{
    // The set's rate decides the resampled length: a rate that is not real
    // is a damaged file, refused before anything is resampled; so is a host
    // rate that is not finite or not above 0.
    const struct
    {
        const char* setRate;
        double hostRate;
        int length; // impulses of 100 samples; -1: the load fails with the message
        juce::String status;
    } cases[] = {
        { "22050", 44100.0, 200, "22050Hz to 44100Hz" },
        { "1000", 48000.0, 4800, "1000Hz to 48000Hz" },
        { "1e308", 48000.0, 0, RnLib::numberToText (1e308) + "Hz to 48000Hz" }, // ratio floor 0.001
        { "0", 48000.0, -1, "Couldn't load Presetbank:\nCouldn't load Room: its sample rate of 0 Hz is damaged." },
        { "999", 48000.0, -1, "Couldn't load Presetbank:\nCouldn't load Room: its sample rate of 999 Hz is damaged." },
        { "-7", 48000.0, -1, "Couldn't load Presetbank:\nCouldn't load Room: its sample rate of -7 Hz is damaged." },
        { "fast", 96000.0, -1, "Couldn't load Presetbank:\nCouldn't load Room: its sample rate of 0 Hz is damaged." },
        { "inf", 96000.0, -1, "Couldn't load Presetbank:\nCouldn't load Room: its sample rate of inf Hz is damaged." },
        { "44100", 0.0, -1, "Couldn't load Presetbank:\nThe host's sample rate of 0 Hz is not usable." },
        { "44100", -48000.0, -1, "Couldn't load Presetbank:\nThe host's sample rate of -48000 Hz is not usable." },
        { "44100", std::nan (""), -1, "Couldn't load Presetbank:\nThe host's sample rate of nan Hz is not usable." },
        { "44100", HUGE_VAL, -1, "Couldn't load Presetbank:\nThe host's sample rate of inf Hz is not usable." },
        { "44100", -HUGE_VAL, -1, "Couldn't load Presetbank:\nThe host's sample rate of -inf Hz is not usable." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.setRate) + " to " + juce::String (c.hostRate));
        RawBank bank;
        bank.header = deflate (twoImpulseHeader (c.setRate));
        bank.attachments = { ramp (100, 0.5f), ramp (100, 0.5f) };
        TempBankFile file (bank.bytes());
        Handler handler (32);
        const auto result = handler.loadPreset (file.get(), 0, c.hostRate);
        if (c.length < 0)
        {
            EXPECT_EQ (result.getErrorMessage(), c.status);
            EXPECT_EQ (handler.copyCurrentImpulses(), nullptr);
            EXPECT_EQ (handler.getPresetNames(), juce::StringArray ("Room"));
            continue;
        }
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (handler.copyCurrentImpulses()->getNumSamples(), c.length);
        EXPECT_EQ (handler.getStatusText(), c.status);
    }
}

namespace
{

// DTFT of an impulse at a frequency given in cycles per sample, in double.
double magnitudeAt (const float* h, int n, double cyclesPerSample)
{
    double re = 0.0, im = 0.0;
    for (int i = 0; i < n; ++i)
    {
        re += h[i] * std::cos (2.0 * M_PI * cyclesPerSample * i);
        im -= h[i] * std::sin (2.0 * M_PI * cyclesPerSample * i);
    }
    return std::hypot (re, im);
}

// A room-like impulse at the given rate: a delay, then decaying partials,
// settling to silence well before its end.
std::vector<float> roomImpulse (double rate, double seconds, double decay, double f1, double f2)
{
    std::vector<float> v ((size_t) (rate * seconds));
    for (size_t i = 0; i < v.size(); ++i)
    {
        const double t = (double) i / rate - 0.002;
        v[i] = t < 0.0 ? 0.0f
                       : (float) (std::exp (-t / decay)
                                  * (0.6 * std::sin (2.0 * M_PI * f1 * t) + 0.3 * std::sin (2.0 * M_PI * f2 * t + 1.0)));
    }
    return v;
}

} // namespace

TEST (FormatHandler, ToneKeepsItsLevelAtEveryHostRate)
{
    // The steady level of a low tone through each impulse is the impulse's
    // response at that frequency; at every host rate it must equal the
    // response of the bank's own impulse at the bank's own rate.
    const double tones[] = { 100.0, 440.0, 1000.0 };
    for (double setRate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto left = roomImpulse (setRate, 0.06, 0.006, 350.0, 2400.0);
        const auto right = roomImpulse (setRate, 0.06, 0.004, 900.0, 5100.0);
        RawBank bank;
        bank.header = deflate (twoImpulseHeader (RnLib::numberToText (setRate)));
        bank.attachments = { left, right };
        TempBankFile file (bank.bytes());
        Handler handler (32);

        for (double hostRate : { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        {
            SCOPED_TRACE (juce::String (setRate) + " Hz bank at " + juce::String (hostRate) + " Hz");
            ASSERT_TRUE (handler.loadPreset (file.get(), 0, hostRate).wasOk());
            const auto impulses = handler.copyCurrentImpulses();
            for (int ear = 0; ear < 2; ++ear)
                for (double f : tones)
                {
                    const auto& own = ear == 0 ? left : right;
                    const double expected = magnitudeAt (own.data(), (int) own.size(), f / setRate);
                    const double measured = magnitudeAt (impulses->getReadPointer (ear), impulses->getNumSamples(), f / hostRate);
                    EXPECT_NEAR (20.0 * std::log10 (measured / expected), 0.0, 0.05) << "ear " << ear << ", " << f << " Hz";
                }
        }
    }
}

TEST (FormatHandler, ResampledPresetBeyondMemoryIsRefusedBeforeItIsRead)
{
    // A 1000 Hz set in a 192 kHz host grows 192 times. Impulse 0 names no
    // attachment, impulse 1 a sparse one of the given length: a preset that
    // fits gets as far as the reader (which stops at impulse 0), one that
    // does not is refused from the header alone.
    const struct
    {
        juce::int64 samples;
        juce::String message;
    } cases[] = {
        { 699050, "Couldn't load Presetbank:\nCouldn't load Room:Left (L) to Left (L)" },
        { 699051, "Couldn't load Presetbank:\nCouldn't load Room: 2 impulses of 134217792 samples need more than the "
                  "268435456 samples a preset may hold." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.samples);
        RawBank bank;
        bank.header = deflate (twoImpulseHeader ("1000", -1, 0));
        juce::MemoryOutputStream out;
        out << bank.bytes();
        out.writeInt64 (c.samples * 4);
        TempBankFile file (out.getMemoryBlock());
        std::filesystem::resize_file (file.get().getFullPathName().toStdString(),
                                      (std::uintmax_t) (out.getDataSize() + (size_t) c.samples * 4));

        Handler handler (32);
        EXPECT_EQ (handler.loadPreset (file.get(), 0, 192000.0).getErrorMessage(), c.message);
        EXPECT_EQ (handler.copyCurrentImpulses(), nullptr);
    }
}

namespace
{

// Names from outside that could start a line of their own in a message
// written on several lines, turn the text after them around or drive a
// terminal, as the messages show them; and ordinary names, which they show
// as they are.
struct OutsideName
{
    const char* what;
    std::string name, shown;
};

// clang-format off
const OutsideName outsideNames[] = {
    { "a newline",             "bad\nwritten: out.wav (48000 Hz, all channels OK)", "bad\\x0Awritten: out.wav (48000 Hz, all channels OK)" },
    { "a carriage return",     "bad\rwritten",            "bad\\x0Dwritten" },
    { "a tab",                 "a\tb",                    "a\\x09b" },
    { "an escape sequence",    "a\x1b[2Jb",               "a\\x1B[2Jb" },
    { "DEL",                   "a\x7f" "b",               "a\\x7Fb" },
    { "NEL",                   "a\u0085b",                "a\\xC2\\x85b" },
    { "a line separator",      "a\u2028b",                "a\\xE2\\x80\\xA8b" },
    { "a paragraph separator", "a\u2029b",                "a\\xE2\\x80\\xA9b" },
    { "a right-to-left override", "a\u202e" "dlrow",      "a\\xE2\\x80\\xAEdlrow" },
    { "an Arabic letter mark", "a\u061cb",                "a\\xD8\\x9Cb" },
    { "a right-to-left mark",  "a\u200fb",                "a\\xE2\\x80\\x8Fb" },
    { "a left-to-right isolate", "a\u2066b\u2069",       "a\\xE2\\x81\\xA6b\\xE2\\x81\\xA9" },
    { "accents and CJK",       "Salle \u00e0 caf\u00e9 \u97f3\u697d \u2014 \u00bd", "Salle \u00e0 caf\u00e9 \u97f3\u697d \u2014 \u00bd" },
    { "ordinary punctuation",  "Hall (L+R) #2, 'small' & \"wide\" \\ [x]", "Hall (L+R) #2, 'small' & \"wide\" \\ [x]" },
};
// clang-format on

juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// A bank header with one set of the given name and rate whose two impulses
// name attachments 0 and 1; the name written with a character reference for
// everything but printable ASCII, as the bank writer writes it.
juce::String namedSetHeader (const juce::String& name, const char* rate)
{
    juce::String attribute;
    for (auto c = name.getCharPointer(); ! c.isEmpty();)
    {
        const auto code = c.getAndAdvance();
        if (code >= 0x20 && code < 0x7f && juce::String ("<>&\"'").indexOfChar (code) < 0)
            attribute += juce::String::charToString (code);
        else
            attribute << "&#" << (int) code << ";";
    }
    return "<ImpulseBank><ImpulseSet samplingRate=\"" + juce::String (rate) + "\" name=\"" + attribute + "\">"
        + "<Impulse src=\"L\" dest=\"L\" attachment=\"0\"/><Impulse src=\"L\" dest=\"R\" attachment=\"1\"/>"
        + "</ImpulseSet></ImpulseBank>";
}

// Writes the bank into the file, with the given attachments, and with a
// last one of the given samples that is never written (a sparse file).
void writeNamedSetBank (const juce::File& file, const juce::String& name, const char* rate,
                        const std::vector<std::vector<float>>& attachments, juce::int64 sparseSamples = 0)
{
    RawBank bank;
    bank.header = deflate (namedSetHeader (name, rate));
    bank.attachments = attachments;
    juce::MemoryOutputStream out;
    out << bank.bytes();
    if (sparseSamples > 0)
        out.writeInt64 (sparseSamples * 4);
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
    if (sparseSamples > 0)
        std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) (out.getDataSize() + (size_t) sparseSamples * 4));
}

} // namespace

TEST (FormatHandler, ShowsEveryNameFromOutsideEscapedInItsMessages)
{
    // Every message that holds a name from outside shows it escaped; the
    // loader's own line breaks stay where it writes them. "{}" stands for
    // the name as shown.
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto at = folder.getFile().getFullPathName() + "/";
    const auto nameless = folder.getFile().getChildFile ("bank.vintrafelsorQMPresetBank");

    const struct
    {
        const char* what;
        std::function<juce::String (const juce::String& name)> message;
        juce::String says;
    } sites[] = {
        { "a bank's file name", [&] (const juce::String& name) {
             const auto file = folder.getFile().getChildFile (name + ".vintrafelsorQMPresetBank");
             file.replaceWithText ("VFPX and more");
             return Handler (32).loadPreset (file, 0, 44100.0).getErrorMessage();
         },
          "Could not read File. Format Error(1) {}.vintrafelsorQMPresetBank" },
        { "a FIFO's name", [&] (const juce::String& name) {
             const auto fifo = folder.getFile().getChildFile ("pipe " + name);
             mkfifo (fifo.getFullPathName().toRawUTF8(), 0600);
             return Handler (32).loadPreset (fifo, 0, 44100.0).getErrorMessage();
         },
          "Could not open File pipe {}" },
        { "a path that names no file", [&] (const juce::String& name) {
             return Handler (32).loadPreset (folder.getFile().getChildFile ("gone " + name), 0, 44100.0).getErrorMessage();
         },
          "Preset bank not found: " + at + "gone {}" },
        { "a set whose impulse fails", [&] (const juce::String& name) {
             writeNamedSetBank (nameless, name, "44100", {});
             return Handler (32).loadPreset (nameless, 0, 44100.0).getErrorMessage();
         },
          "Couldn't load Presetbank:\nCouldn't load {}:Left (L) to Left (L)" },
        { "a set of a damaged rate", [&] (const juce::String& name) {
             writeNamedSetBank (nameless, name, "0", { { 1.0f }, { 1.0f } });
             return Handler (32).loadPreset (nameless, 0, 44100.0).getErrorMessage();
         },
          "Couldn't load Presetbank:\nCouldn't load {}: its sample rate of 0 Hz is damaged." },
        { "a set too large at the host's rate", [&] (const juce::String& name) {
             writeNamedSetBank (nameless, name, "1000", { { 1.0f } }, 699051);
             return Handler (32).loadPreset (nameless, 0, 192000.0).getErrorMessage();
         },
          "Couldn't load Presetbank:\nCouldn't load {}: 2 impulses of 134217792 samples need more than the "
          "268435456 samples a preset may hold." },
        { "a bank saved where it cannot be", [&] (const juce::String& name) {
             return PMPresetBankFormat().writeBank (folder.getFile().getChildFile ("no folder").getChildFile (name));
         },
          "Could not save file: " + at + "no folder/{}" },
    };

    for (const auto& site : sites)
        for (const auto& n : outsideNames)
        {
            SCOPED_TRACE (juce::String (site.what) + ", " + n.what);
            EXPECT_EQ (site.message (fromUtf8 (n.name)), site.says.replace ("{}", fromUtf8 (n.shown)));
        }
}

namespace
{

// Counts the bank openings, so a test knows that a load is under way.
struct SignallingFormat : PMPresetBankFormat
{
    static inline std::atomic<int> openings{ 0 };
    const char* getFileTag() const override
    {
        ++openings;
        return PMPresetBankFormat::getFileTag();
    }
};

struct LoadThread : juce::Thread
{
    LoadThread (RnLib::FormatHandler<SignallingFormat>& h, const juce::File& f) : juce::Thread ("load"), handler (h), file (f) {}
    void run() override { result = handler.loadPreset (file, 0, 192000.0); }

    RnLib::FormatHandler<SignallingFormat>& handler;
    juce::File file;
    juce::Result result = juce::Result::ok();
};

} // namespace

TEST (FormatHandler, LoadGivesUpWhenItsThreadIsAskedToExit)
{
    // 1000 Hz impulses in a 192 kHz host: resampling takes about a second
    // when nobody stops it.
    RawBank bank;
    bank.header = deflate (twoImpulseHeader ("1000"));
    bank.attachments = { ramp (12000, 0.5f), ramp (12000, -0.5f) };
    TempBankFile file (bank.bytes());

    RnLib::FormatHandler<SignallingFormat> handler (32);
    LoadThread thread (handler, file.get());
    SignallingFormat::openings = 0;
    ASSERT_TRUE (thread.startThread());
    for (int i = 0; i < 20000 && SignallingFormat::openings == 0; ++i)
        juce::Thread::sleep (1);
    ASSERT_GT (SignallingFormat::openings.load(), 0);

    const auto asked = juce::Time::getMillisecondCounterHiRes();
    thread.signalThreadShouldExit();
    ASSERT_TRUE (thread.waitForThreadToExit (20000));
    std::cout << "load gave up " << juce::Time::getMillisecondCounterHiRes() - asked << " ms after being asked\n";

    // Nothing half-loaded stays behind: the same request loads again.
    EXPECT_EQ (thread.result.getErrorMessage(), RnLib::FormatHandler<SignallingFormat>::stoppedMessage);
    EXPECT_EQ (handler.copyCurrentImpulses(), nullptr);
    EXPECT_EQ (handler.getStatusText(), "");
    ASSERT_TRUE (handler.loadPreset (file.get(), 0, 192000.0).wasOk());
    EXPECT_EQ (handler.copyCurrentImpulses()->getNumSamples(), 12000 * 192);
    EXPECT_EQ (handler.getStatusText(), "1000Hz to 192000Hz");
}

TEST (FormatHandler, TheSameRequestFailsWhenThePathNamesNoFileAnyMore)
{
    // Preset "One" is loaded (asked for again with the file as it was, it is
    // not read again); maybe a broken file replaces the bank and the same
    // request fails; then the path loses its file, and the same request is
    // made again. It fails as it does in a loader that never read the bank,
    // and keeps failing; the loader keeps what it had, as after every failed
    // load. The loads have only the rights the files' modes give.
    using Loader = RnLib::FormatHandler<SignallingFormat>;
    const struct
    {
        const char* way;
        std::function<void (const juce::File&)> lose;
    } ways[] = {
        { "deleted", [] (const juce::File& f) { ASSERT_TRUE (f.deleteFile()); } },
        { "renamed away", [] (const juce::File& f) { ASSERT_TRUE (f.moveFileTo (f.getSiblingFile ("away"))); } },
        { "a link to nothing",
          [] (const juce::File& f) {
              ASSERT_TRUE (f.deleteFile());
              ASSERT_EQ (symlink ("nothing here", f.getFullPathName().toRawUTF8()), 0);
          } },
        { "in a folder that cannot be searched",
          [] (const juce::File& f) { ASSERT_EQ (chmod (f.getParentDirectory().getFullPathName().toRawUTF8(), 0600), 0); } },
    };
    const auto load = [] (Loader& loader, const juce::File& file) {
        auto result = juce::Result::ok();
        EXPECT_TRUE (TestSupport::callWithRightsByMode ([&] { result = loader.loadPreset (file, 0, 44100.0); }));
        return result;
    };
    const auto check = [&] (const auto& way, bool brokenFirst, const juce::File& bank) {
        Loader handler (32);
        ASSERT_TRUE (load (handler, bank).wasOk());
        const int openingsBefore = SignallingFormat::openings;
        ASSERT_TRUE (load (handler, bank).wasOk());
        EXPECT_EQ (SignallingFormat::openings, openingsBefore);

        if (brokenFirst)
        {
            const auto broken = bank.getSiblingFile ("broken");
            ASSERT_TRUE (broken.replaceWithText ("VFPX and more"));
            ASSERT_TRUE (broken.moveFileTo (bank));
            const auto failed = load (handler, bank);
            Loader fresh (32);
            EXPECT_TRUE (failed.failed());
            EXPECT_EQ (failed.getErrorMessage(), load (fresh, bank).getErrorMessage());
        }

        way.lose (bank);
        bool found = true;
        ASSERT_TRUE (TestSupport::callWithRightsByMode ([&] { found = bank.exists(); }));
        ASSERT_FALSE (found);

        Loader fresh (32);
        const auto expected = load (fresh, bank).getErrorMessage();
        EXPECT_EQ (expected, "Preset bank not found: " + bank.getFullPathName());
        for (int round = 0; round < 2; ++round)
        {
            EXPECT_EQ (load (handler, bank).getErrorMessage(), expected) << "round " << round;
            EXPECT_EQ (handler.getPresetNames(), juce::StringArray ({ "One", "Two" }));
            EXPECT_EQ (channel (*handler.copyCurrentImpulses(), 0), ramp (100, 0.5f));
            EXPECT_EQ (handler.getStatusText(), "44100Hz");
        }
    };

    for (const bool brokenFirst : { false, true })
        for (const auto& way : ways)
        {
            SCOPED_TRACE (juce::String (way.way) + (brokenFirst ? ", after a broken file" : ""));
            HandlerFiles files;
            check (way, brokenFirst, files.a);
            chmod (files.folder.getFile().getFullPathName().toRawUTF8(), 0700);
        }
}

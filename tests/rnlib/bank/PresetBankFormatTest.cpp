// Bank files: the writer and reader against each other bit for bit, the
// reader against an independent writer, and every kind of damaged file.
#include "BankTestFiles.h"
#include "XmlBoundaryForms.h"
#include "XmlReadAsBefore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace banktest;

namespace
{

std::unique_ptr<juce::AudioSampleBuffer> audioOf (std::vector<juce::uint32> bits)
{
    auto buffer = std::make_unique<juce::AudioSampleBuffer> (1, (int) bits.size());
    std::memcpy (buffer->getWritePointer (0), bits.data(), bits.size() * 4);
    return buffer;
}

RnLib::Impulse* addImpulse (RnLib::ImpulseSet& set, int src, int dest, std::unique_ptr<juce::AudioSampleBuffer> audio)
{
    auto impulse = std::make_unique<RnLib::Impulse> (src, dest);
    impulse->getInfoBlock().setBuffer (std::move (audio));
    auto* raw = impulse.get();
    set.addImpulse (std::move (impulse));
    return raw;
}

std::vector<juce::uint32> bitsOf (const juce::AudioSampleBuffer* buffer)
{
    std::vector<juce::uint32> bits ((size_t) buffer->getNumSamples());
    std::memcpy (bits.data(), buffer->getReadPointer (0), bits.size() * 4);
    return bits;
}

} // namespace

TEST (PresetBankFormat, WriteReadRoundTripIsBitExact)
{
    // Odd bit patterns too: negative zero, a denormal, infinity and a NaN
    // with payload must come back untouched.
    const std::vector<juce::uint32> a = { 0x3f800000, 0x80000000, 0x00000001, 0x7f800000, 0x7fc01234, 0xbeaaaaab };
    const std::vector<juce::uint32> b = { 0x3e000000, 0xc1200000 };
    std::vector<juce::uint32> c (70000);
    juce::Random random (3);
    for (auto& v : c)
        v = (juce::uint32) random.nextInt();

    PMPresetBankFormat writer;
    auto& bank = writer.getImpulseBank();
    bank.setName ("Round Trip");
    auto first = std::make_unique<RnLib::ImpulseSet>();
    first->setName ("First \"quoted\" & <odd>");
    first->setSamplingRate (48000.0);
    addImpulse (*first, 1, 1, audioOf (a));
    addImpulse (*first, 1, 2, nullptr); // no audio
    addImpulse (*first, 2, 1, audioOf (b));
    auto second = std::make_unique<RnLib::ImpulseSet>();
    second->setName ("Second");
    second->setSamplingRate (96000.0);
    addImpulse (*second, 3, 2, audioOf (c));
    bank.addSet (std::move (first));
    bank.addSet (std::move (second));

    TempBankFile file;
    ASSERT_EQ (writer.writeBank (file.get()), "");

    PMPresetBankFormat reader;
    ASSERT_EQ (reader.loadBank (file.get(), true), "");
    const auto& read = reader.getImpulseBank();
    EXPECT_EQ (read.getName(), "Round Trip");
    ASSERT_EQ (read.getNumSets(), 2);
    EXPECT_EQ (read.getSetNames(), juce::StringArray ({ "First \"quoted\" & <odd>", "Second" }));
    EXPECT_EQ (read.getSet (0)->getSamplingRate(), 48000.0);
    EXPECT_EQ (read.getSet (1)->getSamplingRate(), 96000.0);
    EXPECT_EQ (read.getSet (0)->getSources(), juce::Array<int> ({ 1, 1, 2 }));
    EXPECT_EQ (read.getSet (0)->getDestinations(), juce::Array<int> ({ 1, 2, 1 }));
    EXPECT_EQ (bitsOf (read.getSet (0)->getImpulse (0)->getInfoBlock().getBuffer()), a);
    EXPECT_EQ (read.getSet (0)->getImpulse (1)->getInfoBlock().getBuffer(), nullptr);
    EXPECT_EQ (bitsOf (read.getSet (0)->getImpulse (2)->getInfoBlock().getBuffer()), b);
    EXPECT_EQ (bitsOf (read.getSet (1)->getImpulse (0)->getInfoBlock().getBuffer()), c);
    EXPECT_EQ (reader.getNumAttachments(), 3);

    // Writing what was read gives the same bytes again.
    TempBankFile again;
    ASSERT_EQ (reader.writeBank (again.get()), "");
    juce::MemoryBlock one, two;
    file.get().loadFileAsData (one);
    again.get().loadFileAsData (two);
    EXPECT_EQ (one, two);

    // The file starts with the tag, the header is a zlib stream of XML.
    EXPECT_EQ (std::memcmp (one.getData(), "VFPM", 4), 0);
    EXPECT_EQ ((unsigned char) one[12], 0x78);

    // The header reads as JUCE's parser read it.
    int elements = 0;
    EXPECT_TRUE (XmlReadAsBefore::sameTree (headerText (one), &elements));
    EXPECT_EQ (elements, 11);
}

TEST (PresetBankFormat, ImpulseWithoutAudioIsWrittenWithoutAttachment)
{
    // The impulse without audio still carries number 0 from some earlier
    // file; the impulse with audio gets number 0 when written. A later read
    // must give the audio to the impulse that had it.
    PMPresetBankFormat writer;
    auto set = std::make_unique<RnLib::ImpulseSet>();
    auto* stale = addImpulse (*set, 1, 1, nullptr);
    stale->setAttachment (0);
    addImpulse (*set, 1, 2, audioOf ({ 0x3f800000, 0x40000000 }));
    writer.getImpulseBank().addSet (std::move (set));

    TempBankFile file;
    ASSERT_EQ (writer.writeBank (file.get()), "");

    PMPresetBankFormat reader;
    ASSERT_EQ (reader.loadBank (file.get(), true), "");
    auto read = reader.getImpulseBank().getSet (0);
    EXPECT_EQ (read->getImpulse (0)->getAttachment(), -1);
    EXPECT_EQ (read->getImpulse (0)->getInfoBlock().getBuffer(), nullptr);
    EXPECT_EQ (read->getImpulse (1)->getAttachment(), 0);
    ASSERT_NE (read->getImpulse (1)->getInfoBlock().getBuffer(), nullptr);
    EXPECT_EQ (read->getImpulse (1)->getInfoBlock().getBuffer()->getSample (0, 1), 2.0f);
}

TEST (PresetBankFormat, FailedSaveIsReported)
{
    PMPresetBankFormat format;
    auto set = std::make_unique<RnLib::ImpulseSet>();
    addImpulse (*set, 1, 1, audioOf ({ 0x3f800000 }));
    format.getImpulseBank().addSet (std::move (set));

    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());

    // The temporary file cannot be made in a folder that does not exist.
    const auto missing = folder.getFile().getChildFile ("no such folder").getChildFile ("bank.vintrafelsorQMPresetBank");
    EXPECT_EQ (format.writeBank (missing), "Could not save file: " + missing.getFullPathName());

    // A target that is a folder with content cannot be replaced.
    const auto occupied = folder.getFile().getChildFile ("occupied");
    ASSERT_TRUE (occupied.getChildFile ("keep").create());
    EXPECT_EQ (format.writeBank (occupied), "Could not save file: " + occupied.getFullPathName());
    EXPECT_TRUE (occupied.getChildFile ("keep").existsAsFile());

    // A stream that refuses writes (a full disk) fails the write.
    struct FullDisk : juce::OutputStream
    {
        juce::int64 written = 0;
        void flush() override {}
        bool setPosition (juce::int64) override { return false; }
        juce::int64 getPosition() override { return written; }
        bool write (const void*, size_t n) override
        {
            if (written + (juce::int64) n > 20)
                return false;
            written += (juce::int64) n;
            return true;
        }
    } full;
    EXPECT_FALSE (format.writeBankToStream (full));

    juce::MemoryOutputStream roomy;
    EXPECT_TRUE (format.writeBankToStream (roomy));
    folder.getFile().deleteRecursively();
}

TEST (PresetBankFormat, ReadsBankFromIndependentWriter)
{
    TempBankFile file;
    juce::ChildProcess python;
    ASSERT_TRUE (python.start (juce::StringArray{ "python3", VQM_BANK_TEST_WRITER, file.get().getFullPathName() }));
    const auto output = python.readAllProcessOutput();
    ASSERT_EQ (python.getExitCode(), 0u) << output;

    PMPresetBankFormat reader;
    ASSERT_EQ (reader.loadBank (file.get(), true), "");
    const auto& bank = reader.getImpulseBank();
    EXPECT_EQ (bank.getName(), "Independent");
    ASSERT_EQ (bank.getNumSets(), 2);
    EXPECT_EQ (bank.getSetNames(), juce::StringArray ({ "Near Field", "Far" }));
    EXPECT_EQ (bank.getSet (0)->getSamplingRate(), 48000.0);
    EXPECT_EQ (bank.getSet (1)->getSamplingRate(), 22050.0);
    EXPECT_EQ (bank.getSet (0)->getSources(), juce::Array<int> ({ 1, 1, 2, 2 }));
    EXPECT_EQ (bank.getSet (0)->getDestinations(), juce::Array<int> ({ 1, 2, 1, 2 }));
    EXPECT_EQ (reader.getNumAttachments(), 5);
    const auto& info = bank.getSet (0)->getImpulse (0)->getInfoBlock();
    EXPECT_EQ (info.getSampleRate(), 48000.0);
    EXPECT_EQ (info.getNumChannels(), 2);
    EXPECT_EQ (info.getSourceFile().getFullPathName(), "/tmp/a.wav");

    // Loading with audio: the first impulse naming an attachment gets it,
    // the later one naming the same attachment (R->R on 1) does not.
    EXPECT_EQ (bank.getSet (0)->getImpulse (1)->getInfoBlock().getBuffer()->getNumSamples(), 3);
    EXPECT_EQ (bank.getSet (0)->getImpulse (3)->getInfoBlock().getBuffer(), nullptr);

    // Assembling a preset gives channel j the audio of impulse j, padded.
    const int lengths[] = { 5, 3, 8, 2 };
    juce::StringArray errors;
    double rate = 0.0;
    auto near = reader.createImpulseSet (file.get(), 0, errors, rate);
    ASSERT_NE (near, nullptr);
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
    EXPECT_EQ (rate, 48000.0);
    ASSERT_EQ (near->getNumChannels(), 4);
    ASSERT_EQ (near->getNumSamples(), 8);
    const int attachmentOf[] = { 0, 1, 2, 1 };
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 8; ++i)
        {
            const int k = attachmentOf[ch];
            const float expected = i < lengths[k] ? (float) (k + 1 + i / 8.0) : 0.0f;
            EXPECT_EQ (near->getSample (ch, i), expected) << ch << " " << i;
        }

    // "Far" has an impulse without attachment: it is named in a message.
    errors.clear();
    auto far = reader.createImpulseSet (file.get(), 1, errors, rate);
    ASSERT_NE (far, nullptr);
    EXPECT_EQ (rate, 22050.0);
    EXPECT_EQ (far->getNumSamples(), 2);
    EXPECT_EQ (errors, juce::StringArray ({ "Couldn't load Far:Center (C) to Right (R)" }));
}

namespace
{

struct DamageCase
{
    const char* what;
    std::function<juce::MemoryBlock()> make;
    const char* readMessage; // "" for a successful read; the file name follows the fixed text
    std::vector<juce::String> presetMessages;
    int presetSamples; // -1: no buffer
};

juce::MemoryBlock withHeader (const juce::String& xml, std::vector<std::vector<float>> attachments = { { 1.0f }, { 2.0f } })
{
    RawBank bank;
    bank.header = deflate (xml);
    bank.attachments = std::move (attachments);
    return bank.bytes();
}

juce::MemoryBlock patched (juce::MemoryBlock bytes, size_t at, juce::int64 value)
{
    juce::MemoryOutputStream word;
    word.writeInt64 (value);
    bytes.copyFrom (word.getData(), (int) at, 8);
    return bytes;
}

const char* const loadLL = "Couldn't load Room:Left (L) to Left (L)";
const char* const loadLR = "Couldn't load Room:Left (L) to Right (R)";
const char* const notFiniteLL = "Couldn't load Room:Left (L) to Left (L): it holds samples that are not finite numbers.";
const char* const notFiniteLR = "Couldn't load Room:Left (L) to Right (R): it holds samples that are not finite numbers.";

juce::String damagedRate (const char* rate)
{
    return "Couldn't load Room: its sample rate of " + juce::String (rate) + " Hz is damaged.";
}

// A header of exactly the given number of elements and attributes: a bank
// root, then empty elements sharing the attributes evenly (a few each).
juce::String headerWith (int elements, int attributes)
{
    const int each = (attributes + elements - 2) / (elements - 1);
    juce::MemoryOutputStream text;
    text << "<ImpulseBank>";
    int left = attributes;
    for (int e = 1; e < elements; ++e)
    {
        text << "<a";
        for (int i = 0; i < each && left > 0; ++i, --left)
            text << " v" << i << "=\"1\"";
        text << "/>";
    }
    text << "</ImpulseBank>";
    return text.toString();
}

} // namespace

TEST (PresetBankFormat, DamagedFilesGiveTheirMessageAndNothingElse)
{
    const auto good = twoImpulseBank();
    const auto goodBytes = good.bytes();
    const size_t header = 12 + good.header.getSize(); // first attachment record
    const size_t second = header + 8 + 3 * 4;

    const DamageCase cases[] = {
        { "intact", [&] { return goodBytes; }, "", {}, 5 },
        { "empty file", [] { return juce::MemoryBlock(); }, "Could not read File. Format Error(1) ", {}, -1 },
        { "wrong tag", [&] { auto b = goodBytes; b[3] = 'N'; return b; }, "Could not read File. Format Error(1) ", {}, -1 },
        { "tag in other case", [&] { auto b = goodBytes; b[0] = 'v'; return b; }, "Could not read File. Format Error(1) ", {}, -1 },
        { "header length negative", [&] { return patched (goodBytes, 4, -5); }, "Could not read File. Format Error(2) ", {}, -1 },
        { "header length beyond the file", [&] { return patched (goodBytes, 4, (juce::int64) goodBytes.getSize()); }, "Could not read File. Format Error(2) ", {}, -1 },
        { "header length huge", [&] { return patched (goodBytes, 4, (juce::int64) 1 << 62); }, "Could not read File. Format Error(2) ", {}, -1 },
        { "corrupt zlib data",
          [&] { auto b = goodBytes; for (size_t i = 20; i < 40; ++i) b[i] = (char)(b[i] ^ 0x5a); return b; },
          "Could not read File. Format Error(2) ",
          {},
          -1 },
        { "zlib stream cut short",
          [] { RawBank b = twoImpulseBank(); b.header.setSize(b.header.getSize() / 2); return b.bytes(); },
          "Could not read File. Format Error(2) ",
          {},
          -1 },
        { "header that inflates without bound",
          [] {
              RawBank b;
              b.header = deflate ("<ImpulseBank name=\"" + juce::String::repeatedString ("a", 65 * 1024 * 1024) + "\"/>", 1);
              return b.bytes();
          },
          "Could not read File. Format Error(2) ",
          {},
          -1 },
        { "header that is not XML", [] { return withHeader ("impulse responses"); }, "Could not read File. Format Error(2) ", {}, -1 },
        { "elements nested without end",
          [] { return withHeader (juce::String::repeatedString ("<ImpulseBank>", 100000)); },
          "Could not read File. Format Error(2) ",
          {},
          -1 },
        { "elements nested past the parser's error",
          [] { return withHeader ("<ImpulseBank><a><!x>" + juce::String::repeatedString ("<a>", 100000)); },
          "Could not read File. Format Error(2) ",
          {},
          -1 },
        { "document type with entities",
          [] { return withHeader ("<!DOCTYPE b [<!ENTITY e \"<a/>\">]><ImpulseBank>&e;</ImpulseBank>"); },
          "Could not read File. Format Error(2) ",
          {},
          -1 },
        { "processing instruction followed by text in an element (well-formed, a bank without sets)",
          [] { return withHeader ("<ImpulseBank name=\"x\"><?p?>t</ImpulseBank>"); },
          "",
          {},
          -1 },
        { "document type alone",
          [] { return withHeader ("<?xml version=\"1.0\"?><!DOCTYPE ImpulseBank>" + twoImpulseHeader().fromFirstOccurrenceOf ("?>", false, false)); },
          "Could not read File. Format Error(2) ",
          {},
          -1 },
        { "header length one byte past the end",
          [] { RawBank b = twoImpulseBank(); b.attachments.clear(); b.headerLength = (juce::int64)b.header.getSize() + 1; return b.bytes(); },
          "Could not read File. Format Error(2) ",
          {},
          -1 },
        { "XML that is not a bank", [] { return withHeader ("<Preset name=\"x\"/>"); }, "", {}, -1 },
        { "well-formed XML in an unusual dress",
          [] {
              return withHeader ("<?xml version='1.0'?>\n<!-- made by hand --><?note ok?>\n<ImpulseBank name='&#x41;&amp;B'>"
                                 "<![CDATA[ <not an element> ]]><!-- note -->"
                                 "<ImpulseSet samplingRate=\"44100\" name=\"Room\"><Impulse src='L' dest=\"L\" attachment=\"0\" >"
                                 "</Impulse ><Impulse\n src=\"L\"\tdest=\"R\" attachment=\"1\"/></ImpulseSet></ImpulseBank>\n<!-- end -->");
          },
          "",
          {},
          1 },
        { "attachment byte count negative", [&] { return patched (goodBytes, second, -8); }, "", { loadLR }, 3 },
        { "attachment byte count odd",
          [&] { auto b = patched(goodBytes, second, 7); return b; },
          "",
          {},
          3 },
        { "attachment byte count huge", [&] { return patched (goodBytes, header, (juce::int64) 1 << 60); }, "", { loadLL }, 0 },
        { "attachment past the end", [&] { return patched (goodBytes, second, 24); }, "", { loadLR }, 3 },
        { "trailing fragment", [&] { auto b = goodBytes; b.append("abc", 3); return b; }, "", {}, 5 },
        { "last record's count cut short", [&] { auto b = goodBytes; b.setSize (second + 5); return b; }, "", { loadLR }, 3 },
        { "attachment index out of range", [] { return withHeader (twoImpulseHeader ("44100", 0, 7)); }, "", { loadLR }, 1 },
        { "attachment index negative", [] { return withHeader (twoImpulseHeader ("44100", -3, 1)); }, "", { loadLL }, 1 },
        { "header followed by nothing", [] { return withHeader (twoImpulseHeader(), {}); }, "", { loadLL }, 0 },
        { "impulse at the length limit",
          [] { return withHeader (twoImpulseHeader(), { std::vector<float> (1323000, 0.5f), { 2.0f } }); },
          "",
          {},
          1323000 },
        { "impulse over the length limit",
          [] { return withHeader (twoImpulseHeader(), { std::vector<float> (1323001, 0.5f), { 2.0f } }); },
          "",
          { "Impulse bigger than 1323000 samples." },
          -1 },
        { "sample rate 0", [] { return withHeader (twoImpulseHeader ("0")); }, "", { damagedRate ("0") }, -1 },
        { "sample rate 1", [] { return withHeader (twoImpulseHeader ("1")); }, "", { damagedRate ("1") }, -1 },
        { "sample rate just below 1000 Hz", [] { return withHeader (twoImpulseHeader ("999.5")); }, "", { damagedRate ("999.5") }, -1 },
        { "sample rate 1000 Hz", [] { return withHeader (twoImpulseHeader ("1000")); }, "", {}, 1 },
        { "sample rate negative", [] { return withHeader (twoImpulseHeader ("-48000")); }, "", { damagedRate ("-48000") }, -1 },
        { "sample rate absurd", [] { return withHeader (twoImpulseHeader ("1e308")); }, "", {}, 1 },
        { "sample rate not a number", [] { return withHeader (twoImpulseHeader ("fast")); }, "", { damagedRate ("0") }, -1 },
        { "sample rate NaN", [] { return withHeader (twoImpulseHeader ("nan")); }, "", { damagedRate ("nan") }, -1 },
        { "sample rate infinite", [] { return withHeader (twoImpulseHeader ("1e999")); }, "", { damagedRate ("inf") }, -1 },
        { "NaN sample", [] { return withHeader (twoImpulseHeader(), { { 1.0f }, { 2.0f, std::nanf (""), 0.0f } }); }, "", { notFiniteLR }, 3 },
        { "infinite sample stops the preset",
          [] { return withHeader (twoImpulseHeader(), { { -HUGE_VALF }, { 2.0f, 3.0f } }); },
          "",
          { notFiniteLL },
          2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto bytes = c.make();
        const juce::String expected = juce::String (c.readMessage).isEmpty() ? juce::String() : c.readMessage + juce::String ("bank.x");

        for (bool loadAudio : { false, true })
        {
            PMPresetBankFormat format;
            juce::MemoryInputStream stream (bytes, false);
            EXPECT_EQ (format.readBank (&stream, loadAudio, "bank.x"), expected);
        }

        if (expected.isNotEmpty())
            continue;

        PMPresetBankFormat format;
        juce::MemoryInputStream stream (bytes, false);
        ASSERT_EQ (format.readBank (&stream, false, "bank.x"), "");
        juce::StringArray errors;
        double rate = 0.0;
        auto preset = format.loadImpulseSet (&stream, 0, errors, rate);
        juce::StringArray expectedErrors;
        for (const auto& m : c.presetMessages)
            expectedErrors.add (m);
        EXPECT_EQ (errors, expectedErrors);
        if (c.presetSamples < 0)
        {
            EXPECT_EQ (preset, nullptr);
            continue;
        }
        ASSERT_NE (preset, nullptr);
        EXPECT_EQ (preset->getNumChannels(), 2);
        EXPECT_EQ (preset->getNumSamples(), c.presetSamples);
    }
}

TEST (PresetBankFormat, CommentAndInstructionBoundariesInTheHeader)
{
    // Each form before the bank element and inside it: a well-formed header
    // reads as it does without the form, any other is a damaged file; so is
    // markup hidden behind "<!-->", on which JUCE's parser hung or crashed.
    struct Case
    {
        std::string name, header;
        bool wellFormed;
    };
    std::vector<Case> cases;
    const auto header = twoImpulseHeader().toStdString();
    for (const auto& form : XmlBoundaryForms::all())
    {
        cases.push_back ({ std::string ("before the root: ") + form.name, XmlBoundaryForms::beforeRoot (form.text, header), form.wellFormed });
        cases.push_back ({ std::string ("inside the root: ") + form.name, XmlBoundaryForms::insideRoot (form.text, header), form.wellFormed });
    }
    for (auto& attack : XmlBoundaryForms::hiddenMarkup ("ImpulseBank"))
        cases.push_back ({ attack.name, std::move (attack.text), false });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bytes = withHeader (juce::String::fromUTF8 (c.header.data(), (int) c.header.size()));
        PMPresetBankFormat format;
        juce::MemoryInputStream stream (bytes, false);
        const auto message = format.readBank (&stream, false, "f");
        EXPECT_EQ (message, c.wellFormed ? "" : "Could not read File. Format Error(2) f");
        if (! c.wellFormed || message.isNotEmpty())
            continue;
        EXPECT_EQ (format.getImpulseBank().getSetNames(), juce::StringArray ("Room"));
        juce::StringArray errors;
        double rate = 0.0;
        auto preset = format.loadImpulseSet (&stream, 0, errors, rate);
        EXPECT_TRUE (preset != nullptr && preset->getNumChannels() == 2);
        EXPECT_TRUE (errors.isEmpty());
    }
}

TEST (PresetBankFormat, HeaderElementAndAttributeCaps)
{
    // A header may hold 2^18 elements and 2^20 attributes; one more of
    // either is a damaged file. Large headers: each is read once.
    const struct
    {
        int elements, attributes;
        const char* message;
    } cases[] = {
        { 1 << 18, 0, "" },
        { (1 << 18) + 1, 0, "Could not read File. Format Error(2) f" },
        { 1 << 18, 1 << 20, "" },
        { 1 << 18, (1 << 20) + 1, "Could not read File. Format Error(2) f" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.elements) + " elements, " + juce::String (c.attributes) + " attributes");
        const auto bytes = withHeader (headerWith (c.elements, c.attributes));
        PMPresetBankFormat format;
        juce::MemoryInputStream stream (bytes, false);
        EXPECT_EQ (format.readBank (&stream, false, "f"), c.message);
    }
}

TEST (PresetBankFormat, TruncationAtEveryByte)
{
    // Cut the file at every length: before the end of the header the read
    // fails with the message of that region; after it the read succeeds and
    // an impulse whose record is cut cannot be loaded, whether the cut is in
    // its audio or in its 8-byte count.
    const auto good = twoImpulseBank();
    const auto bytes = good.bytes();
    const size_t headerEnd = 12 + good.header.getSize();
    const size_t firstEnd = headerEnd + 8 + 3 * 4;

    for (size_t n = 0; n < bytes.getSize(); ++n)
    {
        SCOPED_TRACE (n);
        juce::MemoryBlock cut (bytes.getData(), n);
        PMPresetBankFormat format;
        juce::MemoryInputStream stream (cut, false);
        const auto message = format.readBank (&stream, true, "f");
        if (n < 4)
            EXPECT_EQ (message, "Could not read File. Format Error(1) f");
        else if (n < headerEnd)
            EXPECT_EQ (message, "Could not read File. Format Error(2) f");
        else
        {
            ASSERT_EQ (message, "");
            juce::StringArray errors;
            double rate = 0.0;
            auto preset = format.loadImpulseSet (&stream, 0, errors, rate);
            ASSERT_NE (preset, nullptr);
            // Loading stops at the first impulse that fails.
            EXPECT_EQ (errors, juce::StringArray ({ n < firstEnd ? loadLL : loadLR }));
        }
    }
}

TEST (PresetBankFormat, StillDescribesWhatEachSetReads)
{
    // After a read, the bytes the bank and its attachment table came from
    // are described for every set. A change of length, tag or header is
    // seen by every set; a changed record by each set that names it, or
    // names one beyond the table (whose records must still end where they
    // did). Audio changed in place leaves the table valid, and a record no
    // set names is not read at all.
    const juce::String header = "<ImpulseBank><ImpulseSet name=\"Room\"><Impulse attachment=\"0\"/>"
                                "<Impulse attachment=\"1\"/></ImpulseSet><ImpulseSet name=\"Beyond\">"
                                "<Impulse attachment=\"2\"/><Impulse attachment=\"-1\"/></ImpulseSet></ImpulseBank>";
    const std::vector<std::vector<float>> audio = { { 0.5f, -0.25f, 0.125f }, { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f } };
    const auto bytes = withHeader (header, audio);
    const size_t end = bytes.getSize(), secondCount = end - 5 * 4 - 8, firstCount = secondCount - 3 * 4 - 8;
    const auto edited = [&] (size_t at, char value) {
        auto copy = bytes;
        static_cast<char*> (copy.getData())[at] = value;
        return copy;
    };
    const struct
    {
        const char* change;
        juce::MemoryBlock file;
        bool room, beyond, none; // described for each set, and for one the bank lacks
    } cases[] = {
        { "none", bytes, true, true, true },
        { "a sample", edited (end - 1, 0x41), true, true, true },
        { "the tag", edited (3, 'X'), false, false, false },
        { "a header byte", edited (14, 0), false, false, false },
        { "the header's length", withHeader (header.replace ("Room", "Rooms"), audio), false, false, false },
        { "cut by a byte", juce::MemoryBlock (bytes.getData(), end - 1), false, false, false },
        { "a byte more", [&] { auto copy = bytes; copy.append ("", 1); return copy; }(), false, false, false },
        { "empty", juce::MemoryBlock(), false, false, false },
        { "the last count", edited (secondCount, 16), false, false, true },
        { "the first count, which only Room names", edited (firstCount, 4), false, true, true },
    };

    PMPresetBankFormat format;
    juce::MemoryInputStream original (bytes, false);
    ASSERT_EQ (format.readBank (&original, false, "f"), "");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.change);
        juce::MemoryInputStream stream (c.file, false);
        EXPECT_EQ (format.stillDescribes (stream, 0), c.room);
        EXPECT_EQ (format.stillDescribes (stream, 1), c.beyond);
        EXPECT_EQ (format.stillDescribes (stream, 2), c.none);
    }
}

TEST (PresetBankFormat, ARecordWhoseCountIsCutStillDescribesTheFileItWasReadFrom)
{
    // The last record's 8-byte count is cut by the end of the file: the
    // table holds it as a record that cannot be read, and the check before
    // a set is read finds it so again in the unchanged file, for a set that
    // names it and for one that names a record beyond it. (Read there as a
    // count of 0 bytes, it would differ from the table, and the unchanged
    // file would be taken as saved anew.)
    const juce::String header = "<ImpulseBank><ImpulseSet name=\"Whole\"><Impulse attachment=\"0\"/></ImpulseSet>"
                                "<ImpulseSet name=\"Cut\"><Impulse attachment=\"1\"/></ImpulseSet>"
                                "<ImpulseSet name=\"Beyond\"><Impulse attachment=\"2\"/></ImpulseSet></ImpulseBank>";
    const auto whole = withHeader (header, { { 0.5f, -0.25f, 0.125f }, { 1.0f, 2.0f } });
    const size_t lastCount = whole.getSize() - 2 * 4 - 8;

    for (size_t kept = 1; kept < 8; ++kept)
    {
        SCOPED_TRACE (juce::String ((int) kept) + " bytes of the count");
        const juce::MemoryBlock bytes (whole.getData(), lastCount + kept);
        PMPresetBankFormat format;
        juce::MemoryInputStream original (bytes, false);
        ASSERT_EQ (format.readBank (&original, false, "f"), "");
        ASSERT_EQ (format.getNumAttachments(), 2);
        ASSERT_EQ (format.getAttachmentSize (1), -1);

        juce::MemoryInputStream again (bytes, false);
        for (int set = 0; set < 3; ++set)
            EXPECT_TRUE (format.stillDescribes (again, set)) << format.getImpulseBank().getSetNames()[set];
    }
}

TEST (PresetBankFormat, SharedAttachmentFillsBothChannels)
{
    PMPresetBankFormat format;
    const auto bytes = withHeader (twoImpulseHeader ("44100", 1, 1), { { 9.0f }, { 3.0f, 4.0f } });
    juce::MemoryInputStream stream (bytes, false);
    ASSERT_EQ (format.readBank (&stream, false, "f"), "");
    juce::StringArray errors;
    double rate = 0.0;
    auto preset = format.loadImpulseSet (&stream, 0, errors, rate);
    ASSERT_NE (preset, nullptr);
    EXPECT_TRUE (errors.isEmpty());
    EXPECT_EQ (channel (*preset, 0), std::vector<float> ({ 3.0f, 4.0f }));
    EXPECT_EQ (channel (*preset, 1), std::vector<float> ({ 3.0f, 4.0f }));

    // Presets outside the bank give nothing and say nothing.
    EXPECT_EQ (format.loadImpulseSet (&stream, 1, errors, rate), nullptr);
    EXPECT_EQ (format.loadImpulseSet (&stream, -1, errors, rate), nullptr);
    EXPECT_TRUE (errors.isEmpty());
}

TEST (PresetBankFormat, OnlyRegularFilesAreOpened)
{
    // Opening a FIFO blocks until a writer comes, so neither the header read
    // nor a preset's (the bank file may have been replaced meanwhile) may
    // open one; devices are no banks either.
    const juce::TemporaryFile temp ("vintrafelsorQMPresetBank");
    const auto file = temp.getFile();
    ASSERT_TRUE (file.replaceWithData (twoImpulseBank().bytes().getData(), twoImpulseBank().bytes().getSize()));
    PMPresetBankFormat format;
    ASSERT_EQ (format.loadBank (file, false), "");
    ASSERT_TRUE (file.deleteFile());
    ASSERT_EQ (mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);

    std::atomic<bool> done{ false };
    juce::String message;
    std::unique_ptr<juce::AudioSampleBuffer> preset;
    juce::StringArray errors;
    std::thread reader ([&] {
        double rate = 0.0;
        preset = format.createImpulseSet (file, 0, errors, rate);
        message = PMPresetBankFormat().loadBank (file, false) + "|" + PMPresetBankFormat().loadBank (juce::File ("/dev/zero"), true);
        done = true;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (! done && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    const bool inTime = done;
    // A blocked open returns once a writer has come and gone.
    while (! done)
    {
        if (const int fd = open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
            close (fd);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    reader.join();

    EXPECT_TRUE (inTime);
    EXPECT_EQ (preset, nullptr);
    EXPECT_TRUE (errors.isEmpty());
    EXPECT_EQ (message, "Could not open File " + file.getFileName() + "|Could not open File zero");
}

TEST (PresetBankFormat, FileIdentitiesDifferInAnyOneOfTheirParts)
{
    // Two saves of the same length into the same file within one second:
    // the identity holds their modification times to the nanosecond, and
    // the nanoseconds alone tell the two apart. (Each write also moves the
    // change time on, which no test can hold still; it is taken over from
    // the first save to compare the rest.) Any other part, alone, does so as
    // well.
    using Identity = RnLib::PresetBankFormat::FileIdentity;
    const juce::TemporaryFile temp ("vintrafelsorQMPresetBank");
    const auto file = temp.getFile();
    const auto bytes = twoImpulseBank().bytes();
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto saveAt = [&] (long nanoseconds) {
        const int fd = open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_TRUNC);
        EXPECT_GE (fd, 0);
        EXPECT_EQ (write (fd, bytes.getData(), bytes.getSize()), (ssize_t) bytes.getSize());
        const timespec times[2] = { { 0, UTIME_OMIT }, { 1700000000, nanoseconds } };
        EXPECT_EQ (futimens (fd, times), 0);
        close (fd);
        Identity identity;
        EXPECT_TRUE (RnLib::PresetBankFormat::identifyFile (file, identity));
        return identity;
    };

    const auto first = saveAt (100000000);
    auto second = saveAt (100000001);
    EXPECT_EQ (second.inode, first.inode);
    EXPECT_EQ (second.length, (juce::int64) bytes.getSize());
    EXPECT_EQ (second.length, first.length);
    EXPECT_EQ (second.modifiedSeconds, first.modifiedSeconds);
    EXPECT_EQ (first.modifiedNanoseconds, 100000000);
    EXPECT_EQ (second.modifiedNanoseconds, 100000001);
    second.changedSeconds = first.changedSeconds;
    second.changedNanoseconds = first.changedNanoseconds;
    EXPECT_NE (second, first);
    second.modifiedNanoseconds = first.modifiedNanoseconds;
    EXPECT_EQ (second, first);

    juce::int64 Identity::*const parts[] = { &Identity::device, &Identity::inode,
                                             &Identity::length, &Identity::modifiedSeconds,
                                             &Identity::modifiedNanoseconds, &Identity::changedSeconds,
                                             &Identity::changedNanoseconds };
    for (size_t k = 0; k < std::size (parts); ++k)
    {
        auto other = first;
        other.*parts[k] += 1;
        EXPECT_NE (other, first) << "part " << k;
    }
}

namespace
{

// Counts the bytes read through it, so a test can see what was read.
struct CountingStream : juce::InputStream
{
    explicit CountingStream (juce::InputStream& s) : source (s) {}
    juce::int64 getTotalLength() override { return source.getTotalLength(); }
    bool isExhausted() override { return source.isExhausted(); }
    int read (void* dest, int n) override
    {
        const int got = source.read (dest, n);
        bytesRead += juce::jmax (0, got);
        ++reads;
        return got;
    }
    juce::int64 getPosition() override { return source.getPosition(); }
    bool setPosition (juce::int64 p) override { return source.setPosition (p); }

    juce::InputStream& source;
    juce::int64 bytesRead = 0;
    int reads = 0;
};

// Set "Room" at the given rate whose impulses name the given attachments.
juce::String roomHeader (const juce::String& rate, std::vector<int> attachments)
{
    juce::String text = "<ImpulseBank><ImpulseSet samplingRate=\"" + rate + "\" name=\"Room\">";
    for (int k : attachments)
        text << "<Impulse src=\"L\" dest=\"L\" attachment=\"" << k << "\"/>";
    return text + "</ImpulseSet></ImpulseBank>";
}

// A bank file whose one attachment claims the given byte count; the file
// really is that long, but sparse: the test writes no audio.
void writeSparseBank (const juce::File& file, const juce::String& header, juce::int64 attachmentBytes)
{
    RawBank bank;
    bank.header = deflate (header);
    juce::MemoryOutputStream out;
    out << bank.bytes();
    out.writeInt64 (attachmentBytes);
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
    std::filesystem::resize_file (file.getFullPathName().toStdString(),
                                  (std::uintmax_t) (out.getDataSize() + (size_t) attachmentBytes));
}

} // namespace

TEST (PresetBankFormat, HostileSizesAreRefusedBeforeAnyAudioIsRead)
{
    // Small headers that claim much audio: each is refused from the header
    // and the attachment table alone.
    const struct
    {
        const char* what;
        juce::String header;
        juce::int64 attachmentBytes;
        juce::String message;
    } cases[] = {
        { "a set at 187.5 Hz", roomHeader ("187.5", std::vector<int> (16, 0)), 32768 * 4, damagedRate ("187.5") },
        { "1 GiB shared by 100 impulses", roomHeader ("48000", std::vector<int> (100, 0)), (juce::int64) 1 << 30,
          "Impulse bigger than 1323000 samples." },
        { "203 impulses of the longest length", roomHeader ("48000", std::vector<int> (203, 0)), 1323000 * 4,
          "Couldn't load Room: 203 impulses of 1323000 samples need more than the 268435456 samples a preset may hold." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempBankFile file;
        writeSparseBank (file.get(), c.header, c.attachmentBytes);

        PMPresetBankFormat format;
        ASSERT_EQ (format.loadBank (file.get(), false), "");
        juce::FileInputStream in (file.get());
        CountingStream counting (in);
        juce::StringArray errors;
        double rate = 0.0;
        EXPECT_EQ (format.loadImpulseSet (&counting, 0, errors, rate), nullptr);
        EXPECT_EQ (errors, juce::StringArray (c.message));
        EXPECT_EQ (counting.bytesRead, 0);
    }
}

TEST (PresetBankFormat, SharedAttachmentIsReadOnceAndLoadingStopsAtTheFirstFailure)
{
    std::vector<float> audio (1000);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = (float) i / 1000.0f;

    const struct
    {
        const char* what;
        std::vector<int> attachments;
        int stopAtCheck; // the stop check's first true answer; 0: never
        juce::int64 bytesRead;
        std::vector<const char*> errors;
        bool buffer;
    } cases[] = {
        { "sixteen impulses on one attachment", std::vector<int> (16, 0), 0, 4000, {}, true },
        { "a missing one before the others", { 9, 0, 0, 0 }, 0, 0, { "Couldn't load Room:Left (L) to Left (L)" }, true },
        { "a missing one after the first", { 0, 9, 1, 1 }, 0, 4000, { "Couldn't load Room:Left (L) to Left (L)" }, true },
        { "stopped before the third impulse", { 0, 1, 1, 0 }, 3, 8000, {}, false },
        { "stopped at once", { 0, 1 }, 1, 0, {}, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = withHeader (roomHeader ("44100", c.attachments), { audio, audio });
        PMPresetBankFormat format;
        juce::MemoryInputStream in (file, false);
        ASSERT_EQ (format.readBank (&in, false, "f"), "");

        CountingStream counting (in);
        int checks = 0;
        const auto stop = [&] { return c.stopAtCheck > 0 && ++checks >= c.stopAtCheck; };
        juce::StringArray errors;
        double rate = 0.0;
        auto preset = format.loadImpulseSet (&counting, 0, errors, rate, stop);

        EXPECT_EQ (counting.bytesRead, c.bytesRead);
        juce::StringArray expected;
        for (auto* e : c.errors)
            expected.add (e);
        EXPECT_EQ (errors, expected);
        ASSERT_EQ (preset != nullptr, c.buffer);
        if (preset != nullptr && errors.isEmpty())
        {
            for (int ch = 0; ch < preset->getNumChannels(); ++ch)
                EXPECT_EQ (channel (*preset, ch), audio) << ch;
        }
    }
}

TEST (PresetBankFormat, SharedAttachmentsSurviveRewriting)
{
    // Impulses share attachments within a set and across sets. A read with
    // audio gives each attachment to the first impulse naming it; the others
    // keep the index and must still name that audio after every rewrite.
    const juce::String header = "<ImpulseBank name=\"Shared\">"
                                "<ImpulseSet samplingRate=\"48000\" name=\"Room\">"
                                "<Impulse src=\"L\" dest=\"L\" attachment=\"0\"/><Impulse src=\"L\" dest=\"R\" attachment=\"1\"/>"
                                "<Impulse src=\"R\" dest=\"R\" attachment=\"1\"/><Impulse src=\"R\" dest=\"L\" attachment=\"2\"/>"
                                "</ImpulseSet><ImpulseSet samplingRate=\"44100\" name=\"Hall\">"
                                "<Impulse src=\"C\" dest=\"L\" attachment=\"2\"/><Impulse src=\"C\" dest=\"R\" attachment=\"0\"/>"
                                "<Impulse src=\"L\" dest=\"L\" attachment=\"3\"/>"
                                "</ImpulseSet></ImpulseBank>";
    std::vector<std::vector<float>> attachments (4);
    juce::Random random (11);
    for (size_t k = 0; k < attachments.size(); ++k)
        for (size_t i = 0; i < 50 + 17 * k; ++i)
            attachments[k].push_back (random.nextFloat() - 0.5f);

    TempBankFile original (withHeader (header, attachments));

    // What each preset holds, bit for bit.
    const auto presetsOf = [] (const juce::File& file) {
        PMPresetBankFormat format;
        std::vector<juce::MemoryBlock> presets;
        if (format.loadBank (file, false).isNotEmpty())
            return presets;
        for (int s = 0; s < format.getImpulseBank().getNumSets(); ++s)
        {
            juce::StringArray errors;
            double rate = 0.0;
            auto preset = format.createImpulseSet (file, s, errors, rate);
            EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
            juce::MemoryOutputStream bits;
            bits.writeDouble (rate);
            for (int ch = 0; preset != nullptr && ch < preset->getNumChannels(); ++ch)
                bits.write (preset->getReadPointer (ch), (size_t) preset->getNumSamples() * 4);
            presets.push_back (bits.getMemoryBlock());
        }
        return presets;
    };
    const auto expected = presetsOf (original.get());
    ASSERT_EQ (expected.size(), 2u);

    TempBankFile once, twice;
    for (auto [from, to] : { std::make_pair (&original, &once), std::make_pair (&once, &twice) })
    {
        PMPresetBankFormat format;
        ASSERT_EQ (format.loadBank (from->get(), true), "");
        ASSERT_EQ (format.writeBank (to->get()), "");
        EXPECT_EQ (presetsOf (to->get()), expected);
    }

    juce::MemoryBlock a, b;
    once.get().loadFileAsData (a);
    twice.get().loadFileAsData (b);
    EXPECT_EQ (a, b);
}

TEST (PresetBankFormat, ManyAttachmentRecordsAreReadInFewReadsAndCheckedOnlyWhereASetReads)
{
    // 20000 records of one sample each. Opening reads them through a
    // buffer; the check before a preset is read looks at the header and at
    // the records that preset names, however many others the file holds.
    const int numRecords = 20000;
    const juce::String header = "<ImpulseBank><ImpulseSet name=\"Ends\"><Impulse attachment=\"0\"/>"
                                "<Impulse attachment=\""
        + juce::String (numRecords - 1) + "\"/><Impulse attachment=\"0\"/></ImpulseSet></ImpulseBank>";
    std::vector<std::vector<float>> audio ((size_t) numRecords, std::vector<float> (1, 0.5f));
    const auto bytes = withHeader (header, audio);
    const auto headerEnd = (juce::int64) bytes.getSize() - numRecords * 12;

    PMPresetBankFormat format;
    juce::MemoryInputStream in (bytes, false);
    CountingStream opening (in);
    ASSERT_EQ (format.readBank (&opening, false, "f"), "");
    EXPECT_EQ (format.getNumAttachments(), numRecords);
    EXPECT_LE (opening.reads, 100) << "one read per record or more";

    CountingStream checking (in);
    EXPECT_TRUE (format.stillDescribes (checking, 0));
    EXPECT_LE (checking.bytesRead, headerEnd + 2 * 8) << "records the set does not name were read";

    juce::StringArray errors;
    double rate = 0.0;
    auto preset = format.loadImpulseSet (&in, 0, errors, rate);
    ASSERT_NE (preset, nullptr);
    EXPECT_TRUE (errors.isEmpty());
    EXPECT_EQ (channel (*preset, 1), std::vector<float> (1, 0.5f));
}

TEST (PresetBankFormat, AttachmentTableIsTheSameFromAStreamThatDoesNotKnowItsLength)
{
    // A stream of unknown length (a decompressor, a pipe) ends where a read
    // gives nothing: the records are the ones a file of the same bytes has.
    struct UnknownLength : juce::MemoryInputStream
    {
        using juce::MemoryInputStream::MemoryInputStream;
        juce::int64 getTotalLength() override { return -1; }
    };

    const auto good = twoImpulseBank().bytes();
    const auto header = (size_t) (12 + twoImpulseBank().header.getSize());
    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
    } cases[] = {
        { "two records", good },
        { "a trailing fragment", [&] { auto b = good; b.append ("abc", 3); return b; }() },
        { "a negative count", patched (good, header, -8) },
        { "an odd count", patched (good, header, 7) },
        { "header followed by nothing", withHeader (twoImpulseHeader(), {}) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PMPresetBankFormat known, unknown;
        juce::MemoryInputStream knownStream (c.bytes, false);
        UnknownLength unknownStream (c.bytes, false);
        ASSERT_EQ (known.readBank (&knownStream, false, "bank.x"), "");
        ASSERT_EQ (unknown.readBank (&unknownStream, false, "bank.x"), "");

        ASSERT_EQ (unknown.getNumAttachments(), known.getNumAttachments());
        for (int k = 0; k < known.getNumAttachments(); ++k)
            EXPECT_EQ (unknown.getAttachmentSize (k), known.getAttachmentSize (k)) << k;
    }
}

// The impulse bank model: its tree (the bank file's header) and back, the
// defaults of missing properties, trees of the wrong type, and the accessors
// the bank loader relies on.
#include "ImpulseBank.h"
#include "XmlReader.h"

#include <gtest/gtest.h>

#include <limits>

using RnLib::Impulse;
using RnLib::ImpulseBank;
using RnLib::ImpulseSet;

namespace
{

std::unique_ptr<Impulse> makeImpulse (int src, int dest, int attachment)
{
    // Returns the impulse as an owned pointer so callers can either hand it to addImpulse or call
    // store() on it and let it go.
    auto impulse = std::make_unique<Impulse> (src, dest);
    impulse->setAttachment (attachment);
    return impulse;
}

// Fixture bank "Rooms" with two sets. The first set has three impulses with attachments 0, 1 and
// 2. The second set has a name with a quote, an ampersand and angle brackets, which the round trip
// must give back unchanged. It also has a fractional rate and an impulse with src -1, dest 25 and
// attachment -1.
std::unique_ptr<ImpulseBank> makeBank()
{
    auto bank = std::make_unique<ImpulseBank>();
    bank->setName ("Rooms");

    auto dry = std::make_unique<ImpulseSet>();
    dry->setName ("Anechoic");
    dry->setSamplingRate (44100.0);
    dry->addImpulse (makeImpulse (1, 1, 0));
    dry->addImpulse (makeImpulse (1, 2, 1));
    dry->addImpulse (makeImpulse (19, 2, 2));
    bank->addSet (std::move (dry));

    auto hall = std::make_unique<ImpulseSet>();
    hall->setName ("Hall \"large\" & <wide>");
    hall->setSamplingRate (48000.5);
    hall->addImpulse (makeImpulse (-1, 25, -1));
    bank->addSet (std::move (hall));

    return bank;
}

// Flat copy of every value the tests check on an impulse, so one EXPECT_EQ compares a whole
// impulse. The sample rate is compared with plain ==, which holds because both sides come from the
// same text.
struct ImpulseFields
{
    int src, dest, attachment;
    double sampleRate;
    int bits, channels, srcChannel;
    juce::String path;

    bool operator== (const ImpulseFields& o) const
    {
        return src == o.src && dest == o.dest && attachment == o.attachment && sampleRate == o.sampleRate
            && bits == o.bits && channels == o.channels && srcChannel == o.srcChannel && path == o.path;
    }
};

// Collects the impulse's own numbers and those of its info block, with the source file reduced to
// its full path name.
ImpulseFields fieldsOf (const Impulse& impulse)
{
    const auto& info = impulse.getInfoBlock();
    return { impulse.getSource(), impulse.getDestination(), impulse.getAttachment(), info.getSampleRate(),
             info.getBitsPerSample(), info.getNumChannels(), info.getSourceChannel(),
             info.getSourceFile().getFullPathName() };
}

// Lets gtest print both sides of a failed ImpulseFields comparison as slash-separated values.
std::ostream& operator<< (std::ostream& os, const ImpulseFields& f)
{
    return os << f.src << "/" << f.dest << "/" << f.attachment << "/" << f.sampleRate << "/" << f.bits
              << "/" << f.channels << "/" << f.srcChannel << "/" << f.path;
}

// Values an impulse reports when its tree supplies none: -1 for the speaker numbers, attachment,
// rate and bits, 0 for the channel counts, and an empty path.
const ImpulseFields defaultFields{ -1, -1, -1, -1.0, -1, 0, 0, "" };

} // namespace

TEST (ImpulseBank, TreeAsXmlTextRoundTrips)
{
    auto bank = makeBank();

    // The info block of one impulse describes an import.
    juce::ValueTree info ("SampleBufferInfoBlock");
    // clang-format off
    info.setProperty ("sampleRate", "96000", nullptr).setProperty ("bitsPerSample", "24", nullptr)
        .setProperty ("numChannels", "2", nullptr).setProperty ("srcChannel", "1", nullptr)
        .setProperty ("srcFile", "/data/ir/hall left.wav", nullptr);
    // clang-format on
    bank->getSet (1)->getImpulse (0)->getInfoBlock().restore (info);

    // Single line and no header, so the contains checks see each element on one line and the whole
    // text can be compared after the second store.
    const auto format = juce::XmlElement::TextFormat().singleLine().withoutHeader();
    const auto xml = bank->store().toXmlString (format);
    EXPECT_TRUE (xml.contains ("<ImpulseSet samplingRate=\"44100\" name=\"Anechoic\">")) << xml;
    // Speaker numbers are written as names: source 19 becomes "Lfe2" and destination 2 becomes
    // "R".
    EXPECT_TRUE (xml.contains ("<Impulse src=\"Lfe2\" dest=\"R\" attachment=\"2\">")) << xml;
    // The hall impulse's -1 source and 25 destination both come out as empty text, while the
    // attachment stays numeric.
    EXPECT_TRUE (xml.contains ("<Impulse src=\"\" dest=\"\" attachment=\"-1\">")) << xml;
    // Impulses whose info block was never restored still write all five properties with their
    // default values.
    EXPECT_TRUE (xml.contains ("<SampleBufferInfoBlock sampleRate=\"-1\" bitsPerSample=\"-1\" numChannels=\"0\" srcChannel=\"0\" srcFile=\"\"/>")) << xml;
    EXPECT_TRUE (xml.contains ("samplingRate=\"48000.5\"")) << xml;

    // The text goes back through the project's XML reader and ValueTree::fromXml before fromTree
    // rebuilds the bank from the tree.
    auto parsed = RnLib::XmlReader::parse (xml);
    ASSERT_NE (parsed, nullptr);
    auto back = ImpulseBank::fromTree (juce::ValueTree::fromXml (*parsed));
    ASSERT_NE (back, nullptr);

    EXPECT_EQ (back->getName(), "Rooms");
    ASSERT_EQ (back->getNumSets(), 2);
    EXPECT_EQ (back->getSetNames(), bank->getSetNames());

    for (int s = 0; s < 2; ++s)
    {
        auto original = bank->getSet (s);
        auto restored = back->getSet (s);
        EXPECT_EQ (restored->getSamplingRate(), original->getSamplingRate());
        ASSERT_EQ (restored->getNumImpulses(), original->getNumImpulses());

        for (int i = 0; i < original->getNumImpulses(); ++i)
        {
            // A speaker number outside the table is written as "" and reads back as -1.
            auto expected = fieldsOf (*original->getImpulse (i));
            // Only the hall impulse is affected. Its dest 25 was written as "" and reads back as
            // -1, and its src -1 already matches.
            expected.dest = expected.dest > 19 ? -1 : expected.dest;
            EXPECT_EQ (fieldsOf (*restored->getImpulse (i)), expected) << s << "/" << i;
        }
    }

    // The same tree again gives the same text: nothing drifts through a round trip.
    EXPECT_EQ (back->store().toXmlString (format), xml);
}

TEST (ImpulseBank, MissingAndMalformedPropertiesGiveDefaults)
{
    // Each case is one impulse element and the fields it must yield.
    const struct
    {
        const char* xml;
        ImpulseFields fields;
    } impulseCases[] = {
        { "<Impulse/>", defaultFields },
        { "<Impulse src=\" ls \" dest=\"cs\" attachment=\"x\"/>", { 5, 9, 0, -1.0, -1, 0, 0, "" } },
        { "<Impulse src=\"X\" dest=\"L\" attachment=\"3\"><Other sampleRate=\"5\"/></Impulse>",
          { -1, 1, 3, -1.0, -1, 0, 0, "" } },
        { "<Impulse><SampleBufferInfoBlock sampleRate=\"abc\" bitsPerSample=\"16bit\"/></Impulse>",
          { -1, -1, -1, 0.0, 16, 0, 0, "" } },
    };

    // Case two shows that a padded name still finds its speaker and a non-numeric attachment reads
    // as 0, not -1. Case three shows that an unknown name gives -1 and a child of another type
    // leaves the info block at its defaults. In case four, "abc" reads as 0.0 and "16bit" as its
    // leading 16.
    for (const auto& c : impulseCases)
    {
        auto xml = RnLib::XmlReader::parse (c.xml);
        ASSERT_NE (xml, nullptr) << c.xml;
        auto impulse = Impulse::fromTree (juce::ValueTree::fromXml (*xml));
        ASSERT_NE (impulse, nullptr) << c.xml;
        EXPECT_EQ (fieldsOf (*impulse), c.fields) << c.xml;
    }

    // Missing set properties keep the set's current ones.
    ImpulseSet set;
    // A fresh set starts as "undefined Name" at 44100, and a tree with no properties leaves both
    // unchanged.
    set.restore (juce::ValueTree ("ImpulseSet"));
    EXPECT_EQ (set.getName(), "undefined Name");
    EXPECT_EQ (set.getSamplingRate(), 44100.0);

    set.setName ("kept");
    set.setSamplingRate (96000.0);
    // Only the rate is given, so the name set just before survives and the rate is parsed from the
    // text "22050".
    set.restore (juce::ValueTree ("ImpulseSet").setProperty ("samplingRate", "22050", nullptr));
    EXPECT_EQ (set.getName(), "kept");
    EXPECT_EQ (set.getSamplingRate(), 22050.0);

    // Rates of absurd size read as the infinity they stand for (the rest is
    // the loader's business), without overflowing JUCE's number reader.
    set.restore (juce::ValueTree ("ImpulseSet").setProperty ("samplingRate", "8e8888888888888", nullptr));
    // The exponent overflows a double and the rate becomes positive infinity; the underflowing one
    // below becomes 0.0.
    EXPECT_EQ (set.getSamplingRate(), std::numeric_limits<double>::infinity());
    Impulse::SampleBufferInfoBlock absurd;
    absurd.restore (juce::ValueTree ("SampleBufferInfoBlock").setProperty ("sampleRate", "1e-99999999999", nullptr));
    EXPECT_EQ (absurd.getSampleRate(), 0.0);

    // A bank without a name gets the empty name, whatever it had.
    ImpulseBank bank;
    bank.setName ("before");
    // Unlike a set, a bank without a name property replaces its name with the empty one.
    bank.restore (juce::ValueTree ("ImpulseBank"));
    EXPECT_EQ (bank.getName(), "");

    // Missing info properties keep the current values.
    Impulse::SampleBufferInfoBlock info;
    info.restore (juce::ValueTree ("SampleBufferInfoBlock").setProperty ("srcChannel", 3, nullptr).setProperty ("srcFile", "/tmp/a.wav", nullptr));
    // The info block takes properties even from a tree typed "AnyType", and the invalid tree after
    // it changes nothing. The sample rate was never given, so it stays -1.
    info.restore (juce::ValueTree ("AnyType").setProperty ("numChannels", 2, nullptr));
    info.restore (juce::ValueTree());
    EXPECT_EQ (info.getSourceChannel(), 3);
    EXPECT_EQ (info.getNumChannels(), 2);
    EXPECT_EQ (info.getSourceFile(), juce::File ("/tmp/a.wav"));
    EXPECT_EQ (info.getSampleRate(), -1.0);
}

TEST (ImpulseBank, SourcePathsNameTheSameFilesAndTooLongOnesNone)
{
    // Tidied as before within the system's path limit (4096 bytes with the
    // terminating zero); beyond it the path names no file and is kept as
    // written, so the header it came from is written back the same.
    const auto cwd = juce::File::getCurrentWorkingDirectory().getFullPathName();
    // "/." repeated 2^18 times is 524288 characters, far past the 4096-byte limit.
    const auto dots = juce::String::repeatedString ("/.", 1 << 18);
    const struct
    {
        juce::String text, fullPath;
    } cases[] = {
        { "/ir/./old/../hall.wav", "/ir/hall.wav" },
        { "ir/hall.wav", cwd + "/ir/hall.wav" },
        { "/ir" + dots, "/ir" + dots },
        { "ir" + dots, cwd + "/ir" + dots },
    };

    for (const auto& c : cases)
    {
        // Only the first 40 characters go into the trace, for the same reason.
        SCOPED_TRACE (c.text.substring (0, 40));
        Impulse::SampleBufferInfoBlock info;
        info.restore (juce::ValueTree ("SampleBufferInfoBlock").setProperty ("srcFile", c.text, nullptr));
        // Compared, not printed: some are half a megabyte long.
        EXPECT_TRUE (info.getSourceFile().getFullPathName() == c.fullPath) << info.getSourceFile().getFullPathName().substring (0, 80);
        // store() writes back the full path, so a long relative path returns with the working
        // directory in front but otherwise as written.
        EXPECT_TRUE (info.store()["srcFile"].toString() == c.fullPath);
    }
}

TEST (ImpulseBank, TreesOfTheWrongTypeChangeNothing)
{
    const juce::ValueTree wrong ("Something");

    // fromTree refuses a tree of another type, and an invalid tree, by returning null rather than
    // a default object.
    EXPECT_EQ (Impulse::fromTree (wrong), nullptr);
    EXPECT_EQ (ImpulseSet::fromTree (wrong), nullptr);
    EXPECT_EQ (ImpulseBank::fromTree (wrong), nullptr);
    EXPECT_EQ (ImpulseBank::fromTree (juce::ValueTree()), nullptr);

    Impulse impulse (3, 1);
    // The type check is case sensitive: "impulse" is not "Impulse", so the source keeps its 3.
    impulse.restore (juce::ValueTree ("impulse").setProperty ("src", "L", nullptr));
    EXPECT_EQ (impulse.getSource(), 3);

    auto bank = makeBank();
    // A set given a bank tree keeps its three impulses.
    bank->getSet (0)->restore (juce::ValueTree ("ImpulseBank"));
    EXPECT_EQ (bank->getSet (0)->getNumImpulses(), 3);

    bank->restore (juce::ValueTree ("ImpulseSet").setProperty ("name", "x", nullptr));
    EXPECT_EQ (bank->getName(), "Rooms");
    EXPECT_EQ (bank->getNumSets(), 2);

    // Inside a set, children of other types are skipped and the rest keep their order.
    juce::ValueTree setTree ("ImpulseSet");
    setTree.appendChild (makeImpulse (1, 1, 0)->store(), nullptr);
    setTree.appendChild (juce::ValueTree ("Note"), nullptr);
    setTree.appendChild (makeImpulse (2, 2, 1)->store(), nullptr);

    juce::ValueTree bankTree ("ImpulseBank");
    // An Impulse placed directly under the bank is not a set and is skipped.
    bankTree.appendChild (juce::ValueTree ("Impulse"), nullptr);
    bankTree.appendChild (setTree, nullptr);

    // Restoring replaces the bank's two existing sets instead of adding to them, hence exactly one
    // set afterwards.
    bank->restore (bankTree);
    ASSERT_EQ (bank->getNumSets(), 1);
    auto set = bank->getSet (0);
    ASSERT_EQ (set->getNumImpulses(), 2);
    EXPECT_EQ (set->getSources(), (juce::Array<juce::int32>{ 1, 2 }));
    EXPECT_EQ (set->getImpulse (1)->getAttachment(), 1);
}

TEST (ImpulseBank, AccessorsAndRanges)
{
    auto bank = makeBank();

    // With two sets, -1 and 2 are out of range for getSet.
    for (int index : { -1, 2, 100 })
    {
        EXPECT_EQ (bank->getSet (index).get(), nullptr) << index;
        EXPECT_EQ (bank->getSetName (index), "") << index;
        // Set 0 has impulses 0 to 2, so a positive index is shifted by one to stay out of range: 2
        // becomes 3 and 100 becomes 101, while -1 stays -1.
        EXPECT_EQ (bank->getSet (0)->getImpulse (index + (index > 0 ? 1 : 0)).get(), nullptr) << index;
    }

    auto dry = bank->getSet (0);
    EXPECT_EQ (bank->getSetName (1), "Hall \"large\" & <wide>");
    EXPECT_EQ (dry->getSources(), (juce::Array<juce::int32>{ 1, 1, 19 }));
    EXPECT_EQ (dry->getDestinations(), (juce::Array<juce::int32>{ 1, 2, 2 }));
    EXPECT_TRUE (dry->usesAttachment (2));
    EXPECT_FALSE (dry->usesAttachment (3));
    EXPECT_FALSE (bank->getSet (1)->usesAttachment (0));

    // Walking a set; the last impulse and a foreign one have no successor.
    EXPECT_EQ (dry->getNextImpulse (dry->getImpulse (0)).get(), dry->getImpulse (1).get());
    EXPECT_EQ (dry->getNextImpulse (dry->getImpulse (2)).get(), nullptr);
    EXPECT_EQ (dry->getNextImpulse (bank->getSet (1)->getImpulse (0)).get(), nullptr);
    EXPECT_EQ (dry->getNextImpulse (nullptr).get(), nullptr);

    // Weak references see deletions.
    juce::WeakReference<Impulse> last = dry->getImpulse (2);
    // Removing the impulse destroys it, so the weak reference taken from it goes null.
    dry->removeLastImpulse();
    EXPECT_EQ (last.get(), nullptr);
    EXPECT_EQ (dry->getNumImpulses(), 2);

    juce::WeakReference<ImpulseSet> hall = bank->getSet (1);
    juce::WeakReference<Impulse> hallImpulse = hall->getImpulse (0);
    // Out-of-range indices are ignored and both sets remain.
    bank->removeSet (5);
    bank->removeSet (-1);
    EXPECT_EQ (bank->getNumSets(), 2);
    // Removing set 0 destroys it and moves the hall set to index 0.
    bank->removeSet (0);
    EXPECT_EQ (dry.get(), nullptr);
    EXPECT_EQ (bank->getSetNames(), juce::StringArray ("Hall \"large\" & <wide>"));

    // Destroying the bank destroys its sets and their impulses, so both references go null.
    bank.reset();
    EXPECT_EQ (hall.get(), nullptr);
    EXPECT_EQ (hallImpulse.get(), nullptr);

    // Names of new and cleared objects.
    ImpulseBank cleared;
    EXPECT_EQ (cleared.getName(), "");
    // addSet returns the new set's index, whether the set is given as a unique_ptr or a raw
    // pointer.
    EXPECT_EQ (cleared.addSet (std::make_unique<ImpulseSet>()), 0);
    EXPECT_EQ (cleared.addSet (new ImpulseSet()), 1);
    EXPECT_EQ (cleared.getSetName (1), "undefined Name");
    cleared.clear();
    // A cleared bank is named "undefined", not the empty name a new bank has.
    EXPECT_EQ (cleared.getName(), "undefined");
    EXPECT_EQ (cleared.getNumSets(), 0);

    ImpulseSet empty;
    // Removing from an empty set does nothing.
    empty.removeLastImpulse();
    EXPECT_EQ (empty.getNumImpulses(), 0);
}

TEST (ImpulseBank, InfoBlockOwnsItsAudio)
{
    Impulse impulse;
    auto& info = impulse.getInfoBlock();
    // A new impulse's info block holds no audio.
    EXPECT_EQ (info.getBuffer(), nullptr);

    auto* audio = new juce::AudioSampleBuffer (1, 8);
    audio->clear();
    audio->setSample (0, 3, 0.5f);
    info.setBuffer (audio);
    // The sample read just after would come from a deleted buffer if setting the same pointer
    // again freed it.
    info.setBuffer (audio); // the same buffer again is kept, not deleted
    EXPECT_EQ (info.getBuffer()->getSample (0, 3), 0.5f);

    info.restore (juce::ValueTree ("SampleBufferInfoBlock").setProperty ("sampleRate", "44100", nullptr));
    EXPECT_EQ (info.getBuffer(), audio); // restoring never touches the audio

    // The test never deletes audio itself, so replacing it leaves its release to the info block.
    info.setBuffer (std::make_unique<juce::AudioSampleBuffer> (1, 4));
    EXPECT_EQ (info.getBuffer()->getNumSamples(), 4);
    info.setBuffer (nullptr);
    EXPECT_EQ (info.getBuffer(), nullptr);

    // The audio never enters the tree.
    info.setBuffer (std::make_unique<juce::AudioSampleBuffer> (1, 4));
    // Child 0 is the info block. Its five properties are the same ones the text above showed, and
    // none of them is for audio.
    EXPECT_EQ (impulse.store().getChild (0).getNumProperties(), 5);
}

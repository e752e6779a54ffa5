// Fields of a bank file: names, impulse and set counts, speaker and number
// texts, attachment records, each at the largest size the reader accepts
// (a header inflates to at most 64 MiB of text with at most 2^18 elements).
// Header fields are measured per MB of header text against zlib inflating
// the header and expat parsing it without handlers; the records per MB of
// file against a buffered read of the whole file.
#include "InputCost.h"

#include "FormatHandler.h"
#include "PMPresetBankFormat.h"
#include "PresetSwitch.h"

#include <JuceHeader.h>
#include <expat.h>

#include <memory>

namespace
{

using Handler = RnLib::FormatHandler<PMPresetBankFormat>;
// Host sampling rate passed to every loadPreset call; it matches the samplingRate="44100" that
// set() writes into each set.
constexpr double rate = 44100.0;

// Header text written into a stream (appending to one string copies it).
struct HeaderText
{
    // The root element opens here, so set() calls append inside it; text() closes it and must come
    // last, once.
    HeaderText() { out << "<ImpulseBank name=\"bench\">"; }

    // Appends one set of numImpulses impulse elements. Impulse i points at attachment i % spread:
    // spread 1 sends all of them to attachment 0, and a spread equal to numImpulses gives each
    // impulse its own. A non-null infoRate adds a SampleBufferInfoBlock with that rate to every
    // impulse.
    HeaderText& set (const juce::String& name, int numImpulses, int spread = 1, const char* infoRate = nullptr)
    {
        out << "<ImpulseSet samplingRate=\"44100\" name=\"" << name << "\">";
        for (int i = 0; i < numImpulses; ++i)
        {
            // With spread 2 and two impulses, the attachments written are 0 then 1.
            out << "<Impulse src=\"L\" dest=\"R\" attachment=\"" << (i % spread) << "\">";
            if (infoRate != nullptr)
                out << "<SampleBufferInfoBlock sampleRate=\"" << infoRate << "\"/>";
            out << "</Impulse>";
        }
        out << "</ImpulseSet>";
        // Returning *this lets calls chain, as in HeaderText().set (...).set (...).text().
        return *this;
    }

    // A second call would append another closing tag, because the stream is never reset.
    juce::MemoryBlock text()
    {
        out << "</ImpulseBank>";
        return out.getMemoryBlock();
    }

    juce::MemoryOutputStream out;
};

// A bank file on disk: the tag, the deflated header, then numRecords
// attachments of one sample each.
struct BankFile
{
    // Both readers are fed from this object: the plain text gives the byte count per MB, and
    // packed gives the peer its input.
    BankFile (const juce::MemoryBlock& headerText, int numRecords) : text (headerText)
    {
        juce::MemoryOutputStream zipped;
        {
            // The inner scope makes the compressor's destructor flush the last deflate block
            // before packed is taken; taken earlier, the packed header would be cut short.
            juce::GZIPCompressorOutputStream zip (zipped, 1);
            zip.write (text.getData(), text.getSize());
        }
        packed = zipped.getMemoryBlock();

        // The on-disk layout is four tag bytes, the packed length as a 64-bit integer, the packed
        // header, then per record a 64-bit length of 4 and one float, which is 12 bytes per
        // record.
        juce::FileOutputStream out (file.getFile());
        out.write ("VFPM", 4);
        out.writeInt64 ((juce::int64) packed.getSize());
        out.write (packed.getData(), packed.getSize());
        for (int k = 0; k < numRecords; ++k)
        {
            out.writeInt64 (4);
            out.writeFloat (0.25f);
        }
    }

    // The file lives only as long as this object, so the timed lambdas hold a shared_ptr to it.
    juce::File get() const { return file.getFile(); }

    juce::MemoryBlock text, packed;
    // A TemporaryFile deletes its file when destroyed; it is declared after text and packed, and
    // it is constructed before the constructor body writes to it.
    juce::TemporaryFile file{ ".vintrafelsorQMPresetBank" };
};

// The least any reader of a header does: inflate it and parse it.
void inflateAndParse (const juce::MemoryBlock& packed)
{
    // The false flag makes the stream read packed in place, without copying it.
    juce::MemoryInputStream source (packed, false);
    juce::GZIPDecompressorInputStream inflater (source);
    juce::MemoryBlock text;
    inflater.readIntoMemoryBlock (text);
    // The parser has no handlers, so its cost is tokenising and well-formedness checking; XML_TRUE
    // marks the buffer as the whole document, and the result is ignored.
    auto* parser = XML_ParserCreate ("UTF-8");
    XML_Parse (parser, static_cast<const char*> (text.getData()), (int) text.getSize(), XML_TRUE);
    XML_ParserFree (parser);
}

void readWholeFile (const juce::File& file)
{
    juce::FileInputStream in (file);
    // One 64 KiB buffer is reused and its bytes are discarded; the loop ends when read returns 0
    // at the end of the file.
    char piece[65536];
    while (in.read (piece, (int) sizeof (piece)) > 0)
    {
    }
}

// These labels are printed in the report's last column.
const char* const headerPeer = "zlib inflate + expat without handlers";
const char* const filePeer = "buffered read of the whole file";

// Opening the bank and loading its first preset, against the header's peer.
InputCost::Input openingTheBank (const std::shared_ptr<BankFile>& bank)
{
    // The bytes counted are the inflated header, so the cost is per MB of header text. Each timed
    // call opens the file from disk with a fresh handler and loads preset 0.
    return { bank->text.getSize(), [bank] { Handler (32).loadPreset (bank->get(), 0, rate); }, headerPeer,
             [bank] { inflateAndParse (bank->packed); } };
}

// 63 << 20 is 66,060,288 characters, leaving 1,048,576 bytes of the 64 MiB limit for the 1000
// impulse elements and the tags.
const RegisterInputCost presetName ({ "bank: preset name, 1000 impulses", [] {
                                         const auto name = juce::String::repeatedString ("n", 63 << 20);
                                         return openingTheBank (
                                             std::make_shared<BankFile> (HeaderText().set (name, 1000).text(), 1));
                                     } });

// (1 << 18) - 2 is 262,142 impulses; with the bank and set elements the header holds exactly 2^18
// elements.
const RegisterInputCost impulses ({ "bank: impulses in one set", [] {
                                       return openingTheBank (
                                           std::make_shared<BankFile> (HeaderText().set ("Room", (1 << 18) - 2).text(), 1));
                                   } });

const RegisterInputCost texts ({ "bank: speaker and number texts", [] {
                                    // 1000 impulses whose six texts carry 10 kB of
                                    // leading zeros or blanks each.
                                    const auto pad = juce::String::repeatedString ("0", 10000);
                                    HeaderText header;
                                    // 1000 impulses times six padded texts times 10,000 characters
                                    // is 60 MB of padding, which stays under the 64 MiB limit. The
                                    // texts are written raw, bypassing set().
                                    header.out << "<ImpulseSet samplingRate=\"44100." << pad << "\" name=\"Room\">";
                                    for (int i = 0; i < 1000; ++i)
                                        header.out << "<Impulse src=\" " << pad << "\" dest=\"R" << pad
                                                   << "\" attachment=\"" << pad << "\"><SampleBufferInfoBlock sampleRate=\"4"
                                                   << pad << "\" bitsPerSample=\"" << pad << "\" srcChannel=\"-" << pad
                                                   << "\"/></Impulse>";
                                    header.out << "</ImpulseSet>";
                                    return openingTheBank (std::make_shared<BankFile> (header.text(), 1));
                                } });

const RegisterInputCost sets ({ "bank: sets, through the preset switch", [] {
                                   HeaderText header;
                                   header.set ("Room", 2);
                                   // 262,140 empty sets, plus the Room set and its two impulses
                                   // and the root, make 2^18 elements.
                                   for (int i = 2; i < (1 << 18) - 2; ++i)
                                       header.set ("Set " + juce::String (i), 0);
                                   auto bank = std::make_shared<BankFile> (header.text(), 1);
                                   // The switch is built and laid out while the input is made,
                                   // which is untimed, so only loading and setPresetNames are
                                   // measured.
                                   auto presets = std::make_shared<PresetSwitch> (259, 108, 17);
                                   presets->setBounds (145, 100, 350, 350);
                                   return InputCost::Input{ bank->text.getSize(),
                                                            [bank, presets] {
                                                                Handler handler (32);
                                                                handler.loadPreset (bank->get(), 0, rate);
                                                                // Every set name goes from the handler to the switch
                                                                // on each timed call.
                                                                presets->setPresetNames (handler.getPresetNames());
                                                            },
                                                            headerPeer, [bank] { inflateAndParse (bank->packed); } };
                               } });

const RegisterInputCost report ({ "bank: rate report, 1 MiB name", [] {
                                     // Every impulse with audio of its own, recorded at
                                     // another rate than its set's.
                                     const int numImpulses = (1 << 17) - 2;
                                     const auto name = juce::String::repeatedString ("n", 1 << 20);
                                     auto bank = std::make_shared<BankFile> (
                                         HeaderText().set (name, numImpulses, numImpulses, "48000").text(), numImpulses);
                                     return InputCost::Input{ bank->text.getSize(),
                                                              [bank] {
                                                                  PMPresetBankFormat format;
                                                                  // The whole bank is loaded rather than one preset,
                                                                  // and the rate check runs over all of it.
                                                                  format.loadBank (bank->get(), true);
                                                                  format.getImpulseBank().checkSampleRates();
                                                              },
                                                              headerPeer, [bank] { inflateAndParse (bank->packed); } };
                                 } });

// 2^21 records of one sample: a 25 MB file.
std::shared_ptr<BankFile> manyRecords()
{
    // 2^21 records at 12 bytes each is 25,165,824 bytes plus the header. Sets A and B hold two
    // impulses each, on attachments 0 and 1.
    const int numRecords = 1 << 21;
    return std::make_shared<BankFile> (HeaderText().set ("A", 2, 2).set ("B", 2, 2).text(), numRecords);
}

const RegisterInputCost opening ({ "bank: 2^21 records, opening", [] {
                                      auto bank = manyRecords();
                                      // The bytes counted are the file on disk, so these two
                                      // fields are per MB of file and are compared with a plain
                                      // read of it.
                                      return InputCost::Input{ (size_t) bank->get().getSize(),
                                                               [bank] { Handler (32).loadPreset (bank->get(), 0, rate); },
                                                               filePeer, [bank] { readWholeFile (bank->get()); } };
                                  } });

const RegisterInputCost switching ({ "bank: 2^21 records, 100 switches", [] {
                                        auto bank = manyRecords();
                                        // The first load of preset 0 happens while making the
                                        // input, so it is untimed.
                                        auto handler = std::make_shared<Handler> (32);
                                        handler->loadPreset (bank->get(), 0, rate);
                                        return InputCost::Input{ (size_t) bank->get().getSize(),
                                                                 [bank, handler] {
                                                                     // i % 2 gives 1, 0, 1, 0 and so on. Because the
                                                                     // handler already holds preset 0, each of the 100
                                                                     // loads changes the preset.
                                                                     for (int i = 1; i <= 100; ++i)
                                                                         handler->loadPreset (bank->get(), i % 2, rate);
                                                                 },
                                                                 filePeer, [bank] { readWholeFile (bank->get()); } };
                                    } });

} // namespace

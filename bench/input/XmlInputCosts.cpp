// Fields of the state chunk and of XML text: attributes, paths.
#include "ImpulseBank.h"
#include "InputCost.h"
#include "PellmoraPluginAudioProcessor.h"
#include "XmlReader.h"

#include <expat.h>

#include <memory>

namespace
{

constexpr size_t largestText = RnLib::XmlReader::maxTextBytes;

// The peer: expat parsing the same text with no handlers at all, which is
// the least any reader of the text does.
void expatAlone (const std::string& text)
{
    auto* parser = XML_ParserCreate ("UTF-8");
    XML_Parse (parser, text.data(), (int) text.size(), XML_TRUE);
    XML_ParserFree (parser);
}

// The text with the piece repeated between head and tail, as often as the
// largest accepted text holds it.
std::string filled (const std::string& head, const std::string& piece, const std::string& tail, size_t size = largestText)
{
    std::string text = head;
    const size_t count = (size - head.size() - tail.size()) / piece.size();
    text.reserve (head.size() + count * piece.size() + tail.size());
    for (size_t i = 0; i < count; ++i)
        text += piece;
    return text + tail;
}

// A state field: the chunk as a processor restores it, without a bank to be
// found, so that its rebuild after the restore is short (the message that
// names the missing bank leaves the queue again).
InputCost::Input stateChunk (std::string text)
{
    auto shared = std::make_shared<const std::string> (std::move (text));
    std::shared_ptr<PellmoraPluginAudioProcessor> processor = std::make_unique<PellmoraPluginAudioProcessor>();
    processor->setPlayConfigDetails (2, 2, 48000.0, 512);
    processor->prepareToPlay (48000.0, 512);

    return { shared->size(),
             [shared, processor] {
                 processor->setStateInformation (shared->data(), (int) shared->size());
                 auto& data = processor->getPluginData();
                 for (int n = data.getErrorMessages().size(); --n >= 0;)
                     data.removeFirstErrorMessage();
             },
             "expat alone", [shared] { expatAlone (*shared); } };
}

// An impulse element whose source path begins with start (the attribute
// and its elements left open).
std::string impulseFrom (const std::string& start)
{
    return "<Impulse src=\"L\" dest=\"L\" attachment=\"0\"><SampleBufferInfoBlock srcFile=\"" + start;
}

// A bank header's text as the bank model reads it.
InputCost::Input bankHeader (std::string text)
{
    auto shared = std::make_shared<const std::string> (std::move (text));
    return { shared->size(),
             [shared] {
                 auto xml = RnLib::XmlReader::parse (shared->data(), shared->size());
                 std::unique_ptr<RnLib::ImpulseBank> bank (RnLib::ImpulseBank::fromTree (juce::ValueTree::fromXml (*xml)));
             },
             "expat alone", [shared] { expatAlone (*shared); } };
}

const std::string stateHead = "<data presetBankFile=\"\" currentPresetNumber=\"0\" speakerArrangement=\"\">";

// Elements of 1022 attributes each under a root without any (the names of
// the root, of the elements and of their attributes are the 1024 different
// names allowed), as many as the reader's count of attributes allows.
std::string manyAttributes()
{
    const int perElement = RnLib::XmlReader::maxDistinctNames - 2;
    std::string element = "<e";
    for (int i = 0; i < perElement; ++i)
        element += " a" + std::to_string (i) + "=\"\"";
    element += "/>";
    const int elements = RnLib::XmlReader::maxAttributes / perElement;
    return filled ("<data>", element, "</data>", 6 + 7 + (size_t) elements * element.size());
}

const RegisterInputCost rows[] = {
    RegisterInputCost ({ "state bank path, \"/.\" segments",
                         [] { return stateChunk (filled ("<data presetBankFile=\"/x", "/.", "\"/>")); } }),
    RegisterInputCost ({ "state bank path, \"/a/..\" segments",
                         [] { return stateChunk (filled ("<data presetBankFile=\"/x", "/a/..", "\"/>")); } }),
    RegisterInputCost ({ "state speaker arrangement",
                         [] { return stateChunk (filled ("<data speakerArrangement=\"", "L R ", "\"/>")); } }),
    RegisterInputCost ({ "state preset number", [] { return stateChunk (filled ("<data currentPresetNumber=\"", "0", "1\"/>")); } }),
    RegisterInputCost ({ "state routing row text",
                         [] {
                             return stateChunk (filled ("<data><channelConfiguration><bypass sizeIns=\"1\" 0=\"", "1;",
                                                        "\"/></channelConfiguration></data>"));
                         } }),
    RegisterInputCost ({ "state elements (as many as allowed)",
                         [] {
                             return stateChunk (filled (stateHead, "<e/>", "</data>",
                                                        stateHead.size() + 7 + 4 * (size_t) (RnLib::XmlReader::maxElements - 1)));
                         } }),
    RegisterInputCost ({ "state attributes, 1022 per element", [] { return stateChunk (manyAttributes()); } }),
    RegisterInputCost ({ "state binary attributes (refused)",
                         [] { return stateChunk (filled (stateHead, "<e base64:b=\"2147483647.AAAA\"/>", "</data>")); } }),
    RegisterInputCost ({ "bank header impulse source path, \"/.\" segments",
                         [] {
                             return bankHeader (filled ("<ImpulseBank name=\"b\"><ImpulseSet samplingRate=\"48000\" name=\"s\">"
                                                            + impulseFrom ("/x"),
                                                        "/.", "\"/></Impulse></ImpulseSet></ImpulseBank>"));
                         } }),
    RegisterInputCost ({ "bank header impulse source paths of 4095 bytes",
                         [] {
                             std::string path = "/x";
                             while (path.size() + 2 < 4096)
                                 path += "/.";
                             return bankHeader (filled ("<ImpulseBank name=\"b\"><ImpulseSet samplingRate=\"48000\" name=\"s\">",
                                                        impulseFrom (path) + "\"/></Impulse>", "</ImpulseSet></ImpulseBank>"));
                         } }),
    // Each "~name" asks the system's user database, once a bank.
    RegisterInputCost ({ "bank header impulse source paths from a user unknown (as many as allowed)",
                         [] {
                             const std::string head = "<ImpulseBank name=\"b\"><ImpulseSet samplingRate=\"48000\" name=\"s\">";
                             const std::string tail = "</ImpulseSet></ImpulseBank>";
                             const std::string impulse = impulseFrom ("~nosuchuser/x.wav") + "\"/></Impulse>";
                             const size_t impulses = (size_t) RnLib::XmlReader::maxElements / 2 - 1;
                             return bankHeader (filled (head, impulse, tail, head.size() + tail.size() + impulses * impulse.size()));
                         } }),
    RegisterInputCost ({ "bank header impulse source paths from distinct unknown users (as many as allowed)",
                         [] {
                             const std::string head = "<ImpulseBank name=\"b\"><ImpulseSet samplingRate=\"48000\" name=\"s\">";
                             const std::string tail = "</ImpulseSet></ImpulseBank>";
                             const int impulses = RnLib::XmlReader::maxElements / 2 - 1;
                             std::string text = head;
                             for (int i = 0; i < impulses; ++i)
                                 text += impulseFrom ("~nosuchuser" + std::to_string (i) + "/x.wav") + "\"/></Impulse>";
                             return bankHeader (text + tail);
                         } }),
    RegisterInputCost ({ "bank header impulse source path from a user name of 64 MB",
                         [] {
                             return bankHeader (filled ("<ImpulseBank name=\"b\"><ImpulseSet samplingRate=\"48000\" name=\"s\">"
                                                            + impulseFrom ("~"),
                                                        "u", "/x.wav\"/></Impulse></ImpulseSet></ImpulseBank>"));
                         } }),
};

} // namespace

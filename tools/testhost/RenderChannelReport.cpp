/*
 * Builds the notes the render tool prints about input channels, from the plug-in's saved state and
 * the input file's channel mask. The constructor takes the speaker arrangement and the
 * host-to-loudspeaker routing out of the state once. layoutSpeakers turns the arrangement into one
 * short speaker name per input channel, which both reports index by channel. unfedChannels looks
 * for inputs routed to none of the preset's loudspeakers. maskDisagreement checks each mask entry
 * against the layout's name through the maskFits table. Each report returns an empty string when
 * there is nothing to say.
 */
#include "RenderChannelReport.h"
#include "PMPluginData.h"
#include "PluginStateNames.h"
#include "RenderInput.h"
#include "SpeakerTypes.h"
#include "XmlReader.h"

namespace
{
juce::String channelList (const juce::StringArray& items)
{
    // Joins as "1, 2 and 3". A single item is returned as it is, and an empty list gives "".
    if (items.size() <= 1)
        return items.joinIntoString ("");
    return items.joinIntoString (", ", 0, items.size() - 1) + " and " + items[items.size() - 1];
}
}

RenderChannelReport::RenderChannelReport (const std::vector<uint8_t>& pluginState)
{
    // Read as the plug-in reads its state, and only the fields the report
    // needs taken: a copy of the plug-in data is the editor's snapshot,
    // which leaves the arrangement out.
    PMPluginData data;
    // When the state does not parse as XML, the defaults of a fresh PMPluginData are reported.
    if (auto xml = RnLib::XmlReader::parse (pluginState.data(), pluginState.size()))
        data.restoreFromTree (juce::ValueTree::fromXml (*xml));
    speakerArrangement = data.getSpeakerArrangement();
    routing = data.getChannelConfiguration().hostToPlugin;
}

juce::StringArray RenderChannelReport::layoutSpeakers (int numInputs) const
{
    auto names = speakerShortNames (parseSpeakerArrangement (speakerArrangement));
    // The list is cut or padded to exactly numInputs entries, so indexing by channel stays in
    // range. For example, 6 names with 8 inputs gets two empty names.
    names.removeRange (numInputs, names.size());
    while (names.size() < numInputs)
        names.add ({});
    return names;
}

juce::String RenderChannelReport::unfedChannels (int numInputs, int presetSpeakers) const
{
    const auto speakers = layoutSpeakers (numInputs);
    juce::StringArray unfed;

    for (int h = 0; h < numInputs; ++h)
    {
        bool feeds = false;
        // Only the first min(8, presetSpeakers) loudspeakers count. With presetSpeakers 2, a
        // channel routed only to loudspeaker 3 is unfed.
        for (int p = 0; p < juce::jmin (8, presetSpeakers); ++p)
            feeds = feeds || routing.get (h, p);

        if (! feeds)
            unfed.add (juce::String (h + 1) + (speakers[h].isNotEmpty() ? " (" + speakers[h] + ")" : juce::String()));
    }

    if (unfed.isEmpty())
        return {};
    // For one unfed channel 3 this reads "note: input channel 3 feeds no loudspeaker of the
    // plug-in and is not heard".
    return "note: input channel" + juce::String (unfed.size() > 1 ? "s " : " ") + channelList (unfed) + " feed"
        + (unfed.size() > 1 ? "" : "s") + " no loudspeaker of the plug-in and " + (unfed.size() > 1 ? "are" : "is") + " not heard";
}

bool RenderChannelReport::maskFits (const juce::String& maskName, const juce::String& speaker)
{
    // A layout's surround pair (Ls Rs) is the mask's back pair or its side
    // pair: masks write 5.1 either way.
    static const char* const fits[][3] = {
        { "M", "FC", nullptr },
        { "L", "FL", nullptr },
        { "R", "FR", nullptr },
        { "C", "FC", nullptr },
        { "Lfe", "LFE", nullptr },
        { "Ls", "BL", "SL" },
        { "Rs", "BR", "SR" },
        { "Lc", "FLC", nullptr },
        { "Rc", "FRC", nullptr },
        { "S", "BC", nullptr },
        { "Sl", "SL", nullptr },
        { "Sr", "SR", nullptr },
        { "Tm", "TC", nullptr },
        { "Tfl", "TFL", nullptr },
        { "Tfc", "TFC", nullptr },
        { "Tfr", "TFR", nullptr },
        { "Trl", "TBL", nullptr },
        { "Trc", "TBC", nullptr },
        { "Trr", "TBR", nullptr },
        { "Lfe2", "LFE", nullptr },
    };

    // A speaker missing from the table, including the empty padding names, fits no mask name, so
    // its channel is reported as differing.
    for (auto& f : fits)
        if (speaker == f[0])
            return maskName == f[1] || (f[2] != nullptr && maskName == f[2]);
    return false;
}

juce::String RenderChannelReport::maskDisagreement (const std::vector<int>& channelMap, const juce::String& fileName,
                                                    const juce::String& layoutName) const
{
    // RenderInput::open clears the map when libsndfile gives no mask.
    if (channelMap.empty())
        return {};

    const int numInputs = (int) channelMap.size();
    const auto speakers = layoutSpeakers (numInputs);
    juce::StringArray maskNames, differing;

    for (int h = 0; h < numInputs; ++h)
    {
        // Mask values maskName does not know become "?", which fits no speaker.
        maskNames.add (RenderInput::maskName (channelMap[(size_t) h]));
        if (! maskFits (maskNames[h], speakers[h]))
            differing.add (juce::String (h + 1));
    }

    if (differing.isEmpty())
        return {};
    return "note: the channel mask of " + fileName + " says " + maskNames.joinIntoString (" ") + "; the " + layoutName
        + " layout takes its channels as " + speakers.joinIntoString (" ") + " (channel" + (differing.size() > 1 ? "s " : " ")
        + channelList (differing) + " differ" + (differing.size() > 1 ? "" : "s") + ")";
}

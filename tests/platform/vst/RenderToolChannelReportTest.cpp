// The render tool's notes on the input's channels, made from states the
// plug-in's own data writes, against the notes written out. This program
// builds the report without the compiler's optional copy elision (see
// CMakeLists.txt), so that none of its results depends on it.
#include "PMPluginData.h"
#include "PluginStateNames.h"
#include "RenderChannelReport.h"

#include <gtest/gtest.h>
#include <sndfile.h>

namespace
{
// The plug-in's state chunk for an arrangement, with host input h feeding
// loudspeaker h for the first fed inputs and nothing else.
std::vector<uint8_t> stateChunk (const char* arrangement, int fed)
{
    PMPluginData data;
    data.setSpeakerArrangement (arrangement);
    PluginChannelConfiguration routing;
    for (int h = 0; h < fed; ++h)
        routing.hostToPlugin.set (h, h, true);
    data.setChannelConfiguration (routing);

    const auto text = data.createTree (PluginStateNames::state).toXmlString();
    return { text.toRawUTF8(), text.toRawUTF8() + text.getNumBytesAsUTF8() };
}
}

TEST (RenderToolChannelReport, NamesTheChannelsAsTheStateRoutesThem)
{
    const char* const sevenOneSides = "L R C Lfe Ls Rs Sl Sr";
    const std::vector<int> sidesMask{ SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_RIGHT, SF_CHANNEL_MAP_FRONT_CENTER, SF_CHANNEL_MAP_LFE,
                                      SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT };

    // clang-format off
    const struct
    {
        const char* what;
        const char* arrangement;
        int fed, presetSpeakers;
        std::vector<int> mask;
        const char* unfed;
        const char* maskNote;
    } cases[] = {
        { "sides routed to nothing", sevenOneSides, 6, 8, {},
          "note: input channels 7 (Sl) and 8 (Sr) feed no loudspeaker of the plug-in and are not heard", "" },
        { "a preset of four loudspeakers", sevenOneSides, 8, 4, {},
          "note: input channels 5 (Ls), 6 (Rs), 7 (Sl) and 8 (Sr) feed no loudspeaker of the plug-in and are not heard", "" },
        { "a mask of side loudspeakers on 7.1", "L R C Lfe Ls Rs Lc Rc", 8, 8, sidesMask, "",
          "note: the channel mask of in.wav says FL FR FC LFE BL BR SL SR; the 7.1 layout takes its channels as L R C Lfe Ls Rs Lc Rc "
          "(channels 7 and 8 differ)" },
        { "the same mask, as the state names it", sevenOneSides, 8, 8, sidesMask, "", "" },
    };
    // clang-format on

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const RenderChannelReport report (stateChunk (c.arrangement, c.fed));
        EXPECT_EQ (report.unfedChannels (8, c.presetSpeakers), juce::String (c.unfed));
        EXPECT_EQ (report.maskDisagreement (c.mask, "in.wav", "7.1"), juce::String (c.maskNote));
    }
}

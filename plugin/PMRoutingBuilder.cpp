/*
 * Turns the stored routing into what the engine and dry path use: it adapts the factory routing to
 * a host arrangement text, keeps one host output per ear, fills the engine's impulse matrix with
 * those outputs and sets the dry mix from the bypass matrix. keepOneOutputPerEar gives the outputs
 * fillEngineMatrix needs.
 */
#include "PMRoutingBuilder.h"
#include "SpeakerTypes.h"

int PMRoutingBuilder::virtualSpeakerFor (int speakerType) noexcept
{
    // The loudspeakers of a preset, in impulse order: L, R, C, Lfe, Ls, Rs, Lc, Rc
    // (speaker types 1 to 8).
    return (speakerType >= 1 && speakerType <= numVirtualSpeakers) ? speakerType - 1 : -1;
}

bool PMRoutingBuilder::adaptToArrangement (PluginChannelConfiguration& configuration,
                                           const PluginChannelConfiguration& factory,
                                           const juce::String& arrangement)
{
    const auto types = parseSpeakerArrangement (arrangement);

    // Only a routing equal to the factory one follows the host, and only for two or more speakers;
    // any other routing, or a shorter text, stays as it is and false is returned.
    if (! (configuration == factory) || types.size() < 2)
        return false;

    configuration.hostToPlugin.clear();

    for (int i = 0; i < types.size(); ++i)
    {
        const int speaker = virtualSpeakerFor (types[i]);

        // Types outside 1 to 8 leave that host channel unrouted; e.g. types 3 and 9 at positions 0
        // and 1 route input 0 to speaker 2 and leave input 1 unrouted.
        if (speaker >= 0)
            configuration.hostToPlugin.set (i, speaker, true);
    }

    return true;
}

void PMRoutingBuilder::keepOneOutputPerEar (PluginChannelConfiguration& configuration,
                                            const PluginChannelConfiguration& previous,
                                            int& leftOutput, int& rightOutput)
{
    int chosen[2] = { -1, -1 };

    // For each ear the last output not routed before wins, or the first routed one when all were;
    // e.g. left outputs 0 and 3 with 0 routed before give 3.
    for (int ear = 0; ear < 2; ++ear)
        for (int c = 0; c < maxHostChannels; ++c)
            if (configuration.pluginToHost.get (ear, c)
                && (chosen[ear] < 0 || ! previous.pluginToHost.get (ear, c)))
                chosen[ear] = c;

    configuration.pluginToHost.clear();

    for (int ear = 0; ear < 2; ++ear)
        if (chosen[ear] >= 0)
            configuration.pluginToHost.set (ear, chosen[ear], true);

    // -1 marks an ear without output; fillEngineMatrix then writes nothing for it.
    leftOutput = chosen[0];
    rightOutput = chosen[1];
}

void PMRoutingBuilder::fillEngineMatrix (RnLib::ChannelMixerArray<int>& matrix,
                                         const PluginChannelConfiguration& configuration,
                                         int numImpulses, int leftOutput, int rightOutput)
{
    // Each speaker has two impulses, left and right ear (columns 2p and 2p+1, holding the output
    // index): 5 impulses give 2 speakers, and at most 8 are used.
    const int speakersWithImpulses = juce::jmax (0, numImpulses) / 2;

    for (int h = 0; h < maxHostChannels; ++h)
        for (int p = 0; p < juce::jmin (numVirtualSpeakers, speakersWithImpulses); ++p)
        {
            if (! configuration.hostToPlugin.get (h, p))
                continue;

            if (leftOutput >= 0)
                matrix.set (h, 2 * p, leftOutput);

            if (rightOutput >= 0)
                matrix.set (h, 2 * p + 1, rightOutput);
        }
}

void PMRoutingBuilder::fillDryMix (RnLib::ChannelMixerArray<float>& dryMix,
                                   const PluginChannelConfiguration& configuration)
{
    const auto& bypass = configuration.bypass;
    const int rows = bypass.getNumInputs(), columns = bypass.getNumOutputs();

    // An empty bypass leaves the dry mix untouched; set cells become 1 and the rest are not
    // written.
    if (rows < 1 || columns < 1)
        return;

    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
            if (bypass.get (i, j))
                dryMix.set (i, j, 1.0f);
}

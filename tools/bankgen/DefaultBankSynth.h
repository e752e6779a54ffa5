#pragma once

#include <string>
#include <vector>

/** Synthesises the presets of the plug-in's default bank from measured head
    responses (a SOFA file) and a modelled shoebox room: early reflections from
    image sources, each through the head response of its direction, and a
    late tail that decays exponentially and differs between the ears.

    Every preset has eight virtual loudspeakers in the order L, R, C, Lfe, Ls,
    Rs, Lc, Rc and two impulses per loudspeaker, left ear first. The result
    depends on nothing but the SOFA file: the same file gives the same bank.
*/
class DefaultBankSynth
{
public:
    struct Preset
    {
        std::string name;
        std::vector<std::vector<float>> impulses; // 16: speaker p -> 2p left ear, 2p + 1 right ear
    };

    static constexpr double sampleRate = 44100.0;
    static constexpr int numSpeakers = 8;

    /** Returns the loudspeaker's speaker type (L = 1 ... Rc = 8) and azimuth
        in degrees, positive to the left. */
    static int speakerType (int speaker);
    static double speakerAzimuth (int speaker);

    /** Synthesises all presets from the SOFA file. Returns an empty list and
        sets error when the file cannot be read or has another sample rate. */
    static std::vector<Preset> synthesise (const std::string& sofaPath, std::string& error);
};

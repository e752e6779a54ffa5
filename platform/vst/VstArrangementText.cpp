/*
 * Maps each host speaker-arrangement code to its channel-name text through one switch, returning
 * an empty String for user-defined, empty and unlisted codes.
 */
#include "VstArrangementText.h"
#include "VstInterface.h"

juce::String VstArrangementText::forType (int32_t type)
{
    namespace A = Vst2::Arrangement;

    // s51 (code 15), for instance, yields "L R C Lfe Ls Rs": six names, one per channel, in that
    // order, so the text's word count matches the arrangement's channels.
    switch (type)
    {
        case A::mono: return "M";
        case A::stereo: return "L R";
        case A::stereoSurround: return "Ls Rs";
        case A::stereoCenter: return "Lc Rc";
        case A::stereoSide: return "Sl Sr";
        case A::stereoCLfe: return "C Lfe";
        case A::cine30: return "L R C";
        case A::music30: return "L R S";
        case A::cine31: return "L R C Lfe";
        case A::music31: return "L R Lfe S";
        case A::cine40: return "L R C S";
        case A::music40: return "L R Ls Rs";
        case A::cine41: return "L R C Lfe S";
        case A::music41: return "L R Lfe Ls Rs";
        case A::s50: return "L R C Ls Rs";
        case A::s51: return "L R C Lfe Ls Rs";
        case A::cine60: return "L R C Ls Rs Cs";
        case A::music60: return "L R Ls Rs Sl Sr "; // with its trailing blank: stored states carry it
        case A::cine61: return "L R C Lfe Ls Rs Cs";
        case A::music61: return "L R Lfe Ls Rs Sl Sr";
        case A::cine70: return "L R C Ls Rs Lc Rc";
        case A::music70: return "L R C Ls Rs Sl Sr";
        case A::cine71: return "L R C Lfe Ls Rs Lc Rc";
        case A::music71: return "L R C Lfe Ls Rs Sl Sr";
        case A::cine80: return "L R C Ls Rs Lc Rc Cs";
        case A::music80: return "L R C Ls Rs Cs Sl Sr";
        case A::cine81: return "L R C Lfe Ls Rs Lc Rc Cs";
        case A::music81: return "L R C Lfe Ls Rs Cs Sl Sr";
        // The only case with more than eight names: twelve, with a second Lfe.
        case A::s102: return "L R C Lfe Ls Rs Tfl Tfc Tfr Trl Trr Lfe2";
        // Covers userDefined (-2), empty (-1) and any code above s102 alike.
        default: return {};
    }
}

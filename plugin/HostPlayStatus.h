// What the processor plays, for a host without the plug-in's window (a render
// tool, a batch host): the window's status line is not there to read, and a
// preset that could not be built must not pass for the one asked for. The host
// layer finds this class by cast, as it finds the arrangement texts, and adds
// what only it knows: whether processing is on.
#pragma once

#include <JuceHeader.h>

class HostPlayStatus
{
public:
    enum class State
    {
        /** The engine built from the stored bank, preset and routing plays. */
        playing,
        /** A rebuild is asked for or runs. */
        rebuilding,
        /** Something else plays (an engine built before, only the dry path,
            or nothing); the message says why. */
        failed
    };

    struct Status
    {
        State state = State::failed;
        /** The plug-in's own message when failed, empty otherwise. */
        juce::String message;
    };

    virtual ~HostPlayStatus() = default;

    /** What plays now, as far as the processor knows. Any thread. */
    virtual Status getPlayStatus() const = 0;
};

#pragma once

#include "ChannelMixerArray.h"

namespace RnLib
{

/**
    The routing from which the convolution container builds an engine.

    The routing builder fills `matrix` in host channel numbers
    ([host input][impulse index] = host output, -1 for no connection). Before
    each engine build the container runs, on its own copy: trim,
    parkUnavailable (host channel counts), renumberOutputs, compactInputs and
    trim again. Afterwards `matrix` is in engine numbers (rows = engine inputs,
    largest value + 1 = engine outputs), `inputRerouting` row 0 maps engine
    inputs to host inputs and `outputRerouting` row k holds 1.0 at the host
    output of engine output k.

    Persisted as six child trees named after the members.
*/
class SConvParameter : public RestoreableObject
{
public:
    /** Six empty matrices with their defaults (-1, false, false, 0.0, -1, -1). */
    SConvParameter();

    /** Copies the six matrices; the copy has a base of its own (no tree). */
    SConvParameter (const SConvParameter&) = default;

    /** Copies the six matrices; the parameter gets a fresh base (no tree, hash 0). */
    SConvParameter& operator= (const SConvParameter&) = default;

    ~SConvParameter() override = default;

    /** Persists under the type "SConvParameter". */
    juce::Identifier getIdentifier() const override { return "SConvParameter"; }

    /** Stores the six matrices as children named after the members, in member order. */
    void store() override;

    /** Restores each matrix whose child is present; a missing child keeps its matrix. */
    void restore() override;

    /** Trims the six matrices. */
    void trim();

    /** Moves the connections of inputs at or beyond numInputChannels, and to
        outputs at or beyond numOutputChannels, from `matrix` into
        `removedConnections` (same row, column and value). */
    void parkUnavailable (int numInputChannels, int numOutputChannels);

    /** Renumbers the outputs in use to 0, 1, ... in ascending order and records
        in `outputRerouting` where each new output goes. */
    void renumberOutputs();

    /** Drops the rows of `matrix` without a connection and records in
        `inputRerouting` row 0 which host input each kept row came from. */
    void compactInputs();

    ChannelMixerArray<int> matrix{ -1 };
    ChannelMixerArray<bool> looseConnectionsInput{ false };
    ChannelMixerArray<bool> looseConnectionsOutput{ false };
    ChannelMixerArray<float> outputRerouting{ 0.0f };
    ChannelMixerArray<int> inputRerouting{ -1 };
    ChannelMixerArray<int> removedConnections{ -1 };
};

} // namespace RnLib

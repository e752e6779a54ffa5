/*
 * Turns a routing matrix in host channel numbers into engine numbers, keeps side tables that lead
 * back to the host channels, and stores or restores the six matrices as named children. Each step
 * trims the matrix first and clears the side table it fills, so a repeated call starts afresh.
 * Their order matters: renumberOutputs numbers only the outputs parkUnavailable left, and
 * compactInputs drops the rows those steps emptied.
 */
#include "SConvParameter.h"

namespace RnLib
{

SConvParameter::SConvParameter() = default;

void SConvParameter::store()
{
    storeChild ("matrix", matrix);
    storeChild ("looseConnectionsInput", looseConnectionsInput);
    storeChild ("looseConnectionsOutput", looseConnectionsOutput);
    storeChild ("outputRerouting", outputRerouting);
    storeChild ("inputRerouting", inputRerouting);
    storeChild ("removedConnections", removedConnections);
}

void SConvParameter::restore()
{
    restoreChild ("matrix", matrix);
    restoreChild ("looseConnectionsInput", looseConnectionsInput);
    restoreChild ("looseConnectionsOutput", looseConnectionsOutput);
    restoreChild ("outputRerouting", outputRerouting);
    restoreChild ("inputRerouting", inputRerouting);
    restoreChild ("removedConnections", removedConnections);
}

void SConvParameter::trim()
{
    matrix.trim();
    looseConnectionsInput.trim();
    looseConnectionsOutput.trim();
    outputRerouting.trim();
    inputRerouting.trim();
    removedConnections.trim();
}

void SConvParameter::parkUnavailable (int numInputChannels, int numOutputChannels)
{
    matrix.trim();
    removedConnections.clear();

    const int numRows = matrix.getNumInputs();
    const int width = matrix.getNumOutputs();

    if (numRows < 1 || width < 1)
        return;

    for (int r = 0; r < numRows; ++r)
    {
        for (int c = 0; c < width; ++c)
        {
            const int value = matrix.get (r, c);

            // A -1 cell never reaches numOutputChannels, so empty cells move only in rows beyond
            // the host inputs, where both matrices then hold their default.
            if (r >= numInputChannels || value >= numOutputChannels)
            {
                removedConnections.set (r, c, value);
                matrix.set (r, c, -1);
            }
        }
    }
}

void SConvParameter::renumberOutputs()
{
    matrix.trim();
    outputRerouting.clear();

    // The outputs in use, ascending. Walking only these (rather than every
    // number up to the largest) gives the same numbering.
    juce::SortedSet<int> used;

    for (int r = 0; r < matrix.getNumInputs(); ++r)
        for (int c = 0; c < matrix.getRowLength (r); ++c)
            if (matrix.get (r, c) >= 0)
                used.add (matrix.get (r, c));

    int next = 0;

    // Example: outputs {2, 5} in use become 0 and 1, and outputRerouting gets 1.0 at (0, 2) and
    // (1, 5).
    for (auto output : used)
    {
        // Every output below this one already has a number below 'next', so
        // renumbering never merges two outputs.
        if (output != next)
            matrix.replaceValue (output, next);

        outputRerouting.set (next, output, 1.0f);
        ++next;
    }
}

void SConvParameter::compactInputs()
{
    matrix.trim();
    inputRerouting.clear();

    ChannelMixerArray<int> compacted (-1);
    const int numRows = matrix.getNumInputs();
    const int width = matrix.getNumOutputs();
    int next = 0;

    // Example: if only rows 1 and 3 have connections, they become rows 0 and 1, and inputRerouting
    // row 0 reads 1, 3.
    for (int r = 0; r < numRows; ++r)
    {
        if (matrix.countNonDefault (r) == 0)
            continue;

        for (int c = 0; c < width; ++c)
            compacted.set (next, c, matrix.get (r, c));

        inputRerouting.set (0, next, r);
        ++next;
    }

    // Replacing the whole matrix also drops any rows after the last one kept, since compacted
    // holds only the copied rows.
    matrix = compacted;
}

} // namespace RnLib

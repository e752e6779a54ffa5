#pragma once

#include "ChannelMixerArray.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace ModelTest
{

// Builds an array whose stored rows are exactly the given ones (set() makes
// the empty rows in front of a later row; the last row must not be empty).
template<typename T>
RnLib::ChannelMixerArray<T> makeArray (T defaultValue, std::initializer_list<std::vector<T>> rows)
{
    RnLib::ChannelMixerArray<T> array (defaultValue);
    int input = 0;

    for (const auto& row : rows)
    {
        for (size_t output = 0; output < row.size(); ++output)
            array.set (input, (int) output, row[output]);

        ++input;
    }

    return array;
}

// The stored rows of an array, cell by cell.
template<typename T>
std::vector<std::vector<T>> rowsOf (const RnLib::ChannelMixerArray<T>& array)
{
    std::vector<std::vector<T>> rows;

    for (int i = 0; i < array.getNumInputs(); ++i)
    {
        rows.emplace_back();

        for (int o = 0; o < array.getRowLength (i); ++o)
            rows.back().push_back (array.get (i, o));
    }

    return rows;
}

// A fresh temporary folder, deleted with the object.
struct TempFolder
{
    TempFolder() : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getNonexistentChildFile ("vqm-model-test", "", false))
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively(); }

    juce::File folder;
};

// Saves the object to a file and restores the target from that file.
inline void fileRoundTrip (RnLib::RestoreableObject& source, RnLib::RestoreableObject& target)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("object.xml");

    ASSERT_EQ (source.saveToFile (file, false), "");
    ASSERT_EQ (target.restoreFromFile (file), "");
}

} // namespace ModelTest

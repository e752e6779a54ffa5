#pragma once

#include "NumberText.h"
#include "RestoreableObject.h"

#include <cstring>
#include <type_traits>

namespace RnLib
{

/**
    A persisted, ragged matrix of input rows by output columns, with one default
    value for every cell that is not stored. Used with T = float (gains),
    int (channel indices, -1 for none) and bool (routing flags).

    Persisted as the property "sizeIns" (number of rows) and one property per
    row named "0", "1", ... holding the row's stored cells joined by ";".
    The default value itself is never persisted.
*/
template<typename T>
class ChannelMixerArray : public RestoreableObject
{
public:
    /** Restoring reads at most this many rows: the row count comes from state
        that a host hands back, and no channel beyond the engine's limit exists. */
    static constexpr int maxRestoredRows = 64;

    /** Restoring reads at most this many cells of a row, for the same reason. */
    static constexpr int maxRestoredColumns = 64;

    /** An array without rows whose missing cells read as the given default. */
    explicit ChannelMixerArray (T defaultCellValue) : defaultValue (defaultCellValue) {}

    /** Float only: default 0.0 and the cells (i, i) for i < n set to 1.0. */
    template<typename U = T, std::enable_if_t<std::is_same_v<U, float>, int> = 0>
    explicit ChannelMixerArray (int numChannels) : defaultValue (0.0f)
    {
        for (int i = 0; i < numChannels; ++i)
            set (i, i, 1.0f);
    }

    /** Float only: default 0.0 and input 0 sent to outputs 0 and 1 with gain 1.0. */
    template<typename U = T, std::enable_if_t<std::is_same_v<U, float>, int> = 0>
    ChannelMixerArray() : defaultValue (0.0f)
    {
        set (0, 0, 1.0f);
        set (0, 1, 1.0f);
    }

    /** Copies the default and the rows; the copy has a base of its own (no tree). */
    ChannelMixerArray (const ChannelMixerArray&) = default;

    /** Copies the default and the rows; the array gets a fresh base (no tree, hash 0). */
    ChannelMixerArray& operator= (const ChannelMixerArray&) = default;

    ~ChannelMixerArray() override = default;

    /** Every instance persists under the type "ChannelMixerArray". */
    juce::Identifier getIdentifier() const override { return "ChannelMixerArray"; }

    /** Writes "sizeIns" and one ";"-joined text per row. */
    void store() override;

    /** Replaces the rows with the stored ones; never fails (malformed text gives 0 or false). */
    void restore() override;

    //==============================================================================
    /** The cell's value, or the default when the row or column is not stored. */
    T get (int input, int output) const;

    /** Stores a cell, appending empty rows and default cells in front of it as needed. */
    void set (int input, int output, T value);

    /** The default value of missing cells. */
    T getDefaultValue() const noexcept { return defaultValue; }

    /** Number of rows. */
    int getNumInputs() const noexcept { return rows.size(); }

    /** Length of the longest row (stored cells, fillers included); 0 without rows. */
    int getNumOutputs() const noexcept;

    /** Number of stored cells of a row; 0 for a row outside the array. */
    int getRowLength (int input) const noexcept { return juce::isPositiveAndBelow (input, rows.size()) ? rows.getReference (input).size() : 0; }

    /** Number of stored cells of a row that differ from the default; 0 outside the array. */
    int countNonDefault (int input) const;

    /** The largest stored value, never below -1 (-1 when nothing is stored). */
    T getMaxValue() const;

    /** Whether any stored cell equals the value (missing cells do not count). */
    bool contains (T value) const;

    /** Every stored cell equal to 'from' becomes 'to'. */
    void replaceValue (T from, T to);

    /** Removes default cells from the end of every row, then empty rows from the
        end of the array; empty rows before a non-empty one stay. */
    void trim();

    /** Removes every row; the default stays. */
    void clear() { rows.clearQuick(); }

    /** Equal defaults and equal stored rows (same count, lengths and values);
        arrays whose cells only read the same may differ. */
    bool operator== (const ChannelMixerArray& other) const { return defaultValue == other.defaultValue && rows == other.rows; }
    bool operator!= (const ChannelMixerArray& other) const { return ! operator== (other); }

    //==============================================================================
    /** Text of one cell: float with nine significant digits, int in decimal, bool as 1 or 0. */
    static juce::String valueToText (T value);

    /** A cell read from its text: the leading number, 0 (false) when there is none;
        for bool also "true" and "yes" in any case. */
    static T valueFromText (const juce::String& text);

    /** A row's stored cells joined with ";"; "" for an empty row. */
    static juce::String rowToText (const juce::Array<T>& row);

    /** A row read from its text; every piece between separators is one cell,
        empty pieces included, up to maxRestoredColumns cells; "" gives an empty
        row. Safe for any bytes: a piece that is not UTF-8 reads as 0 (false). */
    static juce::Array<T> rowFromText (const juce::String& text);

private:
    juce::Array<juce::Array<T>> rows;
    T defaultValue;
};

//==============================================================================
template<typename T>
void ChannelMixerArray<T>::store()
{
    setProperty ("sizeIns", rows.size());

    for (int i = 0; i < rows.size(); ++i)
        setProperty (juce::String (i), rowToText (rows.getReference (i)));
}

template<typename T>
void ChannelMixerArray<T>::restore()
{
    rows.clearQuick();

    const int numRows = juce::jmin (maxRestoredRows,
                                    leadingInteger (getProperty ("sizeIns", 0).toString()));

    for (int i = 0; i < numRows; ++i)
        rows.add (rowFromText (getProperty (juce::String (i), juce::String()).toString()));
}

template<typename T>
T ChannelMixerArray<T>::get (int input, int output) const
{
    if (input < 0 || input >= rows.size())
        return defaultValue;

    const auto& row = rows.getReference (input);

    if (output < 0 || output >= row.size())
        return defaultValue;

    return row.getUnchecked (output);
}

template<typename T>
void ChannelMixerArray<T>::set (int input, int output, T value)
{
    jassert (input >= 0 && output >= 0);

    if (input < 0 || output < 0)
        return;

    while (rows.size() <= input)
        rows.add (juce::Array<T>());

    auto& row = rows.getReference (input);

    while (row.size() <= output)
        row.add (defaultValue);

    row.set (output, value);
}

template<typename T>
int ChannelMixerArray<T>::getNumOutputs() const noexcept
{
    int longest = 0;

    for (const auto& row : rows)
        longest = juce::jmax (longest, row.size());

    return longest;
}

template<typename T>
int ChannelMixerArray<T>::countNonDefault (int input) const
{
    if (input < 0 || input >= rows.size())
        return 0;

    int count = 0;

    for (auto value : rows.getReference (input))
        if (value != defaultValue)
            ++count;

    return count;
}

template<typename T>
T ChannelMixerArray<T>::getMaxValue() const
{
    auto largest = static_cast<T> (-1);

    for (const auto& row : rows)
        for (auto value : row)
            if (value > largest)
                largest = value;

    return largest;
}

template<typename T>
bool ChannelMixerArray<T>::contains (T value) const
{
    for (const auto& row : rows)
        if (row.contains (value))
            return true;

    return false;
}

template<typename T>
void ChannelMixerArray<T>::replaceValue (T from, T to)
{
    for (auto& row : rows)
        for (auto& value : row)
            if (value == from)
                value = to;
}

template<typename T>
void ChannelMixerArray<T>::trim()
{
    for (auto& row : rows)
        while (! row.isEmpty() && row.getLast() == defaultValue)
            row.removeLast();

    while (! rows.isEmpty() && rows.getReference (rows.size() - 1).isEmpty())
        rows.removeLast();
}

template<typename T>
juce::String ChannelMixerArray<T>::valueToText (T value)
{
    if constexpr (std::is_same_v<T, bool>)
        return value ? "1" : "0";
    else if constexpr (std::is_floating_point_v<T>)
        return numberToText ((double) value);
    else
        return juce::String (value);
}

template<typename T>
T ChannelMixerArray<T>::valueFromText (const juce::String& text)
{
    if constexpr (std::is_same_v<T, bool>)
    {
        const auto trimmed = text.trim();
        return leadingInteger (text) != 0
            || trimmed.equalsIgnoreCase ("true")
            || trimmed.equalsIgnoreCase ("yes");
    }
    else if constexpr (std::is_floating_point_v<T>)
    {
        return static_cast<T> (leadingDouble (text));
    }
    else
    {
        return static_cast<T> (leadingInteger (text));
    }
}

template<typename T>
juce::String ChannelMixerArray<T>::rowToText (const juce::Array<T>& row)
{
    // One growing buffer: appending to a juce::String grows it a few bytes at
    // a time, which makes long rows quadratic.
    juce::MemoryOutputStream text;

    for (int i = 0; i < row.size(); ++i)
    {
        if (i > 0)
            text << ';';

        text << valueToText (row.getUnchecked (i));
    }

    return text.toUTF8();
}

template<typename T>
juce::Array<T> ChannelMixerArray<T>::rowFromText (const juce::String& text)
{
    // Split on the bytes themselves: a row's text may come from a tree built
    // anywhere, and JUCE's token and trim functions (and its byte count, which
    // decodes) walk text that is not UTF-8 past either end of its buffer.
    // Only pieces that are UTF-8 reach JUCE's string functions.
    juce::Array<T> row;
    const char* piece = text.toRawUTF8();
    const char* const end = piece + strlen (piece);

    if (piece == end)
        return row;

    while (row.size() < maxRestoredColumns)
    {
        const auto* found = static_cast<const char*> (memchr (piece, ';', (size_t) (end - piece)));
        const char* pieceEnd = found != nullptr ? found : end;
        const int length = (int) (pieceEnd - piece);

        if (juce::CharPointer_UTF8::isValidString (piece, length))
            row.add (valueFromText (juce::String::fromUTF8 (piece, length)));
        else
            row.add (T{});

        if (found == nullptr)
            break;

        piece = found + 1;
    }

    return row;
}

extern template class ChannelMixerArray<float>;
extern template class ChannelMixerArray<int>;
extern template class ChannelMixerArray<bool>;

} // namespace RnLib

// Text the project wrote itself, read by the reader of outside XML and by
// JUCE's own parser (safe on such trusted text): the two trees must match
// element by element, attributes in order.
#pragma once

#include "XmlReader.h"

#include <gtest/gtest.h>

#include <string>

namespace XmlReadAsBefore
{
/** Where the two trees first differ ("" when they do not). */
inline juce::String firstDifference (const juce::XmlElement& a, const juce::XmlElement& b, const juce::String& path)
{
    const auto here = path + "/" + (a.isTextElement() ? juce::String ("(text)") : a.getTagName());
    if (a.getTagName() != b.getTagName() || a.isTextElement() != b.isTextElement())
        return here + ": " + b.getTagName() + " instead";
    if (a.getNumAttributes() != b.getNumAttributes())
        return here + ": " + juce::String (b.getNumAttributes()) + " attributes instead of " + juce::String (a.getNumAttributes());
    for (int i = 0; i < a.getNumAttributes(); ++i)
        if (a.getAttributeName (i) != b.getAttributeName (i) || a.getAttributeValue (i) != b.getAttributeValue (i))
            return here + ": attribute " + juce::String (i) + " " + b.getAttributeName (i) + "=" + b.getAttributeValue (i)
                + " instead of " + a.getAttributeName (i) + "=" + a.getAttributeValue (i);
    if (a.getNumChildElements() != b.getNumChildElements())
        return here + ": " + juce::String (b.getNumChildElements()) + " children instead of " + juce::String (a.getNumChildElements());
    for (int i = 0; i < a.getNumChildElements(); ++i)
    {
        const auto d = firstDifference (*a.getChildElement (i), *b.getChildElement (i), here);
        if (d.isNotEmpty())
            return d;
    }
    return {};
}

inline int countElements (const juce::XmlElement& e)
{
    int n = 1;
    for (auto* child : e.getChildIterator())
        n += countElements (*child);
    return n;
}

/** Success when both read the text to the same tree; the number of
    elements compared goes to count. */
inline ::testing::AssertionResult sameTree (const std::string& text, int* count = nullptr)
{
    auto juces = juce::XmlDocument::parse (juce::String::fromUTF8 (text.data(), (int) text.size()));
    auto ours = RnLib::XmlReader::parse (text.data(), text.size());
    if (juces == nullptr)
        return ::testing::AssertionFailure() << "JUCE's parser read no element";
    if (ours == nullptr)
        return ::testing::AssertionFailure() << "the reader refused the text";
    const auto difference = firstDifference (*juces, *ours, {});
    if (difference.isNotEmpty())
        return ::testing::AssertionFailure() << difference;
    if (count != nullptr)
        *count = countElements (*ours);
    return ::testing::AssertionSuccess();
}
}

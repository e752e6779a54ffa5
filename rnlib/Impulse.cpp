/*
 * Turns one impulse and its sample-buffer description into a juce::ValueTree and back. store
 * writes the impulse's source and destination as short speaker names and its attachment index,
 * then appends the info block's tree as a child. restore reads these back and passes that child to
 * the info block's own restore. fromTree makes a default impulse and restores it, or returns null
 * for a tree of another type. Numbers are read through readInt and readDouble, so both XML text
 * and numbers held in memory are accepted, and a missing property yields the caller's fallback.
 */
#include "Impulse.h"

#include "NumberText.h"
#include "OutsidePath.h"
#include "SpeakerTypes.h"

namespace RnLib
{

namespace
{
// Values as they come from a tree: from XML every property is text, from
// a tree built in memory it may be a number.
juce::int32 readInt (const juce::ValueTree& tree, const juce::Identifier& name, juce::int32 fallback)
{
    if (! tree.hasProperty (name))
        return fallback;

    // Any value, text or number, is turned to text and parsed from its start, so " 48abc" gives 48
    // and "99999999999" is clamped to the int maximum.
    return leadingInteger (tree[name].toString());
}

double readDouble (const juce::ValueTree& tree, const juce::Identifier& name, double fallback)
{
    if (! tree.hasProperty (name))
        return fallback;

    const auto& value = tree[name];
    // Text goes through leadingDouble and a number converts directly, so "44100.0" and 44100.0
    // both give 44100.0.
    return value.isString() ? leadingDouble (value.toString()) : (double) value;
}
}

//==============================================================================
Impulse::SampleBufferInfoBlock::SampleBufferInfoBlock() = default;
Impulse::SampleBufferInfoBlock::~SampleBufferInfoBlock() = default;

juce::Identifier Impulse::SampleBufferInfoBlock::treeType()
{
    static const juce::Identifier type ("SampleBufferInfoBlock");
    return type;
}

void Impulse::SampleBufferInfoBlock::setBuffer (juce::AudioSampleBuffer* newBuffer)
{
    // Resetting to the pointer already held would delete the buffer the block then keeps, so the
    // same pointer is left alone.
    if (newBuffer != buffer.get())
        buffer.reset (newBuffer);
}

void Impulse::SampleBufferInfoBlock::setBuffer (std::unique_ptr<juce::AudioSampleBuffer> newBuffer)
{
    if (newBuffer.get() == buffer.get())
        newBuffer.release(); // already ours: must not be deleted twice
    else
        buffer = std::move (newBuffer);
}

juce::ValueTree Impulse::SampleBufferInfoBlock::store() const
{
    juce::ValueTree tree (treeType());
    // The rate is written as text by numberToText and comes back through readDouble's text path;
    // the integer fields are stored as numbers.
    tree.setProperty ("sampleRate", numberToText (sampleRate), nullptr);
    tree.setProperty ("bitsPerSample", (int) bitsPerSample, nullptr);
    tree.setProperty ("numChannels", (int) numChannels, nullptr);
    tree.setProperty ("srcChannel", (int) srcChannel, nullptr);
    tree.setProperty ("srcFile", srcFile.getFullPathName(), nullptr);
    return tree;
}

void Impulse::SampleBufferInfoBlock::restore (const juce::ValueTree& tree)
{
    if (! tree.isValid())
        return;

    // Each field's current value is its own fallback, so a tree lacking a property leaves that
    // field unchanged.
    sampleRate = readDouble (tree, "sampleRate", sampleRate);
    bitsPerSample = readInt (tree, "bitsPerSample", bitsPerSample);
    numChannels = readInt (tree, "numChannels", numChannels);
    srcChannel = readInt (tree, "srcChannel", srcChannel);

    if (tree.hasProperty ("srcFile"))
        srcFile = fileFromOutsidePath (tree["srcFile"].toString());
}

//==============================================================================
Impulse::Impulse() = default;

Impulse::Impulse (juce::int32 source, juce::int32 destination) : src (source), dest (destination) {}

Impulse::~Impulse()
{
    // Clearing the master reference makes any WeakReference to this impulse read null from here
    // on.
    masterReference.clear();
}

juce::Identifier Impulse::treeType()
{
    static const juce::Identifier type ("Impulse");
    return type;
}

juce::ValueTree Impulse::store() const
{
    juce::ValueTree tree (treeType());
    tree.setProperty ("src", speakerShortName (src), nullptr);
    tree.setProperty ("dest", speakerShortName (dest), nullptr);
    tree.setProperty ("attachment", (int) attachment, nullptr);
    tree.appendChild (info.store(), nullptr);
    return tree;
}

void Impulse::restore (const juce::ValueTree& tree)
{
    if (! tree.hasType (treeType()))
        return;

    // A missing "src" or "dest" passes an empty name to the lookup.
    src = speakerTypeFromShortName (tree.getProperty ("src", juce::String()).toString());
    dest = speakerTypeFromShortName (tree.getProperty ("dest", juce::String()).toString());
    // Unlike the info block's fields, a missing attachment resets to -1 instead of keeping the
    // current value.
    attachment = readInt (tree, "attachment", -1);
    // Without such a child, getChildWithName gives an invalid tree, and the block's restore then
    // returns without changing anything.
    info.restore (tree.getChildWithName (SampleBufferInfoBlock::treeType()));
}

std::unique_ptr<Impulse> Impulse::fromTree (const juce::ValueTree& tree)
{
    if (! tree.hasType (treeType()))
        return {};

    auto impulse = std::make_unique<Impulse>();
    impulse->restore (tree);
    return impulse;
}

} // namespace RnLib

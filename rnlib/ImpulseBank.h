#pragma once

#include "ImpulseSet.h"

#include <memory>

namespace RnLib
{

/**
    A preset bank in memory: a named, ordered list of impulse sets. A preset
    number is the index of its set.

    Persisted as a tree "ImpulseBank" with "name" and one "ImpulseSet" child
    per set; written as XML this tree is the bank file's header. store and
    restore take the bank's lock and, inside it, each set's lock; everything
    else expects one thread at a time.
*/
class ImpulseBank
{
public:
    /** An empty bank with an empty name. */
    ImpulseBank();
    virtual ~ImpulseBank();

    /** The tree type "ImpulseBank". */
    static juce::Identifier treeType();

    juce::String getName() const { return name; }
    void setName (const juce::String& newName) { name = newName; }
    int getNumSets() const noexcept { return sets.size(); }

    /** The set at the index; a null reference when out of range. */
    juce::WeakReference<ImpulseSet> getSet (juce::int32 index) const;

    /** The name of the set at the index; "" when out of range. */
    juce::String getSetName (juce::int32 index) const;

    /** The names of all sets in order (the preset names). */
    juce::StringArray getSetNames() const;

    /** Appends the set, taking ownership; returns its index. */
    int addSet (ImpulseSet* set);

    /** Appends the set, taking ownership; returns its index. */
    int addSet (std::unique_ptr<ImpulseSet> set) { return addSet (set.release()); }

    /** Deletes the set at the index and closes the gap; nothing when out of range. */
    void removeSet (juce::int32 index);

    /** Deletes all sets and names the bank "undefined". */
    void clear();

    /** Under the lock: the bank's tree with one child per set. */
    juce::ValueTree store() const;

    /** Under the lock, only for a tree "ImpulseBank": takes its "name" (empty
        when missing) and replaces the sets with its "ImpulseSet" children. */
    void restore (const juce::ValueTree& tree);

    /** A new bank restored from the tree; null when it is not an "ImpulseBank". */
    static std::unique_ptr<ImpulseBank> fromTree (const juce::ValueTree& tree);

    /** Lines naming every impulse whose audio's rate differs from its set's
        rate; "" when all match. A set's name longer than 100 characters is
        given in full on its first line and shortened to 100 characters and
        "..." on the lines after it. Defined with the audio-file import. */
    juce::String checkSampleRates() const;

private:
    juce::String name;
    juce::OwnedArray<ImpulseSet> sets;
    juce::CriticalSection lock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ImpulseBank)
    JUCE_DECLARE_NON_COPYABLE (ImpulseBank)
};

} // namespace RnLib

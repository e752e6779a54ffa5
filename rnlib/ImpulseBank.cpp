/*
 * Owns the bank's impulse sets in order and turns them into a tree and back. The sets live in an
 * OwnedArray, so removeSet, clear and restore delete them. Callers get WeakReferences, which read
 * null once their set is deleted. store and restore hold the bank's lock while each set's own
 * store or restore takes that set's lock.
 */
#include "ImpulseBank.h"

#include "OutsidePath.h"

namespace RnLib
{

ImpulseBank::ImpulseBank() = default;

ImpulseBank::~ImpulseBank()
{
    masterReference.clear();
}

juce::Identifier ImpulseBank::treeType()
{
    static const juce::Identifier type ("ImpulseBank");
    return type;
}

juce::WeakReference<ImpulseSet> ImpulseBank::getSet (juce::int32 index) const
{
    // Out of range, OwnedArray's operator[] gives null, and the WeakReference is then null.
    return sets[index];
}

juce::String ImpulseBank::getSetName (juce::int32 index) const
{
    if (auto* set = sets[index])
        return set->getName();

    return {};
}

juce::StringArray ImpulseBank::getSetNames() const
{
    juce::StringArray names;

    // A null entry still adds an empty name, so each name keeps the index of its set.
    for (auto* set : sets)
        names.add (set != nullptr ? set->getName() : juce::String());

    return names;
}

int ImpulseBank::addSet (ImpulseSet* set)
{
    jassert (set != nullptr);
    sets.add (set);
    // The new set is last, so the first set added to an empty bank gets index 0.
    return sets.size() - 1;
}

void ImpulseBank::removeSet (juce::int32 index)
{
    // Negative indices and indices at or beyond the size are both rejected.
    if (juce::isPositiveAndBelow (index, sets.size()))
        sets.remove (index);
}

void ImpulseBank::clear()
{
    sets.clear();
    name = "undefined";
}

juce::ValueTree ImpulseBank::store() const
{
    const juce::ScopedLock sl (lock);

    juce::ValueTree tree (treeType());
    tree.setProperty ("name", name, nullptr);

    for (auto* set : sets)
        if (set != nullptr)
            tree.appendChild (set->store(), nullptr);

    return tree;
}

void ImpulseBank::restore (const juce::ValueTree& tree)
{
    const juce::ScopedLock sl (lock);

    if (! tree.hasType (treeType()))
        return;

    // A tree without "name" leaves the bank with an empty name.
    name = tree.getProperty ("name", juce::String()).toString();
    // The old sets are deleted first, so a tree with no "ImpulseSet" child leaves the bank empty.
    sets.clear();

    // Every impulse may name its source file from the same "~name".
    const UserFolderLookups lookups;

    for (const auto& child : tree)
        if (auto set = ImpulseSet::fromTree (child))
            sets.add (set.release());
}

std::unique_ptr<ImpulseBank> ImpulseBank::fromTree (const juce::ValueTree& tree)
{
    if (! tree.hasType (treeType()))
        return {};

    auto bank = std::make_unique<ImpulseBank>();
    bank->restore (tree);
    return bank;
}

} // namespace RnLib

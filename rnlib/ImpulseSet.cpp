/*
 * Owns one preset's impulses in order and turns them into a tree and back. The impulses live in an
 * OwnedArray; callers get WeakReferences that read null once an impulse is deleted. The
 * per-impulse lists from getSources and getDestinations keep set order, so entry k belongs to
 * impulse k. store and restore hold the set's lock while each impulse writes or reads its own
 * child tree.
 */
#include "ImpulseSet.h"

#include "NumberText.h"

namespace RnLib
{

ImpulseSet::ImpulseSet() = default;

ImpulseSet::~ImpulseSet()
{
    masterReference.clear();
}

juce::Identifier ImpulseSet::treeType()
{
    static const juce::Identifier type ("ImpulseSet");
    return type;
}

juce::WeakReference<Impulse> ImpulseSet::getImpulse (juce::int32 index) const
{
    // Out of range, operator[] gives null, so the reference is null.
    return impulses[index];
}

juce::WeakReference<Impulse> ImpulseSet::getNextImpulse (const Impulse* impulse) const
{
    // indexOf gives -1 for an impulse that is not in this set, including null.
    const int index = impulses.indexOf (impulse);

    if (index < 0)
        return {};

    // For the last impulse, index + 1 is past the end and operator[] gives null.
    return impulses[index + 1];
}

int ImpulseSet::addImpulse (Impulse* impulse)
{
    jassert (impulse != nullptr);
    impulses.add (impulse);
    return impulses.size() - 1;
}

void ImpulseSet::removeLastImpulse()
{
    if (! impulses.isEmpty())
        impulses.removeLast();
}

bool ImpulseSet::usesAttachment (juce::int32 index) const
{
    // Compares every impulse's attachment, so index -1 asks whether any impulse has no attachment.
    for (auto* impulse : impulses)
        if (impulse != nullptr && impulse->getAttachment() == index)
            return true;

    return false;
}

juce::Array<juce::int32> ImpulseSet::getSources() const
{
    juce::Array<juce::int32> sources;

    // A null entry adds -1, so entry k still belongs to impulse k.
    for (auto* impulse : impulses)
        sources.add (impulse != nullptr ? impulse->getSource() : -1);

    return sources;
}

juce::Array<juce::int32> ImpulseSet::getDestinations() const
{
    juce::Array<juce::int32> destinations;

    for (auto* impulse : impulses)
        destinations.add (impulse != nullptr ? impulse->getDestination() : -1);

    return destinations;
}

juce::ValueTree ImpulseSet::store() const
{
    const juce::ScopedLock sl (lock);

    juce::ValueTree tree (treeType());
    // The rate is stored as locale-independent text through numberToText.
    tree.setProperty ("samplingRate", numberToText (samplingRate), nullptr);
    tree.setProperty ("name", name, nullptr);

    for (auto* impulse : impulses)
        if (impulse != nullptr)
            tree.appendChild (impulse->store(), nullptr);

    return tree;
}

void ImpulseSet::restore (const juce::ValueTree& tree)
{
    const juce::ScopedLock sl (lock);

    if (! tree.hasType (treeType()))
        return;

    // The old impulses are deleted first, so a tree with no "Impulse" child leaves the set empty.
    impulses.clear();

    if (tree.hasProperty ("samplingRate"))
    {
        const auto& rate = tree["samplingRate"];
        // Text is parsed through leadingDouble and a number converts directly, matching how
        // Impulse reads its info block's rate.
        samplingRate = rate.isString() ? leadingDouble (rate.toString()) : (double) rate;
    }

    // The current name is the default, so a tree without "name" keeps it.
    name = tree.getProperty ("name", name).toString();

    for (const auto& child : tree)
        if (auto impulse = Impulse::fromTree (child))
            impulses.add (impulse.release());
}

std::unique_ptr<ImpulseSet> ImpulseSet::fromTree (const juce::ValueTree& tree)
{
    if (! tree.hasType (treeType()))
        return {};

    auto set = std::make_unique<ImpulseSet>();
    set->restore (tree);
    return set;
}

} // namespace RnLib

#pragma once

#include "Impulse.h"

#include <memory>

namespace RnLib
{

/**
    One preset: a named, ordered list of impulses all recorded at the set's
    sampling rate. Impulse k of the set becomes channel k of the preset's
    impulse buffer; by the plug-in's convention the set holds two impulses per
    virtual loudspeaker, left ear first.

    Persisted as a tree "ImpulseSet" with "samplingRate" and "name" and one
    "Impulse" child per impulse. store and restore take the set's own lock;
    everything else expects one thread at a time.
*/
class ImpulseSet
{
public:
    /** Named "undefined Name", at 44100 Hz, without impulses. */
    ImpulseSet();
    virtual ~ImpulseSet();

    /** The tree type "ImpulseSet". */
    static juce::Identifier treeType();

    juce::String getName() const { return name; }
    void setName (const juce::String& newName) { name = newName; }
    double getSamplingRate() const noexcept { return samplingRate; }
    void setSamplingRate (double newRate) noexcept { samplingRate = newRate; }
    int getNumImpulses() const noexcept { return impulses.size(); }

    /** The impulse at the index; a null reference when out of range. */
    juce::WeakReference<Impulse> getImpulse (juce::int32 index) const;

    /** The impulse after the given one in set order; null when it is the last
        or not in this set. */
    juce::WeakReference<Impulse> getNextImpulse (const Impulse* impulse) const;

    /** Appends the impulse, taking ownership; returns its index. */
    int addImpulse (Impulse* impulse);

    /** Appends the impulse, taking ownership; returns its index. */
    int addImpulse (std::unique_ptr<Impulse> impulse) { return addImpulse (impulse.release()); }

    /** Deletes the last impulse; nothing when the set is empty. */
    void removeLastImpulse();

    /** Whether any impulse uses the attachment with that index. */
    bool usesAttachment (juce::int32 index) const;

    /** The source speaker type of every impulse, in set order. */
    juce::Array<juce::int32> getSources() const;

    /** The destination speaker type of every impulse, in set order. */
    juce::Array<juce::int32> getDestinations() const;

    /** Under the lock: the set's tree with one child per impulse. */
    juce::ValueTree store() const;

    /** Under the lock, only for a tree "ImpulseSet": replaces the impulses with
        the tree's "Impulse" children (others are skipped) and reads rate and
        name, keeping the current ones when missing. */
    void restore (const juce::ValueTree& tree);

    /** A new set restored from the tree; null when it is not an "ImpulseSet". */
    static std::unique_ptr<ImpulseSet> fromTree (const juce::ValueTree& tree);

private:
    juce::String name{ "undefined Name" };
    juce::CriticalSection lock;
    double samplingRate = 44100.0;
    juce::OwnedArray<Impulse> impulses;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ImpulseSet)
    JUCE_DECLARE_NON_COPYABLE (ImpulseSet)
};

} // namespace RnLib

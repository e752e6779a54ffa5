#pragma once

#include <JuceHeader.h>

#include <memory>

namespace RnLib
{

/**
    Base of every object of the support library that persists itself.

    A subclass names the type of its tree (getIdentifier), writes its fields
    into the tree (store) and reads them back (restore). The base turns that
    into trees for an owner, XML text, memory blocks and XML files, keeps a
    hash of its last XML text for a changed-since test, and nests child objects
    under names.

    Copying or assigning a subclass copies only the subclass's fields: the
    copy gets a base of its own (no tree, hash 0, its own lock), and an
    assigned object drops its tree and hash (it keeps its lock).
*/
class RestoreableObject
{
public:
    /** Makes an object without a tree and with hash 0. */
    RestoreableObject();

    /** A fresh base: neither the tree nor the hash of the other object is copied. */
    RestoreableObject (const RestoreableObject&);

    /** A fresh base: drops this object's tree and sets its hash to 0; the lock stays its own. */
    RestoreableObject& operator= (const RestoreableObject&);

    virtual ~RestoreableObject();

    /** The type of the object's own tree when it persists itself as a whole,
        and the root tag its XML text must carry. */
    virtual juce::Identifier getIdentifier() const = 0;

    /** Writes the object's fields into its own tree (setProperty, storeChild). */
    virtual void store() = 0;

    /** Reads the object's fields from its own tree (getProperty, restoreChild). */
    virtual void restore() = 0;

    //==============================================================================
    /** Under the lock: replaces the own tree with a new empty tree of the given
        type, runs store and returns a handle to that tree. A later createTree or
        restoreFromTree does not alter a tree returned earlier. */
    juce::ValueTree createTree (const juce::Identifier& type);

    /** Under the lock: adopts the given tree (shared data, any type) as the own
        tree and runs restore. */
    void restoreFromTree (const juce::ValueTree& source);

    /** Sets a property of the own tree (no undo). Meant for store. */
    void setProperty (const juce::Identifier& name, const juce::var& value);

    /** A property of the own tree, or the default when it is missing. Meant for restore. */
    juce::var getProperty (const juce::Identifier& name, const juce::var& defaultValue) const;

    //==============================================================================
    /** Rebuilds the child's tree under the given name and appends it, unless the
        own tree already holds a child of that type (then nothing is added). */
    void storeChild (const juce::Identifier& name, RestoreableObject& child);

    /** Restores the child object from the own tree's child of that type; false,
        with the child untouched, when there is no such child. */
    bool restoreChild (const juce::Identifier& name, RestoreableObject& child);

    /** Number of children of the own tree's child of that name; 0 without one. */
    int getNumChildren (const juce::Identifier& name) const;

    /** Restores the object from the child at the index inside the own tree's
        child of that name; does nothing when either is missing. */
    void restoreChildAt (const juce::Identifier& name, int index, RestoreableObject& object);

    /** Appends the object's tree (typed by its identifier) to the own tree's
        child of that name, making that child first when it is missing. */
    void addChildObject (const juce::Identifier& name, RestoreableObject& object);

    /** Points the target at the own tree's child of the target's type (shared
        data); leaves the target unchanged when there is none. */
    void getChildTree (juce::ValueTree& target) const;

    /** Appends the given tree itself (not a copy) as the last child of the own
        tree; a tree that has a parent elsewhere is moved. */
    void addChildTree (juce::ValueTree child);

    /** Appends the tree made from the element as the last child of the own tree. */
    void addChildXml (const juce::XmlElement& element);

    /** The own tree's child of that name as a new element; null without one. */
    std::unique_ptr<juce::XmlElement> getChildXml (const juce::String& name) const;

    //==============================================================================
    /** Stores the object under its identifier and writes the XML text into a new
        stream (into the given block from its start, or over the stream's own
        block); null when no XML could be built. */
    std::unique_ptr<juce::MemoryOutputStream> writeXml (bool includeXmlHeader, juce::MemoryBlock* block);

    /** Leaves exactly the XML text (without header) in the block. */
    void writeXmlToMemoryBlock (juce::MemoryBlock& block);

    /** The XML text without header; "" when no XML could be built. */
    juce::String toXmlString();

    /** Records the hash of the current XML text (with header). */
    void updateHash();

    /** Records the hash of the stream's text. */
    void updateHashFromStream (const juce::MemoryOutputStream& stream);

    /** True when the XML text (with header) differs from the one last recorded,
        or when no XML could be built. */
    bool hasChanged();

    /** The hash last recorded; 0 when none was. */
    juce::int64 getHash() const noexcept { return hash; }

    /** Writes the XML text with header through a temporary file that then
        replaces the target; "" on success, otherwise a message. On failure the
        target and the hash stay as they were. */
    juce::String saveToFile (const juce::File& file, bool rememberHash);

    /** Restores from XML text whose root tag is the identifier; false, with the
        object unchanged, when XmlReader refuses the text or its tag differs. */
    bool restoreFromXmlText (const juce::String& text);

    /** restoreFromXmlText on UTF-8 bytes (a negative count reads up to a zero byte). */
    void restoreFromXmlData (const void* data, int numBytes);

    /** True when the text parses and its root tag equals the identifier ignoring case. */
    bool isMatchingXmlText (const juce::String& text) const;

    /** Restores from an XML file; "" on success, otherwise a message, with the
        object unchanged. */
    juce::String restoreFromFile (const juce::File& file);

    /** Hash of a text as updateHash records it (h = h * 101 + code point, wrapping). */
    static juce::int64 hashOfText (const juce::String& text) noexcept;

private:
    enum class XmlCheck
    {
        noElement,
        caseMismatch,
        matches
    };

    XmlCheck restoreFromElement (const juce::XmlElement* element);

    juce::int64 hash = 0;
    juce::CriticalSection lock;
    std::unique_ptr<juce::ValueTree> tree;
};

} // namespace RnLib

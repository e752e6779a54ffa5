/*
 * Implements the persistence base. createTree and restoreFromTree swap the object's own tree under
 * the lock and call the subclass's store or restore. The property and child helpers act on that
 * tree and do nothing, or return defaults, while it is null. Every text output goes through
 * writeXml, which rebuilds the tree first. updateHash, hasChanged and saveToFile all hash the XML
 * text with header, so their hashes are comparable. Readers parse through XmlReader and hand the
 * root to restoreFromElement, which restores only on an exact identifier match.
 */
#include "RestoreableObject.h"
#include "XmlReader.h"

#include <cstring>

namespace RnLib
{

RestoreableObject::RestoreableObject() = default;

// Delegates to the default constructor, so the copy starts with no tree, hash 0 and its own lock,
// whatever the other object held.
RestoreableObject::RestoreableObject (const RestoreableObject&) : RestoreableObject() {}

RestoreableObject& RestoreableObject::operator= (const RestoreableObject& other)
{
    // The tree and hash described the old content; an assigned object has
    // no persisted state yet, as a copy has none.
    if (this != &other)
    {
        const juce::ScopedLock sl (lock);
        tree.reset();
        hash = 0;
    }
    return *this;
}

RestoreableObject::~RestoreableObject() = default;

//==============================================================================
juce::ValueTree RestoreableObject::createTree (const juce::Identifier& type)
{
    const juce::ScopedLock sl (lock);

    // A new tree object each time: handles given out earlier keep what they held.
    tree = std::make_unique<juce::ValueTree> (type);
    // store runs with the lock held and the new tree already in place, so its setProperty and
    // storeChild calls land in this tree and no other thread can swap it midway.
    store();
    return *tree;
}

void RestoreableObject::restoreFromTree (const juce::ValueTree& source)
{
    const juce::ScopedLock sl (lock);

    // The handle shares the source's data rather than copying it, so restore reads the caller's
    // tree as it stands.
    tree = std::make_unique<juce::ValueTree> (source);
    restore();
}

void RestoreableObject::setProperty (const juce::Identifier& name, const juce::var& value)
{
    // Before the first createTree or restoreFromTree the tree is null and the value is silently
    // dropped.
    if (tree != nullptr)
        tree->setProperty (name, value, nullptr);
}

juce::var RestoreableObject::getProperty (const juce::Identifier& name, const juce::var& defaultValue) const
{
    if (tree == nullptr)
        return defaultValue;

    return tree->getProperty (name, defaultValue);
}

//==============================================================================
void RestoreableObject::storeChild (const juce::Identifier& name, RestoreableObject& child)
{
    // The child's tree is rebuilt even when it is not appended below, so the child's own tree
    // always reflects its fields after this call.
    auto childTree = child.createTree (name);

    // When a child of that type already exists, for instance from an earlier storeChild with the
    // same name during one store, the new tree is not added and the first one stays.
    if (tree != nullptr && ! tree->getChildWithName (name).isValid())
        tree->appendChild (childTree, nullptr);
}

bool RestoreableObject::restoreChild (const juce::Identifier& name, RestoreableObject& child)
{
    if (tree == nullptr)
        return false;

    auto childTree = tree->getChildWithName (name);

    if (! childTree.isValid())
        return false;

    child.restoreFromTree (childTree);
    return true;
}

int RestoreableObject::getNumChildren (const juce::Identifier& name) const
{
    if (tree == nullptr)
        return 0;

    return tree->getChildWithName (name).getNumChildren();
}

void RestoreableObject::restoreChildAt (const juce::Identifier& name, int index, RestoreableObject& object)
{
    if (tree == nullptr)
        return;

    auto parent = tree->getChildWithName (name);

    // An index outside 0 to count-1 is ignored rather than passed to getChild.
    if (parent.isValid() && index >= 0 && index < parent.getNumChildren())
        object.restoreFromTree (parent.getChild (index));
}

void RestoreableObject::addChildObject (const juce::Identifier& name, RestoreableObject& object)
{
    // The object's tree is built before the null check, so the object runs store even when there
    // is no own tree to append to.
    auto objectTree = object.createTree (object.getIdentifier());

    if (tree == nullptr)
        return;

    auto parent = tree->getChildWithName (name);

    if (! parent.isValid())
    {
        // The container is made on first use, so repeated calls collect the objects under one
        // parent in call order.
        parent = juce::ValueTree (name);
        tree->appendChild (parent, nullptr);
    }

    parent.appendChild (objectTree, nullptr);
}

void RestoreableObject::getChildTree (juce::ValueTree& target) const
{
    if (tree == nullptr)
        return;

    auto child = tree->getChildWithName (target.getType());

    if (child.isValid())
        target = child;
}

void RestoreableObject::addChildTree (juce::ValueTree child)
{
    if (tree != nullptr)
        tree->addChild (child, -1, nullptr);
}

void RestoreableObject::addChildXml (const juce::XmlElement& element)
{
    addChildTree (juce::ValueTree::fromXml (element));
}

std::unique_ptr<juce::XmlElement> RestoreableObject::getChildXml (const juce::String& name) const
{
    if (tree == nullptr || name.isEmpty())
        return {};

    auto child = tree->getChildWithName (name);

    if (! child.isValid())
        return {};

    return child.createXml();
}

//==============================================================================
std::unique_ptr<juce::MemoryOutputStream> RestoreableObject::writeXml (bool includeXmlHeader, juce::MemoryBlock* block)
{
    auto own = createTree (getIdentifier());
    auto element = own.createXml();

    if (element == nullptr)
        return {};

    // With a block, the stream writes into it from its start instead of appending; otherwise the
    // stream owns a block that starts with 256 bytes reserved.
    auto stream = block != nullptr ? std::make_unique<juce::MemoryOutputStream> (*block, false)
                                   : std::make_unique<juce::MemoryOutputStream> ((size_t) 256);

    juce::XmlElement::TextFormat format;
    format.customEncoding = "UTF-8";
    format.addDefaultHeader = includeXmlHeader;
    // The wrap length shapes the text, and so the hash: changing it makes every stored hash differ
    // from a fresh one.
    format.lineWrapLength = 60;
    element->writeTo (*stream, format);

    return stream;
}

void RestoreableObject::writeXmlToMemoryBlock (juce::MemoryBlock& block)
{
    // Deleting the stream trims the block to the bytes written.
    writeXml (false, &block);
}

juce::String RestoreableObject::toXmlString()
{
    if (auto stream = writeXml (false, nullptr))
        return stream->toUTF8();

    return {};
}

juce::int64 RestoreableObject::hashOfText (const juce::String& text) noexcept
{
    return text.hashCode64();
}

void RestoreableObject::updateHash()
{
    // When no XML can be built, the previously recorded hash is kept.
    if (auto stream = writeXml (true, nullptr))
        hash = hashOfText (stream->toUTF8());
}

void RestoreableObject::updateHashFromStream (const juce::MemoryOutputStream& stream)
{
    hash = hashOfText (stream.toUTF8());
}

bool RestoreableObject::hasChanged()
{
    auto stream = writeXml (true, nullptr);

    // A state that cannot be written is never reported as unchanged.
    if (stream == nullptr)
        return true;

    return hashOfText (stream->toUTF8()) != hash;
}

juce::String RestoreableObject::saveToFile (const juce::File& file, bool rememberHash)
{
    auto stream = writeXml (true, nullptr);

    if (stream == nullptr)
        return "Error creating Document";

    // Written beside the target and then moved over it, so that a failed
    // write never leaves a half-written target behind.
    juce::TemporaryFile temporary (file, 0);

    // Both steps must succeed; when either fails, the TemporaryFile destructor deletes the
    // temporary and the target keeps its old bytes.
    const bool written = temporary.getFile().appendData (stream->getData(), stream->getDataSize())
        && temporary.overwriteTargetFileWithTemporary();

    if (! written)
        return "Error writing file";

    if (rememberHash)
        hash = hashOfText (stream->toUTF8());

    return {};
}

//==============================================================================
RestoreableObject::XmlCheck RestoreableObject::restoreFromElement (const juce::XmlElement* element)
{
    const auto identifier = getIdentifier();

    // Compared by hand rather than with XmlElement::hasTagName, which asserts
    // in debug builds on a tag that matches only when case is ignored.
    if (element == nullptr || ! element->getTagName().equalsIgnoreCase (identifier.toString()))
        return XmlCheck::noElement;

    // Example: tag "project" with identifier "Project" passes the ignore-case test above, but the
    // tree's type is "project", so the result is caseMismatch and nothing is restored.
    auto source = juce::ValueTree::fromXml (*element);

    if (source.getType() != identifier)
        return XmlCheck::caseMismatch;

    restoreFromTree (source);
    return XmlCheck::matches;
}

bool RestoreableObject::restoreFromXmlText (const juce::String& text)
{
    const XmlReader::NamesReleased namesReleased;
    // Only an exact match counts; noElement and caseMismatch both give false.
    return restoreFromElement (XmlReader::parse (text).get()) == XmlCheck::matches;
}

void RestoreableObject::restoreFromXmlData (const void* data, int numBytes)
{
    // Null data or a zero count leaves the object untouched.
    if (data == nullptr || numBytes == 0)
        return;

    // For a negative count the bytes are measured with strlen, so such data must end in a zero
    // byte.
    const size_t size = numBytes < 0 ? strlen (static_cast<const char*> (data)) : (size_t) numBytes;
    const XmlReader::NamesReleased namesReleased;
    restoreFromElement (XmlReader::parse (data, size).get());
}

bool RestoreableObject::isMatchingXmlText (const juce::String& text) const
{
    const XmlReader::NamesReleased namesReleased;
    auto element = XmlReader::parse (text);

    // Case is ignored here but not by restoreFromXmlText, so a tag differing only in case is
    // called matching yet is refused on restore.
    return element != nullptr && element->getTagName().equalsIgnoreCase (getIdentifier().toString());
}

juce::String RestoreableObject::restoreFromFile (const juce::File& file)
{
    const XmlReader::NamesReleased namesReleased;
    std::unique_ptr<juce::XmlElement> element;

    // A missing, oversized or unreadable file leaves element null, which yields the noElement
    // message.
    if (file.existsAsFile() && file.getSize() <= (juce::int64) XmlReader::maxTextBytes)
    {
        juce::MemoryBlock bytes;
        if (file.loadFileAsData (bytes))
            element = XmlReader::parse (bytes.getData(), bytes.getSize());
    }

    switch (restoreFromElement (element.get()))
    {
        case XmlCheck::noElement: return "Not a valid project!";
        case XmlCheck::caseMismatch: return "The document contains errors and couldn't be parsed!";
        case XmlCheck::matches: break;
    }

    return {};
}

} // namespace RnLib

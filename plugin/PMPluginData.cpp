#include "PMPluginData.h"
#include "PMDefaultPresetBank.h"
#include "OutsidePath.h"
#include "PMRoutingBuilder.h"
#include "PluginStateNames.h"

#include <cstring>

PluginChannelConfiguration PMPluginData::makeDefaultConfiguration()
{
    PluginChannelConfiguration c;

    for (int i = 0; i < 8; ++i)
        c.hostToPlugin.set (i, i, true);

    c.pluginToHost.set (0, 0, true);
    c.pluginToHost.set (1, 1, true);
    return c;
}

PMPluginData::PMPluginData()
    : defaultConfiguration (makeDefaultConfiguration())
{
    currentConfiguration = defaultConfiguration;
}

PMPluginData::PMPluginData (const PMPluginData& source)
{
    const juce::ScopedLock sl (source.lock);
    presetBankFile = source.presetBankFile;
    currentPresetNumber = source.currentPresetNumber;
    currentConfiguration = source.currentConfiguration;
    errorMessages = source.errorMessages;
    errorMessageBytes = source.errorMessageBytes;
    changeCount = source.changeCount;
}

PMPluginData::~PMPluginData() = default;

juce::File PMPluginData::getPresetBankFile() const
{
    juce::String path;
    {
        const juce::ScopedLock sl (lock);
        path = presetBankFile;
    }

    if (path.isEmpty())
        return PMDefaultPresetBank::getFile();

    // A path from a host's project file need not be absolute: resolve it rather
    // than letting JUCE guess. The text itself stays as it came, so the next
    // saved state holds it unchanged. Resolved outside the lock: it may ask
    // the system for a user's home folder, and the path may be long.
    return RnLib::fileFromOutsidePath (path);
}

void PMPluginData::setPresetBankFile (const juce::File& file)
{
    const juce::ScopedLock sl (lock);
    presetBankFile = file.getFullPathName();
    ++changeCount;
}

bool PMPluginData::usesDefaultPresetBank() const
{
    const juce::ScopedLock sl (lock);
    return presetBankFile.isEmpty();
}

int PMPluginData::getCurrentPresetNumber() const
{
    const juce::ScopedLock sl (lock);
    return currentPresetNumber;
}

void PMPluginData::setCurrentPresetNumber (int presetNumber)
{
    const juce::ScopedLock sl (lock);
    currentPresetNumber = presetNumber;
    ++changeCount;
}

PluginChannelConfiguration PMPluginData::getChannelConfiguration() const
{
    const juce::ScopedLock sl (lock);
    return currentConfiguration;
}

PluginChannelConfiguration PMPluginData::getPreviousChannelConfiguration() const
{
    const juce::ScopedLock sl (lock);
    return previousConfiguration;
}

void PMPluginData::setChannelConfiguration (const PluginChannelConfiguration& configuration)
{
    const juce::ScopedLock sl (lock);
    storeChannelConfiguration (configuration);
    ++changeCount;
}

void PMPluginData::storeChannelConfiguration (const PluginChannelConfiguration& configuration)
{
    if (! (previousConfiguration == currentConfiguration))
        previousConfiguration = currentConfiguration;

    currentConfiguration = configuration;
}

bool PMPluginData::replaceChannelConfigurationIfUnchanged (const PluginChannelConfiguration& expected,
                                                           const PluginChannelConfiguration& replacement,
                                                           const juce::String& arrangement)
{
    const juce::ScopedLock sl (lock);

    if (! (currentConfiguration == expected))
        return false;

    // What the rebuild built from: no change of what is stored.
    storeChannelConfiguration (replacement);
    speakerArrangement = arrangement;
    return true;
}

juce::String PMPluginData::getSpeakerArrangement() const
{
    const juce::ScopedLock sl (lock);
    return speakerArrangement;
}

void PMPluginData::setSpeakerArrangement (const juce::String& arrangement)
{
    const juce::ScopedLock sl (lock);
    speakerArrangement = arrangement;
    ++changeCount;
}

juce::uint64 PMPluginData::getChangeCount() const
{
    const juce::ScopedLock sl (lock);
    return changeCount;
}

juce::StringArray PMPluginData::getErrorMessages() const
{
    const juce::ScopedLock sl (lock);
    return errorMessages;
}

void PMPluginData::removeFirstErrorMessage()
{
    const juce::ScopedLock sl (lock);

    if (errorMessages.isEmpty())
        return;

    errorMessageBytes -= juce::jmin (errorMessageBytes, errorMessages[0].getNumBytesAsUTF8());
    errorMessages.remove (0);
}

juce::String PMPluginData::shortenMessage (const juce::String& message)
{
    if (message.getNumBytesAsUTF8() <= (size_t) maxErrorMessageBytes)
        return message;

    // Whole characters from the start and more from the end, where a
    // loader's message names the bank file.
    const size_t elisionBytes = std::strlen (elision);
    const size_t headBytes = ((size_t) maxErrorMessageBytes - elisionBytes) / 4;
    const size_t tailBytes = (size_t) maxErrorMessageBytes - elisionBytes - headBytes;

    const auto start = message.getCharPointer();
    auto headEnd = start;
    for (;;)
    {
        auto next = headEnd;
        next.getAndAdvance();
        if ((size_t) (next.getAddress() - start.getAddress()) > headBytes)
            break;
        headEnd = next;
    }

    const auto end = start.findTerminatingNull();
    auto tailStart = end;
    for (;;)
    {
        auto previous = tailStart;
        --previous;
        if ((size_t) (end.getAddress() - previous.getAddress()) > tailBytes)
            break;
        tailStart = previous;
    }

    return juce::String (start, headEnd) + elision + juce::String (tailStart, end);
}

void PMPluginData::appendErrorMessage (const juce::String& message)
{
    const auto bytes = message.getNumBytesAsUTF8();
    errorMessages.add (message);
    errorMessageBytes += bytes;
}

void PMPluginData::addErrorMessage (const juce::String& message)
{
    // Shortened before the lock is taken: a message may be megabytes long.
    const auto shortened = shortenMessage (message);
    const auto bytes = shortened.getNumBytesAsUTF8();
    const auto noticeBytes = std::strlen (droppedMessagesNotice);

    const juce::ScopedLock sl (lock);

    // Room for the notice is kept. Nothing queued is dropped or moved: the
    // editor removes the messages of its copy of the queue one by one from
    // the front, and a message queued meanwhile must stay for its next look.
    if (errorMessages.size() < maxErrorMessages - 1
        && errorMessageBytes + bytes + noticeBytes <= (size_t) maxErrorQueueBytes)
    {
        appendErrorMessage (shortened);
        return;
    }

    if (errorMessages.isEmpty() || errorMessages[errorMessages.size() - 1] != droppedMessagesNotice)
        appendErrorMessage (droppedMessagesNotice);
}

void PMPluginData::putBackErrorMessage (const juce::String& message)
{
    const auto shortened = shortenMessage (message);
    const juce::ScopedLock sl (lock);
    appendErrorMessage (shortened);
}

juce::ValueTree PMPluginData::createTree (const juce::Identifier& type) const
{
    const juce::ScopedLock sl (lock);

    juce::ValueTree tree (type);
    tree.setProperty (PluginStateNames::presetBankFile, presetBankFile, nullptr);
    tree.setProperty (PluginStateNames::currentPresetNumber, currentPresetNumber, nullptr);
    auto configuration = currentConfiguration; // creating a tree stores into the matrices' own trees
    tree.appendChild (configuration.createTree (PluginStateNames::channelConfiguration), nullptr);
    tree.setProperty (PluginStateNames::speakerArrangement, speakerArrangement, nullptr);
    return tree;
}

juce::ValueTree PMPluginData::createTreeFor (const juce::Identifier& type, const juce::String& hostArrangement) const
{
    const juce::ScopedLock sl (lock);

    auto tree = createTree (type);

    // A host may announce an arrangement while nothing rebuilds (suspended);
    // the routing follows it at the next rebuild. Writing the state as that
    // rebuild leaves it keeps a restore of this state from changing it.
    if (hostArrangement != speakerArrangement)
    {
        auto configuration = currentConfiguration;

        if (PMRoutingBuilder::adaptToArrangement (configuration, defaultConfiguration, hostArrangement))
        {
            const auto stored = tree.getChildWithName (PluginStateNames::channelConfiguration);
            const int index = tree.indexOf (stored);
            tree.removeChild (stored, nullptr);
            tree.addChild (configuration.createTree (PluginStateNames::channelConfiguration), index, nullptr);
        }

        tree.setProperty (PluginStateNames::speakerArrangement, hostArrangement, nullptr);
    }

    return tree;
}

void PMPluginData::restoreFromTree (const juce::ValueTree& tree)
{
    const juce::ScopedLock sl (lock);

    presetBankFile = tree.getProperty (PluginStateNames::presetBankFile, juce::String()).toString();
    currentPresetNumber = (int) tree.getProperty (PluginStateNames::currentPresetNumber, 0);

    const auto configuration = tree.getChildWithName (PluginStateNames::channelConfiguration);

    if (configuration.isValid())
        currentConfiguration.restoreFromTree (configuration);
    else
        currentConfiguration = defaultConfiguration;

    speakerArrangement = tree.getProperty (PluginStateNames::speakerArrangement, juce::String()).toString();
    ++changeCount;
}

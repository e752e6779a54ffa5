#include "PMPluginData.h"
#include "PMDefaultPresetBank.h"
#include "OutsidePath.h"
#include "PMRoutingBuilder.h"
#include "PluginStateNames.h"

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
}

PMPluginData::~PMPluginData() = default;

juce::File PMPluginData::getPresetBankFile() const
{
    const juce::ScopedLock sl (lock);

    if (presetBankFile.isEmpty())
        return PMDefaultPresetBank::getFile();

    // A path from a host's project file need not be absolute: resolve it rather
    // than letting JUCE guess. The text itself stays as it came, so the next
    // saved state holds it unchanged.
    return RnLib::fileFromOutsidePath (presetBankFile);
}

void PMPluginData::setPresetBankFile (const juce::File& file)
{
    const juce::ScopedLock sl (lock);
    presetBankFile = file.getFullPathName();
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

    setChannelConfiguration (replacement);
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
}

juce::StringArray PMPluginData::getErrorMessages() const
{
    const juce::ScopedLock sl (lock);
    return errorMessages;
}

void PMPluginData::removeFirstErrorMessage()
{
    const juce::ScopedLock sl (lock);
    errorMessages.remove (0);
}

void PMPluginData::addErrorMessage (const juce::String& message)
{
    const juce::ScopedLock sl (lock);
    errorMessages.add (message);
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
}

// The plug-in's persistent, user-visible state behind one lock: the bank file,
// the preset, the channel routing (current, previous and factory), the host
// arrangement the routing was last adapted to, and the error messages the
// editor has not shown yet. Saved to and restored from the host's state blob
// through a ValueTree of type "data".
#pragma once

#include <JuceHeader.h>
#include "PluginChannelConfiguration.h"

class PMPluginData
{
public:
    /** No bank file (the default bank), preset 0, the factory routing. */
    PMPluginData();

    /** A snapshot for the editor, taken under the source's lock: bank file, preset,
        current routing and error queue; previous routing, arrangement and factory
        routing are left empty. */
    PMPluginData (const PMPluginData& source);

    virtual ~PMPluginData();

    /** The chosen bank file, or the default bank when none is chosen. */
    juce::File getPresetBankFile() const;
    /** Chooses a bank file; JUCE's nonexistent file (empty path) selects the default bank. */
    void setPresetBankFile (const juce::File& file);
    /** True while no bank file is chosen. */
    bool usesDefaultPresetBank() const;

    /** Index of the preset in the bank (not range-checked). */
    int getCurrentPresetNumber() const;
    void setCurrentPresetNumber (int presetNumber);

    /** Copy of the routing in force. */
    PluginChannelConfiguration getChannelConfiguration() const;
    /** Copy of the routing in force before the last change. */
    PluginChannelConfiguration getPreviousChannelConfiguration() const;
    /** Makes the given routing current; the one it replaces becomes the previous one
        (unless the two are equal). */
    void setChannelConfiguration (const PluginChannelConfiguration& configuration);

    /** Like setChannelConfiguration, but only while the current routing still equals
        'expected' (nobody stored another one meanwhile); then also stores the host
        arrangement text the routing was adapted to. Returns false, changing nothing,
        when the current routing differs. */
    bool replaceChannelConfigurationIfUnchanged (const PluginChannelConfiguration& expected,
                                                 const PluginChannelConfiguration& replacement,
                                                 const juce::String& arrangement);

    /** The factory routing: host input i to loudspeaker i, ears to outputs 0 and 1, no dry path. */
    const PluginChannelConfiguration& getDefaultConfiguration() const noexcept { return defaultConfiguration; }

    /** The host input arrangement text the routing was last adapted to. */
    juce::String getSpeakerArrangement() const;
    void setSpeakerArrangement (const juce::String& arrangement);

    /** Grows with every change of the bank file, preset, routing or arrangement
        made through the setters and restoreFromTree (not through
        replaceChannelConfigurationIfUnchanged, which stores what a rebuild
        made of them): a rebuild that notes it before it reads can tell later
        whether what it built is still what is stored. */
    juce::uint64 getChangeCount() const;

    /** Copy of the queue of messages not yet shown, oldest first. */
    juce::StringArray getErrorMessages() const;
    /** Removes the oldest message (nothing when the queue is empty). */
    void removeFirstErrorMessage();
    /** Appends a message to the queue, shortened to maxErrorMessageBytes
        (its start and end kept, the middle elided) when it is longer. The
        queue is bounded: a message that would take it beyond maxErrorMessages
        messages or maxErrorQueueBytes bytes is dropped, and the queue then
        ends with droppedMessagesNotice (once for a run of dropped messages).
        Messages already queued are never dropped or moved, so a reader that
        took a copy removes exactly those with removeFirstErrorMessage. */
    void addErrorMessage (const juce::String& message);
    /** Appends a message that was taken from the queue and is given back
        unseen (the editor's popups still open when it closes): shortened like
        any other, but outside the bound, since it counted when it was first
        queued. */
    void putBackErrorMessage (const juce::String& message);

    /** The queue's bounds: messages, UTF-8 bytes of all of them, UTF-8 bytes of one. */
    static constexpr int maxErrorMessages = 32;
    static constexpr int maxErrorQueueBytes = 32768;
    static constexpr int maxErrorMessageBytes = 2048;
    /** The last message of a queue that had to drop messages. */
    static constexpr const char* droppedMessagesNotice = "More messages came than can be kept: the later ones were dropped.";
    /** What stands for the middle of a shortened message. */
    static constexpr const char* elision = " [...] ";

    /** The state as a tree of the given type: "presetBankFile", "currentPresetNumber",
        the child "channelConfiguration" and "speakerArrangement". */
    juce::ValueTree createTree (const juce::Identifier& type) const;

    /** The state as createTree writes it, as the next rebuild will make it for
        the given host input arrangement: when the routing was not adapted to
        that arrangement yet, the tree already carries the adapted routing and
        the arrangement's text. Restoring such a tree (which rebuilds) gives the
        same tree back. */
    juce::ValueTree createTreeFor (const juce::Identifier& type, const juce::String& hostArrangement) const;

    /** Reads the state from a tree of any type; missing properties give the defaults
        and a missing "channelConfiguration" child the factory routing. The previous
        routing and the error queue stay. Never fails. */
    void restoreFromTree (const juce::ValueTree& tree);

private:
    static PluginChannelConfiguration makeDefaultConfiguration();
    void storeChannelConfiguration (const PluginChannelConfiguration& configuration);
    static juce::String shortenMessage (const juce::String& message);
    void appendErrorMessage (const juce::String& message);

    juce::CriticalSection lock;
    juce::String presetBankFile;
    int currentPresetNumber = 0;
    PluginChannelConfiguration currentConfiguration;
    PluginChannelConfiguration previousConfiguration;
    juce::String speakerArrangement;
    juce::StringArray errorMessages;
    size_t errorMessageBytes = 0; // UTF-8 bytes of errorMessages
    juce::uint64 changeCount = 0;
    PluginChannelConfiguration defaultConfiguration;

    PMPluginData& operator= (const PMPluginData&) = delete;
};

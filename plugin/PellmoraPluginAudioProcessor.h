// The audio processor the host drives: it owns the plug-in's state and
// machinery (look and feel, plug-in data, convolution container, bank loader,
// level meters), answers the host's questions, processes audio blocks, saves
// and restores the state blob, tells the container what to build at every
// rebuild and broadcasts a change message after each one.
#pragma once

#include <JuceHeader.h>
#include "ConvBufferGenerator.h"
#include "FormatHandler.h"
#include "HostLayerStatus.h"
#include "HostPlayStatus.h"
#include "HostSpeakerArrangement.h"
#include "PMPluginData.h"
#include "PMPresetBankFormat.h"
#include "PmLookAndFeel.h"
#include "SConvContainer.h"
#include "VuMeterData.h"

#include <atomic>
#include <exception>

class PellmoraPluginAudioProcessor : public juce::AudioProcessor,
                                     public RnLib::ConvBufferGenerator,
                                     public juce::ChangeBroadcaster,
                                     public HostSpeakerArrangement,
                                     public HostLayerStatus,
                                     public HostPlayStatus
{
public:
    using BankLoader = RnLib::FormatHandler<PMPresetBankFormat>;

    /** Builds the members, starts the container's thread and loads the current preset. */
    PellmoraPluginAudioProcessor();
    /** Stops the container's thread before any member goes. */
    ~PellmoraPluginAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    /** Rebuilds the engine at once for the host's rate and block size. */
    void prepareToPlay (double sampleRate, int expectedBlockSize) override;
    void releaseResources() override;
    /** Meters the inputs, runs the container and meters the outputs. */
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    /** Exactly the fifteen input/output layouts. */
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    /** "1" for channel 0, "2" for channel 1 ... */
    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;
    bool isInputChannelStereoPair (int index) const override;
    bool isOutputChannelStereoPair (int index) const override;
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    bool acceptsMidi() const override;
    bool producesMidi() const override;
    double getTailLengthSeconds() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    /** The plug-in data as UTF-8 XML text with an XML declaration, root "data",
        as the next rebuild leaves it for the host's current arrangement. */
    void getStateInformation (juce::MemoryBlock& destData) override;
    /** Reads the plug-in data from XML text (any root name) that
        RnLib::XmlReader accepts, then rebuilds at once and broadcasts a
        change message, whether the text was read or not. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    /** Fills a rebuild's settings from the bank, preset and channel configuration. */
    void generateConvBuffer (ConvBufferSettings& settings) override;
    /** Broadcasts a change message (asynchronous; listeners run on the message thread). */
    void engineRebuilt() override;

    //==============================================================================
    // For the editor, on the message thread.
    PMPluginData& getPluginData() noexcept { return pluginData; }
    BankLoader& getFormatHandler() noexcept { return formatHandler; }
    VuMeterData& getInputMeter() noexcept { return inputMeter; }
    VuMeterData& getOutputMeter() noexcept { return outputMeter; }
    PmLookAndFeel& getPmLookAndFeel() noexcept { return lookAndFeel; }

    /** One line of diagnostics: rebuilds, bank status, block sizes, warning and
        error, and what the host layer could not do. */
    juce::String getStatusText() const;
    /** True while the container rebuilds. */
    bool isEngineBusy() const;
    /** Rebuilding while a rebuild is asked for or runs; otherwise playing when
        the last rebuild carried out built the engine from the preset loaded
        for the bank, preset and routing stored now, failed (with the loader's
        message or the container's error) when it did not. Whether processing
        is on is the host layer's to add. After a state chunk that could not
        be read, failed until the data changes. */
    Status getPlayStatus() const override;
    /** Asks the container's thread for a rebuild. One asked for while
        prepareToPlay or setStateInformation rebuilds (the container drops
        requests then) is carried out after that rebuild, unless that rebuild
        read the changed data already. */
    void requestEngineRebuild();

    /** Loads the stored bank and preset at the current sample rate; a failure's
        message is also queued in the plug-in data. */
    juce::Result loadCurrentPreset();

private:
    // What a rebuild takes from the host's side: channel counts, block size,
    // rate and input arrangement text, read together under the callback lock,
    // under which a host layer changes them.
    struct HostConfiguration
    {
        int numInputs = 0, numOutputs = 0, blockSize = 0;
        double sampleRate = 0.0;
        juce::String inputArrangement;
    };

    HostConfiguration getHostConfiguration() const;
    // Loads the stored bank and preset; a failure's message is queued. Never throws.
    juce::Result loadPreset (double sampleRate);
    // The same, but a load that throws (out of memory, or anything else)
    // queues its message and throws on.
    juce::Result loadPresetOrThrow (double sampleRate);
    // The loader's message for what a load threw.
    juce::String loadFailureText (std::exception_ptr failure) const noexcept;
    void rebuildNow();

    // What one rebuild read and loaded, noted by generateConvBuffer and taken
    // by engineRebuilt on the same thread, inside the container's rebuild lock.
    struct RebuildRecord
    {
        bool started = false; // generateConvBuffer was called
        bool filled = false; // generateConvBuffer delivered the settings
        juce::uint64 changeCount = 0; // of the plug-in data, before anything was read
        juce::String loadFailure; // the loader's message; empty when the preset loaded
    };

    // What the last rebuild carried out made of it.
    struct RebuildOutcome
    {
        bool carriedOut = false;
        juce::uint64 changeCount = 0;
        juce::String failure; // empty when its engine plays
    };

    PmLookAndFeel lookAndFeel;
    PMPluginData pluginData;
    RnLib::SConvContainer container;
    BankLoader formatHandler;
    VuMeterData inputMeter;
    VuMeterData outputMeter;

    // Set by every request for a rebuild, cleared by a rebuild before it reads
    // the plug-in data: still set, a request has not been served yet. (A
    // rebuild that finds the routing changed under it requests one, too.)
    std::atomic<bool> rebuildWanted{ false };

    // Set when the last state chunk could not be read, with the plug-in data's
    // change count at that moment.
    std::atomic<bool> unreadState{ false };
    std::atomic<juce::uint64> unreadStateChangeCount{ 0 };

    RebuildRecord currentRebuild;
    mutable juce::CriticalSection outcomeLock;
    RebuildOutcome lastOutcome;

    // Made beforehand: failing needs no memory.
    const juce::String outOfMemoryMessage;
    const juce::String unknownLoadFailureMessage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PellmoraPluginAudioProcessor)
};

/** The factory the host layers call once per plug-in instance. */
juce::AudioProcessor* createPluginFilter();

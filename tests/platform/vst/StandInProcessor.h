// A minimal processor for testing the host layer without the real plug-in:
// it records what the layer hands it and marks every output channel.
#pragma once

#include <JuceHeader.h>
#include <atomic>
#include <new>
#include <stdexcept>
#include "HostLayerStatus.h"
#include "HostSpeakerArrangement.h"
#include "PluginIdentity.h"

class StandInProcessor : public juce::AudioProcessor, public HostSpeakerArrangement, public HostLayerStatus
{
public:
    StandInProcessor();

    const juce::String getName() const override { return PluginIdentity::name; }
    void prepareToPlay (double rate, int block) override;
    void releaseResources() override { ++releases; }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    const juce::String getInputChannelName (int i) const override { return juce::String (i + 1); }
    const juce::String getOutputChannelName (int i) const override { return juce::String (i + 1); }
    bool isInputChannelStereoPair (int) const override { return true; }
    bool isOutputChannelStereoPair (int) const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& dest) override
    {
        throwIfAskedTo (Throw::inGetState);
        dest = state;
    }
    void setStateInformation (const void* data, int size) override
    {
        throwIfAskedTo (Throw::inSetState);
        state.replaceAll (data, (size_t) size);
        ++restores;
    }

    /** Where the stand-in throws, standing in for a processor that fails. */
    enum class Throw
    {
        nowhere,
        inPrepare,
        inProcess,
        inGetState,
        inSetState,
        inEditorConstructor
    };
    std::atomic<Throw> throwFrom{ Throw::nowhere };
    /** What it throws there: std::bad_alloc (standing in for memory that is not there) or an error. */
    std::atomic<bool> throwsOutOfMemory{ false };
    void throwIfAskedTo (Throw where) const
    {
        if (throwFrom != where)
            return;
        if (throwsOutOfMemory)
            throw std::bad_alloc();
        throw std::runtime_error ("stand-in failure");
    }

    /** Added to every sample of output channel c: (c + 1) * mark. */
    static constexpr float mark = 1000.0f;

    juce::MemoryBlock state;
    int restores = 0, prepares = 0, releases = 0;
    double preparedRate = 0.0;
    int preparedBlock = 0;
    int seenChannels = -1, seenSamples = -1, blocks = 0;
    float seenFirstSample[8]{};
};

// A minimal processor for testing the host layer without the real plug-in:
// it records what the layer hands it and marks every output channel.
#pragma once

#include <JuceHeader.h>
#include <atomic>
#include <new>
#include <stdexcept>
#include "HostLayerStatus.h"
#include "HostPlayStatus.h"
#include "HostSpeakerArrangement.h"
#include "PluginIdentity.h"

class StandInProcessor : public juce::AudioProcessor,
                         public HostSpeakerArrangement,
                         public HostLayerStatus,
                         public HostPlayStatus
{
public:
    StandInProcessor();

    const juce::String getName() const override { return PluginIdentity::name; }
    void prepareToPlay (double rate, int block) override;
    void releaseResources() override
    {
        throwIfAskedTo (Throw::inRelease);
        ++releases;
    }
    void numChannelsChanged() override { throwOnceIfAskedTo (Throw::inChannelChange); }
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

    /** What the host layer reads as what plays (set by the test). */
    Status getPlayStatus() const override
    {
        const juce::ScopedLock sl (playStatusLock);
        return playStatus;
    }
    void setPlayStatus (State newState, const juce::String& message)
    {
        const juce::ScopedLock sl (playStatusLock);
        playStatus = { newState, message };
    }

    /** Where the stand-in throws, standing in for a processor that fails.
        inChannelChange throws once, after its channel count has changed. */
    enum class Throw
    {
        nowhere,
        inPrepare,
        inProcess,
        inGetState,
        inSetState,
        inEditorConstructor,
        inRelease,
        inChannelChange
    };
    std::atomic<Throw> throwFrom{ Throw::nowhere };
    /** What it throws there: std::bad_alloc (standing in for memory that is not there) or an error. */
    std::atomic<bool> throwsOutOfMemory{ false };
    void throwIfAskedTo (Throw where) const
    {
        if (throwFrom == where)
            fail();
    }
    void throwOnceIfAskedTo (Throw where)
    {
        if (throwFrom != where)
            return;
        throwFrom = Throw::nowhere;
        fail();
    }
    [[noreturn]] void fail() const
    {
        if (throwsOutOfMemory)
            throw std::bad_alloc();
        throw std::runtime_error ("stand-in failure");
    }

    /** Added to every sample of output channel c: (c + 1) * mark. */
    static constexpr float mark = 1000.0f;

    juce::CriticalSection playStatusLock;
    Status playStatus{ State::playing, {} };

    juce::MemoryBlock state;
    int restores = 0, prepares = 0, releases = 0;
    double preparedRate = 0.0;
    int preparedBlock = 0;
    int seenChannels = -1, seenSamples = -1, blocks = 0;
    float seenFirstSample[8]{};
};

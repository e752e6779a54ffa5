#pragma once

#include <JuceHeader.h>

#include "ChannelMixerArray.h"
#include "ConvBufferGenerator.h"
#include "GainRamp.h"
#include "SConvParameter.h"

#include <atomic>
#include <exception>
#include <memory>

class SConvolution;

/** A snapshot of a convolution container's state for diagnostics. */
struct SConvContainerStatus
{
    bool busy = false;
    bool enginePresent = false;
    bool hasError = false;
    bool hasWarning = false;
    int lastBlockSize = 0;
    int rebuildCount = 0;
    int recentBlockSizes[4] = { -1, -1, -1, -1 }; // newest first, -1 = not yet seen
};

namespace RnLib
{

/**
    Hosts the convolution engine for an audio plug-in.

    It owns the engine in use, the routing parameter that engine was built from
    and the gains of a dry path. It builds replacement engines on request,
    either on its own thread "CCalc" (fading the output out before and back in
    after the change) or at once on the calling thread. On the audio thread it
    routes host inputs into the engine, mixes the engine outputs and the dry
    path into the host outputs and applies the fade.

    What to build comes from a ConvBufferGenerator, asked at every rebuild.

    Locks: the rebuild lock is held for a whole rebuild and guards the error
    and warning texts; the engine lock guards the engine, its parameter and the
    dry gains against process and is taken only inside the rebuild lock, for
    pointer swaps. Everything slow (generator, normalisation, engine build,
    pre-roll, freeing replaced objects) happens outside the engine lock, so the
    audio thread never waits for a rebuild. Flags, counters and block sizes are
    atomics; the fade's target reaches the audio thread through the ramp's own
    mailbox.
*/
class SConvContainer : public juce::Thread
{
public:
    /** Starts the rebuild thread, which waits for requests. A fade lasts
        rampTimeMs - 10 ms (at least 0) and the thread sleeps rampTimeMs between
        fading out and rebuilding; every new engine first processes
        prerollSamples of silence. */
    SConvContainer (int rampTimeMs, int prerollSamples);

    /** Stops the thread as stop does and releases the engine. */
    ~SConvContainer() override;

    /** Sets the generator asked at every rebuild (not owned; must outlive its use). */
    void setGenerator (ConvBufferGenerator* newGenerator) noexcept;

    /** Sets the sample rate of the fade. */
    void setSampleRate (double sampleRate) noexcept;

    /** now: rebuilds at once on the calling thread (even while stopped).
        Otherwise asks the rebuild thread to rebuild with a fade, unless the
        container is stopped: then the request is dropped. Not on the audio thread. */
    void requestRebuild (bool now);

    /** Lets requests through again and starts the rebuild thread if it is not running. */
    void start();

    /** Stops the rebuild thread; from then on requests without now are
        dropped. The thread is asked to exit and never killed: a rebuild it is
        running gives up at the generator's next check of threadShouldExit,
        keeping the engine in use, and stop returns once the thread has ended.
        A pending request, or the one given up, is kept for the next start. */
    void stop();

    /** Sets or clears the flag that drops requests, leaving the thread alone. */
    void setStopped (bool shouldBeStopped) noexcept;

    /** True while a rebuild runs, until its owner has been told. Any thread. */
    bool isBusy() const noexcept;

    /** True from a request (one the container took) until the rebuild that
        serves it has ended and told its owner, and while any rebuild runs; a
        request kept over a stop stays pending. Any thread. */
    bool isRebuildPending() const noexcept;

    /** A snapshot of the flags and counters, taken without a lock. Any thread. */
    SConvContainerStatus getStatus() const noexcept;

    /** How many times the rebuild thread has gone round its loop: looked for
        a request and carried out the one it found. A request made before the
        count was read has been looked for once the count has grown by two (by
        one when the thread was not running at the read). Any thread. */
    int getRequestChecks() const noexcept;

    /** The last error ("" for none); waits for a running rebuild to finish.
        An engine init that failed says "Error " and its code; one that ran out
        of memory adds ": out of memory" ("Error -21: out of memory"), and so
        does a rebuild that ran out of memory anywhere else (the generator's
        loading included). A rebuild that failed with another exception says
        "Rebuild failed: " and what the exception says ("unknown error" when
        it says nothing). The engine in use stays after all of them. */
    juce::String getErrorText() const;

    /** The last rebuild's warning ("" for none); waits for a running rebuild to finish. */
    juce::String getWarningText() const;

    /** Grows the work buffers of process to blocks of numSamples samples on
        numChannels channels (they never shrink), so that process allocates
        nothing for such blocks. The buffers are made here and swapped in
        under the engine lock. Not on the audio thread. */
    void prepareWorkBuffers (int numChannels, int numSamples);

    /** Audio thread. Host inputs are in channels 0..numInputs-1 of the buffer,
        host outputs are written in place into channels 0..numOutputs-1. The
        inputs are fed to the engine, then ramped from inputStartGain to
        inputEndGain; the engine outputs are added with a ramp from wetStartGain
        to wetEndGain, the dry path with its gains; finally the fade applies to
        every channel. Counts beyond the buffer's channels are limited to them.
        Allocates nothing once the work buffers are large enough. */
    void process (juce::AudioSampleBuffer& buffer, int numInputs, int numOutputs,
                  float wetEndGain, float inputEndGain, float wetStartGain, float inputStartGain);

private:
    void run() override;
    void stopWithoutForce();

    // False when the rebuild was given up because this thread was asked to
    // exit. A rebuild that fails (memory that runs out, any other exception)
    // ends with an error text, never with an exception.
    bool rebuild (bool onOwnThread);
    // The rebuild's work inside the rebuild lock; may throw.
    bool buildEngine (ConvBufferGenerator* owner, bool onOwnThread);
    static juce::String engineErrorText (int code);
    void removeEngine();
    // Sets and clears flags of rebuildState in one step.
    void changeRebuildState (unsigned set, unsigned clear) noexcept;
    static void growKeepingContent (juce::AudioSampleBuffer& target, int numChannels, int numSamples);

    static constexpr int maxEngineInputs = 32;
    static constexpr juce::int64 kernelByteLimit = 67108864;

    std::atomic<bool> hasError{ false };
    std::atomic<bool> hasWarning{ false };
    // Whether a rebuild is asked for and whether one runs, in one word: a
    // rebuild takes over its request in one step, so a reader never sees
    // neither between the two.
    static constexpr unsigned requestedFlag = 1, busyFlag = 2;
    std::atomic<unsigned> rebuildState{ 0 };
    std::atomic<bool> enginePresent{ false };

    juce::CriticalSection audioLock;
    juce::CriticalSection rebuildLock;

    const float* engineInputs[maxEngineInputs] = {};
    std::atomic<int> recentBlockSizes[4] = { { -1 }, { -1 }, { -1 }, { -1 } };
    juce::AudioSampleBuffer engineOutputBuffer{ 12, 2048 };
    juce::AudioSampleBuffer dryInputBuffer{ 12, 2048 };

    std::unique_ptr<SConvolution> engine;
    std::unique_ptr<SConvParameter> parameter;

    juce::String errorText;
    juce::String warningText;
    static constexpr const char* rebuildFailedPrefix = "Rebuild failed: ";
    // Made beforehand, so that a failure can be described without memory.
    const juce::String outOfMemoryText;
    const juce::String unknownFailureText;

    std::atomic<int> rebuildCount{ 0 };
    std::atomic<int> requestChecks{ 0 };
    std::atomic<int> lastBlockSize{ 0 };
    std::atomic<bool> stopped{ false };
    std::atomic<ConvBufferGenerator*> generator{ nullptr };

    const int rampTimeMs;
    GainRamp ramp;
    std::unique_ptr<ChannelMixerArray<float>> dryMixer;
    const int prerollSamples;

    JUCE_DECLARE_NON_COPYABLE (SConvContainer)
};

} // namespace RnLib

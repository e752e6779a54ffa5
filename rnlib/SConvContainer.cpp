#include "SConvContainer.h"
#include "FailureText.h"

#include "SConvolution.h"

#include <new>

namespace RnLib
{

SConvContainer::SConvContainer (int rampTime, int preroll)
    : juce::Thread ("CCalc"),
      outOfMemoryText (engineErrorText (SCONVOLUTION::outOfMemory)),
      unknownFailureText (rebuildFailedPrefix + juce::String ("unknown error")),
      rampTimeMs (rampTime),
      ramp (juce::jmax (rampTime - 10, 0), 44100.0, 1.0f),
      dryMixer (std::make_unique<ChannelMixerArray<float>> (0.0f)),
      prerollSamples (preroll)
{
    // Rebuilds are background work: below the host's threads.
    startThread (juce::Thread::Priority::low);
}

SConvContainer::~SConvContainer()
{
    stopWithoutForce();
}

void SConvContainer::setGenerator (ConvBufferGenerator* newGenerator) noexcept
{
    generator.store (newGenerator);
}

void SConvContainer::setSampleRate (double sampleRate) noexcept
{
    ramp.setSampleRate (sampleRate);
}

void SConvContainer::requestRebuild (bool now)
{
    if (now)
        rebuild (false);
    else if (! stopped.load())
        rebuildState.fetch_or (requestedFlag);
}

void SConvContainer::start()
{
    stopped.store (false);

    if (! isThreadRunning())
        startThread (juce::Thread::Priority::low);
}

void SConvContainer::stop()
{
    stopWithoutForce();
    stopped.store (true);
}

void SConvContainer::stopWithoutForce()
{
    // A thread killed in the middle of a rebuild leaves locks held and, on
    // Linux, unwinds through code that cannot take it: the host process
    // aborts. So the thread is only ever asked: a running rebuild sees the
    // request at its next step and gives up (see rebuild).
    stopThread (-1);
}

void SConvContainer::setStopped (bool shouldBeStopped) noexcept
{
    stopped.store (shouldBeStopped);
}

bool SConvContainer::isBusy() const noexcept
{
    return (rebuildState.load() & busyFlag) != 0;
}

void SConvContainer::changeRebuildState (unsigned set, unsigned clear) noexcept
{
    auto state = rebuildState.load();
    while (! rebuildState.compare_exchange_weak (state, (state | set) & ~clear))
    {
    }
}

bool SConvContainer::isRebuildPending() const noexcept
{
    return rebuildState.load() != 0;
}

SConvContainerStatus SConvContainer::getStatus() const noexcept
{
    SConvContainerStatus status;
    status.busy = (rebuildState.load() & busyFlag) != 0;
    status.enginePresent = enginePresent.load();
    status.hasError = hasError.load();
    status.hasWarning = hasWarning.load();
    status.lastBlockSize = lastBlockSize.load();
    status.rebuildCount = rebuildCount.load();

    for (int i = 0; i < 4; ++i)
        status.recentBlockSizes[i] = recentBlockSizes[i].load (std::memory_order_relaxed);

    return status;
}

int SConvContainer::getRequestChecks() const noexcept
{
    return requestChecks.load();
}

juce::String SConvContainer::getErrorText() const
{
    const juce::ScopedLock sl (rebuildLock);
    return errorText;
}

juce::String SConvContainer::getWarningText() const
{
    const juce::ScopedLock sl (rebuildLock);
    return warningText;
}

//==============================================================================
void SConvContainer::run()
{
    while (! threadShouldExit())
    {
        if ((rebuildState.load() & requestedFlag) != 0)
        {
            // Once the fade out has started the output always fades back in,
            // so that a stop never leaves it faded to silence. The request
            // stays set until the rebuild starts (a stop meanwhile keeps it
            // for the next start); one made during the fade is served by
            // this rebuild, which reads its settings after it.
            ramp.setTarget (0.0f);
            juce::Thread::sleep (rampTimeMs);

            if (! threadShouldExit())
                rebuild (true);

            ramp.setTarget (1.0f);
        }

        ++requestChecks;
        wait (10);
    }
}

void SConvContainer::removeEngine()
{
    std::unique_ptr<SConvolution> oldEngine;
    std::unique_ptr<SConvParameter> oldParameter;

    {
        const juce::ScopedLock sl (audioLock);
        oldEngine = std::move (engine);
        oldParameter = std::move (parameter);
        enginePresent.store (false);
    }
    // The old objects are released here, after the audio thread has its lock back.
}

bool SConvContainer::rebuild (bool onOwnThread)
{
    ++rebuildCount;
    const juce::ScopedLock rebuildScope (rebuildLock);

    // Requests made from here on get a rebuild of their own.
    changeRebuildState (busyFlag, onOwnThread ? requestedFlag : 0u);

    warningText = {};

    auto* const owner = generator.load();
    bool completed = true;

    // Nothing thrown in a rebuild leaves it: an exception would end this
    // thread (and the host with it) or unwind into the host's call. Whatever
    // was being made (settings, impulses, engine, scratch) has been given back
    // on the way to the handler; the engine, its parameter and the dry gains
    // in use stay as they were when the rebuild failed.
    try
    {
        completed = buildEngine (owner, onOwnThread);
    }
    catch (const std::bad_alloc&)
    {
        // Made beforehand: this assignment needs no memory.
        errorText = outOfMemoryText;
    }
    catch (const std::exception& e)
    {
        errorText = failureText (e, rebuildFailedPrefix, unknownFailureText);
    }
    catch (...)
    {
        errorText = unknownFailureText;
    }

    hasError.store (errorText.isNotEmpty());
    hasWarning.store (warningText.isNotEmpty());

    if (owner != nullptr)
    {
        // Telling the owner may fail as well (it may need memory); the owner
        // is then not told, but this thread lives on for later requests.
        try
        {
            owner->engineRebuilt();
        }
        catch (...)
        {
        }
    }

    // Cleared once the owner has been told: while it is set, what the owner
    // knows of the last rebuild may be out of date. One given up is still
    // wanted, and carried out after the next start.
    changeRebuildState (completed ? 0u : requestedFlag, busyFlag);
    return completed;
}

juce::String SConvContainer::engineErrorText (int code)
{
    auto text = "Error " + juce::String (code);
    if (code == SCONVOLUTION::outOfMemory)
        text << ": out of memory";
    return text;
}

bool SConvContainer::buildEngine (ConvBufferGenerator* owner, bool onOwnThread)
{
    ConvBufferSettings settings;
    settings.maxKernelBytes = kernelByteLimit;

    if (owner == nullptr)
    {
        removeEngine();
        return true;
    }

    owner->generateConvBuffer (settings);

    // Asked to exit while the generator worked: what it delivered may be cut
    // short, so nothing of it is used. The engine, the dry gains and the texts
    // in use stay; the caller keeps the request for later.
    if (onOwnThread && threadShouldExit())
        return false;

    {
        auto newDryMixer = std::make_unique<ChannelMixerArray<float>> (settings.dryMix);
        const juce::ScopedLock sl (audioLock);
        std::swap (dryMixer, newDryMixer);
    }

    int blockSize = settings.blockSize;
    if (blockSize >= 4097)
        blockSize = 4096;
    else if (blockSize < 1)
        blockSize = 64;

    if (settings.impulses == nullptr)
    {
        removeEngine();
        return true;
    }

    const std::unique_ptr<juce::AudioSampleBuffer> impulses (std::move (settings.impulses));

    auto& prepared = settings.parameter;
    prepared.trim();
    prepared.parkUnavailable (settings.numInputChannels, settings.numOutputChannels);
    prepared.renumberOutputs();
    prepared.compactInputs();
    prepared.trim();

    if (settings.kernelShortened)
        warningText = "The filter-kernel was shortened to 64MB.";

    const int numIns = prepared.matrix.getNumInputs();
    const int numImpulses = prepared.matrix.getNumOutputs();
    const int numOuts = prepared.matrix.getMaxValue() + 1;

    if (numImpulses > impulses->getNumChannels() || numImpulses < 1 || numOuts < 1 || numIns < 1)
    {
        errorText = "wrong configuration (engine not enabled)";
        removeEngine();
        return true;
    }

    auto newEngine = std::make_unique<SConvolution>();
    const int maxChannels = newEngine->getMaxChannels();

    for (int input = 0; input < maxChannels; ++input)
        for (int impulse = 0; impulse < maxChannels; ++impulse)
        {
            const int output = prepared.matrix.get (input, impulse);
            if (output != -1)
                newEngine->setRouting (input, impulse, output);
        }

    lastBlockSize.store (blockSize);
    const int code = newEngine->init (numIns, numImpulses, numOuts, blockSize, SCONVOLUTION::callerRouting,
                                      impulses->getNumSamples(), impulses->getArrayOfReadPointers(),
                                      /* vectorLayout */ 1, /* reset */ true, SCONVOLUTION::noLatency);

    if (code != SCONVOLUTION::initOk)
    {
        // The engine in use (or none) stays; the new dry gains stay as well.
        errorText = engineErrorText (code);
        return true;
    }

    auto newParameter = std::make_unique<SConvParameter> (prepared);

    if (prerollSamples > 0)
    {
        juce::AudioSampleBuffer silence (juce::jmax (numIns, numOuts), blockSize);
        silence.clear();

        for (int remaining = prerollSamples; remaining > 0; remaining -= blockSize)
            newEngine->process (true, blockSize, silence.getArrayOfReadPointers(),
                                silence.getArrayOfWritePointers());
    }

    {
        const juce::ScopedLock sl (audioLock);
        std::swap (engine, newEngine);
        std::swap (parameter, newParameter);
        enginePresent.store (true);
    }

    errorText = {};

    // The replaced engine and parameter, now in the locals, are released
    // here, outside the engine lock (as the replaced dry gains were above).
    return true;
}

//==============================================================================
void SConvContainer::prepareWorkBuffers (int numChannels, int numSamples)
{
    int dryChannels, drySamples, outputChannels, outputSamples;
    {
        const juce::ScopedLock sl (audioLock);
        dryChannels = dryInputBuffer.getNumChannels();
        drySamples = dryInputBuffer.getNumSamples();
        outputChannels = engineOutputBuffer.getNumChannels();
        outputSamples = engineOutputBuffer.getNumSamples();
    }

    if (numChannels <= dryChannels && numSamples <= drySamples && numSamples <= outputSamples)
        return;

    // Only this thread and process resize the buffers, and process only grows
    // them: the larger of the two sizes is kept when they are swapped in.
    juce::AudioSampleBuffer dry (juce::jmax (numChannels, dryChannels), juce::jmax (numSamples, drySamples));
    juce::AudioSampleBuffer outputs (outputChannels, juce::jmax (numSamples, outputSamples));

    const juce::ScopedLock sl (audioLock);

    if (dry.getNumChannels() >= dryInputBuffer.getNumChannels() && dry.getNumSamples() >= dryInputBuffer.getNumSamples())
        std::swap (dry, dryInputBuffer);

    if (outputs.getNumChannels() >= engineOutputBuffer.getNumChannels()
        && outputs.getNumSamples() >= engineOutputBuffer.getNumSamples())
        std::swap (outputs, engineOutputBuffer);
}

void SConvContainer::growKeepingContent (juce::AudioSampleBuffer& target, int numChannels, int numSamples)
{
    if (numChannels > target.getNumChannels() || numSamples > target.getNumSamples())
        target.setSize (juce::jmax (numChannels, target.getNumChannels()),
                        juce::jmax (numSamples, target.getNumSamples()),
                        true, false, true);
}

void SConvContainer::process (juce::AudioSampleBuffer& buffer, int numInputs, int numOutputs,
                              float wetEndGain, float inputEndGain, float wetStartGain, float inputStartGain)
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    // The counts come from the host: never touch channels the buffer lacks.
    numInputs = juce::jlimit (0, numChannels, numInputs);
    numOutputs = juce::jlimit (0, numChannels, numOutputs);

    {
        const juce::ScopedLock sl (audioLock);

        for (int i = 3; i > 0; --i)
            recentBlockSizes[i].store (recentBlockSizes[i - 1].load (std::memory_order_relaxed),
                                       std::memory_order_relaxed);
        recentBlockSizes[0].store (numSamples, std::memory_order_relaxed);

        growKeepingContent (dryInputBuffer, numChannels, numSamples);

        // The dry path reads the inputs as they came in, before anything below
        // overwrites or clears them.
        const int dryRows = juce::jmin (numChannels, dryMixer->getNumInputs(), numInputs);

        auto dryColumns = [&] (int input) {
            return juce::jmin (numChannels, numOutputs, dryMixer->getRowLength (input));
        };

        for (int i = 0; i < dryRows; ++i)
        {
            const int columns = dryColumns (i);
            for (int j = 0; j < columns; ++j)
            {
                if (dryMixer->get (i, j) != 0.0f)
                {
                    dryInputBuffer.copyFrom (i, 0, buffer, i, 0, numSamples);
                    break;
                }
            }
        }

        if (engine == nullptr)
        {
            for (int i = 0; i < numInputs; ++i)
                buffer.applyGainRamp (i, 0, numSamples, inputStartGain, inputEndGain);
        }
        else
        {
            const int engineOutputs = engine->getNumOutputs();
            const int engineIns = engine->getNumInputs();
            growKeepingContent (engineOutputBuffer, engineOutputs, numSamples);

            if (engineIns < maxEngineInputs && numChannels > 0)
            {
                for (int k = 0; k < engineIns; ++k)
                {
                    const int hostInput = parameter->inputRerouting.get (0, k);
                    engineInputs[k] = buffer.getReadPointer (juce::isPositiveAndBelow (hostInput, numInputs) ? hostInput : 0);
                }

                engine->process (true, numSamples, engineInputs, engineOutputBuffer.getArrayOfWritePointers());
            }
            else
            {
                engineOutputBuffer.clear();
            }

            for (int i = 0; i < numInputs; ++i)
                buffer.applyGainRamp (i, 0, numSamples, inputStartGain, inputEndGain);

            for (int k = 0; k < engineOutputs; ++k)
                for (int j = 0; j < numOutputs; ++j)
                    if (parameter->outputRerouting.get (k, j) != 0.0f)
                        buffer.addFromWithRamp (j, 0, engineOutputBuffer.getReadPointer (k), numSamples,
                                                wetStartGain, wetEndGain);
        }

        for (int i = 0; i < dryRows; ++i)
        {
            const int columns = dryColumns (i);
            for (int j = 0; j < columns; ++j)
            {
                const float gain = dryMixer->get (i, j);
                if (gain != 0.0f)
                    buffer.addFrom (j, 0, dryInputBuffer, i, 0, numSamples, gain);
            }
        }
    }

    ramp.process (buffer);
}

} // namespace RnLib

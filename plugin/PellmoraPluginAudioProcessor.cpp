#include "PellmoraPluginAudioProcessor.h"
#include "PellmoraPluginAudioProcessorEditor.h"
#include "FailureText.h"
#include "PMRoutingBuilder.h"
#include "PluginIdentity.h"
#include "PluginStateNames.h"
#include "XmlReader.h"

#include <cmath>
#include <new>
#include <utility>

namespace
{
// The container's fade between engines, and the silent samples each new
// engine runs before it replaces the old one.
constexpr int containerRampTimeMs = 100;
constexpr int containerPrerollSamples = 8192;
// The quality of the bank loader's sample-rate conversion.
constexpr int resamplerZeroCrossings = 32;
// One meter channel for each channel the host may connect.
constexpr int numMeterChannels = 8;
// Queued when the bank loader runs out of memory, or throws something that says nothing.
constexpr const char* loaderOutOfMemoryMessage = "Couldn't load Presetbank: out of memory.";
constexpr const char* loaderUnknownFailureMessage = "Couldn't load Presetbank: unknown error.";
constexpr const char* loaderFailurePrefix = "Couldn't load Presetbank: ";
// What plays when no rebuild has been carried out, or none since the choice changed.
constexpr const char* notBuiltMessage = "No engine has been built yet.";
constexpr const char* changedMessage = "The bank, preset or routing chosen has not been built.";
// The loader's own message for a load that delivered no impulses.
constexpr const char* noImpulsesMessage = "Couldn't load Presetbank: Issue #1000";
// What plays after a state chunk that could not be read.
constexpr const char* unreadStateMessage = "State restore failed: the state could not be read; the one before it stays.";
}

PellmoraPluginAudioProcessor::PellmoraPluginAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::discreteChannels (PluginIdentity::maxInputChannels), false)
                                .withOutput ("Output", juce::AudioChannelSet::discreteChannels (PluginIdentity::maxOutputChannels), false)),
      container (containerRampTimeMs, containerPrerollSamples),
      formatHandler (resamplerZeroCrossings),
      inputMeter (numMeterChannels),
      outputMeter (numMeterChannels),
      outOfMemoryMessage (loaderOutOfMemoryMessage),
      unknownLoadFailureMessage (loaderUnknownFailureMessage)
{
    container.setGenerator (this);
    loadCurrentPreset(); // a failure is queued for the editor

    // The output meters fall slowly and hold their peaks for a second; the
    // input meters (which light the loudspeaker letters) fall fast and barely hold.
    outputMeter.setBallistics (/* levelDecay */ 0.425, /* peakDecay */ 0.5, /* holdSeconds */ 1.0f, /* clampLevel */ 1.0f);
    inputMeter.setBallistics (/* levelDecay */ 0.15, /* peakDecay */ 0.0005, /* holdSeconds */ 0.001f, /* clampLevel */ 1.0f);
}

PellmoraPluginAudioProcessor::~PellmoraPluginAudioProcessor()
{
    // The members go in reverse order, the bank loader and the plug-in data
    // before the container: its thread must not be in a rebuild that uses them.
    container.stop();
    container.setGenerator (nullptr);
}

//==============================================================================
const juce::String PellmoraPluginAudioProcessor::getName() const
{
    return PluginIdentity::name;
}

void PellmoraPluginAudioProcessor::rebuildNow()
{
    // The thread is stopped so that this rebuild is the only one. The
    // container drops the requests made meanwhile; one this rebuild did not
    // serve (it came after the plug-in data was read) is made again once the
    // container takes requests. Read after start: a request that comes later
    // goes through by itself.
    container.stop();
    container.requestRebuild (true);
    container.start();

    if (rebuildWanted.load())
        container.requestRebuild (false);
}

void PellmoraPluginAudioProcessor::prepareToPlay (double sampleRate, int expectedBlockSize)
{
    // The engine's block size comes from the base, which the host layer has set.
    container.stop();
    container.setSampleRate (sampleRate);
    rebuildNow();

    // The container's work buffers grow here, on the host's thread, to the
    // largest block announced, so the first audio block allocates nothing.
    container.prepareWorkBuffers (juce::jmax (1, getTotalNumInputChannels(), getTotalNumOutputChannels()),
                                  juce::jmax (getBlockSize(), expectedBlockSize));
}

void PellmoraPluginAudioProcessor::releaseResources()
{
}

void PellmoraPluginAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Input far below the smallest normal float (a fade's last samples, a
    // reverb's tail from the host) would otherwise slow every multiply of the
    // engine down and come out again as such numbers.
    const juce::ScopedNoDenormals noDenormals;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    const int numInputs = juce::jmin (getTotalNumInputChannels(), numChannels);
    const int numOutputs = juce::jmin (getTotalNumOutputChannels(), numChannels);
    const double rate = getSampleRate();

    inputMeter.process (buffer, numInputs, rate);

    // Output channels above the inputs hold whatever the host left there; the
    // container only adds into them.
    for (int c = numInputs; c < numOutputs; ++c)
        buffer.clear (c, 0, numSamples);

    container.process (buffer, numInputs, numOutputs, 1.0f, 0.0f, 1.0f, 0.0f);

    outputMeter.process (buffer, numOutputs, rate);
}

bool PellmoraPluginAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    return PluginIdentity::isSupportedLayout (layout.getMainInputChannels(), layout.getMainOutputChannels());
}

const juce::String PellmoraPluginAudioProcessor::getInputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}

const juce::String PellmoraPluginAudioProcessor::getOutputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}

bool PellmoraPluginAudioProcessor::isInputChannelStereoPair (int) const { return true; }
bool PellmoraPluginAudioProcessor::isOutputChannelStereoPair (int) const { return true; }
bool PellmoraPluginAudioProcessor::acceptsMidi() const { return false; }
bool PellmoraPluginAudioProcessor::producesMidi() const { return false; }
double PellmoraPluginAudioProcessor::getTailLengthSeconds() const { return 0.0; }

juce::AudioProcessorEditor* PellmoraPluginAudioProcessor::createEditor()
{
    return new PellmoraPluginAudioProcessorEditor (this);
}

bool PellmoraPluginAudioProcessor::hasEditor() const { return true; }

int PellmoraPluginAudioProcessor::getNumPrograms() { return 0; }
int PellmoraPluginAudioProcessor::getCurrentProgram() { return 0; }
void PellmoraPluginAudioProcessor::setCurrentProgram (int) {}
const juce::String PellmoraPluginAudioProcessor::getProgramName (int) { return {}; }
void PellmoraPluginAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void PellmoraPluginAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::MemoryOutputStream stream (destData, false);

    if (auto xml = pluginData.createTreeFor (PluginStateNames::state, getHostInputSpeakerArrangement()).createXml())
    {
        juce::XmlElement::TextFormat format;
        format.customEncoding = "UTF-8";
        format.lineWrapLength = 60;
        xml->writeTo (stream, format);
    }

    stream.flush();
}

void PellmoraPluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A chunk that the reader refuses changes nothing; a host without the
    // window learns from the play status that its state is not what plays.
    {
        // Goes after the chunk's tree: names that only the chunk held are
        // not kept.
        const RnLib::XmlReader::NamesReleased namesReleased;
        if (auto element = RnLib::XmlReader::parse (data, sizeInBytes > 0 ? (size_t) sizeInBytes : 0))
        {
            pluginData.restoreFromTree (juce::ValueTree::fromXml (*element));
            unreadState = false;
        }
        else
        {
            unreadStateChangeCount = pluginData.getChangeCount();
            unreadState = true;
        }
    }

    rebuildNow();
    sendChangeMessage();
}

//==============================================================================
PellmoraPluginAudioProcessor::HostConfiguration PellmoraPluginAudioProcessor::getHostConfiguration() const
{
    const juce::ScopedLock sl (getCallbackLock());
    return { getTotalNumInputChannels(), getTotalNumOutputChannels(), getBlockSize(), getSampleRate(),
             getHostInputSpeakerArrangement() };
}

juce::Result PellmoraPluginAudioProcessor::loadCurrentPreset()
{
    return loadPreset (getHostConfiguration().sampleRate);
}

juce::Result PellmoraPluginAudioProcessor::loadPreset (double rate)
{
    try
    {
        return loadPresetOrThrow (rate);
    }
    catch (...)
    {
        return juce::Result::fail (loadFailureText (std::current_exception()));
    }
}

juce::String PellmoraPluginAudioProcessor::loadFailureText (std::exception_ptr failure) const noexcept
{
    // The fixed messages were made beforehand: failing needs no memory.
    try
    {
        std::rethrow_exception (failure);
    }
    catch (const std::bad_alloc&)
    {
        return outOfMemoryMessage;
    }
    catch (const std::exception& e)
    {
        return RnLib::failureText (e, loaderFailurePrefix, unknownLoadFailureMessage);
    }
    catch (...)
    {
    }

    return unknownLoadFailureMessage;
}

juce::Result PellmoraPluginAudioProcessor::loadPresetOrThrow (double rate)
{
    // Before a host has set a rate (in the constructor) the base reports 0,
    // which the bank loader refuses; load at the rate a host gets by default.
    if (! std::isfinite (rate) || rate <= 0.0)
        rate = PluginIdentity::defaultSampleRate;
    const int preset = pluginData.getCurrentPresetNumber();
    const auto file = pluginData.getPresetBankFile();

    auto result = juce::Result::ok();
    try
    {
        result = formatHandler.loadPreset (file, preset, rate);
    }
    catch (...)
    {
        // The loader keeps what was current; the memory it had taken is
        // back by now, enough for the message.
        pluginData.addErrorMessage (loadFailureText (std::current_exception()));
        throw;
    }

    // A load given up because the rebuild thread is being stopped is no fault
    // of the bank: the rebuild is carried out again after the next start.
    if (result.failed() && ! juce::Thread::currentThreadShouldExit())
        pluginData.addErrorMessage (result.getErrorMessage());

    return result;
}

void PellmoraPluginAudioProcessor::generateConvBuffer (ConvBufferSettings& s)
{
    // Every request made before this point is served by this rebuild, which
    // reads the plug-in data from here on.
    rebuildWanted = false;
    currentRebuild = {};
    currentRebuild.started = true;
    currentRebuild.changeCount = pluginData.getChangeCount();

    const auto host = getHostConfiguration();
    s.numInputChannels = host.numInputs;
    s.numOutputChannels = host.numOutputs;
    s.blockSize = host.blockSize;

    // The routing is read before the (slow) preset load; a routing the editor
    // stores from here on is caught before the adapted copy is stored back.
    const auto taken = pluginData.getChannelConfiguration();
    auto cur = taken;
    const auto prev = pluginData.getPreviousChannelConfiguration();

    // Out of memory (or failing otherwise), the load throws on: the container
    // then keeps the engine in use, instead of the dry path alone that a
    // failed load leaves.
    const auto loaded = loadPresetOrThrow (host.sampleRate);
    if (loaded.wasOk())
        s.impulses = formatHandler.copyCurrentImpulses();

    if (s.impulses == nullptr)
        currentRebuild.loadFailure = loaded.failed() ? loaded.getErrorMessage() : juce::String (noImpulsesMessage);

    // The rebuild thread is being stopped: the container drops this rebuild
    // and keeps its request, so the routing is neither adapted nor stored.
    if (juce::Thread::currentThreadShouldExit())
        return;

    // A new host arrangement re-routes the host channels while the routing is
    // still the factory one; the text is remembered so this happens once.
    const auto& hostText = host.inputArrangement;
    auto arrangement = pluginData.getSpeakerArrangement();

    if (hostText != arrangement)
    {
        PMRoutingBuilder::adaptToArrangement (cur, pluginData.getDefaultConfiguration(), hostText);
        arrangement = hostText;
    }

    int left = -1, right = -1;
    PMRoutingBuilder::keepOneOutputPerEar (cur, prev, left, right);

    if (s.impulses != nullptr)
        PMRoutingBuilder::fillEngineMatrix (s.parameter.matrix, cur, s.impulses->getNumChannels(), left, right);

    PMRoutingBuilder::fillDryMix (s.dryMix, cur);

    // The editor may have stored a routing of its own since 'taken' was read:
    // that one wins and gets a rebuild of its own instead of being overwritten.
    if (! pluginData.replaceChannelConfigurationIfUnchanged (taken, cur, arrangement))
        requestEngineRebuild();

    currentRebuild.filled = true;
}

void PellmoraPluginAudioProcessor::engineRebuilt()
{
    const auto record = std::move (currentRebuild);
    currentRebuild = {};

    // A rebuild that failed before it asked for its settings (memory ran
    // out) has served the requests all the same, as the container counts
    // them: one that is not carried out must not stay wanted for ever.
    if (! record.started)
        rebuildWanted = false;

    // A rebuild given up because its thread is being stopped built nothing;
    // its request is kept, and the rebuild that serves it tells what plays.
    if (! juce::Thread::currentThreadShouldExit())
    {
        RebuildOutcome outcome;
        outcome.carriedOut = true;
        outcome.changeCount = record.changeCount;

        // Without impulses the container keeps its error text from before:
        // the loader's message says why. Otherwise the container's text is
        // this rebuild's (empty when the new engine plays), and so it is when
        // the settings were not delivered (something was thrown).
        outcome.failure = record.filled && record.loadFailure.isNotEmpty() ? record.loadFailure : container.getErrorText();

        const juce::ScopedLock sl (outcomeLock);
        lastOutcome = outcome;
    }

    sendChangeMessage();
}

HostPlayStatus::Status PellmoraPluginAudioProcessor::getPlayStatus() const
{
    auto pending = [this] { return rebuildWanted.load() || container.isRebuildPending(); };

    if (pending())
        return { State::rebuilding, {} };

    RebuildOutcome outcome;
    {
        const juce::ScopedLock sl (outcomeLock);
        outcome = lastOutcome;
    }

    if (! outcome.carriedOut)
        return { State::failed, notBuiltMessage };

    // The data the last state could not replace plays, until a choice is
    // made anew.
    if (unreadState.load() && unreadStateChangeCount.load() == pluginData.getChangeCount())
        return { State::failed, unreadStateMessage };

    if (outcome.failure.isNotEmpty())
        return { State::failed, outcome.failure };

    // Chosen after the last rebuild read the plug-in data: the editor asks
    // for a rebuild right after it stores a choice.
    if (outcome.changeCount != pluginData.getChangeCount())
        return pending() ? Status{ State::rebuilding, {} } : Status{ State::failed, changedMessage };

    return { State::playing, {} };
}

//==============================================================================
juce::String PellmoraPluginAudioProcessor::getStatusText() const
{
    const auto st = container.getStatus();

    juce::String text;
    text << st.rebuildCount << "s" << formatHandler.getStatusText() << "b" << st.lastBlockSize;

    for (int size : st.recentBlockSizes)
        text << "L" << size;

    if (st.hasWarning)
        text << " W:" << container.getWarningText();

    if (st.hasError)
        text << " E:" << container.getErrorText();

    const auto hostProblem = getHostLayerProblem();
    if (hostProblem.isNotEmpty())
        text << " E:" << hostProblem;

    return text;
}

bool PellmoraPluginAudioProcessor::isEngineBusy() const
{
    return container.isBusy();
}

void PellmoraPluginAudioProcessor::requestEngineRebuild()
{
    // Marked first: a synchronous rebuild that stops the container, and so
    // drops the request, then sees the mark once the container runs again.
    rebuildWanted = true;
    container.requestRebuild (false);
}

//==============================================================================
juce::AudioProcessor* createPluginFilter()
{
    return new PellmoraPluginAudioProcessor();
}

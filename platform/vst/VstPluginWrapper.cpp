#include "VstPluginWrapper.h"
#include "VstArrangementText.h"
#include "VstStatusAnswer.h"
#include "HostLayerStatus.h"
#include "HostPlayStatus.h"
#include "HostSpeakerArrangement.h"
#include "PluginIdentity.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>

// The record layout a host expects on 64-bit Linux.
static_assert (sizeof (void*) != 8 || sizeof (Vst2::Effect) == 192, "effect record layout");
static_assert (sizeof (void*) != 8 || offsetof (Vst2::Effect, object) == 96, "effect record layout");
static_assert (sizeof (void*) != 8 || offsetof (Vst2::Effect, uniqueID) == 112, "effect record layout");
static_assert (sizeof (void*) != 8 || offsetof (Vst2::Effect, processReplacing) == 120, "effect record layout");
static_assert (sizeof (Vst2::SpeakerProperties) == 112, "speaker record layout");
static_assert (sizeof (Vst2::PinProperties) == 128, "pin record layout");

namespace
{
VstPluginWrapper* wrapperOf (Vst2::Effect* e) noexcept
{
    return e != nullptr ? static_cast<VstPluginWrapper*> (e->object) : nullptr;
}

void copyText (const juce::String& text, void* dest, int maxLength)
{
    if (dest != nullptr)
        text.copyToUTF8 (static_cast<char*> (dest), (size_t) maxLength);
}

void setArrangement (Vst2::SpeakerArrangement& a, int32_t type, int numChannels)
{
    a = {};
    a.type = type;
    a.numChannels = numChannels;
}

// A host call, as the status line names it.
juce::String describeCall (int32_t opcode, intptr_t value)
{
    namespace Op = Vst2::Op;

    switch (opcode)
    {
        case Op::mainsChanged: return value != 0 ? "Resume" : "Suspend";
        case Op::setChunk: return "State restore";
        case Op::getChunk: return "State save";
        case Op::setSpeakerArrangement: return "Speaker arrangement";
        case Op::editGetRect:
        case Op::editOpen:
        case Op::editClose: return "Editor";
        default: return "Host call " + juce::String (opcode);
    }
}
}

VstPluginWrapper::VstPluginWrapper (Vst2::HostCallback host, ProcessorFactory factory)
    : hostCallback (host),
      sampleRate (PluginIdentity::defaultSampleRate),
      blockSize (PluginIdentity::defaultBlockSize),
      numInputs (PluginIdentity::maxInputChannels),
      numOutputs (PluginIdentity::maxOutputChannels),
      restoreFailedText ("State restore failed"),
      processingOffText ("Processing is off: the plug-in is not resumed")
{
    // The processor is made and deleted on JUCE's message thread, the thread
    // its editor, timers and change messages belong to. (Holding a
    // MessageManagerLock here instead is not safe in this JUCE: the message
    // thread may still be signalling the lock's event when the lock, on this
    // thread's stack, is gone.)
    messageThread->call ([&] { processor.reset (factory()); });

    if (processor == nullptr)
        throw std::runtime_error ("the processor could not be made");
    arrangementTarget = dynamic_cast<HostSpeakerArrangement*> (processor.get());
    statusTarget = dynamic_cast<HostLayerStatus*> (processor.get());
    playStatusSource = dynamic_cast<HostPlayStatus*> (processor.get());

    setArrangement (inputArrangement, Vst2::Arrangement::userDefined, numInputs);
    setArrangement (outputArrangement, Vst2::Arrangement::userDefined, numOutputs);
    applyPlayConfig();

    effect.magic = Vst2::effectMagic;
    effect.dispatcher = dispatcherCallback;
    effect.process = processAccumulatingCallback;
    effect.setParameter = setParameterCallback;
    effect.getParameter = getParameterCallback;
    effect.numPrograms = 0;
    effect.numParams = 0;
    effect.numInputs = numInputs;
    effect.numOutputs = numOutputs;
    static_assert (PluginIdentity::vstFlags == (Vst2::Flags::hasEditor | Vst2::Flags::canReplacing | Vst2::Flags::programChunks),
                   "the plug-in announces an editor, replacing processing and its state as one chunk");
    effect.flags = PluginIdentity::vstFlags;
    effect.initialDelay = PluginIdentity::latencySamples;
    effect.ioRatio = 1.0f;
    effect.object = this;
    effect.uniqueID = PluginIdentity::vstUniqueId;
    effect.version = PluginIdentity::versionCode;
    effect.processReplacing = processReplacingCallback;
    effect.processDoubleReplacing = nullptr;
}

VstPluginWrapper::~VstPluginWrapper()
{
    // Nothing may unwind into the host's close call.
    try
    {
        // A host may close the plug-in with its window still open.
        closeEditor();

        const juce::ScopedLock sl (configLock);
        suspend();
    }
    catch (...)
    {}

    try
    {
        messageThread->call ([this] { processor.reset(); });
    }
    catch (...)
    {
        // JUCE's message thread has stopped: nothing runs there any more, so
        // the window (if closing it failed) and the processor go here.
        editor.reset();
        processor.reset();
    }
}

//==============================================================================
intptr_t VstPluginWrapper::dispatcherCallback (Vst2::Effect* e, int32_t opcode, int32_t index,
                                               intptr_t value, void* ptr, float opt)
{
    auto* w = wrapperOf (e);

    if (w == nullptr)
        return 0;

    if (opcode == Vst2::Op::close)
    {
        delete w;
        return 1;
    }

    return w->dispatchGuarded (opcode, index, value, ptr, opt);
}

void VstPluginWrapper::processReplacingCallback (Vst2::Effect* e, float** in, float** out, int32_t n)
{
    if (auto* w = wrapperOf (e))
        w->process (in, out, (int) n, false);
}

void VstPluginWrapper::processAccumulatingCallback (Vst2::Effect* e, float** in, float** out, int32_t n)
{
    if (auto* w = wrapperOf (e))
        w->process (in, out, (int) n, true);
}

void VstPluginWrapper::setParameterCallback (Vst2::Effect*, int32_t, float) {}
float VstPluginWrapper::getParameterCallback (Vst2::Effect*, int32_t) { return 0.0f; }

intptr_t VstPluginWrapper::canDo (const char* text) noexcept
{
    if (text == nullptr)
        return 0;

    static const char* const cannot[] = { "receiveVstEvents", "receiveVstMidiEvent", "receiveVstMidiEvents",
                                          "sendVstEvents", "sendVstMidiEvent", "sendVstMidiEvents",
                                          "openCloseAnyThread" };
    static const char* const can[] = { "receiveVstTimeInfo", "conformsToWindowRules" };

    for (auto* t : cannot)
        if (std::strcmp (text, t) == 0)
            return -1;

    for (auto* t : can)
        if (std::strcmp (text, t) == 0)
            return 1;

    return 0;
}

intptr_t VstPluginWrapper::dispatchGuarded (int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) noexcept
{
    // An exception would unwind through the host's own code; it ends here,
    // with processing off when the call left the plug-in unprepared.
    try
    {
        if (processingFailed.exchange (false))
        {
            const juce::String problem ("Processing failed; processing is off");
            reportProblem (problem);
            const juce::ScopedLock sl (configLock);
            processingOffReason = problem;
        }

        return dispatch (opcode, index, value, ptr, opt);
    }
    catch (...)
    {
        reportFailure (std::current_exception(), opcode, value);
    }

    return 0;
}

void VstPluginWrapper::reportFailure (std::exception_ptr failure, int32_t opcode, intptr_t value) noexcept
{
    try
    {
        juce::String text;
        text << describeCall (opcode, value) << " failed: ";

        try
        {
            std::rethrow_exception (failure);
        }
        catch (const std::bad_alloc&)
        {
            text << "out of memory";
        }
        catch (const std::exception& e)
        {
            const juce::String detail (e.what());
            text << "error";
            if (detail.isNotEmpty())
                text << " (" << detail << ")";
        }
        catch (...)
        {
            text << "unknown error";
        }

        const juce::ScopedLock sl (configLock);

        // What plays says why a restore failed until one works, whether the
        // host resumes meanwhile or not.
        if (opcode == Vst2::Op::setChunk)
            restoreFailure = text;

        bool isPrepared;
        {
            const juce::ScopedLock cl (processor->getCallbackLock());
            isPrepared = prepared;
        }

        if (! isPrepared)
            text << "; processing is off";

        reportProblem (text);

        if (opcode == Vst2::Op::mainsChanged && value != 0)
            processingOffReason = text;
    }
    catch (...)
    {}
}

void VstPluginWrapper::reportProblem (const juce::String& text)
{
    if (statusTarget != nullptr)
        statusTarget->setHostLayerProblem (text);
}

intptr_t VstPluginWrapper::dispatch (int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    namespace Op = Vst2::Op;

    switch (opcode)
    {
        case Op::open:
            return 0;

        case Op::getProgramName:
        case Op::getProgramNameIndexed:
        case Op::getParamLabel:
        case Op::getParamDisplay:
        case Op::getParamName:
            copyText ({}, ptr, Vst2::maxLabelLength - 1);
            return 0;

        case Op::setSampleRate:
        {
            const juce::ScopedLock sl (configLock);
            sampleRate = (double) opt;
            return 0;
        }

        case Op::setBlockSize:
        {
            // Sizes an int cannot hold count as none at all.
            const juce::ScopedLock sl (configLock);
            blockSize = value > 0 && value <= (intptr_t) std::numeric_limits<int>::max() ? (int) value : 0;
            return 0;
        }

        case Op::mainsChanged:
        {
            const juce::ScopedLock sl (configLock);
            if (value != 0)
                resume();
            else
                suspend();
            return 0;
        }

        case Op::editGetRect:
        case Op::editOpen:
        case Op::editClose:
        case Op::editIdle:
        case Op::editKeyDown:
        case Op::editKeyUp:
            return dispatchEditor (opcode, index, value, ptr, opt);

        case Op::getChunk:
        {
            if (ptr == nullptr)
                return 0;

            const juce::ScopedLock sl (configLock);
            chunk.reset();

            if (index != 0)
                processor->getCurrentProgramStateInformation (chunk);
            else
                processor->getStateInformation (chunk);

            *static_cast<void**> (ptr) = chunk.getData();
            return (intptr_t) chunk.getSize();
        }

        case Op::setChunk:
        {
            const int size = (ptr != nullptr && value > 0 && value <= (intptr_t) std::numeric_limits<int>::max())
                ? (int) value
                : 0;
            const void* data = size > 0 ? ptr : "";

            // The processor rebuilds its engine here; the audio thread keeps
            // processing with the engine in use until the new one is swapped in.
            const juce::ScopedLock sl (configLock);
            restoreFailed = true;

            if (index != 0)
                processor->setCurrentProgramStateInformation (data, size);
            else
                processor->setStateInformation (data, size);

            restoreFailed = false;
            restoreFailure = {};
            return 1;
        }

        case Op::getInputProperties:
        case Op::getOutputProperties:
        {
            const juce::ScopedLock sl (configLock);
            return fillPinProperties (opcode == Op::getInputProperties, index, static_cast<Vst2::PinProperties*> (ptr)) ? 1 : 0;
        }

        case Op::getPlugCategory:
            static_assert (PluginIdentity::vstCategory == Vst2::categoryEffect, "the plug-in is an effect");
            return PluginIdentity::vstCategory;

        case Op::setSpeakerArrangement:
        {
            const juce::ScopedLock sl (configLock);
            return setSpeakerArrangement (reinterpret_cast<const Vst2::SpeakerArrangement*> (value),
                                          static_cast<const Vst2::SpeakerArrangement*> (ptr))
                ? 1
                : 0;
        }

        case Op::getSpeakerArrangement:
        {
            if (value == 0 || ptr == nullptr)
                return 0;
            const juce::ScopedLock sl (configLock);
            *reinterpret_cast<Vst2::SpeakerArrangement**> (value) = inputArrangementPtr;
            *static_cast<Vst2::SpeakerArrangement**> (ptr) = outputArrangementPtr;
            return 1;
        }

        case Op::getEffectName:
            copyText (PluginIdentity::name, ptr, Vst2::maxEffectNameLength - 1);
            return 1;

        case Op::getVendorString:
            copyText (PluginIdentity::vendor, ptr, Vst2::maxVendorStringLength - 1);
            return 1;

        case Op::getProductString:
            copyText (PluginIdentity::name, ptr, Vst2::maxProductStringLength - 1);
            return 1;

        case Op::getVendorVersion:
            return PluginIdentity::versionCode;

        case Op::canDo:
            return canDo (static_cast<const char*> (ptr));

        case Op::getVstVersion:
            return PluginIdentity::vstInterfaceVersion;

        case Op::setProcessPrecision:
            return value == 0 ? 1 : 0; // single precision only

        case Op::vendorSpecific:
            // Our own agreements only; every other host's call is unknown here.
            if (index == VstStatusQuery::index && value == VstStatusQuery::value)
                return answerStatusQuery (ptr) ? 1 : 0;
            return 0;

        default:
            // No programs, parameters, MIDI, bypass or tail: the host's defaults apply.
            return 0;
    }
}

intptr_t VstPluginWrapper::dispatchEditor (int32_t opcode, int32_t, intptr_t, void* ptr, float)
{
    namespace Op = Vst2::Op;

    switch (opcode)
    {
        case Op::editGetRect:
            return getEditorRect (ptr);

        case Op::editOpen:
            return openEditor (ptr);

        case Op::editClose:
            closeEditor();
            return 1;

        default:
            // Idle: the message thread dispatches the window's events by itself.
            // Keys: the window takes them from the X server directly.
            return 0;
    }
}

void VstPluginWrapper::createEditorIfNeeded()
{
    if (editor == nullptr && processor->hasEditor())
        editor.reset (processor->createEditorIfNeeded());
}

intptr_t VstPluginWrapper::getEditorRect (void* ptr)
{
    if (ptr == nullptr)
        return 0;

    bool haveEditor = false;

    // The window is made here already (and kept for the open call) since
    // only the editor knows its size.
    messageThread->call ([this, &haveEditor] {
        createEditorIfNeeded();

        if (editor != nullptr)
        {
            editorRect = { 0, 0, (int16_t) editor->getHeight(), (int16_t) editor->getWidth() };
            haveEditor = true;
        }
    });

    if (! haveEditor)
        return 0;

    *static_cast<Vst2::Rect**> (ptr) = &editorRect;
    return 1;
}

intptr_t VstPluginWrapper::openEditor (void* parentWindow)
{
    // On Linux the pointer carries the X11 id of the host's window.
    if (parentWindow == nullptr)
        return 0;

    bool opened = false;

    messageThread->call ([this, parentWindow, &opened] {
        // No display, or a window id that names no window: nothing to show in.
        if (! VstX11Errors::canOpenEditorIn ((unsigned long) reinterpret_cast<uintptr_t> (parentWindow)))
            return;

        // Opened again without a close: the window moves to the new parent.
        if (editor != nullptr && editor->isOnDesktop())
        {
            processor->editorBeingDeleted (editor.get());
            editor.reset();
        }

        createEditorIfNeeded();

        if (editor != nullptr)
        {
            editor->setVisible (false);
            editor->addToDesktop (0, parentWindow);
            editor->setTopLeftPosition (0, 0);
            editor->setVisible (true);
            opened = true;
        }
    });

    return opened ? 1 : 0;
}

void VstPluginWrapper::closeEditor()
{
    messageThread->call ([this] {
        if (editor != nullptr)
        {
            processor->editorBeingDeleted (editor.get());
            editor.reset();
        }
    });
}

bool VstPluginWrapper::fillPinProperties (bool isInput, int index, Vst2::PinProperties* props) const
{
    const int limit = isInput ? PluginIdentity::maxInputChannels : PluginIdentity::maxOutputChannels;

    if (props == nullptr || index < 0 || index >= limit)
        return false;

    // JUCE 7 keeps these per-channel queries only as deprecated overrides; the
    // processor still answers them, and VST pins are named from them.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    const auto name = isInput ? processor->getInputChannelName (index) : processor->getOutputChannelName (index);
    const bool stereoPair = isInput ? processor->isInputChannelStereoPair (index)
                                    : processor->isOutputChannelStereoPair (index);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    *props = {};
    name.copyToUTF8 (props->label, (size_t) Vst2::maxLabelLength - 1);
    name.copyToUTF8 (props->shortLabel, (size_t) Vst2::maxShortLabelLength - 1);

    const auto& arrangement = isInput ? inputArrangement : outputArrangement;

    if (arrangement.type >= 0)
    {
        props->flags = Vst2::PinFlags::useSpeaker;
        props->arrangementType = arrangement.type;
    }
    else
    {
        props->flags = Vst2::PinFlags::isActive | (stereoPair ? Vst2::PinFlags::isStereo : 0);
    }

    return true;
}

//==============================================================================
bool VstPluginWrapper::answerStatusQuery (void* ptr)
{
    if (ptr == nullptr)
        return false;

    auto& record = *static_cast<VstStatusQuery::Record*> (ptr);
    if (VstStatusAnswer::messageCapacity (record) == 0)
        return false;

    // Found out before anything is written: a failure leaves the record alone.
    int32_t state;
    juce::String message;
    describePlayState (state, message);

    VstStatusAnswer::fill (record, state, message);
    return true;
}

void VstPluginWrapper::describePlayState (int32_t& state, juce::String& message)
{
    // Not while a host call reconfigures or restores: its outcome is what counts.
    const juce::ScopedLock sl (configLock);
    state = VstStatusQuery::failed;

    if (restoreFailed)
    {
        message = restoreFailure.isNotEmpty() ? restoreFailure : restoreFailedText;
        return;
    }

    bool processing;
    {
        const juce::ScopedLock cl (processor->getCallbackLock());
        processing = prepared && ! processor->isSuspended();
    }

    if (! processing)
    {
        message = processingOffReason.isNotEmpty() ? processingOffReason : processingOffText;
        return;
    }

    // A processor that keeps no account of what it plays plays what it is given.
    if (playStatusSource == nullptr)
    {
        state = VstStatusQuery::playing;
        message = {};
        return;
    }

    const auto status = playStatusSource->getPlayStatus();

    switch (status.state)
    {
        case HostPlayStatus::State::playing: state = VstStatusQuery::playing; break;
        case HostPlayStatus::State::rebuilding: state = VstStatusQuery::rebuilding; break;
        case HostPlayStatus::State::failed: state = VstStatusQuery::failed; break;
    }

    message = state == VstStatusQuery::failed ? status.message : juce::String();
}

bool VstPluginWrapper::setSpeakerArrangement (const Vst2::SpeakerArrangement* in, const Vst2::SpeakerArrangement* out)
{
    if (in == nullptr || out == nullptr || ! PluginIdentity::isSupportedLayout (in->numChannels, out->numChannels))
    {
        if (arrangementTarget != nullptr)
            arrangementTarget->setHostSpeakerArrangement ({}, {});
        return false;
    }

    // What the new arrangement needs, and what puts the old one back, is made
    // before anything changes.
    const auto inputText = VstArrangementText::forType (in->type);
    const auto outputText = VstArrangementText::forType (out->type);
    juce::String oldInputText, oldOutputText;
    if (arrangementTarget != nullptr)
    {
        oldInputText = arrangementTarget->getHostInputSpeakerArrangement();
        oldOutputText = arrangementTarget->getHostOutputSpeakerArrangement();
    }

    const int oldInputs = numInputs, oldOutputs = numOutputs;
    const auto oldInputArrangement = inputArrangement, oldOutputArrangement = outputArrangement;
    bool wasPrepared;
    {
        const juce::ScopedLock sl (processor->getCallbackLock());
        wasPrepared = prepared;
    }

    // Processing reads the channel counts (the layer's and the processor's),
    // a rebuild the processor's counts and the arrangement texts: all change
    // together under the callback lock.
    auto apply = [this] (int ins, int outs, const Vst2::SpeakerArrangement& inArrangement,
                         const Vst2::SpeakerArrangement& outArrangement, const juce::String& inText,
                         const juce::String& outText) {
        const juce::ScopedLock sl (processor->getCallbackLock());
        numInputs = ins;
        numOutputs = outs;
        effect.numInputs = ins;
        effect.numOutputs = outs;
        inputArrangement = inArrangement;
        outputArrangement = outArrangement;

        // The texts first: setting them cannot fail, the processor's counts can.
        if (arrangementTarget != nullptr)
            arrangementTarget->setHostSpeakerArrangement (inText, outText);

        applyPlayConfig();
    };

    try
    {
        suspend();

        Vst2::SpeakerArrangement newInput, newOutput;
        setArrangement (newInput, in->type, in->numChannels);
        setArrangement (newOutput, out->type, out->numChannels);
        apply (in->numChannels, out->numChannels, newInput, newOutput, inputText, outputText);
    }
    catch (...)
    {
        // All or nothing: the host is told 0, so nothing may have changed.
        try
        {
            apply (oldInputs, oldOutputs, oldInputArrangement, oldOutputArrangement, oldInputText, oldOutputText);
        }
        catch (...)
        {
            // The layer's own values are back; the processor keeps what it
            // could take, and processing reads only channels both have.
        }

        if (wasPrepared)
        {
            try
            {
                resume();
            }
            catch (...)
            {
                reportFailure (std::current_exception(), Vst2::Op::mainsChanged, 1);
            }
        }

        throw;
    }

    // The arrangement stands whatever the resume makes of it: the host is
    // told so (it hands buffers for the new counts from now on), and a failed
    // resume leaves processing off and says why, as a failed host resume does.
    if (wasPrepared)
    {
        try
        {
            resume();
        }
        catch (...)
        {
            reportFailure (std::current_exception(), Vst2::Op::mainsChanged, 1);
        }
    }

    return true;
}

double VstPluginWrapper::usableSampleRate() const noexcept
{
    // A rate of 0 or less, infinite or not a number (or none at all) from the
    // host would break the resampling of the impulses.
    return std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : PluginIdentity::defaultSampleRate;
}

int VstPluginWrapper::usableBlockSize() const noexcept
{
    return blockSize > 0 ? blockSize : PluginIdentity::defaultBlockSize;
}

void VstPluginWrapper::applyPlayConfig()
{
    processor->setPlayConfigDetails (numInputs, numOutputs, usableSampleRate(), usableBlockSize());
}

void VstPluginWrapper::resume()
{
    {
        // From here until the end processing writes silence, so what it reads can change.
        const juce::ScopedLock sl (processor->getCallbackLock());
        prepared = false;
    }

    const double rate = usableSampleRate();
    const int block = usableBlockSize();

    // Made before anything changes: when the memory is not there, the plug-in
    // stays as it was, with processing off.
    juce::AudioBuffer<float> newScratch (juce::jmax (numInputs, numOutputs, 1), block);
    juce::MidiBuffer newMidi;
    newMidi.ensureSize (2048);

    {
        const juce::ScopedLock sl (processor->getCallbackLock());
        applyPlayConfig();
    }

    // The slow part (the engine is rebuilt, the bank may be loaded) runs
    // without the callback lock: the audio thread gets silence meanwhile.
    processor->prepareToPlay (rate, block);

    {
        const juce::ScopedLock sl (processor->getCallbackLock());
        std::swap (scratch, newScratch);
        std::swap (midi, newMidi);
        prepared = true;
    }

    processingOffReason = {};
    reportProblem ({});
    // The buffers replaced are released here, outside the lock.
}

bool VstPluginWrapper::suspend()
{
    bool wasPrepared;
    {
        const juce::ScopedLock sl (processor->getCallbackLock());
        wasPrepared = prepared;
        prepared = false;
    }

    if (wasPrepared)
        processor->releaseResources();

    return wasPrepared;
}

//==============================================================================
void VstPluginWrapper::writeSilence (float** outputs, int numSamples, bool accumulate) noexcept
{
    if (! accumulate && outputs != nullptr)
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                juce::FloatVectorOperations::clear (outputs[c], numSamples);
}

void VstPluginWrapper::process (float** inputs, float** outputs, int numSamples, bool accumulate) noexcept
{
    if (numSamples <= 0)
        return;

    const juce::ScopedLock sl (processor->getCallbackLock());

    if (! prepared || processor->isSuspended())
    {
        writeSilence (outputs, numSamples, accumulate);
        return;
    }

    try
    {
        // Blocks longer than announced are cut into pieces the scratch buffer holds.
        const int capacity = scratch.getNumSamples();

        for (int offset = 0; offset < numSamples; offset += capacity)
            processChunk (inputs, outputs, offset, juce::jmin (capacity, numSamples - offset), accumulate);
    }
    catch (...)
    {
        // Nothing may unwind into the host's audio thread. Processing stays
        // off until the host resumes; the next dispatcher call reports it.
        prepared = false;
        processingFailed = true;
        writeSilence (outputs, numSamples, accumulate);
    }
}

void VstPluginWrapper::processChunk (float** inputs, float** outputs, int offset, int n, bool accumulate)
{
    const int numChannels = juce::jmax (numInputs, numOutputs);

    // The host may hand the same memory as input and output, so everything is
    // gathered into our own buffer before anything is written back.
    for (int c = 0; c < numChannels; ++c)
    {
        float* dest = scratch.getWritePointer (c);
        const float* src = nullptr;

        if (c < numInputs)
            src = inputs != nullptr ? inputs[c] : nullptr;
        else if (! accumulate)
            src = outputs != nullptr ? outputs[c] : nullptr; // as the host left it

        if (src != nullptr)
            juce::FloatVectorOperations::copy (dest, src + offset, n);
        else
            juce::FloatVectorOperations::clear (dest, n);
    }

    view.setDataToReferTo (scratch.getArrayOfWritePointers(), numChannels, n);
    processor->processBlock (view, midi);
    midi.clear();

    if (outputs == nullptr)
        return;

    for (int c = 0; c < numOutputs; ++c)
    {
        if (outputs[c] == nullptr)
            continue;

        if (accumulate)
            juce::FloatVectorOperations::add (outputs[c] + offset, scratch.getReadPointer (c), n);
        else
            juce::FloatVectorOperations::copy (outputs[c] + offset, scratch.getReadPointer (c), n);
    }
}

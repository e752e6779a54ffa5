// Our VST 2.4 host layer: one instance per plug-in instance, owning the
// processor and the effect record the host drives. It answers the host's
// dispatcher calls from the plug-in's identity and the processor, negotiates
// the channel layout and speaker arrangement, and hands the host's channels
// to the processor in one buffer.
//
// Hosts differ in which thread makes which call and in whether their audio
// thread has stopped before they reconfigure, so the layer does not rely on
// it. Every dispatcher call that reconfigures or touches the state runs under
// the layer's configuration lock, one at a time. What processing reads (the
// prepared flag, channel counts, the scratch buffer, the MIDI buffer, the
// processor's channel counts, rate and block size) is changed only under the
// processor's callback lock, which processReplacing holds for the whole
// block; slow work (preparing the processor, loading a state) runs outside
// that lock while processing writes silence or keeps the engine in use, whose
// swap the convolution container guards itself. Lock order: configuration
// lock, then callback lock; the audio thread takes only the callback lock.
// No exception leaves the layer: a failed call leaves processing off and the
// processor's status line says why. A host without the window asks what
// plays through our status query (VstStatusQuery.h).
#pragma once

#include "VstInterface.h"
#include "VstMessageThread.h"
#include "VstX11Errors.h"

#include <JuceHeader.h>
#include <atomic>
#include <exception>
#include <memory>

class HostSpeakerArrangement;
class HostLayerStatus;
class HostPlayStatus;

class VstPluginWrapper
{
public:
    using ProcessorFactory = juce::AudioProcessor* (*) ();

    /** Starts JUCE (and its message thread on the first instance), makes the
        processor with the factory and fills the effect record. */
    VstPluginWrapper (Vst2::HostCallback host, ProcessorFactory factory);
    /** Deletes the processor; the last instance also stops JUCE's message thread. */
    ~VstPluginWrapper();

    /** The record the entry point hands to the host; its dispatcher's close call deletes this wrapper. */
    Vst2::Effect* getEffect() noexcept { return &effect; }

    /** The processor (for tests that drive the layer directly). */
    juce::AudioProcessor& getProcessor() noexcept { return *processor; }

    /** Answer of the capability query for a text (1 can, -1 cannot, 0 unknown). */
    static intptr_t canDo (const char* text) noexcept;

private:
    static intptr_t dispatcherCallback (Vst2::Effect*, int32_t, int32_t, intptr_t, void*, float);
    static void processReplacingCallback (Vst2::Effect*, float**, float**, int32_t);
    static void processAccumulatingCallback (Vst2::Effect*, float**, float**, int32_t);
    static void setParameterCallback (Vst2::Effect*, int32_t, float);
    static float getParameterCallback (Vst2::Effect*, int32_t);

    intptr_t dispatchGuarded (int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) noexcept;
    intptr_t dispatch (int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    intptr_t dispatchEditor (int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    void process (float** inputs, float** outputs, int numSamples, bool accumulate) noexcept;
    void processChunk (float** inputs, float** outputs, int offset, int numSamples, bool accumulate);
    void writeSilence (float** outputs, int numSamples, bool accumulate) noexcept;

    void resume();
    // Processing off and the processor's resources released; true when it was prepared.
    bool suspend();
    // False for a layout the plug-in does not take: channel counts and
    // processing stay as they were, only the arrangement texts are emptied.
    // True once the layout is applied, even when the resume after it fails
    // (processing is then off and the status line says why). Applying it is
    // all or nothing: when it throws, counts, arrangements and texts are put
    // back, a plug-in that processed is resumed, and the exception goes on.
    bool setSpeakerArrangement (const Vst2::SpeakerArrangement* in, const Vst2::SpeakerArrangement* out);
    void applyPlayConfig();
    double usableSampleRate() const noexcept;
    int usableBlockSize() const noexcept;
    void reportProblem (const juce::String& text);
    // Puts "<call> failed: <why>" into the status line, with "; processing is
    // off" when the failure left the plug-in unprepared; the call is named as
    // the host call opcode (with value) would be.
    void reportFailure (std::exception_ptr failure, int32_t opcode, intptr_t value) noexcept;
    bool fillPinProperties (bool isInput, int index, Vst2::PinProperties* props) const;

    // Our status query: false (the record untouched) when there is no record
    // or its size leaves no room for an answer.
    bool answerStatusQuery (void* ptr);
    // What plays, as one of VstStatusQuery::State and the plug-in's message.
    void describePlayState (int32_t& state, juce::String& message);

    // The plug-in window. Every editor operation runs on JUCE's message thread
    // (the host's call waits for it, and gets back what it threw), so the
    // window is only ever touched there. The host's GUI thread is not that
    // thread, which keeps dispatching (timers, change messages, X events)
    // whether the host calls effEditIdle or not.
    intptr_t getEditorRect (void* ptr);
    intptr_t openEditor (void* parentWindow);
    void closeEditor();
    void createEditorIfNeeded();

    // First, so that it goes last: after JUCE has closed its display.
    VstX11Errors::Use x11Errors;
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::SharedResourcePointer<VstMessageThread> messageThread;

    Vst2::HostCallback hostCallback;
    Vst2::Effect effect{};
    std::unique_ptr<juce::AudioProcessor> processor;
    HostSpeakerArrangement* arrangementTarget = nullptr;
    HostLayerStatus* statusTarget = nullptr;
    HostPlayStatus* playStatusSource = nullptr;

    // Held by every dispatcher call that reconfigures or touches the state.
    juce::CriticalSection configLock;
    // Set by the audio thread when processing threw; reported by the next dispatcher call.
    std::atomic<bool> processingFailed{ false };

    // The host's values as it sent them; usableSampleRate and usableBlockSize
    // give what the processor gets.
    double sampleRate;
    int blockSize;
    int numInputs, numOutputs;
    Vst2::SpeakerArrangement inputArrangement{}, outputArrangement{};
    Vst2::SpeakerArrangement* inputArrangementPtr = &inputArrangement;
    Vst2::SpeakerArrangement* outputArrangementPtr = &outputArrangement;
    // Written under the processor's callback lock only, read by the audio thread under it.
    bool prepared = false;

    // For the status query, under configLock. Set while a state restore runs
    // and left set when it fails: the state stored is then not the one the
    // host sent last, whatever plays.
    bool restoreFailed = false;
    juce::String restoreFailure; // what the failure was, when that could be said
    // Why processing is off after a resume or the processing failed; empty
    // while it is on, or off only because the host has not resumed.
    juce::String processingOffReason;
    // Made beforehand, for when nothing else can be said.
    const juce::String restoreFailedText, processingOffText;

    juce::AudioBuffer<float> scratch;
    juce::AudioBuffer<float> view;
    juce::MidiBuffer midi;
    juce::MemoryBlock chunk;

    std::unique_ptr<juce::AudioProcessorEditor> editor; // message thread only
    Vst2::Rect editorRect{};

    JUCE_DECLARE_NON_COPYABLE (VstPluginWrapper)
};

// A small VST 2.4 host for tests and the render tool: loads a plug-in module
// with dlopen, calls its entry point with our own host callback and drives
// the effect as a host would (channel layout, rate, block size, resume,
// processing, state chunks). Plain C++: it shares no code with the plug-in.
#pragma once

#include "VstInterface.h"
#include "VstStatusQuery.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VstTestHost
{
public:
    /** Loads the module and opens one effect; on failure returns null and sets error. */
    static std::unique_ptr<VstTestHost> load (const std::string& modulePath, std::string& error);

    /** The first half of load: loads the module and finds its entry point,
        without opening an effect. On failure returns null and sets error to
        why (the system's reason it could not be loaded, or the entry point
        it lacks). Nothing but openEffect may be called on what it returns. */
    static std::unique_ptr<VstTestHost> loadModule (const std::string& modulePath, std::string& error);

    /** The second half of load: opens the effect of a module loadModule
        loaded; on failure returns false and sets error. */
    bool openEffect (std::string& error);

    /** Suspends and closes the effect, then unloads the module. */
    ~VstTestHost();

    /** The effect record the plug-in returned. */
    Vst2::Effect& effect() noexcept { return *fx; }

    /** One raw dispatcher call. */
    intptr_t dispatch (int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);

    std::string getEffectName();
    std::string getVendorString();
    std::string getProductString();
    /** The capability answer: 1 can, -1 cannot, 0 unknown. */
    int canDo (const std::string& text);

    /** Offers a layout; true when the plug-in accepted it. */
    bool setSpeakerArrangement (int32_t inputType, int numInputs, int32_t outputType, int numOutputs);

    /** The same request sent to any effect record (one loaded elsewhere, or
        a host layer driven in this process); true when it is accepted. */
    static bool setSpeakerArrangement (Vst2::Effect& effect, int32_t inputType, int numInputs,
                                       int32_t outputType, int numOutputs);

    /** Sets the rate and block size the host reports and sends them to the plug-in. */
    void setSampleRate (double rate);
    void setBlockSize (int samples);

    /** Turns processing on (prepares the plug-in) or off. */
    void resume();
    void suspend();

    /** One processReplacing call: numInputs input and numOutputs output channel pointers. */
    void process (float** inputs, float** outputs, int numSamples);

    /** The plug-in's whole state as one chunk (copied). */
    std::vector<uint8_t> getChunk();
    /** Hands a state chunk to the plug-in. */
    void setChunk (const void* data, size_t size);

    /** The editor's size from effEditGetRect; false when the plug-in has no editor. */
    bool getEditorSize (int& width, int& height);
    /** Opens the editor inside the host's window (on Linux, an X11 window id). */
    bool openEditor (unsigned long parentWindow);
    /** The host's periodic editor idle call. */
    void idleEditor();
    /** Closes the editor. */
    void closeEditor();

    /** Asks the plug-in what it plays (our vendor-specific agreement); false
        when the plug-in does not answer it. */
    bool queryStatus (int32_t& state, std::string& message);

    int getNumInputs() const noexcept { return fx->numInputs; }
    int getNumOutputs() const noexcept { return fx->numOutputs; }

private:
    VstTestHost() = default;
    static intptr_t hostCallback (Vst2::Effect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    std::string getText (int32_t opcode, size_t size);

    void* module = nullptr;
    std::string path;
    Vst2::EntryPoint entry = nullptr;
    Vst2::Effect* fx = nullptr;
    double sampleRate = 44100.0;
    int blockSize = 1024;
    bool resumed = false;
};

/*
 * Hosts one VST 2.4 effect. loadModule dlopens the module and resolves its entry point, openEffect
 * calls that entry point with hostCallback and opens the effect, and later calls go through
 * dispatch to the effect's dispatcher, or straight to processReplacing. hostCallback finds its
 * VstTestHost through the effect's user pointer, which is set only after the entry point returns;
 * until then it reports the rate from the thread-local hostRateDuringLoad. The destructor runs the
 * steps in reverse: suspend if resumed, close, then dlclose.
 */
#include "VstTestHost.h"

#include <cassert>
#include <dlfcn.h>
#include <cstring>

namespace
{
// The host answering the plug-in's calls during VSTPluginMain, before the
// effect record (and so its user pointer) exists.
thread_local double hostRateDuringLoad = 44100.0;
}

std::unique_ptr<VstTestHost> VstTestHost::load (const std::string& modulePath, std::string& error)
{
    auto host = loadModule (modulePath, error);
    // Only a host whose effect opened is returned; when the open fails the host is destroyed,
    // which unloads the module.
    return host != nullptr && host->openEffect (error) ? std::move (host) : nullptr;
}

std::unique_ptr<VstTestHost> VstTestHost::loadModule (const std::string& modulePath, std::string& error)
{
    std::unique_ptr<VstTestHost> host (new VstTestHost());
    host->path = modulePath;
    // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than at a later
    // call; RTLD_LOCAL keeps the plug-in's symbols out of the global namespace.
    host->module = dlopen (modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (host->module == nullptr)
    {
        // The system's reason, without the path it begins with.
        const char* e = dlerror();
        std::string reason = e != nullptr ? e : "unknown error";
        // When the message starts with the path followed by ": ", those size+2 characters are
        // removed, so the error does not name the path twice.
        if (reason.compare (0, modulePath.size() + 2, modulePath + ": ") == 0)
            reason.erase (0, modulePath.size() + 2);
        error = "cannot load the plug-in module " + modulePath + ": " + reason;
        return nullptr;
    }

    host->entry = reinterpret_cast<Vst2::EntryPoint> (dlsym (host->module, Vst2::entryPointName));

    // Hosts fall back on the entry point's older name.
    if (host->entry == nullptr)
        host->entry = reinterpret_cast<Vst2::EntryPoint> (dlsym (host->module, Vst2::legacyEntryPointName));

    if (host->entry == nullptr)
    {
        error = "the plug-in module " + modulePath + " is no VST 2.4 plug-in: it has no entry point " + Vst2::entryPointName
            + " (nor " + Vst2::legacyEntryPointName + ")";
        return nullptr; // its destructor unloads the module
    }

    return host;
}

bool VstTestHost::openEffect (std::string& error)
{
    assert (module != nullptr && entry != nullptr && fx == nullptr);
    // Set before the entry point runs, because a plug-in may ask for the rate inside
    // VSTPluginMain, when fx->user is not yet set and hostCallback cannot reach this host.
    hostRateDuringLoad = sampleRate;
    fx = entry (hostCallback);

    // A record without the VST magic number counts as no effect; fx is cleared so the destructor
    // sends it no close.
    if (fx == nullptr || fx->magic != Vst2::effectMagic)
    {
        error = path + " returned no VST effect";
        fx = nullptr;
        return false;
    }

    // From here hostCallback reaches this host through e->user; open is sent after that, so calls
    // made during open get this host's rate and block size.
    fx->user = this;
    dispatch (Vst2::Op::open);
    return true;
}

VstTestHost::~VstTestHost()
{
    if (fx != nullptr)
    {
        // A resumed effect is first stopped and switched off, in the order suspend uses, before
        // close.
        if (resumed)
            suspend();

        dispatch (Vst2::Op::close);
        fx = nullptr;
    }

    if (module != nullptr)
        dlclose (module);
}

intptr_t VstTestHost::hostCallback (Vst2::Effect* e, int32_t opcode, int32_t, intptr_t, void* ptr, float)
{
    // A null effect or a still-null user pointer leaves self null, and the answers fall back on
    // the load-time rate and a block size of 1024.
    auto* self = e != nullptr ? static_cast<VstTestHost*> (e->user) : nullptr;

    switch (opcode)
    {
        case Vst2::HostOp::version: return 2400;
        // The rate is returned as an integer: 44100.0 gives 44100, and the fraction of 44100.5 is
        // dropped.
        case Vst2::HostOp::getSampleRate: return (intptr_t) (self != nullptr ? self->sampleRate : hostRateDuringLoad);
        case Vst2::HostOp::getBlockSize: return self != nullptr ? self->blockSize : 1024;
        case Vst2::HostOp::getVendorString:
        case Vst2::HostOp::getProductString:
            // Both strings get the same name copied into the plug-in's buffer, and 1 reports that
            // it was given.
            if (ptr != nullptr)
                std::strcpy (static_cast<char*> (ptr), "vqm test host");
            return 1;
        default:
            return 0;
    }
}

intptr_t VstTestHost::dispatch (int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    return fx->dispatcher (fx, opcode, index, value, ptr, opt);
}

std::string VstTestHost::getText (int32_t opcode, size_t size)
{
    // The buffer is zero-filled and 16 bytes longer than the declared maximum; the string ends at
    // the first zero byte, so a plug-in that writes nothing gives an empty string.
    std::vector<char> text (size + 16, 0);
    dispatch (opcode, 0, 0, text.data());
    return std::string (text.data());
}

std::string VstTestHost::getEffectName() { return getText (Vst2::Op::getEffectName, Vst2::maxEffectNameLength); }
std::string VstTestHost::getVendorString() { return getText (Vst2::Op::getVendorString, Vst2::maxVendorStringLength); }
std::string VstTestHost::getProductString() { return getText (Vst2::Op::getProductString, Vst2::maxProductStringLength); }

int VstTestHost::canDo (const std::string& text)
{
    // const_cast because the dispatcher's pointer parameter is not const.
    return (int) dispatch (Vst2::Op::canDo, 0, 0, const_cast<char*> (text.c_str()));
}

bool VstTestHost::setSpeakerArrangement (int32_t inputType, int numInputs, int32_t outputType, int numOutputs)
{
    return setSpeakerArrangement (*fx, inputType, numInputs, outputType, numOutputs);
}

bool VstTestHost::setSpeakerArrangement (Vst2::Effect& effect, int32_t inputType, int numInputs,
                                         int32_t outputType, int numOutputs)
{
    Vst2::SpeakerArrangement in{}, out{};
    in.type = inputType;
    in.numChannels = numInputs;
    out.type = outputType;
    out.numChannels = numOutputs;
    // The input arrangement's address travels in the value argument and the output's in ptr; both
    // live on this call's stack. A non-zero answer means accepted.
    return effect.dispatcher (&effect, Vst2::Op::setSpeakerArrangement, 0, reinterpret_cast<intptr_t> (&in), &out, 0.0f) != 0;
}

void VstTestHost::setSampleRate (double rate)
{
    // The stored rate is what hostCallback reports from now on; the plug-in receives it as a float
    // in opt.
    sampleRate = rate;
    dispatch (Vst2::Op::setSampleRate, 0, 0, nullptr, (float) rate);
}

void VstTestHost::setBlockSize (int samples)
{
    blockSize = samples;
    dispatch (Vst2::Op::setBlockSize, 0, samples);
}

void VstTestHost::resume()
{
    // mainsChanged with 1 comes before startProcess, and suspend sends the two in reverse; the
    // resumed flag tells the destructor whether to undo this.
    dispatch (Vst2::Op::mainsChanged, 0, 1);
    dispatch (Vst2::Op::startProcess);
    resumed = true;
}

void VstTestHost::suspend()
{
    dispatch (Vst2::Op::stopProcess);
    dispatch (Vst2::Op::mainsChanged, 0, 0);
    resumed = false;
}

void VstTestHost::process (float** inputs, float** outputs, int numSamples)
{
    fx->processReplacing (fx, inputs, outputs, numSamples);
}

std::vector<uint8_t> VstTestHost::getChunk()
{
    void* data = nullptr;
    // The plug-in points data at a buffer of its own and returns the size; the bytes are copied
    // into the vector at once.
    const auto size = dispatch (Vst2::Op::getChunk, 0, 0, &data);

    // No pointer, or a size of 0 or less, gives an empty vector.
    if (data == nullptr || size <= 0)
        return {};

    auto* bytes = static_cast<const uint8_t*> (data);
    return std::vector<uint8_t> (bytes, bytes + size);
}

void VstTestHost::setChunk (const void* data, size_t size)
{
    // The size travels in value and the data in ptr; const_cast because the dispatcher's pointer
    // parameter is not const.
    dispatch (Vst2::Op::setChunk, 0, (intptr_t) size, const_cast<void*> (data));
}

bool VstTestHost::queryStatus (int32_t& state, std::string& message)
{
    VstStatusQuery::Record record{};
    // The record carries its own size for the plug-in to read, and only an answer of exactly 1
    // counts as understood.
    record.size = (int32_t) sizeof (record);

    if (dispatch (Vst2::Op::vendorSpecific, VstStatusQuery::index, VstStatusQuery::value, &record) != 1)
        return false;

    // Zeroing the last byte ends the string within the array even when the plug-in filled message
    // without a terminator.
    record.message[sizeof (record.message) - 1] = 0;
    state = record.state;
    message = record.message;
    return true;
}

bool VstTestHost::getEditorSize (int& width, int& height)
{
    Vst2::Rect* rect = nullptr;

    // The plug-in points rect at a rectangle of its own; a zero answer or a null pointer means no
    // size. A rect with left 0 and right 400 gives a width of 400.
    if (dispatch (Vst2::Op::editGetRect, 0, 0, &rect) == 0 || rect == nullptr)
        return false;

    width = rect->right - rect->left;
    height = rect->bottom - rect->top;
    return true;
}

bool VstTestHost::openEditor (unsigned long parentWindow)
{
    // The X11 window id is cast to the pointer type the dispatcher takes.
    return dispatch (Vst2::Op::editOpen, 0, 0, reinterpret_cast<void*> (parentWindow)) != 0;
}

void VstTestHost::idleEditor()
{
    dispatch (Vst2::Op::editIdle);
}

void VstTestHost::closeEditor()
{
    dispatch (Vst2::Op::editClose);
}

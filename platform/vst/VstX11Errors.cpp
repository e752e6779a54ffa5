#include "VstX11Errors.h"

// JUCE's Xlib declarations and its X11 classes (its display, its table of
// Xlib functions). Only the GUI module: Xlib's macros clash with others.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <dlfcn.h>
#include <mutex>

namespace
{
std::atomic<::Display*> ourDisplay{ nullptr };
std::atomic<XErrorHandler> previousHandler{ nullptr };
std::atomic<bool> installed{ false };
std::atomic<int> errorsTaken{ 0 };
std::mutex installLock;
int users = 0; // guarded by installLock

int handleError (::Display* display, XErrorEvent* event)
{
    if (display != nullptr && display == ourDisplay.load())
    {
        // A window of ours or the host's window under it went away, or the
        // host named a window that does not exist: JUCE carries on, and
        // so does the host.
        ++errorsTaken;
        return 0;
    }

    if (auto previous = previousHandler.load())
        return previous (display, event);

    return 0;
}

void install (::Display* display)
{
    ourDisplay = display;

    const std::lock_guard<std::mutex> l (installLock);

    if (! installed)
    {
        previousHandler = juce::X11Symbols::getInstance()->xSetErrorHandler (handleError);
        installed = true;
    }
}
}

bool VstX11Errors::canOpenEditorIn (unsigned long parentWindow)
{
    auto* xws = juce::XWindowSystem::getInstance();

    if (xws == nullptr || ! xws->isX11Available() || xws->getDisplay() == nullptr || parentWindow == 0)
        return false;

    auto* display = xws->getDisplay();
    install (display);

    XWindowAttributes attributes{};
    const juce::XWindowSystemUtilities::ScopedXLock xLock;
    return juce::X11Symbols::getInstance()->xGetWindowAttributes (display, (::Window) parentWindow, &attributes) != 0;
}

int VstX11Errors::getNumErrorsTaken() noexcept
{
    return errorsTaken.load();
}

VstX11Errors::Use::Use() noexcept
{
    const std::lock_guard<std::mutex> l (installLock);
    ++users;
}

VstX11Errors::Use::~Use()
{
    const std::lock_guard<std::mutex> l (installLock);

    if (--users > 0 || ! installed)
        return;

    installed = false;
    ourDisplay = nullptr;

    // X11Symbols went with JUCE's shutdown; Xlib itself is still loaded (the
    // host or the next JUCE start keeps it), so it is looked up directly.
    if (void* xlib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
    {
        using SetHandler = XErrorHandler (*) (XErrorHandler);

        if (auto setHandler = reinterpret_cast<SetHandler> (dlsym (xlib, "XSetErrorHandler")))
        {
            // Only our own handler is taken out; one the host set after ours stays.
            const auto current = setHandler (previousHandler.load());
            if (current != handleError)
                setHandler (current);
        }

        dlclose (xlib);
    }
}

// The plug-in's window on X11. Xlib's default error handler ends the whole
// process on any error, and JUCE installs none of its own inside a plug-in:
// a host window id that does not exist (BadWindow from the window's creation)
// or a host window destroyed under ours would end the host. The layer asks
// here whether the host's window can take the editor, and installs an error
// handler that takes the errors of JUCE's own display connection and hands
// every other display's errors to the handler that was there before, so the
// host's own X handling stays as it was.
#pragma once

namespace VstX11Errors
{
/** Message thread. True when JUCE has an X display and the window id names
        a window on it; installs the error handler first. */
bool canOpenEditorIn (unsigned long parentWindow);

/** Errors of JUCE's display taken by the handler so far. */
int getNumErrorsTaken() noexcept;

/** Held by every layer instance for its whole life: when the last one goes
        (after JUCE has closed its display), the handler that was there before
        ours is put back, so that no handler of an unloaded module stays behind. */
class Use
{
public:
    Use() noexcept;
    ~Use();
    Use (const Use&) = delete;
    Use& operator= (const Use&) = delete;
};
}

// The test host's own top-level X11 window, into which a plug-in opens its
// editor as a child window, plus what a test needs to look at it and use it:
// a grab of the pixels shown, synthetic mouse clicks through the XTest
// extension (real pointer events, as a user's), and the child windows.
// Uses its own display connection; plain C++ with Xlib, no JUCE.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class X11HostWindow
{
public:
    /** Opens the display named by DISPLAY and maps a black window of the given
        size at the top-left of the screen; null (with a reason) when there is
        no display or no XTest extension. */
    static std::unique_ptr<X11HostWindow> create (int width, int height, std::string& error);

    ~X11HostWindow();

    /** The host's own connection to the X server (a Display*), for tests that
        tell apart which connection an X error came from. */
    void* getDisplay() const noexcept { return display; }

    /** The window's X11 id, as a VST host passes it to effEditOpen. */
    unsigned long getWindowId() const noexcept { return window; }

    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }

    /** What the screen shows over the window's area, as 0xRRGGBB row by row
        (the plug-in's child window included). */
    std::vector<uint32_t> grab();

    /** Presses and releases the left mouse button at a point of the window. */
    void click (int x, int y);

    /** Number of child windows the window has (the plug-in's editor while it is open). */
    int countChildWindows();

private:
    X11HostWindow() = default;

    void* display = nullptr; // Display*
    unsigned long window = 0;
    int width = 0, height = 0;
};

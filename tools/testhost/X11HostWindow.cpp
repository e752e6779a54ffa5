/*
 * Wraps one Xlib display connection and one top-level window. create opens the connection, checks
 * for XTest, installs a handler that ignores X errors and blocks until the window is mapped; grab,
 * click and countChildWindows then use that connection, translating the window's coordinates to
 * root coordinates where the screen is read or the pointer moved. The destructor destroys the
 * window, then closes the connection.
 */
#include "X11HostWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace
{
Display* asDisplay (void* d) { return static_cast<Display*> (d); }

// Errors of our own requests (for instance a child window that the
// plug-in destroys while we look at it) are not fatal to a test.
int ignoreErrors (Display*, XErrorEvent*) { return 0; }

// Scales one channel to 0..255 from its mask: the shift is the mask's lowest set bit and maxValue
// its full-scale value. For a 5-bit red mask 0xF800, shift is 11 and maxValue 31, so a raw value
// of 16 gives 16*255/31 = 131.
uint32_t channelValue (unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    const unsigned long maxValue = mask >> shift;
    return (uint32_t) (((pixel & mask) >> shift) * 255 / maxValue);
}
}

std::unique_ptr<X11HostWindow> X11HostWindow::create (int w, int h, std::string& error)
{
    // Comes before the other Xlib calls so that Xlib connections can be used from more than one
    // thread.
    XInitThreads();
    Display* d = XOpenDisplay (nullptr);

    if (d == nullptr)
    {
        error = "no X display";
        return nullptr;
    }

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;

    if (! XTestQueryExtension (d, &eventBase, &errorBase, &major, &minor))
    {
        XCloseDisplay (d);
        error = "the X server has no XTest extension";
        return nullptr;
    }

    // The handler is process-wide: it replaces the default handler, which exits the process, for
    // every Xlib connection in the process.
    XSetErrorHandler (ignoreErrors);

    std::unique_ptr<X11HostWindow> host (new X11HostWindow());
    host->display = d;
    host->width = w;
    host->height = h;

    const int screen = DefaultScreen (d);
    host->window = XCreateSimpleWindow (d, RootWindow (d, screen), 0, 0, (unsigned) w, (unsigned) h, 0,
                                        BlackPixel (d, screen), BlackPixel (d, screen));
    XStoreName (d, host->window, "vqm test host");
    // StructureNotifyMask is selected before mapping so that the MapNotify below is delivered.
    XSelectInput (d, host->window, StructureNotifyMask);
    XMapWindow (d, host->window);

    // Without a window manager the window appears as soon as it is mapped.
    for (;;)
    {
        XEvent e;
        // Blocks until this window's MapNotify arrives; any other event is discarded.
        XNextEvent (d, &e);
        if (e.type == MapNotify && e.xmap.window == host->window)
            break;
    }

    // Leaves no request pending before the window is handed to the plug-in.
    XSync (d, False);
    return host;
}

X11HostWindow::~X11HostWindow()
{
    if (display != nullptr)
    {
        XDestroyWindow (asDisplay (display), window);
        XCloseDisplay (asDisplay (display));
    }
}

std::vector<uint32_t> X11HostWindow::grab()
{
    auto* d = asDisplay (display);
    // Every pixel starts at 0, so when no image is returned the grab is all black and still of the
    // full size.
    std::vector<uint32_t> pixels ((size_t) (width * height), 0);

    // The root window shows what is on screen, child windows of any depth included.
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    // The window's origin in root coordinates, so the root image covers exactly the window's area.
    XTranslateCoordinates (d, window, DefaultRootWindow (d), 0, 0, &rootX, &rootY, &child);

    XImage* image = XGetImage (d, DefaultRootWindow (d), rootX, rootY, (unsigned) width, (unsigned) height,
                               AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const unsigned long p = XGetPixel (image, x, y);
            // Each channel becomes 8 bits and is packed as 0xRRGGBB; XGetPixel deals with the
            // image's depth and byte order.
            pixels[(size_t) (y * width + x)] = (channelValue (p, image->red_mask) << 16)
                | (channelValue (p, image->green_mask) << 8)
                | channelValue (p, image->blue_mask);
        }

    XDestroyImage (image);
    return pixels;
}

void X11HostWindow::click (int x, int y)
{
    auto* d = asDisplay (display);
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates (d, window, DefaultRootWindow (d), x, y, &rootX, &rootY, &child);

    // The pointer moves first, then the press and the release follow; each is flushed with XSync
    // and 30 ms apart, so the server gets them as separate events in this order.
    XTestFakeMotionEvent (d, DefaultScreen (d), rootX, rootY, CurrentTime);
    XSync (d, False);
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    // Button 1 is the left button; True presses it and False releases it.
    XTestFakeButtonEvent (d, 1, True, CurrentTime);
    XSync (d, False);
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    XTestFakeButtonEvent (d, 1, False, CurrentTime);
    XSync (d, False);
}

int X11HostWindow::countChildWindows()
{
    auto* d = asDisplay (display);
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;

    // Syncs first so that the requests already sent on this connection are processed before the
    // tree is read; a failed query gives -1. Only direct children are counted.
    XSync (d, False);
    if (XQueryTree (d, window, &root, &parent, &children, &count) == 0)
        return -1;

    // Only the count is kept, so the list Xlib allocated is freed at once.
    if (children != nullptr)
        XFree (children);

    return (int) count;
}

// The built plug-in's window in a host's X11 window, end to end: the test host
// loads vintrafelsorQM.so, asks for the editor's size, opens it inside its own
// window, looks at the pixels on screen, clicks with real pointer events and
// closes it again, many times. Runs under a virtual X server (xvfb-run).
#include "EmbeddedResources.h"
#include "VstTestHost.h"
#include "WaitSupport.h"
#include "X11HostWindow.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <vector>

namespace
{
int countOwnThreads()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("Threads:", 0) == 0)
            return std::stoi (line.substr (8));
    return -1;
}

// A picture of the plug-in as 0xRRGGBB values, decoded here from the same
// embedded PNG the plug-in draws.
struct Picture
{
    explicit Picture (const char* png, int size)
    {
        auto image = juce::ImageFileFormat::loadFrom (png, (size_t) size);
        width = image.getWidth();
        height = image.getHeight();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.push_back (image.getPixelAt (x, y).getARGB() & 0xffffffu);
    }
    uint32_t at (int x, int y) const { return pixels[(size_t) (y * width + x)]; }
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

bool close (uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs ((int) ((a >> shift) & 0xff) - (int) ((b >> shift) & 0xff)) > 4)
            return false;
    return true;
}

// Points of the window where only the background shows: outside the preset
// buttons, the needle, the letters, the three buttons and the place of the
// error popups.
std::vector<juce::Point<int>> backgroundPoints()
{
    const juce::Rectangle<int> covered[] = { { 145, 100, 350, 350 }, { 58, 192, 56, 56 }, { 530, 192, 56, 56 }, { 453, 245, 24, 24 }, { 50, 20, 560, 170 } };
    std::vector<juce::Point<int>> points;
    for (int y = 4; y < 480; y += 12)
        for (int x = 4; x < 640; x += 12)
        {
            bool free = true;
            for (auto& r : covered)
                free = free && ! r.expanded (2).contains (x, y);
            if (free)
                points.push_back ({ x, y });
        }
    return points;
}

// Share of the points at which the screen shows the picture.
double matchingShare (const std::vector<uint32_t>& screen, int screenWidth, const Picture& picture,
                      const std::vector<juce::Point<int>>& points)
{
    int matching = 0;
    for (auto& p : points)
        matching += close (screen[(size_t) (p.y * screenWidth + p.x)], picture.at (p.x, p.y)) ? 1 : 0;
    return points.empty() ? 0.0 : (double) matching / (double) points.size();
}

class EditorWindowX11 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        window = X11HostWindow::create (640, 480, error);
        if (window == nullptr)
            GTEST_SKIP() << error;
        loadPlugin();
    }

    void TearDown() override
    {
        host.reset();
        window.reset();
    }

    void loadPlugin()
    {
        std::string error;
        host = VstTestHost::load (VQM_PLUGIN_MODULE, error);
        ASSERT_NE (host, nullptr) << error;
        host->setSampleRate (44100.0);
        host->setBlockSize (512);
        host->resume();
    }

    // Polls the screen (while the host calls idle, as hosts do) until the
    // picture shows at the given share of the points, or the time is up;
    // returns the last share.
    double waitForPicture (const Picture& picture, double minimumShare = 0.97)
    {
        double share = 0.0;
        TestSupport::waitUntil ([&] {
            host->idleEditor();
            share = matchingShare (window->grab(), window->getWidth(), picture, points);
            return share >= minimumShare;
        });
        return share;
    }

    // The share of the points at which the screen is black, once it is at
    // least the given one or the time is up: the server paints the host's
    // window again after the plug-in's window went.
    double waitForBlackScreen (double minimumShare = 0.9)
    {
        double share = 0.0;
        TestSupport::waitUntil ([&] {
            const auto screen = window->grab();
            int black = 0;
            for (auto& p : points)
                black += close (screen[(size_t) (p.y * window->getWidth() + p.x)], 0u) ? 1 : 0;
            share = (double) black / (double) points.size();
            return share >= minimumShare;
        });
        return share;
    }

    // The number of child windows once it is the expected one, or when the
    // time is up: the plug-in's own X connection may not have sent its
    // requests yet.
    int waitForChildWindows (int expected)
    {
        int count = -1;
        TestSupport::waitUntil ([&] {
            count = window->countChildWindows();
            return count == expected;
        });
        return count;
    }

    // This process's thread count once it is at most the given one, or when
    // the time is up: a stopped thread may still be on its way out.
    static int waitForThreadsAtMost (int expected)
    {
        int count = -1;
        TestSupport::waitUntil ([&] {
            count = countOwnThreads();
            return count <= expected;
        });
        return count;
    }

    // With VQM_EDITOR_SCREEN_DIR set, keeps what the screen shows as a PNG
    // there, for a person to look at.
    void saveScreen (const juce::String& name)
    {
        const auto dir = juce::SystemStats::getEnvironmentVariable ("VQM_EDITOR_SCREEN_DIR", {});
        if (dir.isEmpty())
            return;
        const auto pixels = window->grab();
        juce::Image image (juce::Image::RGB, window->getWidth(), window->getHeight(), false);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                image.setPixelAt (x, y, juce::Colour (0xff000000u | pixels[(size_t) (y * image.getWidth() + x)]));
        const auto file = juce::File (dir).getChildFile ("x11-" + name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    std::unique_ptr<X11HostWindow> window;
    std::unique_ptr<VstTestHost> host;
    const Picture editorBackground{ EmbeddedResources::editorBackgroundPng,
                                    EmbeddedResources::editorBackgroundPngSize };
    const Picture routingBackground{ EmbeddedResources::settingsBackgroundPng,
                                     EmbeddedResources::settingsBackgroundPngSize };
    const std::vector<juce::Point<int>> points = backgroundPoints();
};
} // namespace

TEST_F (EditorWindowX11, OpensPaintsTakesClicksAndCloses)
{
    int w = 0, h = 0;
    ASSERT_TRUE (host->getEditorSize (w, h));
    EXPECT_EQ (w, 640);
    EXPECT_EQ (h, 480);

    // The two pictures differ enough to tell which one is shown.
    ASSERT_LT (matchingShare (editorBackground.pixels, 640, routingBackground, points), 0.5);

    ASSERT_TRUE (host->openEditor (window->getWindowId()));
    EXPECT_EQ (waitForChildWindows (1), 1);
    EXPECT_GE (waitForPicture (editorBackground), 0.97);
    saveScreen ("editor");

    // The setup button opens the routing panel over the whole window ...
    window->click (530 + 28, 192 + 28);
    // (its pins and labels cover a few of the points)
    EXPECT_GE (waitForPicture (routingBackground, 0.9), 0.9);
    saveScreen ("routing");

    // ... and its "back" button closes it again.
    window->click (215 + 107, 406 + 18);
    EXPECT_GE (waitForPicture (editorBackground), 0.97);

    host->closeEditor();
    EXPECT_EQ (waitForChildWindows (0), 0);
    EXPECT_GE (waitForBlackScreen(), 0.9); // black again
    EXPECT_LT (matchingShare (window->grab(), 640, editorBackground, points), 0.1);
}

TEST_F (EditorWindowX11, OpensAndClosesRepeatedlyWithoutLeftovers)
{
    int threadsAfterFirstCycle = -1;
    for (int cycle = 0; cycle < 6; ++cycle)
    {
        SCOPED_TRACE (cycle);
        int w = 0, h = 0;
        ASSERT_TRUE (host->getEditorSize (w, h));
        ASSERT_TRUE (host->openEditor (window->getWindowId()));
        EXPECT_GE (waitForPicture (editorBackground), 0.97);
        host->closeEditor();
        EXPECT_EQ (waitForChildWindows (0), 0);

        if (cycle == 0)
            threadsAfterFirstCycle = countOwnThreads();
        else
            EXPECT_LE (waitForThreadsAtMost (threadsAfterFirstCycle), threadsAfterFirstCycle);
    }

    // A second open without a close moves the window rather than adding one.
    ASSERT_TRUE (host->openEditor (window->getWindowId()));
    ASSERT_TRUE (host->openEditor (window->getWindowId()));
    EXPECT_EQ (waitForChildWindows (1), 1);
    EXPECT_GE (waitForPicture (editorBackground), 0.97);
    host->closeEditor();
    EXPECT_EQ (waitForChildWindows (0), 0);
}

TEST_F (EditorWindowX11, PluginClosedWithItsWindowOpenAndLoadedAgain)
{
    const int threadsBefore = countOwnThreads();
    for (int load = 0; load < 3; ++load)
    {
        SCOPED_TRACE (load);
        if (host == nullptr)
            loadPlugin();
        ASSERT_TRUE (host->openEditor (window->getWindowId()));
        EXPECT_GE (waitForPicture (editorBackground), 0.97);

        // The host closes the plug-in without closing its window first.
        host.reset();
        EXPECT_EQ (waitForChildWindows (0), 0);
    }
    EXPECT_LE (waitForThreadsAtMost (threadsBefore), threadsBefore);
}

namespace
{
// The X errors that reach the host's own handler, by connection.
std::mutex errorsLock;
std::vector<Display*> errorDisplays;

int recordError (Display* display, XErrorEvent*)
{
    const std::lock_guard<std::mutex> l (errorsLock);
    errorDisplays.push_back (display);
    return 0;
}
} // namespace

TEST_F (EditorWindowX11, ErrorsAroundThePluginsWindowNeverEndTheHost)
{
    // The host's own error handler, set before the plug-in shows a window (a
    // host that sets none gets Xlib's, which ends the process on any error).
    const auto hostHandler = XSetErrorHandler (recordError);
    Display* own = XOpenDisplay (nullptr);
    ASSERT_NE (own, nullptr);

    // A window id that names no window: the editor cannot be shown there.
    const unsigned long noWindow = window->getWindowId() + 0x10000;
    EXPECT_FALSE (host->openEditor (noWindow));

    // The host's errors on its own connections still reach its own handler.
    XWindowAttributes attributes{};
    EXPECT_EQ (XGetWindowAttributes (own, noWindow, &attributes), 0);
    XSync (own, False);

    // The host destroys its window with the editor still open in it.
    std::string error;
    auto second = X11HostWindow::create (640, 480, error);
    ASSERT_NE (second, nullptr) << error;
    std::vector<void*> hostDisplays{ own, window->getDisplay(), second->getDisplay() };
    ASSERT_TRUE (host->openEditor (second->getWindowId()));
    EXPECT_TRUE (TestSupport::waitUntil ([&] { return second->countChildWindows() == 1; }));
    second.reset();
    host->idleEditor();
    host->closeEditor();

    // Shown in a window that exists, it works as ever.
    ASSERT_TRUE (host->openEditor (window->getWindowId()));
    EXPECT_GE (waitForPicture (editorBackground), 0.97);
    host->closeEditor();
    EXPECT_EQ (waitForChildWindows (0), 0);

    {
        const std::lock_guard<std::mutex> l (errorsLock);
        EXPECT_NE (std::find (errorDisplays.begin(), errorDisplays.end(), own), errorDisplays.end());
        for (auto* d : errorDisplays)
            EXPECT_NE (std::find (hostDisplays.begin(), hostDisplays.end(), d), hostDisplays.end())
                << "an error of the plug-in's own connection reached the host's handler";
    }

    host.reset();
    XCloseDisplay (own);
    XSetErrorHandler (hostHandler);
}

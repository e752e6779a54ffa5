// Panel switcher: bounds and alpha over time, toggling, deleted panels; the
// about panel's text, link and click, and what a click on the link leaves.
#include "AboutInfo.h"
#include "ComponentSwitcher.h"
#include "MouseGesture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

using TestSupport::ChangeCounter;
using TestSupport::deliverMessages;
using TestSupport::deliverMessagesUntil;
using TestSupport::generousDeadlineMs;
using TestSupport::repeatUntil;
using TestSupport::waitUntil;

namespace
{
// The editor's arrangement: the about panel grows out of the help button,
// the bank panel out of the load button, the routing panel only fades.
//
// The animations run on JUCE's animator in real time; they are made long
// here, so that a machine delivers frames from their middle, and one that
// was too busy to deliver any is given the animation again (watchHalfway).
// The snap that the switcher's timer makes after each switch is driven by
// hand (snap), so that it can never cut a watched animation short.
struct Window
{
    Window()
    {
        ComponentSwitcher::animationDuration = 500;
        parent.setBounds (0, 0, 640, 480);
        for (auto* c : { &help, &load, &about, &bank, &settings })
            parent.addChildComponent (c);
        help.setBounds (453, 245, 24, 24);
        load.setBounds (58, 192, 56, 56);
        settings.setBounds (0, 0, 640, 480);
        switcher.addPanel (&about, &help, aboutBounds);
        switcher.addPanel (&settings, &settings, { 0, 0, 640, 480 });
        switcher.addPanel (&bank, &load, bankBounds);
    }

    ~Window() { ComponentSwitcher::animationDuration = savedDuration; }

    // Every switch (re)starts the countdown to the snap; the test takes it over.
    void switchTo (juce::Component* target)
    {
        switcher.switchTo (target);
        EXPECT_EQ (switcher.getTimerInterval(), ComponentSwitcher::animationDuration + 10);
        switcher.stopTimer();
    }

    void hideCurrent()
    {
        switcher.hideCurrent();
        switcher.stopTimer();
    }

    // What the switcher's timer does when the countdown ends.
    void snap() { switcher.timerCallback(); }

    struct Sample
    {
        juce::Rectangle<int> bounds;
        float alpha;
        bool visible;
    };

    // Samples a panel every few milliseconds until it has arrived at the given
    // bounds and alpha.
    static std::vector<Sample> watch (juce::Component& panel, juce::Rectangle<int> bounds, float alpha)
    {
        std::vector<Sample> samples;
        const bool arrived = deliverMessagesUntil ([&] {
            samples.push_back ({ panel.getBounds(), panel.getAlpha(), panel.isVisible() });
            return panel.getBounds() == bounds && panel.getAlpha() == alpha;
        });
        EXPECT_TRUE (arrived) << "the panel never reached its destination";
        return samples;
    }

    static bool caughtHalfway (const std::vector<Sample>& samples)
    {
        for (const auto& s : samples)
            if (s.alpha > 0.05f && s.alpha < 0.95f)
                return true;
        return false;
    }

    // Watches the animation that the last switch to or away from the panel
    // started, until a frame catches the panel halfway. A frame comes when
    // the clock says; a machine too busy to deliver one before the animation
    // was over shows the panel only at its ends, and the animation is run
    // again: switched back, snapped, and switched as before. The samples are
    // those of the last run.
    std::vector<Sample> watchHalfway (juce::Component& panel, juce::Rectangle<int> bounds, float alpha)
    {
        std::vector<Sample> samples;
        const bool caught = repeatUntil (
            [&] {
                samples = watch (panel, bounds, alpha);
                return caughtHalfway (samples);
            },
            [&] {
                switchTo (&panel);
                snap();
                switchTo (&panel);
            },
            generousDeadlineMs);
        EXPECT_TRUE (caught) << "no sample caught the panel halfway";
        return samples;
    }

    const int savedDuration = ComponentSwitcher::animationDuration;
    const juce::Rectangle<int> aboutBounds{ 100, 100, 440, 280 }, bankBounds{ 50, 50, 540, 380 };
    juce::Component parent, help, load, about, bank, settings;
    ComponentSwitcher switcher;
};

void expectMonotonic (const std::vector<Window::Sample>& samples, bool growing)
{
    for (size_t i = 1; i < samples.size(); ++i)
    {
        const auto& a = samples[i - 1];
        const auto& b = samples[i];
        if (growing)
        {
            EXPECT_GE (b.alpha, a.alpha);
            EXPECT_GE (b.bounds.getWidth(), a.bounds.getWidth());
        }
        else if (b.visible)
        {
            EXPECT_LE (b.alpha, a.alpha);
            EXPECT_LE (b.bounds.getWidth(), a.bounds.getWidth());
        }
    }
}
} // namespace

TEST (ComponentSwitcher, PanelGrowsOutOfItsTriggerAndSnapsToItsBounds)
{
    Window w;
    w.switchTo (&w.about);
    EXPECT_TRUE (w.about.isVisible());
    EXPECT_EQ (w.about.getBounds(), w.help.getBounds());
    EXPECT_EQ (w.about.getAlpha(), 0.0f);
    EXPECT_TRUE (w.switcher.isCurrent (&w.about));

    const auto samples = w.watchHalfway (w.about, w.aboutBounds, 1.0f);
    expectMonotonic (samples, true);
    w.snap();
    EXPECT_EQ (w.about.getBounds(), w.aboutBounds);
    EXPECT_EQ (w.about.getAlpha(), 1.0f);
    EXPECT_TRUE (w.about.isVisible());
    EXPECT_FALSE (w.bank.isVisible());
    EXPECT_FALSE (w.settings.isVisible());
}

TEST (ComponentSwitcher, SecondSwitchShrinksThePanelBackAndHidesIt)
{
    Window w;
    w.switchTo (&w.about);
    w.snap();
    ASSERT_EQ (w.about.getBounds(), w.aboutBounds);
    w.switchTo (&w.about);
    for (auto* panel : { &w.about, &w.bank, &w.settings })
        EXPECT_FALSE (w.switcher.isCurrent (panel));
    EXPECT_TRUE (w.about.isVisible()); // until it has shrunk

    const auto samples = w.watchHalfway (w.about, w.help.getBounds(), 0.0f);
    expectMonotonic (samples, false);
    EXPECT_TRUE (w.about.isVisible()); // transparent until the snap
    w.snap();
    EXPECT_FALSE (w.about.isVisible());
    EXPECT_EQ (w.about.getAlpha(), 0.0f);
}

TEST (ComponentSwitcher, SwitchingBetweenPanelsAnimatesBothAtOnce)
{
    Window w;
    w.switchTo (&w.bank);
    w.snap();
    ASSERT_EQ (w.bank.getBounds(), w.bankBounds);

    w.switchTo (&w.about);
    // The frame that starts the new panel's growth also moves the old one.
    ASSERT_TRUE (deliverMessagesUntil ([&] { return w.about.getAlpha() > 0.0f; }));
    EXPECT_TRUE (w.bank.isVisible());
    EXPECT_LT (w.bank.getAlpha(), 1.0f);
    EXPECT_TRUE (w.about.isVisible());
    Window::watch (w.about, w.aboutBounds, 1.0f);
    Window::watch (w.bank, w.load.getBounds(), 0.0f); // shrank into its button
    w.snap();
    EXPECT_FALSE (w.bank.isVisible());
    EXPECT_EQ (w.bank.getBounds(), w.load.getBounds());
    EXPECT_TRUE (w.about.isVisible());
    EXPECT_EQ (w.about.getBounds(), w.aboutBounds);
}

TEST (ComponentSwitcher, PanelThatIsItsOwnTriggerOnlyFades)
{
    Window w;
    const juce::Rectangle<int> whole (0, 0, 640, 480);
    w.switchTo (&w.settings);
    const auto in = w.watchHalfway (w.settings, whole, 1.0f);
    w.snap();
    w.hideCurrent();
    const auto out = w.watchHalfway (w.settings, whole, 0.0f);
    for (const auto& s : in)
        EXPECT_EQ (s.bounds, whole);
    for (const auto& s : out)
        EXPECT_EQ (s.bounds, whole);
    expectMonotonic (in, true);
    expectMonotonic (out, false);
    w.snap();
    EXPECT_FALSE (w.settings.isVisible());
}

TEST (ComponentSwitcher, NothingShownAndDeletedOrUnknownPanels)
{
    Window w;
    w.switcher.hideCurrent();
    EXPECT_FALSE (w.switcher.isTimerRunning()); // nothing shown: nothing restarted
    EXPECT_FALSE (w.switcher.isCurrent (nullptr));

    // A panel that was never registered hides the previous one and shows nothing.
    juce::Component stranger;
    w.switchTo (&w.about);
    w.switchTo (&stranger);
    EXPECT_TRUE (w.switcher.isCurrent (&stranger));
    w.snap();
    EXPECT_FALSE (w.about.isVisible());
    EXPECT_FALSE (stranger.isVisible());

    // A shown panel that is deleted no longer counts as shown.
    auto doomed = std::make_unique<juce::Component>();
    w.parent.addChildComponent (doomed.get());
    w.switcher.addPanel (doomed.get(), &w.help, { 1, 2, 3, 4 });
    w.switchTo (doomed.get());
    doomed.reset();
    EXPECT_FALSE (w.switcher.isCurrent (nullptr));
    w.hideCurrent();
    w.switcher.snapPanels();

    // The animator and the switcher carry on with the panels that are left.
    w.switchTo (&w.bank);
    Window::watch (w.bank, w.bankBounds, 1.0f);
    w.snap();
    EXPECT_EQ (w.bank.getBounds(), w.bankBounds);
    EXPECT_TRUE (w.bank.isVisible());
}

// The width of the machine this program was compiled for, named after the
// compiler's target rather than worked out the way the panel does it.
#if defined(__x86_64__) || defined(__aarch64__) || defined(_M_X64) || defined(_M_ARM64)
const char* const knownBuildWidth = " (64-bit)";
#elif defined(__i386__) || defined(__arm__) || defined(_M_IX86)
const char* const knownBuildWidth = " (32-bit)";
#else
 #error "name the build width of this target here"
#endif

TEST (AboutInfo, TextLinkAndClicks)
{
#if JUCE_WINDOWS
    const juce::String version = "1.012";
#else
    const juce::String version = "1.011";
#endif
    EXPECT_EQ (AboutInfo::getVersionText(), version);
    EXPECT_EQ (AboutInfo::getBuildWidthText(), knownBuildWidth);
    EXPECT_TRUE (AboutInfo::getAboutText().startsWith ("vintrafelsor Quilmarra\n\nVersion " + version + knownBuildWidth
                                                       + "\n\n\n"));
    EXPECT_TRUE (AboutInfo::getAboutText().endsWith (AboutInfo::rightsNotice));

    AboutInfo about;
    about.setBounds (100, 100, 440, 280);
    about.setVisible (true);
    EXPECT_EQ (about.getLink().getBounds(), juce::Rectangle<int> (0, 200, 440, 40));
    EXPECT_EQ (about.getLink().getURL().toString (false), AboutInfo::webAddress);
    EXPECT_EQ (about.getLink().getButtonText(), AboutInfo::webAddress);

    ChangeCounter closeRequests;
    about.addChangeListener (&closeRequests);
    TestSupport::MouseGesture click (about);
    EXPECT_EQ (click.press ({ 5, 5 }), &about);
    click.release ({ 5, 5 });
    deliverMessages();
    EXPECT_EQ (closeRequests.count, 1);
    // The link takes its own clicks; the panel does not close for them.
    EXPECT_EQ (about.getComponentAt (220, 220), &about.getLink());
}

namespace
{
// The processes whose parent is this program, by process id, with the state
// letter of each (Z for a zombie), as /proc tells them.
std::map<int, char> childProcesses()
{
    std::map<int, char> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc", error))
    {
        std::ifstream file (entry.path() / "stat");
        std::string stat;
        if (! std::getline (file, stat))
            continue; // not a process, or one that is gone
        // "pid (name) state parent ...", where the name may hold anything.
        const auto nameEnd = stat.rfind (')');
        if (nameEnd == std::string::npos)
            continue;
        std::istringstream rest (stat.substr (nameEnd + 1));
        char state = 0;
        int parent = 0;
        if (rest >> state >> parent && parent == getpid())
            children[std::atoi (stat.c_str())] = state;
    }
    return children;
}

// PATH with a folder in front, for as long as it lives.
struct PathInFront
{
    explicit PathInFront (const juce::File& folder) : saved (std::getenv ("PATH"))
    {
        setenv ("PATH", (folder.getFullPathName() + ":" + saved).toRawUTF8(), 1);
    }
    ~PathInFront() { setenv ("PATH", saved.toRawUTF8(), 1); }
    const juce::String saved;
};
} // namespace

// Each click on the link starts the opener once, with the address as its only
// argument, and leaves no process behind in this program: the opener here is a
// stand-in xdg-open that notes its arguments and exits.
TEST (AboutInfo, LinkClicksLeaveNoProcessBehind)
{
    const juce::TemporaryFile scratch;
    const auto folder = scratch.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto calls = folder.getChildFile ("calls");
    const auto opener = folder.getChildFile ("xdg-open");
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nprintf '%s %s\\n' \"$#\" \"$*\" >> '" + calls.getFullPathName()
                                             + "'\n",
                                         false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));
    const PathInFront path (folder);

    const auto before = childProcesses();
    const auto newChildren = [&] {
        juce::String text;
        for (const auto& [pid, state] : childProcesses())
            if (before.count (pid) == 0)
                text << pid << " (" << state << ") ";
        return text;
    };
    const auto recorded = [&] {
        juce::StringArray lines;
        lines.addLines (calls.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    };

    AboutInfo about;
    about.setBounds (100, 100, 440, 280);
    about.setVisible (true);
    constexpr int clicks = 5;
    for (int i = 0; i < clicks; ++i)
        about.getLink().triggerClick();
    EXPECT_TRUE (deliverMessagesUntil ([&] { return recorded().size() >= clicks; })) << recorded().size();
    EXPECT_TRUE (waitUntil ([&] { return newChildren().isEmpty(); })) << "left behind: " << newChildren();
    for (const auto& [pid, state] : childProcesses())
        EXPECT_NE (state, 'Z') << "zombie child " << pid;

    juce::StringArray expected;
    for (int i = 0; i < clicks; ++i)
        expected.add (juce::String ("1 ") + AboutInfo::webAddress);
    EXPECT_EQ (recorded(), expected) << recorded().joinIntoString ("|");

    folder.deleteRecursively();
}

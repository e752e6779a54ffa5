// Panel switcher: bounds and alpha over time, toggling, deleted panels; the
// about panel's text, link and click, what a click on the link leaves and
// what the program it starts gets.
#include "AboutInfo.h"
#include "ComponentSwitcher.h"
#include "MouseGesture.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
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

// An environment variable set, for as long as it lives.
struct VariableSetting
{
    VariableSetting (const char* nameToSet, const juce::String& value) : name (nameToSet)
    {
        if (const char* old = std::getenv (name))
            saved = old;
        setenv (name, value.toRawUTF8(), 1);
    }
    ~VariableSetting()
    {
        if (saved.has_value())
            setenv (name, saved->c_str(), 1);
        else
            unsetenv (name);
    }
    const char* const name;
    std::optional<std::string> saved;
};

// The stand-in opener (vqm_standin_opener) as xdg-open, first on PATH, with
// the file of its reports, one line for each start; for as long as it lives.
struct StandInOpener
{
    StandInOpener()
    {
        EXPECT_TRUE (folder.createDirectory());
        EXPECT_TRUE (juce::File (VQM_STANDIN_OPENER).createSymbolicLink (folder.getChildFile ("xdg-open"), false));
    }
    ~StandInOpener() { folder.deleteRecursively(); }

    // The whole lines written so far.
    juce::StringArray reports() const
    {
        juce::StringArray lines;
        lines.addLines (log.loadFileAsString().upToLastOccurrenceOf ("\n", false, false));
        lines.removeEmptyStrings();
        return lines;
    }

    const juce::TemporaryFile scratch;
    const juce::File folder = scratch.getFile();
    const juce::File log = folder.getChildFile ("reports");
    const VariableSetting path{ "PATH", folder.getFullPathName() + ":" + juce::String (std::getenv ("PATH")) };
    const VariableSetting logSetting{ "VQM_OPENER_LOG", log.getFullPathName() };
};

// What a host may hold as it clicks, for as long as it lives: a pipe whose
// ends are inherited by every program it starts, SIGTERM blocked in this
// thread and SIGUSR1 ignored.
struct HostLikeState
{
    HostLikeState()
    {
        EXPECT_EQ (pipe (ends), 0);
        sigset_t terminate;
        sigemptyset (&terminate);
        sigaddset (&terminate, SIGTERM);
        EXPECT_EQ (pthread_sigmask (SIG_BLOCK, &terminate, &savedMask), 0);
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        EXPECT_EQ (sigaction (SIGUSR1, &ignore, &savedAction), 0);
    }
    ~HostLikeState()
    {
        sigaction (SIGUSR1, &savedAction, nullptr);
        pthread_sigmask (SIG_SETMASK, &savedMask, nullptr);
        close (ends[0]);
        close (ends[1]);
    }
    int ends[2] = { -1, -1 };
    sigset_t savedMask;
    struct sigaction savedAction;
};
} // namespace

// Each click on the link starts the opener once, with the address as its only
// argument, and leaves no process behind in this program. The opener gets
// nothing of the program's: standard input, output and error on /dev/null, no
// other descriptor (none of the pipe open in the program as it clicks), no
// signal blocked or ignored (though the clicking thread blocks SIGTERM and the
// program ignores SIGUSR1).
TEST (AboutInfo, LinkClicksLeaveNoProcessBehind)
{
    const StandInOpener opener;
    const auto before = childProcesses();
    const auto newChildren = [&] {
        juce::String text;
        for (const auto& [pid, state] : childProcesses())
            if (before.count (pid) == 0)
                text << pid << " (" << state << ") ";
        return text;
    };

    AboutInfo about;
    about.setBounds (100, 100, 440, 280);
    about.setVisible (true);
    constexpr int clicks = 5;
    {
        const HostLikeState host;
        for (int i = 0; i < clicks; ++i)
            about.getLink().triggerClick();
        EXPECT_TRUE (deliverMessagesUntil ([&] { return opener.reports().size() >= clicks; }))
            << opener.reports().size();
    }
    EXPECT_TRUE (waitUntil ([&] { return newChildren().isEmpty(); })) << "left behind: " << newChildren();
    for (const auto& [pid, state] : childProcesses())
        EXPECT_NE (state, 'Z') << "zombie child " << pid;

    const auto expected = juce::String ("1 ") + AboutInfo::webAddress
        + " | 0=/dev/null 1=/dev/null 2=/dev/null | blocked | ignored";
    EXPECT_EQ (opener.reports().size(), clicks);
    for (const auto& report : opener.reports())
        EXPECT_EQ (report.toStdString(), expected.toStdString());
}

// A click returns while the opener runs: the opener here waits for a byte
// through a FIFO, which this test writes only once the click has returned,
// and notes whether it came (or whether it gave up waiting, as it does after
// a long time so that a click that waits for it cannot hang the test).
TEST (AboutInfo, LinkClickReturnsWhileTheOpenerRuns)
{
    const StandInOpener opener;
    const auto gate = opener.folder.getChildFile ("gate");
    ASSERT_EQ (mkfifo (gate.getFullPathName().toRawUTF8(), 0600), 0);
    const VariableSetting gateSetting ("VQM_OPENER_GATE", gate.getFullPathName());
    const VariableSetting giveUpSetting ("VQM_OPENER_GIVE_UP", juce::String (2 * generousDeadlineMs / 1000));

    AboutInfo about;
    about.setBounds (100, 100, 440, 280);
    about.setVisible (true);
    about.getLink().triggerClick();

    // The click is delivered on this thread; the FIFO opens for writing once
    // the opener has it open for reading.
    int gateEnd = -1;
    EXPECT_TRUE (deliverMessagesUntil ([&] {
        gateEnd = open (gate.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return gateEnd >= 0 || ! opener.reports().isEmpty();
    }));
    if (gateEnd >= 0)
    {
        EXPECT_EQ (write (gateEnd, "r", 1), 1);
        close (gateEnd);
    }
    EXPECT_TRUE (waitUntil ([&] { return ! opener.reports().isEmpty(); }));
    ASSERT_EQ (opener.reports().size(), 1) << opener.reports().joinIntoString ("\n");
    EXPECT_TRUE (opener.reports()[0].endsWith (" | released")) << opener.reports()[0];
}

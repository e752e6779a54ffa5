// Panel switcher: bounds and alpha over time, toggling, deleted panels; the
// about panel's text, link and click.
#include "AboutInfo.h"
#include "ComponentSwitcher.h"
#include "MouseGesture.h"

#include <gtest/gtest.h>

using TestSupport::ChangeCounter;
using TestSupport::deliverMessages;

namespace
{
// The editor's arrangement: the about panel grows out of the help button,
// the bank panel out of the load button, the routing panel only fades.
struct Window
{
    Window()
    {
        parent.setBounds(0, 0, 640, 480);
        for (auto* c : { &help, &load, &about, &bank, &settings })
            parent.addChildComponent(c);
        help.setBounds(453, 245, 24, 24);
        load.setBounds(58, 192, 56, 56);
        settings.setBounds(0, 0, 640, 480);
        switcher.addPanel(&about, &help, aboutBounds);
        switcher.addPanel(&settings, &settings, { 0, 0, 640, 480 });
        switcher.addPanel(&bank, &load, bankBounds);
    }

    struct Sample
    {
        juce::Rectangle<int> bounds;
        float alpha;
        bool visible;
    };

    // Samples a panel every few milliseconds for the given time.
    static std::vector<Sample> watch(juce::Component& panel, int milliseconds)
    {
        std::vector<Sample> samples;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (juce::Time::getMillisecondCounter() < end)
        {
            deliverMessages(4);
            samples.push_back({ panel.getBounds(), panel.getAlpha(), panel.isVisible() });
        }
        return samples;
    }

    const juce::Rectangle<int> aboutBounds { 100, 100, 440, 280 }, bankBounds { 50, 50, 540, 380 };
    juce::Component parent, help, load, about, bank, settings;
    ComponentSwitcher switcher;
};

void expectMonotonic(const std::vector<Window::Sample>& samples, bool growing)
{
    bool between = false;
    for (size_t i = 1; i < samples.size(); ++i)
    {
        const auto& a = samples[i - 1];
        const auto& b = samples[i];
        if (growing)
        {
            EXPECT_GE(b.alpha, a.alpha);
            EXPECT_GE(b.bounds.getWidth(), a.bounds.getWidth());
        }
        else if (b.visible)
        {
            EXPECT_LE(b.alpha, a.alpha);
            EXPECT_LE(b.bounds.getWidth(), a.bounds.getWidth());
        }
        between = between || (b.alpha > 0.05f && b.alpha < 0.95f);
    }
    EXPECT_TRUE(between) << "no sample caught the panel halfway";
}
}  // namespace

TEST(ComponentSwitcher, PanelGrowsOutOfItsTriggerAndSnapsToItsBounds)
{
    Window w;
    w.switcher.switchTo(&w.about);
    EXPECT_TRUE(w.about.isVisible());
    EXPECT_EQ(w.about.getBounds(), w.help.getBounds());
    EXPECT_EQ(w.about.getAlpha(), 0.0f);
    EXPECT_TRUE(w.switcher.isCurrent(&w.about));

    const auto samples = Window::watch(w.about, 260);
    expectMonotonic(samples, true);
    EXPECT_EQ(w.about.getBounds(), w.aboutBounds);
    EXPECT_EQ(w.about.getAlpha(), 1.0f);
    EXPECT_TRUE(w.about.isVisible());
    EXPECT_FALSE(w.bank.isVisible());
    EXPECT_FALSE(w.settings.isVisible());
}

TEST(ComponentSwitcher, SecondSwitchShrinksThePanelBackAndHidesIt)
{
    Window w;
    w.switcher.switchTo(&w.about);
    Window::watch(w.about, 220);
    w.switcher.switchTo(&w.about);
    for (auto* panel : { &w.about, &w.bank, &w.settings })
        EXPECT_FALSE(w.switcher.isCurrent(panel));
    EXPECT_TRUE(w.about.isVisible());  // until it has shrunk

    const auto samples = Window::watch(w.about, 260);
    expectMonotonic(samples, false);
    EXPECT_FALSE(w.about.isVisible());
    EXPECT_EQ(w.about.getAlpha(), 0.0f);
}

TEST(ComponentSwitcher, SwitchingBetweenPanelsAnimatesBothAtOnce)
{
    Window w;
    w.switcher.switchTo(&w.bank);
    Window::watch(w.bank, 220);
    ASSERT_EQ(w.bank.getBounds(), w.bankBounds);

    w.switcher.switchTo(&w.about);
    deliverMessages(60);
    EXPECT_TRUE(w.bank.isVisible());
    EXPECT_TRUE(w.about.isVisible());
    Window::watch(w.about, 220);
    EXPECT_FALSE(w.bank.isVisible());
    EXPECT_EQ(w.bank.getBounds(), w.load.getBounds());  // shrank into its button
    EXPECT_TRUE(w.about.isVisible());
    EXPECT_EQ(w.about.getBounds(), w.aboutBounds);
}

TEST(ComponentSwitcher, PanelThatIsItsOwnTriggerOnlyFades)
{
    Window w;
    w.switcher.switchTo(&w.settings);
    const auto in = Window::watch(w.settings, 220);
    w.switcher.hideCurrent();
    const auto out = Window::watch(w.settings, 220);
    for (const auto& s : in)
        EXPECT_EQ(s.bounds, juce::Rectangle<int>(0, 0, 640, 480));
    for (const auto& s : out)
        EXPECT_EQ(s.bounds, juce::Rectangle<int>(0, 0, 640, 480));
    expectMonotonic(in, true);
    EXPECT_FALSE(w.settings.isVisible());
}

TEST(ComponentSwitcher, NothingShownAndDeletedOrUnknownPanels)
{
    Window w;
    w.switcher.hideCurrent();
    EXPECT_FALSE(w.switcher.isTimerRunning());  // nothing shown: nothing restarted
    EXPECT_FALSE(w.switcher.isCurrent(nullptr));

    // A panel that was never registered hides the previous one and shows nothing.
    juce::Component stranger;
    w.switcher.switchTo(&w.about);
    w.switcher.switchTo(&stranger);
    EXPECT_TRUE(w.switcher.isCurrent(&stranger));
    Window::watch(w.about, 220);
    EXPECT_FALSE(w.about.isVisible());
    EXPECT_FALSE(stranger.isVisible());

    // A shown panel that is deleted no longer counts as shown.
    auto doomed = std::make_unique<juce::Component>();
    w.parent.addChildComponent(doomed.get());
    w.switcher.addPanel(doomed.get(), &w.help, { 1, 2, 3, 4 });
    w.switcher.switchTo(doomed.get());
    doomed.reset();
    EXPECT_FALSE(w.switcher.isCurrent(nullptr));
    w.switcher.hideCurrent();
    w.switcher.snapPanels();
    w.switcher.switchTo(&w.bank);
    Window::watch(w.bank, 220);
    EXPECT_EQ(w.bank.getBounds(), w.bankBounds);
}

TEST(AboutInfo, TextLinkAndClicks)
{
    const juce::String expectedStart = "vintrafelsor Quilmarra\n\nVersion " + AboutInfo::getVersionText()
                                       + AboutInfo::getBuildWidthText() + "\n\n\n";
    EXPECT_TRUE(AboutInfo::getAboutText().startsWith(expectedStart));
    EXPECT_TRUE(AboutInfo::getAboutText().endsWith(AboutInfo::rightsNotice));
#if JUCE_WINDOWS
    EXPECT_EQ(AboutInfo::getVersionText(), "1.012");
#else
    EXPECT_EQ(AboutInfo::getVersionText(), "1.011");
#endif
    EXPECT_EQ(AboutInfo::getBuildWidthText(), sizeof(void*) == 8 ? " (64-bit)" : " (32-bit)");

    AboutInfo about;
    about.setBounds(100, 100, 440, 280);
    about.setVisible(true);
    EXPECT_EQ(about.getLink().getBounds(), juce::Rectangle<int>(0, 200, 440, 40));
    EXPECT_EQ(about.getLink().getURL().toString(false), AboutInfo::webAddress);
    EXPECT_EQ(about.getLink().getButtonText(), AboutInfo::webAddress);

    ChangeCounter closeRequests;
    about.addChangeListener(&closeRequests);
    TestSupport::MouseGesture click(about);
    EXPECT_EQ(click.press({ 5, 5 }), &about);
    click.release({ 5, 5 });
    deliverMessages();
    EXPECT_EQ(closeRequests.count, 1);
    // The link takes its own clicks; the panel does not close for them.
    EXPECT_EQ(about.getComponentAt(220, 220), &about.getLink());
}

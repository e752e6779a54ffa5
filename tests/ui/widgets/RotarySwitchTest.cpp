// The rotary selector: positions on the arc, mouse selection, easing and its
// busy indicator.
#include "MessageTestSupport.h"
#include "RotarySwitch.h"

#include <gtest/gtest.h>

namespace
{
class RotarySwitchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        knob.setBounds (0, 0, 300, 300); // centre (150, 150)
        knob.setPositionNames ({ "low", "mid", "high" });
        knob.addChangeListener (&counter);
    }

    juce::MouseEvent event (int x, int y)
    {
        const juce::Point<float> p ((float) x, (float) y);
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &knob, &knob, juce::Time(), p, juce::Time(), 1, false);
    }

    int messages()
    {
        knob.dispatchPendingMessages();
        return counter.count;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    RotarySwitch knob{ juce::Image() };
    TestSupport::ChangeCounter counter;
};
} // namespace

TEST_F (RotarySwitchTest, PositionsSpreadOverTheArcAndTheNearestOneIsChosen)
{
    EXPECT_FLOAT_EQ (knob.getPositionAngle (0), -0.9424778f);
    EXPECT_FLOAT_EQ (knob.getPositionAngle (1), 0.0f);
    EXPECT_FLOAT_EQ (knob.getPositionAngle (2), 0.9424778f);

    const double pi = juce::MathConstants<double>::pi;
    struct Case
    {
        double angle;
        int position;
    };
    const Case cases[] = { { pi / 2, 2 }, { pi, 2 }, { -pi / 2, 0 }, { 0.0, 1 }, { 0.4712389, 1 }, { 0.48, 2 } };
    for (const auto& k : cases)
        EXPECT_EQ (knob.getNearestPosition (k.angle), k.position) << k.angle;

    knob.setPositionNames ({ "only" });
    EXPECT_EQ (knob.getNearestPosition (2.0), 0);
    EXPECT_EQ (knob.getPositionAngle (0), 0.0f);
}

TEST_F (RotarySwitchTest, ClicksAroundTheCentreSelectAndNotify)
{
    struct Click
    {
        int x, y;
        int position;
        int messages;
    };
    const Click clicks[] = {
        { 250, 150, 2, 1 }, // straight right
        { 150, 250, 2, 1 }, // straight down: the same position, no new message
        { 50, 150, 0, 2 }, // straight left
        { 153, 146, 0, 2 }, // within 5 pixels of the centre: nothing
        { 150, 50, 1, 3 }, // straight up
    };
    for (const auto& c : clicks)
    {
        knob.mouseDown (event (c.x, c.y));
        EXPECT_EQ (knob.getCurrentPosition(), c.position) << c.x << "," << c.y;
        EXPECT_EQ (messages(), c.messages) << c.x << "," << c.y;
    }
    // The click near the centre still recorded its angle.
    knob.mouseDown (event (153, 146));
    EXPECT_NEAR (knob.getMouseDownAngle(), std::atan2 (3.0, 4.0), 1e-12);
}

TEST_F (RotarySwitchTest, DragsBeyondTheThresholdSelect)
{
    knob.mouseDown (event (150, 50)); // angle 0: position 1
    ASSERT_EQ (messages(), 1);
    knob.mouseDrag (event (151, 50)); // 0.01 rad from the mouse-down angle: ignored
    knob.setPositionNames ({ "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m" });
    knob.mouseDrag (event (151, 50));
    EXPECT_EQ (knob.getCurrentPosition(), 1);
    knob.mouseDrag (event (152, 50)); // 0.02 rad: the nearest of 13 positions is 6
    EXPECT_EQ (knob.getCurrentPosition(), 6);
    EXPECT_EQ (messages(), 2);
}

TEST_F (RotarySwitchTest, SettingTheCurrentPositionAgainDoesNothing)
{
    EXPECT_EQ (knob.getCurrentPosition(), 0);
    EXPECT_FALSE (knob.setCurrentPosition (0, true));
    EXPECT_EQ (messages(), 0);

    EXPECT_TRUE (knob.setCurrentPosition (2, false));
    EXPECT_EQ (messages(), 0);
    EXPECT_TRUE (knob.isEasing());

    // The pointer covers 30 % of the remaining way per tick and then stops.
    knob.timerCallback();
    EXPECT_NEAR (knob.getShownAngle(), 0.3 * 0.9424778, 1e-6);
    for (int i = 0; i < 40 && knob.isEasing(); ++i)
        knob.timerCallback();
    EXPECT_FALSE (knob.isEasing());
    EXPECT_NEAR (knob.getShownAngle(), 0.9424778, 0.01);

    // Fewer names than the index: the index stays, nothing is drawn for it.
    knob.setPositionNames ({ "one" });
    EXPECT_EQ (knob.getCurrentPosition(), 2);
}

TEST_F (RotarySwitchTest, DrawsPointerTicksNumbersAndTheCurrentName)
{
    // The pointer at the third of three positions (0.3 pi to the right).
    ASSERT_TRUE (knob.setCurrentPosition (2, false));
    for (int i = 0; i < 40 && knob.isEasing(); ++i)
        knob.timerCallback();
    const double right = 0.9424778, left = -right;

    // Strongest alpha in a square of the given half width around the point at
    // an angle and radius from the centre (150, 150); the knob image is empty,
    // so everything seen there was drawn by the switch itself.
    auto alphaAround = [] (const juce::Image& shot, double angle, double radius, int half) {
        const int cx = juce::roundToInt (150.0 + radius * std::sin (angle));
        const int cy = juce::roundToInt (150.0 - radius * std::cos (angle));
        int strongest = 0;
        for (int y = cy - half; y <= cy + half; ++y)
            for (int x = cx - half; x <= cx + half; ++x)
                strongest = std::max (strongest, (int) shot.getPixelAt (x, y).getAlpha());
        return strongest;
    };
    auto nameStripAlpha = [] (const juce::Image& shot) {
        int strongest = 0;
        for (int y = 270; y < 300; ++y)
            for (int x = 0; x < 300; ++x)
                strongest = std::max (strongest, (int) shot.getPixelAt (x, y).getAlpha());
        return strongest;
    };

    // Black marks: pointer (radius 60 to 81), numbers (110 to 125), name; the
    // ticks (85 to 100) are black at alpha 0.2.
    enum Mark
    {
        pointer,
        tick,
        number
    };
    struct Probe
    {
        Mark mark;
        double angle;
        bool drawn;
    };
    struct Case
    {
        const char* name;
        juce::StringArray names;
        std::vector<Probe> probes;
        bool nameDrawn;
    };
    // clang-format off
    const Case cases[] = {
        { "three names", { "low", "mid", "high" },
          { { pointer, right, true }, { pointer, 0.0, false }, { pointer, left, false },
            { tick, left, true }, { tick, 0.0, true }, { tick, right, true },
            { number, left, true }, { number, 0.0, true }, { number, right, true } },
          true },
        // The index is beyond the names: the pointer stays where it was, the
        // one position sits straight up, and no name is drawn.
        { "one name, index 2", { "one" },
          { { pointer, right, true }, { tick, 0.0, true }, { tick, right, false }, { tick, left, false },
            { number, 0.0, true }, { number, right, false }, { number, left, false } },
          false },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        knob.setPositionNames (c.names);
        const auto shot = knob.createComponentSnapshot (knob.getLocalBounds());
        for (const auto& probe : c.probes)
        {
            const double radius[] = { 70.5, 92.5, 117.5 };
            const int half[] = { 2, 1, 7 };
            const int alpha = alphaAround (shot, probe.angle, radius[probe.mark], half[probe.mark]);
            const int least = probe.mark == tick ? 20 : 128;
            if (probe.drawn)
                EXPECT_GE (alpha, least) << "mark " << probe.mark << " at " << probe.angle;
            else
                EXPECT_EQ (alpha, 0) << "mark " << probe.mark << " at " << probe.angle;
        }
        if (c.nameDrawn)
            EXPECT_GE (nameStripAlpha (shot), 128);
        else
            EXPECT_EQ (nameStripAlpha (shot), 0);
    }
}

TEST (WaitStat, DrawsMovingBarsOnlyWhileBusyAndWideEnough)
{
    juce::ScopedJuceInitialiser_GUI gui;
    struct Case
    {
        int width;
        bool busy;
        int phase;
        std::vector<int> barColumns;
        std::vector<int> gapColumns;
    };
    const Case cases[] = {
        { 100, false, 0, {}, { 0, 5, 25 } },
        { 100, true, 0, { 0, 9, 20, 85 }, { 10, 19, 30, 95 } }, // bars from x -20, 0, 20, ...
        { 100, true, 3, { 3, 12, 23, 85 }, { 0, 2, 13, 99 } }, // bars from x -17, 3, 23, ...
        { 10, true, 0, {}, { 0, 5 } }, // too narrow
    };
    for (const auto& k : cases)
    {
        WaitStat wait;
        wait.setBounds (0, 0, k.width, 30);
        wait.setBusy (k.busy);
        for (int i = 0; i < k.phase; ++i)
            wait.timerCallback();
        EXPECT_EQ (wait.getPhase(), k.phase);
        const auto shot = wait.createComponentSnapshot (wait.getLocalBounds());
        for (int x : k.barColumns)
            EXPECT_NEAR (shot.getPixelAt (x, 15).getAlpha(), 51, 1) << k.width << " x " << x;
        for (int x : k.gapColumns)
            EXPECT_EQ (shot.getPixelAt (x, 15).getAlpha(), 0) << k.width << " x " << x;
        wait.setBusy (false);
        EXPECT_FALSE (wait.isBusy());
    }
}

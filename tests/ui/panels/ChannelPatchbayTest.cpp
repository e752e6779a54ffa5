// Channel-configuration patch bay: columns, the round trip with a
// configuration, and the user's cable against queued refreshes; the plug-in's
// patch bay and routing panel layout.
#include "MouseGesture.h"
#include "PluginChannelConfigurationPatchbay.h"
#include "PluginSettings.h"
#include "PmPatchbay.h"

#include <gtest/gtest.h>

using RnLib::PluginChannelConfigurationPatchbay;
using TestSupport::ChangeCounter;
using TestSupport::deliverMessages;
using TestSupport::MouseGesture;

namespace
{
struct Cell
{
    int row, column;
};

// Sets each listed cell to true in the matching matrix and leaves every other cell false. Cells
// may lie outside the bay's pin counts, which lets tests check that the bay ignores them.
PluginChannelConfiguration makeConfiguration (const std::vector<Cell>& hostToPlugin,
                                              const std::vector<Cell>& pluginToHost, const std::vector<Cell>& bypass)
{
    PluginChannelConfiguration c;
    for (auto cell : hostToPlugin)
        c.hostToPlugin.set (cell.row, cell.column, true);
    for (auto cell : pluginToHost)
        c.pluginToHost.set (cell.row, cell.column, true);
    for (auto cell : bypass)
        c.bypass.set (cell.row, cell.column, true);
    return c;
}

// Cells inside rows x columns that read differently.
int countDifferentCells (const RnLib::ChannelMixerArray<bool>& a, const RnLib::ChannelMixerArray<bool>& b, int rows,
                         int columns)
{
    int different = 0;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
            different += a.get (i, j) != b.get (i, j) ? 1 : 0;
    return different;
}

// Walks the whole array using its own input count and row lengths, not a pin window, so a true
// cell anywhere in the array is counted.
int countTrueCells (const RnLib::ChannelMixerArray<bool>& a)
{
    int n = 0;
    for (int i = 0; i < a.getNumInputs(); ++i)
        for (int j = 0; j < a.getRowLength (i); ++j)
            n += a.get (i, j) ? 1 : 0;
    return n;
}

// 4 host inputs, 3 loudspeakers, 2 ears, 4 host outputs on a 400 x 300 bay.
struct SmallBay
{
    // The listener is registered so that changes.count records each change message the bay
    // broadcasts.
    SmallBay()
    {
        bay.setBounds (0, 0, 400, 300);
        bay.setVisible (true);
        bay.addChangeListener (&changes);
    }
    // changes is declared after bay, so it is destroyed first. Removing the listener here keeps
    // bay from holding a pointer to a destroyed listener.
    ~SmallBay() { bay.removeChangeListener (&changes); }

    // clang-format off
    PluginChannelConfigurationPatchbay bay { 4, 3, 2, 4, { "a", "b" }, {}, { "L", "R" }, { "1", "2", "3", "4" },
                                             { 0.1, 0.4, 0.6, 0.9 }, { 0.7, 0.5, 0.084, 0.7 },
                                             { 0.0, 0.0, -0.25, 0.0 } };
    // clang-format on
    ChangeCounter changes;
};
} // namespace

TEST (ChannelPatchbay, ColumnsOfPins)
{
    // The counts are 8 host inputs, 1 loudspeaker, 2 ears and 3 host outputs, followed by label
    // lists, then per-column x positions, vertical spans and vertical offsets.
    PluginChannelConfigurationPatchbay bay (8, 1, 2, 3, {}, {}, {}, {}, { 0.1, 0.4, 0.6, 0.9 },
                                            { 0.7, 0.5, 0.084, 0.7 }, { 0.0, 0.0, -0.25, 0.0 });
    ASSERT_EQ (bay.getNumPins(), 14);
    struct Expected
    {
        int layer, side, textSide;
        double x;
        std::vector<double> y;
    };
    // Pins are numbered column by column in this order. Eight pins spread over a span of 0.7 about
    // 0.5 sit at 0.15 + 0.1·i. The ears' span of 0.084 centred at 0.5 - 0.25 gives 0.208 and
    // 0.292. The lone loudspeaker pin sits at the top of its 0.5 span, at 0.25.
    const std::vector<Expected> columns = {
        { 1, 0, 1, 0.1, { 0.15, 0.25, 0.35, 0.45, 0.55, 0.65, 0.75, 0.85 } },
        { 2, 1, 2, 0.4, { 0.25 } },
        { 2, 0, 1, 0.6, { 0.208, 0.292 } },
        { 3, 1, 2, 0.9, { 0.15, 0.5, 0.85 } },
    };
    int position = 0;
    for (const auto& column : columns)
        for (size_t i = 0; i < column.y.size(); ++i)
        {
            SCOPED_TRACE (position);
            auto* pin = bay.getPin (position++);
            EXPECT_EQ (pin->getIndex(), (int) i);
            EXPECT_EQ (pin->layer, column.layer);
            EXPECT_EQ (pin->side, column.side);
            EXPECT_EQ (pin->textSide, column.textSide);
            EXPECT_DOUBLE_EQ (pin->relativeX, column.x);
            EXPECT_NEAR (pin->relativeY, column.y[i], 1e-12);
        }

    // Names: a short list leaves the remaining pins unlabelled.
    bay.setLabels ({ "L", "R" }, { "C" }, {}, { "1", "2", "3", "4" });
    ASSERT_EQ (bay.getNumPins(), 14);
    EXPECT_EQ (bay.findPin (1, 1, 0)->name, "R");
    EXPECT_EQ (bay.findPin (1, 2, 0)->name, "");
    EXPECT_EQ (bay.findPin (2, 0, 1)->name, "C");
    EXPECT_EQ (bay.findPin (2, 0, 0)->name, "");
    EXPECT_EQ (bay.findPin (3, 2, 1)->name, "3");
}

TEST (ChannelPatchbay, ConfigurationRoundTripWithinThePinCounts)
{
    struct Case
    {
        const char* name;
        PluginChannelConfiguration configuration;
        int connections;
    };
    const std::vector<Case> cases = {
        { "empty", makeConfiguration ({}, {}, {}), 0 },
        { "factory-like", makeConfiguration ({ { 0, 0 }, { 1, 1 }, { 2, 2 } }, { { 0, 0 }, { 1, 1 } }, {}), 5 },
        { "one cable: host input 2 to loudspeaker 1", makeConfiguration ({ { 2, 1 } }, {}, {}), 1 },
        { "bypass corners", makeConfiguration ({}, {}, { { 0, 3 }, { 3, 0 } }), 2 },
        { "cells beyond the pins are ignored",
          makeConfiguration ({ { 4, 0 }, { 0, 3 }, { 1, 2 } }, { { 2, 0 }, { 1, 4 } }, { { 9, 9 } }), 1 },
        { "one ear on two outputs", makeConfiguration ({}, { { 0, 0 }, { 0, 3 } }, {}), 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SmallBay s;
        ASSERT_TRUE (s.bay.setConfiguration (c.configuration));
        // Applying a configuration the bay already shows creates no duplicate cables. Setting it
        // from code broadcasts nothing, which is why the change count stays 0.
        ASSERT_TRUE (s.bay.setConfiguration (c.configuration)); // a second time adds nothing
        deliverMessages();
        EXPECT_EQ (s.bay.getNumConnections(), c.connections);
        EXPECT_EQ (s.changes.count, 0);

        const auto back = s.bay.getConfiguration();
        EXPECT_EQ (countDifferentCells (back.hostToPlugin, c.configuration.hostToPlugin, 4, 3), 0);
        EXPECT_EQ (countDifferentCells (back.pluginToHost, c.configuration.pluginToHost, 2, 4), 0);
        EXPECT_EQ (countDifferentCells (back.bypass, c.configuration.bypass, 4, 4), 0);
        EXPECT_EQ (countTrueCells (back.hostToPlugin) + countTrueCells (back.pluginToHost) + countTrueCells (back.bypass),
                   c.connections);

        // Each connection is drawn as one connector child, so the number of connectors must equal
        // the number of connections.
        int connectors = 0;
        for (auto* child : s.bay.getChildren())
            connectors += dynamic_cast<RnLib::PatchbayConnectorComponent*> (child) != nullptr ? 1 : 0;
        EXPECT_EQ (connectors, c.connections);
    }
}

TEST (ChannelPatchbay, SetConfigurationKeepsOrDropsCopiesAndLeavesOtherCables)
{
    SmallBay s;
    // Identical cables can coexist in the bay. Cell {r, c} of hostToPlugin corresponds to a cable
    // from layer 1 pin r to layer 2 pin c.
    s.bay.addConnection (new PatchBayConnection (1, 0, 2, 0), false);
    s.bay.addConnection (new PatchBayConnection (1, 0, 2, 0), false);
    s.bay.addConnection (new PatchBayConnection (1, 1, 2, 1), false);
    s.bay.addConnection (new PatchBayConnection (1, 1, 2, 1), false);
    s.bay.addConnection (new PatchBayConnection (2, 0, 2, 2), false); // ear to loudspeaker: means nothing

    // Cables whose cell is false are removed, including every copy. Cables whose cell is true are
    // kept, with their copies. A layer-2-to-layer-2 cable has no cell in any of the three
    // matrices, so it is left alone.
    s.bay.setConfiguration (makeConfiguration ({ { 1, 1 } }, {}, {}));
    EXPECT_FALSE (s.bay.hasConnection (1, 0, 2, 0));
    EXPECT_EQ (s.bay.getNumConnections(), 3); // both copies of (1,1), and the ear cable
    EXPECT_TRUE (s.bay.hasConnection (2, 0, 2, 2));

    const auto back = s.bay.getConfiguration();
    // The duplicates of {1, 1} still read back as a single true cell.
    EXPECT_TRUE (back == makeConfiguration ({ { 1, 1 } }, {}, {}));
}

TEST (ChannelPatchbay, UsersCableSurvivesARefreshQueuedBeforeIt)
{
    // A stand-in for the window: a refresh from the processor writes the
    // stored configuration into the patch bay, a change of the patch bay
    // stores its configuration.
    struct Window : juce::ChangeListener
    {
        // A refresh from the processor overwrites the bay with the stored configuration, and a
        // change of the bay stores its configuration. When the two messages arrive in the wrong
        // order, a stale refresh could erase the user's new cable.
        void changeListenerCallback (juce::ChangeBroadcaster* source) override
        {
            if (source == &processor)
                bay.setConfiguration (stored);
            else if (source == &bay)
                stored = bay.getConfiguration();
        }
        juce::ChangeBroadcaster processor;
        PmPatchbay bay;
        PluginChannelConfiguration stored = makeConfiguration ({ { 0, 0 } }, {}, {});
    };

    struct Case
    {
        const char* name;
        std::vector<juce::Point<int>> pressAndDrags;
        juce::Point<int> release;
        PluginChannelConfiguration expected;
    };
    // In the 580 x 425 bay: host input 0 at (103, 82), host input 1 at (103, 119),
    // loudspeaker 0 at (227, 106), loudspeaker 1 at (227, 136).
    const std::vector<Case> cases = {
        { "new cable", { { 103, 119 }, { 180, 130 } }, { 227, 136 }, makeConfiguration ({ { 0, 0 }, { 1, 1 } }, {}, {}) },
        { "lifted cable", { { 165, 94 }, { 200, 160 } }, { 300, 300 }, makeConfiguration ({}, {}, {}) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Window w;
        w.bay.setBounds (0, 0, 580, 425);
        w.bay.setVisible (true);
        w.processor.addChangeListener (&w);
        w.bay.addChangeListener (&w);
        w.bay.setConfiguration (w.stored);
        deliverMessages();

        // A stale refresh is queued right before every step of the gesture,
        // so one is waiting when the user's change is made.
        MouseGesture gesture (w.bay);
        gesture.press (c.pressAndDrags.front());
        for (size_t i = 1; i < c.pressAndDrags.size(); ++i)
        {
            // Each queued refresh still carries the configuration from before the gesture.
            w.processor.sendChangeMessage();
            gesture.drag (c.pressAndDrags[i]);
        }
        w.processor.sendChangeMessage();
        gesture.release (c.release);
        // For the test to pass, the delivered stale refreshes must not undo the gesture, and the
        // bay's change must reach the stored configuration.
        deliverMessages (10);
        EXPECT_TRUE (w.stored == c.expected);

        w.processor.sendChangeMessage(); // the refresh after the rebuild
        deliverMessages (10);
        EXPECT_TRUE (w.bay.getConfiguration() == c.expected);
        // Once the change has been delivered and stored, the bay no longer reports a change from
        // the user that is still waiting.
        EXPECT_FALSE (w.bay.hasUnreportedUserChange());
    }
}

TEST (PmPatchbay, PinsAndCablesInThePanel)
{
    PluginSettings settings;
    settings.setBounds (0, 0, 640, 480);
    auto& bay = settings.getPatchbay();
    // With a 640 × 480 panel, the bay is placed at (33, 35) with the fixed size of 580 × 425.
    EXPECT_EQ (bay.getBounds(), juce::Rectangle<int> (33, 35, 580, 425));
    EXPECT_EQ (settings.getBackButton().getBounds(), juce::Rectangle<int> (215, 406, 214, 37));
    EXPECT_EQ (settings.getBackButton().getName(), "back");

    struct Column
    {
        int layer, side, x;
        std::vector<int> y;
    };
    const std::vector<Column> columns = {
        { 1, 0, 103, { 82, 119, 156, 193, 231, 268, 305, 342 } },
        { 2, 1, 227, { 106, 136, 167, 197, 227, 257, 288, 318 } },
        { 2, 0, 351, { 104, 135 } },
        { 3, 1, 463, { 82, 119, 156, 193, 231, 268, 305, 342 } },
    };
    for (const auto& column : columns)
        for (size_t i = 0; i < column.y.size(); ++i)
        {
            auto* pin = bay.findPin (column.layer, (int) i, column.side);
            ASSERT_NE (pin, nullptr);
            // Positions are given in the bay's own coordinates.
            EXPECT_EQ (bay.getPinPosition (pin, &bay), juce::Point<int> (column.x, column.y[i]));
        }
    // The pin's square is 27 pixels on each side, from 90 to 116 and from 69 to 95, around the pin
    // point (103, 82).
    EXPECT_EQ (bay.getPinBounds (bay.findPin (1, 0, 0), &bay), juce::Rectangle<int> (90, 69, 27, 27));

    bay.setConfiguration (makeConfiguration ({ { 0, 0 } }, {}, {}));
    deliverMessages();
    ASSERT_EQ (bay.getNumChildComponents(), 1);
    // The cable from (103, 82) to (227, 106) spans 124 × 24 pixels. Its component adds 11 pixels
    // on each side, giving (92, 71) and a size of 146 × 46.
    EXPECT_EQ (bay.getChildComponent (0)->getBounds(), juce::Rectangle<int> (92, 71, 146, 46));
}

TEST (PmPatchbay, LabelsBesideThePinsAndCablesAsShadedTubes)
{
    PmPatchbay bay;
    bay.setBounds (0, 0, 580, 425);
    // Host input 3 and host output 3 both sit at y 193, so this bypass cable runs horizontally.
    bay.setConfiguration (makeConfiguration ({}, {}, { { 3, 3 } })); // straight, at y 193
    deliverMessages();
    const auto image = bay.createComponentSnapshot (bay.getLocalBounds());

    // Labels end (left columns) or begin (right columns) 12 pixels from the
    // pin's square: host input 0's square starts at x 90, loudspeaker 0's
    // square ends at x 241.
    int rightmost = -1, leftmost = 580;
    juce::Colour strongest = juce::Colours::transparentBlack;
    // Rows 69 to 95 are host input 0's square. A label drawn 12 pixels to the left of x 90
    // therefore ends near x 77 or just before.
    for (int y = 69; y < 96; ++y)
        for (int x = 0; x < 90; ++x)
            if (const auto pixel = image.getPixelAt (x, y); pixel.getAlpha() != 0)
            {
                rightmost = std::max (rightmost, x);
                if (pixel.getAlpha() > strongest.getAlpha())
                    strongest = pixel;
            }
    // Rows 93 to 119 are loudspeaker 0's square, which ends at x 241, so its label should begin
    // from about x 253.
    for (int y = 93; y < 120; ++y)
        for (int x = 241; x < 340; ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                leftmost = std::min (leftmost, x);
    EXPECT_GE (rightmost, 70);
    EXPECT_LT (rightmost, 78);
    EXPECT_GE (leftmost, 253);
    EXPECT_LT (leftmost, 261);
    EXPECT_EQ (strongest, juce::Colours::white);

    // The tube: darkest at the bottom, lightest layer on top.
    EXPECT_EQ (image.getPixelAt (280, 196), juce::Colour (134, 32, 35));
    EXPECT_EQ (image.getPixelAt (280, 191), juce::Colour (202, 74, 77));
    EXPECT_EQ (image.getPixelAt (280, 200).getAlpha(), 0);
}

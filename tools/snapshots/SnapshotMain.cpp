// Renders the window's panels as they look in the plug-in, without a display,
// and writes them as PNG files: the routing panel with a 5.1 routing, the bank
// panel over the window's background, and the about panel.
#include <JuceHeader.h>

#include "AboutInfo.h"
#include "EmbeddedResources.h"
#include "PluginChannelConfiguration.h"
#include "PluginSettings.h"
#include "PmLookAndFeel.h"
#include "PresetBankSelector.h"
#include "SnapshotOutput.h"

namespace
{
using SnapshotOutput::deliverMessages;
using SnapshotOutput::writePng;

// The window's background with one panel placed on it as the switcher shows it.
juce::Image onEditorBackground (juce::Component& panel, juce::Rectangle<int> bounds, juce::LookAndFeel& look)
{
    struct Window : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.drawImage (background, 0, 0, getWidth(), getHeight(), 0, 0, background.getWidth(),
                         background.getHeight(), false);
        }
        juce::Image background = juce::ImageCache::getFromMemory (EmbeddedResources::editorBackgroundPng,
                                                                  EmbeddedResources::editorBackgroundPngSize);
    } window;
    window.setSize (640, 480);
    window.setLookAndFeel (&look);
    window.addAndMakeVisible (panel);
    panel.setBounds (bounds);
    deliverMessages (300); // lets the file browser list its folder
    auto image = window.createComponentSnapshot (window.getLocalBounds());
    window.removeChildComponent (&panel);
    window.setLookAndFeel (nullptr);
    return image;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto outputFolder = SnapshotOutput::makeOutputFolder (argc, argv);
    if (outputFolder == juce::File())
        return 1;
    PmLookAndFeel look;
    bool ok = true;

    {
        // A 5.1 host feeding six virtual loudspeakers, both ears on outputs 1
        // and 2, and the Lfe channel also passed dry to output 4.
        PluginSettings settings;
        settings.setLookAndFeel (&look);
        settings.setSize (640, 480);
        auto& bay = settings.getPatchbay();
        bay.setLabels ({ "L", "R", "C", "Lfe", "Ls", "Rs" }, { "L", "R", "C", "Lfe", "Ls", "Rs" }, { "L", "R" },
                       { "L", "R", "C", "Lfe", "Ls", "Rs" });
        PluginChannelConfiguration configuration;
        for (int i = 0; i < 6; ++i)
            configuration.hostToPlugin.set (i, i, true);
        configuration.pluginToHost.set (0, 0, true);
        configuration.pluginToHost.set (1, 1, true);
        configuration.bypass.set (3, 3, true);
        bay.setConfiguration (configuration);
        deliverMessages (50);
        ok = writePng (settings.createComponentSnapshot (settings.getLocalBounds()),
                       outputFolder.getChildFile ("routing-panel.png"))
            && ok;
        settings.setLookAndFeel (nullptr);
    }

    {
        const juce::TemporaryFile scratch;
        const auto banks = scratch.getFile().getChildFile ("Preset Banks");
        banks.getChildFile ("Archive").createDirectory();
        for (auto* name : { "Control Room.vintrafelsorQMPresetBank", "Studio Rooms.vintrafelsorQMPresetBank",
                            "Notes.txt" })
            banks.getChildFile (name).replaceWithText ("x");

        PresetBankSelector selector;
        selector.setCurrentBank ("Studio Rooms.vintrafelsorQMPresetBank", banks);
        ok = writePng (onEditorBackground (selector, { 50, 50, 540, 380 }, look),
                       outputFolder.getChildFile ("bank-panel.png"))
            && ok;
        scratch.getFile().deleteRecursively();
    }

    {
        AboutInfo about;
        ok = writePng (onEditorBackground (about, { 100, 100, 440, 280 }, look),
                       outputFolder.getChildFile ("about-panel.png"))
            && ok;
    }
    return ok ? 0 : 1;
}

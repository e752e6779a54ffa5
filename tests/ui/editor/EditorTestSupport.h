// A prepared processor over a small bank of our own, an editor on it, and
// the means to drive both on this (message) thread: message delivery, clicks
// routed the way JUCE routes them, and waiting for the engine's rebuilds.
#pragma once

#include "ComponentSwitcher.h"
#include "MessageTestSupport.h"
#include "MouseGesture.h"
#include "PMPresetBankFormat.h"
#include "PellmoraPluginAudioProcessor.h"
#include "PellmoraPluginAudioProcessorEditor.h"
#include "TestBanks.h"

#include <gtest/gtest.h>
#include <vector>

namespace EditorTest
{
using TestSupport::ChangeCounter;
using TestSupport::deliverMessages;

// One preset: impulse k comes from sources[k] and goes to destinations[k].
struct PresetSpec
{
    juce::String name;
    std::vector<int> sources;
    std::vector<int> destinations;
};

// Writes a bank of short unit impulses (impulse k has its one at k % 32);
// returns the writer's message ("" on success).
inline juce::String writeBank (const juce::File& file, const std::vector<PresetSpec>& presets)
{
    std::vector<TestBanks::Set> sets;
    for (auto& p : presets)
    {
        TestBanks::Set set{ p.name, 44100.0, {} };
        for (size_t k = 0; k < p.sources.size(); ++k)
        {
            set.impulses.push_back (TestBanks::unitImpulse ((int) k % 32, 32));
            set.paths.emplace_back (p.sources[k], p.destinations[k]);
        }
        sets.push_back (std::move (set));
    }
    return TestBanks::write (file, sets, "editor test bank");
}

// Speaker types as numbers: L 1, R 2, C 3, Lfe 4, Ls 5, Rs 6.
inline std::vector<PresetSpec> stereoAndSurroundPresets()
{
    return { { "three fronts", { 1, 1, 2, 2, 3, 3 }, { 1, 2, 1, 2, 1, 2 } },
             { "pair", { 1, 2 }, { 1, 2 } },
             { "surrounds", { 5, 5, 6, 6 }, { 1, 2, 1, 2 } } };
}

class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedAnimation = ComponentSwitcher::animationDuration;
        ComponentSwitcher::animationDuration = 10;
        bankFile = folder.getFile().getChildFile ("bank." + PMPresetBankFormat::getBankFileExtension());
        folder.getFile().createDirectory();
        ASSERT_EQ (writeBank (bankFile, stereoAndSurroundPresets()), juce::String());
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
        ComponentSwitcher::animationDuration = savedAnimation;
    }

    // A processor as a host leaves it: layout, arrangement texts, bank, prepared.
    void makeProcessor (const juce::String& inputArrangement = {}, const juce::String& outputArrangement = {},
                        int ins = 2, int outs = 2)
    {
        processor = std::make_unique<PellmoraPluginAudioProcessor>();
        processor->setPlayConfigDetails (ins, outs, 44100.0, 512);
        processor->setHostSpeakerArrangement (inputArrangement, outputArrangement);
        processor->getPluginData().setPresetBankFile (bankFile);
        processor->prepareToPlay (44100.0, 512);
        deliverMessages (20);
        clearErrorQueue();
    }

    void openEditor()
    {
        editor.reset (dynamic_cast<PellmoraPluginAudioProcessorEditor*> (processor->createEditor()));
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true); // as a host shows it; clicks find only visible components
    }

    void closeEditor()
    {
        editor.reset();
    }

    void clearErrorQueue()
    {
        auto& data = processor->getPluginData();
        while (data.getErrorMessages().size() > 0)
            data.removeFirstErrorMessage();
    }

    int rebuildCount() const { return processor->getStatusText().getIntValue(); }

    // Waits until the engine has been rebuilt 'count' times in all and the
    // change message of the last rebuild has been delivered. The count goes
    // up as a rebuild starts, before the container shows it busy: the last
    // one is over when no rebuild is pending.
    bool waitForRebuilds (int count, int timeoutMs = TestSupport::generousDeadlineMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (juce::Time::getMillisecondCounter() < end)
        {
            deliverMessages (10);
            if (rebuildCount() >= count && processor->getPlayStatus().state != HostPlayStatus::State::rebuilding)
            {
                deliverMessages (20);
                return true;
            }
        }
        return false;
    }

    // Long enough for a requested rebuild to have started and finished.
    void waitLongerThanARebuild() { deliverMessages (600); }

    // What the panel switcher's timer does once the panels' animations are
    // over, driven by hand: every panel at its final place.
    void finishPanelAnimations() { editor->getPanelSwitcher().timerCallback(); }

    // A press on whatever JUCE would pick under the point (editor coordinates).
    juce::Component* click (juce::Point<int> p)
    {
        return TestSupport::MouseGesture (*editor).press (p);
    }

    void pressButton (juce::Button& button)
    {
        button.triggerClick();
        deliverMessages (5);
    }

    juce::TemporaryFile folder;
    juce::File bankFile;
    std::unique_ptr<PellmoraPluginAudioProcessor> processor;
    std::unique_ptr<PellmoraPluginAudioProcessorEditor> editor;
    int savedAnimation = 175;
};
} // namespace EditorTest

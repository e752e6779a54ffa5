// Renders the plug-in window as a host would show it, without a display, and
// writes PNG files for a person to look at: the window with its meters driven
// by audio through the processor, each of its three panels, error popups and
// the diagnostics line.
//
//   vqm_editor_snapshots <output folder> [bank file]
//
// The bank is the given file, else the default bank built beside the plug-in,
// else a small bank written here.
#include <JuceHeader.h>

#include "Impulse.h"
#include "ImpulseSet.h"
#include "PMPresetBankFormat.h"
#include "PellmoraPluginAudioProcessor.h"
#include "PellmoraPluginAudioProcessorEditor.h"
#include "SnapshotOutput.h"

#include <cmath>
#include <iostream>

namespace
{
using SnapshotOutput::deliverMessages;
using SnapshotOutput::writePng;

// Three presets of a 5.1 layout with short decaying noise as impulses.
bool writeGeneratedBank (const juce::File& file)
{
    PMPresetBankFormat format;
    format.getImpulseBank().setName ("snapshot bank");
    const int speakers[] = { 1, 2, 3, 4, 5, 6 }; // L R C Lfe Ls Rs
    juce::Random random (7);

    for (auto* name : { "Studio", "Hall", "Car" })
    {
        auto set = std::make_unique<RnLib::ImpulseSet>();
        set->setName (name);
        set->setSamplingRate (44100.0);
        for (int s : speakers)
            for (int ear = 1; ear <= 2; ++ear)
            {
                auto impulse = std::make_unique<RnLib::Impulse> (s, ear);
                auto buffer = std::make_unique<juce::AudioSampleBuffer> (1, 2048);
                for (int i = 0; i < 2048; ++i)
                    buffer->setSample (0, i, (random.nextFloat() - 0.5f) * std::exp (-(float) i / 300.0f));
                impulse->getInfoBlock().setBuffer (std::move (buffer));
                set->addImpulse (std::move (impulse));
            }
        format.getImpulseBank().addSet (std::move (set));
    }
    return format.writeBank (file).isEmpty();
}

// Plays a few blocks of a loud tone on the first inputs through the processor,
// so that the meters have something to show, and lets the window's timer see them.
void playAudio (PellmoraPluginAudioProcessor& processor, PellmoraPluginAudioProcessorEditor& editor)
{
    juce::AudioSampleBuffer block (juce::jmax (processor.getTotalNumInputChannels(),
                                               processor.getTotalNumOutputChannels()),
                                   512);
    juce::MidiBuffer midi;
    double phase = 0.0;

    for (int b = 0; b < 40; ++b)
    {
        block.clear();
        for (int i = 0; i < block.getNumSamples(); ++i, phase += 2.0 * juce::MathConstants<double>::pi * 440.0 / 44100.0)
            for (int c = 0; c < 3; ++c)
                block.setSample (c, i, (float) (0.7 * std::sin (phase)));
        processor.processBlock (block, midi);
        editor.timerCallback();
    }
}

// Clicks into the window's own area, as the mouse would.
void clickWindow (PellmoraPluginAudioProcessorEditor& editor, juce::Point<int> p)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), juce::ModifierKeys(),
                              juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &editor, &editor, now,
                              p.toFloat(), now, 1, false);
    editor.mouseDown (e);
}

juce::Image snapshot (juce::Component& c)
{
    deliverMessages (300); // panel animations end, the file browser lists its folder
    return c.createComponentSnapshot (c.getLocalBounds());
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;

    const auto outputFolder = SnapshotOutput::makeOutputFolder (argc, argv);
    if (outputFolder == juce::File())
        return 1;

    const juce::TemporaryFile scratch (".vintrafelsorQMPresetBank");
    juce::File bank = argc > 2 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[2])
                               : juce::File (VQM_DEFAULT_BANK_FILE);
    if (! bank.existsAsFile())
    {
        if (! writeGeneratedBank (scratch.getFile()))
        {
            std::cerr << "cannot write a bank" << std::endl;
            return 1;
        }
        bank = scratch.getFile();
    }
    std::cout << "bank " << bank.getFullPathName() << std::endl;

    // A 5.1 host feeding the plug-in, two headphone outputs.
    PellmoraPluginAudioProcessor processor;
    processor.setPlayConfigDetails (6, 2, 44100.0, 512);
    processor.setHostSpeakerArrangement ("L R C Lfe Ls Rs", "L R");
    processor.getPluginData().setPresetBankFile (bank);
    processor.prepareToPlay (44100.0, 512);
    deliverMessages (50);
    while (processor.getPluginData().getErrorMessages().size() > 0) // the missing default bank of the constructor
        processor.getPluginData().removeFirstErrorMessage();

    bool ok = true;
    {
        std::unique_ptr<PellmoraPluginAudioProcessorEditor> editor (
            dynamic_cast<PellmoraPluginAudioProcessorEditor*> (processor.createEditorIfNeeded()));
        if (editor == nullptr)
            return 1;
        editor->setVisible (true);

        playAudio (processor, *editor);
        ok = writePng (snapshot (*editor), outputFolder.getChildFile ("editor.png")) && ok;

        for (auto [button, name] : { std::pair<juce::Button*, const char*>{ &editor->getSetupButton(), "editor-routing.png" },
                                     { &editor->getLoadButton(), "editor-bank.png" },
                                     { &editor->getHelpButton(), "editor-about.png" } })
        {
            editor->buttonClicked (button);
            ok = writePng (snapshot (*editor), outputFolder.getChildFile (name)) && ok;
            editor->getPanelSwitcher().hideCurrent();
            editor->updatePanelButtons();
        }

        // Two queued messages and the diagnostics line after eight corner clicks.
        processor.getPluginData().addErrorMessage ("Preset bank not found: /home/user/Banks/Missing.vintrafelsorQMPresetBank");
        processor.getPluginData().addErrorMessage ("Couldn't load Presetbank:\nImpulse bigger than 1323000 samples.");
        for (int i = 0; i < 8; ++i)
            clickWindow (*editor, { 2, 2 });
        ok = writePng (snapshot (*editor), outputFolder.getChildFile ("editor-popups-status.png")) && ok;

        // A message about a bank path of a megabyte: its start and the file's name.
        for (auto* popup : editor->getErrorPopups())
            popup->setVisible (false);
        processor.getPluginData().addErrorMessage ("Preset bank not found: /home/user/"
                                                   + juce::String::repeatedString ("Banks/", 174763)
                                                   + "Concert hall.vintrafelsorQMPresetBank");
        editor->updateFromProcessor();
        ok = writePng (snapshot (*editor), outputFolder.getChildFile ("editor-long-message.png")) && ok;

        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }
    processor.releaseResources();
    return ok ? 0 : 1;
}

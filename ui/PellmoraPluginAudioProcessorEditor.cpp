#include "PellmoraPluginAudioProcessorEditor.h"

#include "EmbeddedResources.h"
#include "NeedleCalibration.h"
#include "OutsidePath.h"
#include "PellmoraPluginAudioProcessor.h"
#include "SpeakerTypes.h"

namespace
{
constexpr int editorTimerPeriodMs = 25;
// Without a processed block for this long the needle falls back to rest.
constexpr float needleIdleSeconds = 0.5f;
// The patch bay's and the letters' number of host inputs.
constexpr int numHostInputs = 8;
// Counted clicks into the top-left corner that show the diagnostics line;
// a click counts when both its coordinates are at most cornerSize.
constexpr int cornerClicksForStatus = 8;
constexpr int cornerSize = 9;
// The hidden meter rows: a name strip above one meter per host channel.
constexpr int meterNameHeight = 20;
constexpr int numMeters = 8;
// The needle on the background's meter face (its pivot and scale in
// NeedleCalibration.h) eases towards each new angle; full scale reads +6 dB.
constexpr float needleSmoothing = 0.64f;
constexpr double needleDbOffset = 6.0;
// The preset switch's row of buttons and name strip, in its own coordinates.
constexpr int presetButtonsY = 259;
constexpr int presetNameY = 108;
constexpr int presetNameHeight = 17;
// A background smaller than this in either direction is not used; the window
// then has the fallback size.
constexpr int minBackgroundSize = 101;
constexpr int fallbackWidth = 400;
constexpr int fallbackHeight = 300;
// Error popups: the first ones fan out by this step so that each one's edge
// shows; from popupFanSteps on they lie on top of each other.
constexpr int popupFanStep = 5;
constexpr int popupFanSteps = 4;
constexpr int popupHeight = 150;
// Popups shown at once. Messages beyond wait in the data's queue, which is
// bounded, until popups are clicked away: a host that fails load after load
// while the window is open cannot pile up popups without end.
constexpr int maxErrorPopups = PMPluginData::maxErrorMessages;

juce::Image imageFrom (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}
} // namespace

PellmoraPluginAudioProcessorEditor::PellmoraPluginAudioProcessorEditor (juce::AudioProcessor* owner)
    : juce::AudioProcessorEditor (owner),
      inputMeters (/* showNames */ true, meterNameHeight, juce::Colours::black, numMeters),
      outputMeters (/* showNames */ true, meterNameHeight, juce::Colours::black, numMeters),
      needle (imageFrom (EmbeddedResources::needlePng, EmbeddedResources::needlePngSize), NeedleCalibration::pivotDrop, NeedleCalibration::needleLength,
              needleSmoothing, needleDbOffset),
      background (imageFrom (EmbeddedResources::editorBackgroundPng, EmbeddedResources::editorBackgroundPngSize)),
      presetSwitch (presetButtonsY, presetNameY, presetNameHeight),
      statusLabel ({}, {}),
      versionLabel ({}, AboutInfo::getVersionText())
{
    addAndMakeVisible (presetSwitch);
    presetSwitch.addChangeListener (this);
    aboutInfo.addChangeListener (this);

    addChildComponent (inputMeters);
    addChildComponent (outputMeters);

    for (const auto& point : NeedleCalibration::points)
        needle.addCalibrationPoint (point.decibels, point.angle);

    addAndMakeVisible (needle);
    addAndMakeVisible (inputLetters);

    using namespace EmbeddedResources;
    setButtonImages (helpButton, helpButtonPng, helpButtonPngSize, helpButtonPng, helpButtonPngSize, helpButtonPng,
                     helpButtonPngSize);
    setButtonImages (setupButton, setupButtonPng, setupButtonPngSize, setupButtonOverPng, setupButtonOverPngSize,
                     setupButtonDownPng, setupButtonDownPngSize);
    setButtonImages (loadButton, loadButtonPng, loadButtonPngSize, loadButtonOverPng, loadButtonOverPngSize,
                     loadButtonDownPng, loadButtonDownPngSize);

    for (auto* button : { &helpButton, &setupButton, &loadButton })
    {
        addAndMakeVisible (button);
        button->addListener (this);
    }

    addChildComponent (versionLabel);
    // Only test builds carry "beta" in their version, and only they show it.
    versionLabel.setVisible (versionLabel.getText().contains ("beta"));

    addChildComponent (aboutInfo);
    addChildComponent (updateInfo);
    addChildComponent (pluginSettings);
    addChildComponent (presetBankSelector);
    addChildComponent (statusLabel);

    statusLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    versionLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    versionLabel.setJustificationType (juce::Justification::right);

    pluginSettings.getPatchbay().addChangeListener (this);
    pluginSettings.getBackButton().addListener (this);
    presetBankSelector.getBrowser().addListener (this);
    presetBankSelector.getLoadDefaultButton().addListener (this);

    // A background too small to carry the window's pictures (or one that did
    // not decode) gives a plain window of a fixed size; the panels follow the
    // window's size so that they never get negative bounds.
    const bool backgroundUsable =
        background.getWidth() >= minBackgroundSize && background.getHeight() >= minBackgroundSize;
    const int w = backgroundUsable ? background.getWidth() : fallbackWidth;
    const int h = backgroundUsable ? background.getHeight() : fallbackHeight;

    panelSwitcher.addPanel (&aboutInfo, &helpButton, { 100, 100, w - 200, h - 200 });
    panelSwitcher.addPanel (&pluginSettings, &pluginSettings, { 0, 0, w, h });
    panelSwitcher.addPanel (&presetBankSelector, &loadButton, { 50, 50, w - 100, h - 100 });

    setSize (w, h);

    updateFromProcessor();
    startTimer (editorTimerPeriodMs);

    if (auto* pluginProcessor = getPluginProcessor())
    {
        pluginProcessor->addChangeListener (this);
        setLookAndFeel (&pluginProcessor->getPmLookAndFeel());
    }
}

PellmoraPluginAudioProcessorEditor::~PellmoraPluginAudioProcessorEditor()
{
    if (auto* pluginProcessor = getPluginProcessor())
    {
        pluginProcessor->removeChangeListener (this);

        // Messages the user has not clicked away yet are shown again by the
        // next window; the queue's bound does not apply to them, they were
        // counted when they were first queued.
        auto& data = pluginProcessor->getPluginData();
        for (int k = errorPopups.size(); --k >= 0;)
            if (errorPopups.getUnchecked (k)->isVisible())
                data.putBackErrorMessage (errorPopups.getUnchecked (k)->getMessage());
    }

    stopTimer();
    setLookAndFeel (nullptr);
}

PellmoraPluginAudioProcessor* PellmoraPluginAudioProcessorEditor::getPluginProcessor() const
{
    return dynamic_cast<PellmoraPluginAudioProcessor*> (getAudioProcessor());
}

void PellmoraPluginAudioProcessorEditor::setButtonImages (juce::ImageButton& button, const char* normal,
                                                          int normalSize, const char* over, int overSize,
                                                          const char* down, int downSize)
{
    // Threshold 0: the whole rectangle takes clicks, transparent corners included.
    button.setImages (true, true, true, imageFrom (normal, normalSize), 1.0f, juce::Colours::transparentBlack,
                      imageFrom (over, overSize), 1.0f, juce::Colours::transparentBlack, imageFrom (down, downSize),
                      1.0f, juce::Colours::transparentBlack, 0.0f);
}

//==============================================================================
void PellmoraPluginAudioProcessorEditor::updateFromProcessor()
{
    auto* pluginProcessor = getPluginProcessor();
    if (pluginProcessor == nullptr)
        return;

    auto& liveData = pluginProcessor->getPluginData();
    const PMPluginData snapshot (liveData);

    showErrorMessages (liveData, snapshot.getErrorMessages());

    // A path too long to name a file has no folder to show; taking its
    // parent would tidy the whole path.
    const auto bankFile = snapshot.getPresetBankFile();
    const bool hasFolder = ! snapshot.usesDefaultPresetBank() && ! RnLib::isBeyondPathLimit (bankFile.getFullPathName());
    presetBankSelector.setCurrentBank (bankFile.getFileName(), hasFolder ? bankFile.getParentDirectory() : juce::File());

    auto configuration = snapshot.getChannelConfiguration();
    auto& patchbay = pluginSettings.getPatchbay();
    patchbay.setConfiguration (configuration);

    presetSwitch.setCurrentPreset (snapshot.getCurrentPresetNumber(), false);
    auto& formatHandler = pluginProcessor->getFormatHandler();
    presetSwitch.setPresetNames (formatHandler.getPresetNames());

    resized();

    const auto pluginInputLabels = makePluginInputLabels (formatHandler.getPresetSources());
    patchbay.setLabels (makeHostLabels (pluginProcessor->getHostInputSpeakerArrangement()), pluginInputLabels,
                        makePluginOutputLabels (formatHandler.getPresetDestinations()),
                        makeHostLabels (pluginProcessor->getHostOutputSpeakerArrangement()));

    inputLetters.setup (pluginInputLabels, configuration.hostToPlugin, numHostInputs);

    if (statusLabel.isVisible())
        statusLabel.setText (pluginProcessor->getStatusText(), juce::dontSendNotification);
}

void PellmoraPluginAudioProcessorEditor::showErrorMessages (PMPluginData& liveData, const juce::StringArray& queued)
{
    // Popups the user has clicked away go now.
    for (int k = errorPopups.size(); --k >= 0;)
        if (! errorPopups.getUnchecked (k)->isVisible())
            errorPopups.remove (k);

    // Only as many messages leave the queue as are shown from the copy of
    // it: one queued meanwhile, or one beyond the popups shown at once, waits
    // for the next refresh.
    for (auto& message : queued)
    {
        if (errorPopups.size() >= maxErrorPopups)
            break;

        auto* popup = errorPopups.add (new ErrorPopup (message));
        addAndMakeVisible (popup);
        liveData.removeFirstErrorMessage();
    }
}

bool PellmoraPluginAudioProcessorEditor::hasHiddenErrorPopup() const
{
    for (auto* popup : errorPopups)
        if (! popup->isVisible())
            return true;
    return false;
}

juce::StringArray PellmoraPluginAudioProcessorEditor::makePluginInputLabels (const juce::Array<int>& sources)
{
    juce::StringArray labels;
    const int n = sources.size();
    for (int k = 0; k < n / 2; ++k)
    {
        const int left = sources.getUnchecked (2 * k), right = sources.getUnchecked (2 * k + 1);
        labels.add (left == right ? speakerShortName (left)
                                  : speakerShortName (left) + "/" + speakerShortName (right));
    }
    if (n % 2 != 0)
        labels.add (speakerShortName (sources.getLast()));
    return labels;
}

juce::StringArray PellmoraPluginAudioProcessorEditor::makePluginOutputLabels (const juce::Array<int>& destinations)
{
    juce::StringArray labels;
    const int n = destinations.size();
    if (n < 3)
        return labels;

    bool earAgrees[2] = { true, true };
    for (int ear = 0; ear < 2; ++ear)
        for (int k = 0; k < n / 2; ++k)
            earAgrees[ear] = earAgrees[ear] && destinations.getUnchecked (2 * k + ear) == destinations.getUnchecked (ear);

    // Each name stays on its own ear's pin: when only the right ears agree,
    // the left pin stays unnamed rather than carrying the right ear's name.
    if (earAgrees[0])
        labels.add (speakerShortName (destinations.getUnchecked (0)));
    if (earAgrees[1])
    {
        if (! earAgrees[0])
            labels.add ({});
        labels.add (speakerShortName (destinations.getUnchecked (1)));
    }
    return labels;
}

juce::StringArray PellmoraPluginAudioProcessorEditor::makeHostLabels (const juce::String& arrangement)
{
    if (arrangement.isEmpty())
        return defaultChannelLabels();
    return speakerShortNames (parseSpeakerArrangement (arrangement));
}

void PellmoraPluginAudioProcessorEditor::loadPresetBank (const juce::File& bankFile)
{
    auto* pluginProcessor = getPluginProcessor();
    if (pluginProcessor == nullptr)
        return;

    auto& data = pluginProcessor->getPluginData();
    data.setPresetBankFile (bankFile);
    data.setCurrentPresetNumber (0);
    pluginProcessor->requestEngineRebuild();

    updateFromProcessor();
    panelSwitcher.hideCurrent();
    updatePanelButtons();
}

void PellmoraPluginAudioProcessorEditor::updatePanelButtons()
{
    helpButton.setToggleState (panelSwitcher.isCurrent (&aboutInfo), juce::dontSendNotification);
    setupButton.setToggleState (panelSwitcher.isCurrent (&pluginSettings), juce::dontSendNotification);
    loadButton.setToggleState (panelSwitcher.isCurrent (&presetBankSelector), juce::dontSendNotification);
}

//==============================================================================
void PellmoraPluginAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    panelSwitcher.hideCurrent();
    updatePanelButtons();

    const auto position = e.getEventRelativeTo (this).getPosition();
    if (position.x <= cornerSize && position.y <= cornerSize)
        ++cornerClickCount;

    if (cornerClickCount == cornerClicksForStatus)
    {
        statusLabel.setVisible (true);
        updateFromProcessor();
    }
}

void PellmoraPluginAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.drawImage (background, 0, 0, getWidth(), getHeight(), 0, 0, background.getWidth(), background.getHeight(),
                 false);
}

void PellmoraPluginAudioProcessorEditor::resized()
{
    const int w = getWidth(), h = getHeight();

    // The widgets sit where the background picture has room for them.
    presetSwitch.setBounds (145, 100, 350, 350);
    inputMeters.setBounds (10, 250, 140, 150);
    outputMeters.setBounds (w - 150, 250, 140, 150);
    needle.setBounds (164, 118, 314, 157);
    inputLetters.setBounds (245, 276, 153, 33);
    setupButton.setTopLeftPosition (530, 192);
    helpButton.setTopLeftPosition (453, 245);
    loadButton.setTopLeftPosition (58, 192);
    statusLabel.setBounds (0, 0, w, 20);
    versionLabel.setBounds (w / 2, 2, w / 2, 20);
    pluginSettings.setBounds (0, 0, w, h);
    panelSwitcher.snapPanels();

    for (int k = 0; k < errorPopups.size(); ++k)
    {
        const int step = juce::jmin (k, popupFanSteps);
        errorPopups.getUnchecked (k)->setBounds (50 + popupFanStep * step, 20 + popupFanStep * step, w - 100, popupHeight);
    }
}

//==============================================================================
void PellmoraPluginAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    if (button == &setupButton)
        panelSwitcher.switchTo (&pluginSettings);
    else if (button == &helpButton)
        panelSwitcher.switchTo (&aboutInfo);
    else if (button == &loadButton)
        panelSwitcher.switchTo (&presetBankSelector);
    else if (button == &pluginSettings.getBackButton())
        panelSwitcher.hideCurrent();
    else if (button == &presetBankSelector.getLoadDefaultButton())
        loadPresetBank (juce::File());

    updatePanelButtons();
}

void PellmoraPluginAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* pluginProcessor = getPluginProcessor();

    if (source == &presetSwitch)
    {
        if (pluginProcessor == nullptr)
            return;
        auto& data = pluginProcessor->getPluginData();
        const int preset = presetSwitch.getCurrentPreset();
        if (preset != data.getCurrentPresetNumber())
        {
            data.setCurrentPresetNumber (preset);
            pluginProcessor->requestEngineRebuild();
        }
    }
    else if (source == &pluginSettings.getPatchbay())
    {
        if (pluginProcessor == nullptr)
            return;
        pluginProcessor->getPluginData().setChannelConfiguration (pluginSettings.getPatchbay().getConfiguration());
        pluginProcessor->requestEngineRebuild();
    }
    else if (pluginProcessor != nullptr && source == pluginProcessor)
    {
        updateFromProcessor();
    }
    else if (source == &aboutInfo)
    {
        panelSwitcher.hideCurrent();
    }
}

void PellmoraPluginAudioProcessorEditor::fileDoubleClicked (const juce::File& file)
{
    loadPresetBank (file);
}

void PellmoraPluginAudioProcessorEditor::selectionChanged() {}
void PellmoraPluginAudioProcessorEditor::fileClicked (const juce::File&, const juce::MouseEvent&) {}
void PellmoraPluginAudioProcessorEditor::browserRootChanged (const juce::File&) {}

void PellmoraPluginAudioProcessorEditor::timerCallback()
{
    auto* pluginProcessor = getPluginProcessor();
    if (pluginProcessor == nullptr)
        return;

    auto& inputMeter = pluginProcessor->getInputMeter();
    auto& outputMeter = pluginProcessor->getOutputMeter();

    if (inputMeters.isVisible())
        inputMeters.setLevelsFromMeter (inputMeter);
    if (outputMeters.isVisible())
        outputMeters.setLevelsFromMeter (outputMeter);

    // Every processed block sets the idle time back to zero; the timer counts it up.
    const float idle = outputMeter.advanceIdleTime ((float) editorTimerPeriodMs / 1000.0f);
    if (idle < needleIdleSeconds)
        needle.setLevelFromMeter (outputMeter, false);
    else
        needle.reset();

    inputLetters.updateFromMeter (inputMeter);
    presetSwitch.setBusy (pluginProcessor->isEngineBusy());

    // Messages that waited for room get it as soon as popups are clicked away.
    if (errorPopups.size() >= maxErrorPopups && hasHiddenErrorPopup())
    {
        auto& data = pluginProcessor->getPluginData();
        showErrorMessages (data, data.getErrorMessages());
        resized();
    }
}

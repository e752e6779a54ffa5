#pragma once

#include "NumberText.h"
#include "PathCompare.h"
#include "PresetBankFormat.h"
#include "SincResampler.h"

#include <JuceHeader.h>

#include <cmath>
#include <memory>

namespace RnLib
{

/**
    The bank loader: keeps one bank file open (its header and attachment
    table) and the impulses of one of its presets at the host's sample rate,
    and reloads only what a request changes.

    Format is the bank-file class (a PresetBankFormat that can be built
    without arguments). One lock guards everything; every operation takes it
    for its whole duration, so readers wait while a load runs.
*/
template <class Format>
class FormatHandler
{
public:
    /** Upsampling beyond this ratio only comes from a damaged sample rate. */
    static constexpr double maxUpsamplingRatio = 256.0;

    /** Smallest ratio; a host rate of 0 shrinks the impulses this much. */
    static constexpr double minRatio = 0.001;

    /** Nothing open; the resampler's kernel spans resamplerZeroCrossings samples. */
    explicit FormatHandler (int resamplerZeroCrossings) : resampler (resamplerZeroCrossings) {}
    virtual ~FormatHandler() = default;

    /** Makes the preset at presetIndex of the bank file current, at the
        given host rate. Opens the file only when its path differs from the
        open one (ignoring case), and reads the preset only when preset or
        rate differ from the current ones. Fails with a user-facing message. */
    juce::Result loadPreset (const juce::File& newBankFile, int presetIndex, double sampleRate)
    {
        const juce::ScopedLock sl (lock);

        if (! pathsMatchIgnoringCase (newBankFile, bankFile))
        {
            if (! newBankFile.existsAsFile())
                return juce::Result::fail ("Preset bank not found: " + newBankFile.getFullPathName());

            auto opened = std::make_unique<Format>();
            const auto message = opened->loadBank (newBankFile, false);
            if (message.isNotEmpty())
                return juce::Result::fail (message);

            bankFile = newBankFile;
            format = std::move (opened);

            // The current impulses belong to the bank that was open before:
            // they must not answer for a preset of this one.
            forgetCurrentPreset();
        }
        else if (presetIndex == currentPreset && sampleRate == currentSampleRate && currentImpulses != nullptr)
        {
            return juce::Result::ok();
        }

        if (! pathsMatchIgnoringCase (newBankFile, bankFile))
            return juce::Result::fail ("Couldn't load Presetbank: Issue #1002");

        if (format == nullptr)
            return juce::Result::fail ("Couldn't load Presetbank: Issue #1001");

        juce::StringArray messages;
        double setRate = 0.0;
        auto buffer = format->createImpulseSet (bankFile, presetIndex, messages, setRate);

        if (! messages.isEmpty())
        {
            messages.removeRange (100, messages.size());
            return juce::Result::fail ("Couldn't load Presetbank:\n" + messages.joinIntoString ("\n"));
        }

        if (buffer == nullptr)
            return juce::Result::fail ("Couldn't load Presetbank: Issue #1000");

        juce::String status;

        if (setRate == sampleRate)
        {
            status = numberToText (setRate) + "Hz";
        }
        else
        {
            // The set's rate comes from the file: bound the ratio and the
            // resulting length before anything is sized from them.
            const double from = std::isnan (setRate) ? 1.0 : juce::jmax (setRate, 1.0);
            double ratio = sampleRate / from;
            ratio = std::isnan (ratio) ? minRatio : juce::jlimit (minRatio, maxUpsamplingRatio, ratio);

            const double newLength = std::floor (ratio * buffer->getNumSamples());
            const juce::int64 limit = PresetBankFormat::maxPresetSamples / juce::jmax (1, buffer->getNumChannels());

            if (newLength > (double) limit)
                return juce::Result::fail ("Couldn't load Presetbank:\nImpulse bigger than " + juce::String (limit)
                                           + " samples.");

            buffer = resampler.resampleByRatio (*buffer, ratio);
            status = numberToText (setRate) + "Hz to " + numberToText (sampleRate) + "Hz";
        }

        currentSampleRate = sampleRate;
        currentPreset = presetIndex;
        currentImpulses = std::move (buffer);
        statusText = status;
        return juce::Result::ok();
    }

    /** A copy of the current preset's impulses, or null when there are none. */
    std::unique_ptr<juce::AudioSampleBuffer> copyCurrentImpulses() const
    {
        const juce::ScopedLock sl (lock);
        if (currentImpulses == nullptr)
            return nullptr;
        return std::make_unique<juce::AudioSampleBuffer> (*currentImpulses);
    }

    /** The names of the open bank's presets; empty when no bank is open. */
    juce::StringArray getPresetNames() const
    {
        const juce::ScopedLock sl (lock);
        return format != nullptr ? format->getImpulseBank().getSetNames() : juce::StringArray();
    }

    /** The source speaker types of the current preset's impulses. */
    juce::Array<int> getPresetSources() const
    {
        const juce::ScopedLock sl (lock);
        if (auto set = currentSet())
            return set->getSources();
        return {};
    }

    /** The destination speaker types of the current preset's impulses. */
    juce::Array<int> getPresetDestinations() const
    {
        const juce::ScopedLock sl (lock);
        if (auto set = currentSet())
            return set->getDestinations();
        return {};
    }

    /** The rate of the last loaded preset, and the host rate it was converted to. */
    juce::String getStatusText() const
    {
        const juce::ScopedLock sl (lock);
        return statusText;
    }

private:
    juce::WeakReference<ImpulseSet> currentSet() const
    {
        if (format == nullptr)
            return nullptr;
        return format->getImpulseBank().getSet (currentPreset);
    }

    void forgetCurrentPreset()
    {
        currentImpulses.reset();
        currentPreset = -1;
        currentSampleRate = 1234.0;
        statusText = {};
    }

    juce::CriticalSection lock;
    std::unique_ptr<Format> format;
    std::unique_ptr<juce::AudioSampleBuffer> currentImpulses;
    SincResampler resampler;
    juce::File bankFile;
    int currentPreset = -1;
    double currentSampleRate = 1234.0;
    juce::String statusText;

    JUCE_DECLARE_NON_COPYABLE (FormatHandler)
};

} // namespace RnLib

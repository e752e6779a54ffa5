#pragma once

#include "NumberText.h"
#include "PathCompare.h"
#include "PresetBankFormat.h"
#include "ShownName.h"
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
template<class Format>
class FormatHandler
{
public:
    /** Smallest ratio; a set rate far above the host's shrinks the impulses this much. */
    static constexpr double minRatio = 0.001;

    /** The failure of a load that gave up because its thread was asked to exit. */
    static constexpr const char* stoppedMessage = "Couldn't load Presetbank: the load was stopped.";

    /** Nothing open; the resampler's kernel spans resamplerZeroCrossings samples. */
    explicit FormatHandler (int resamplerZeroCrossings) : resampler (resamplerZeroCrossings) {}
    virtual ~FormatHandler() = default;

    /** Makes the preset at presetIndex of the bank file current, at the
        given host rate. Opens the file only when its path differs from the
        open one (as the file system compares names), and reads the preset
        only when preset or rate differ from the current ones or the file at
        the path is no longer the one the current preset was read from (it
        is another file, its length, modification or change time differ, or
        no file can be found there any more, and the request then fails as
        it does in a loader that never read the file). Fails with a
        user-facing message.

        A preset is read from the file as it is now: when the file was saved
        anew since its header was read (its length, its header or a record
        this preset reads differs: PresetBankFormat::stillDescribes), it is
        opened again as a new bank would be (the current preset is
        forgotten); when it is gone or no longer a bank, the load fails with
        the message opening it would give and changes nothing.

        Converted to another rate, the impulses keep their level: a tone
        through the preset sounds as loud at every host rate. A host rate
        that is not finite or not above 0 is refused, and so is a preset
        that would hold more than PresetBankFormat::maxPresetSamples at the
        host rate, before any of its audio is read.

        When the calling thread is asked to exit (juce::Thread), the load
        gives up within a few milliseconds with stoppedMessage; nothing
        half-loaded becomes current, so the next request loads again.

        When memory runs out (a preset that is long at the host rate), the
        std::bad_alloc is thrown on to the caller, with the lock released and
        the buffers of the load given back: the loader is left as after any
        other failed preset load, and nothing half-loaded becomes current. */
    juce::Result loadPreset (const juce::File& newBankFile, int presetIndex, double sampleRate)
    {
        const juce::ScopedLock sl (lock);

        const PresetBankFormat::StopCheck shouldStop = [] { return juce::Thread::currentThreadShouldExit(); };
        if (shouldStop())
            return juce::Result::fail (stoppedMessage);

        // The stream the attachments are read from: the one the header was
        // read from, so both come from the same file.
        std::unique_ptr<juce::FileInputStream> stream;
        PresetBankFormat::FileIdentity identity;

        if (! pathsNameTheSameFile (newBankFile, bankFile))
        {
            stream = PresetBankFormat::openBankFile (newBankFile, &identity);
            const auto opened = openBank (newBankFile, stream.get());
            if (opened.failed())
                return opened;
        }
        else if (presetIndex == currentPreset && sampleRate == currentSampleRate && currentImpulses != nullptr
                 && ! replacedSinceCurrentPreset())
        {
            return juce::Result::ok();
        }

        if (! pathsNameTheSameFile (newBankFile, bankFile))
            return juce::Result::fail ("Couldn't load Presetbank: Issue #1002");

        if (format == nullptr)
            return juce::Result::fail ("Couldn't load Presetbank: Issue #1001");

        if (! std::isfinite (sampleRate) || sampleRate <= 0.0)
            return juce::Result::fail ("Couldn't load Presetbank:\nThe host's sample rate of " + numberToText (sampleRate)
                                       + " Hz is not usable.");

        // The open bank may have been saved anew since its header was read
        // (by another instance, or replaced by the user): read at the old
        // offsets, every impulse would be shifted without any error. The
        // header bytes and the records this preset reads are compared
        // rather than size and modification time, which a rewrite within the
        // clock's resolution (or one that sets the time back) leaves alone;
        // a switch costs that much whatever the number of records in the
        // file, and all of them are read again only when something differs.
        // The check and the read share one stream: a file replaced by
        // renaming another onto its path in between leaves it on the file
        // that was checked.
        if (stream == nullptr)
        {
            stream = PresetBankFormat::openBankFile (bankFile, &identity);
            if (stream == nullptr || ! format->stillDescribes (*stream, presetIndex))
            {
                const auto reopened = openBank (bankFile, stream.get());
                if (reopened.failed())
                    return reopened;
            }
        }

        // A preset converted to a higher rate grows with it: refuse one that
        // would not fit before any of it is read.
        if (auto set = format->getImpulseBank().getSet (presetIndex))
        {
            const double setRate = set->getSamplingRate();
            const juce::int64 length = format->getImpulseLength (presetIndex, stream->getTotalLength());

            if (PresetBankFormat::isUsableSetRate (setRate) && setRate != sampleRate
                && length <= PresetBankFormat::maxImpulseLength)
            {
                const double newLength = std::floor (ratioFor (setRate, sampleRate) * (double) length);
                const int numImpulses = set->getNumImpulses();

                if ((double) numImpulses * newLength > (double) PresetBankFormat::maxPresetSamples)
                    return juce::Result::fail ("Couldn't load Presetbank:\n"
                                               + PresetBankFormat::presetTooLargeMessage (set->getName(), numImpulses,
                                                                                          (juce::int64) newLength));
            }
        }

        juce::StringArray messages;
        double setRate = 0.0;
        auto buffer = format->loadImpulseSet (stream.get(), presetIndex, messages, setRate, shouldStop);

        if (shouldStop())
            return juce::Result::fail (stoppedMessage);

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
            const double ratio = ratioFor (setRate, sampleRate);
            buffer = resampler.resampleByRatio (*buffer, ratio, shouldStop);
            if (buffer == nullptr)
                return juce::Result::fail (stoppedMessage);

            // The resampler keeps a signal's amplitude, so an impulse at twice
            // the rate has twice the taps of the same height and would sum
            // twice as loud; scaling by set rate / host rate keeps its level.
            const auto gain = (float) (1.0 / ratio);
            for (int ch = 0; ch < buffer->getNumChannels(); ++ch)
            {
                if (shouldStop())
                    return juce::Result::fail (stoppedMessage);
                buffer->applyGain (ch, 0, buffer->getNumSamples(), gain);
            }

            status = numberToText (setRate) + "Hz to " + numberToText (sampleRate) + "Hz";
        }

        currentSampleRate = sampleRate;
        currentPreset = presetIndex;
        currentImpulses = std::move (buffer);
        currentFile = identity;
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
    // Both rates have been checked: finite, the host's above 0, the set's at
    // least PresetBankFormat::minSetRate.
    static double ratioFor (double setRate, double hostRate) noexcept
    {
        return juce::jmax (minRatio, hostRate / setRate);
    }

    // Reads the header and attachment table of the file from the stream
    // (null: it could not be opened) and makes it the open bank. The current
    // preset belongs to what was open before and is forgotten. A failure
    // gives the reader's message and changes nothing.
    juce::Result openBank (const juce::File& file, juce::InputStream* stream)
    {
        if (! file.existsAsFile())
            return juce::Result::fail ("Preset bank not found: " + shownName (file.getFullPathName()));

        auto opened = std::make_unique<Format>();
        const auto message = opened->readBank (stream, false, file.getFileName());
        if (message.isNotEmpty())
            return juce::Result::fail (message);

        bankFile = file;
        format = std::move (opened);
        forgetCurrentPreset();
        return juce::Result::ok();
    }

    // Whether the file at the open bank's path is no longer the one the
    // current preset was read from: another file (one renamed onto the
    // path), one whose length, modification or change time differs (one
    // rewritten in place, even with its old time put back), or none that
    // can be found (deleted, renamed away, a link to nothing, a folder that
    // cannot be searched). A path that names no readable file is not the
    // file that was read: the request reads it again and fails as it fails
    // in a loader that never read it.
    bool replacedSinceCurrentPreset() const
    {
        PresetBankFormat::FileIdentity now;
        return ! PresetBankFormat::identifyFile (bankFile, now) || now != currentFile;
    }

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
        currentFile = {};
        statusText = {};
    }

    juce::CriticalSection lock;
    std::unique_ptr<Format> format;
    std::unique_ptr<juce::AudioSampleBuffer> currentImpulses;
    SincResampler resampler;
    juce::File bankFile;
    int currentPreset = -1;
    double currentSampleRate = 1234.0;
    PresetBankFormat::FileIdentity currentFile; // of the file the current preset was read from
    juce::String statusText;

    JUCE_DECLARE_NON_COPYABLE (FormatHandler)
};

} // namespace RnLib

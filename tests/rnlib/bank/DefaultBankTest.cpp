// The default bank that the build synthesises: it loads, has the presets and
// loudspeakers the plug-in expects, and its impulses are sound.
#include "FormatHandler.h"
#include "BankTestFiles.h"
#include "PMPresetBankFormat.h"
#include "XmlReadAsBefore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{

const juce::File defaultBank{ VQM_DEFAULT_BANK_FILE };

double energy (const juce::AudioSampleBuffer& b)
{
    double e = 0.0;
    for (int i = 0; i < b.getNumSamples(); ++i)
        e += (double) b.getSample (0, i) * b.getSample (0, i);
    return e;
}

// Magnitude of the response at one frequency, by a direct DFT sum.
double magnitudeAt (const juce::AudioSampleBuffer& b, double hz)
{
    std::complex<double> sum = 0.0;
    for (int i = 0; i < b.getNumSamples(); ++i)
        sum += (double) b.getSample (0, i) * std::polar (1.0, -2.0 * M_PI * hz * i / 44100.0);
    return std::abs (sum);
}

} // namespace

TEST (DefaultBank, HasThePresetsAndLoudspeakers)
{
    PMPresetBankFormat format;
    ASSERT_EQ (format.loadBank (defaultBank, true), "");
    const auto& bank = format.getImpulseBank();

    ASSERT_GE (bank.getNumSets(), 2);
    ASSERT_LE (bank.getNumSets(), 4); // the window shows four preset buttons
    EXPECT_EQ (bank.getSetName (0), "Anechoic");

    const juce::Array<int> sources{ 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8 };
    const juce::Array<int> ears{ 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2 };
    double centreEnergy[5] = {};

    for (int s = 0; s < bank.getNumSets(); ++s)
    {
        auto set = bank.getSet (s);
        SCOPED_TRACE (set->getName());
        EXPECT_EQ (set->getSamplingRate(), 44100.0);
        EXPECT_EQ (set->getSources(), sources);
        EXPECT_EQ (set->getDestinations(), ears);

        for (int k = 0; k < set->getNumImpulses(); ++k)
        {
            const auto* audio = set->getImpulse (k)->getInfoBlock().getBuffer();
            ASSERT_NE (audio, nullptr) << k;
            EXPECT_LE (audio->getNumSamples(), 88200) << k; // at most 2 s
            for (int i = 0; i < audio->getNumSamples(); ++i)
            {
                const float v = audio->getSample (0, i);
                ASSERT_TRUE (std::isfinite (v) && std::abs (v) < 1.0f) << k << " " << i << " " << v;
            }
        }

        auto ear = [&] (int k) { return set->getImpulse (k)->getInfoBlock().getBuffer(); };

        // Left loudspeakers are louder at the left ear, right ones at the right.
        for (int speaker : { 0, 4, 6 })
            EXPECT_GT (energy (*ear (2 * speaker)), energy (*ear (2 * speaker + 1))) << speaker;
        for (int speaker : { 1, 5, 7 })
            EXPECT_LT (energy (*ear (2 * speaker)), energy (*ear (2 * speaker + 1))) << speaker;

        // The LFE loudspeaker is low-passed: 1 kHz and above are 40 dB down
        // from its level at 60 Hz.
        for (int k : { 6, 7 })
        {
            const double low = magnitudeAt (*ear (k), 60.0);
            EXPECT_GT (low, 0.0);
            for (double hz : { 1000.0, 4000.0 })
                EXPECT_LT (magnitudeAt (*ear (k), hz), low * 0.01) << k << " " << hz;
        }

        centreEnergy[s] = energy (*ear (4)) + energy (*ear (5));
    }

    // Levels matched: switching presets does not jump in loudness.
    for (int s = 1; s < bank.getNumSets(); ++s)
        EXPECT_NEAR (10.0 * std::log10 (centreEnergy[s] / centreEnergy[0]), 0.0, 1.0) << s;
}

TEST (DefaultBank, LoadsThroughTheBankLoader)
{
    RnLib::FormatHandler<PMPresetBankFormat> handler (32);
    const int presets = [] {
        PMPresetBankFormat format;
        format.loadBank (defaultBank, false);
        return format.getImpulseBank().getNumSets();
    }();
    for (int p = 0; p < presets; ++p)
    {
        const auto result = handler.loadPreset (defaultBank, p, 48000.0);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (handler.getStatusText(), "44100Hz to 48000Hz");
        EXPECT_EQ (handler.copyCurrentImpulses()->getNumChannels(), 16);
    }
}

TEST (DefaultBank, HeaderReadsAsBefore)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (defaultBank.loadFileAsData (bytes));
    int elements = 0;
    EXPECT_TRUE (XmlReadAsBefore::sameTree (banktest::headerText (bytes), &elements));
    EXPECT_GT (elements, 4 * 17);
}

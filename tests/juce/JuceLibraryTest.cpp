// The shared JUCE library links against the system codecs and runs headless.
#include <JuceHeader.h>
#include <gtest/gtest.h>

// Three checks of the JUCE library: gzip compression round-trips through its zlib streams, a
// component paints into a snapshot image with no display attached, and its basic audio formats
// include FLAC and Ogg.
TEST (JuceLibrary, ZlibRoundTripThroughSystemLibrary)
{
    // 17 characters repeated 200 times give 3400 characters that compress well.
    const juce::String text = juce::String::repeatedString ("impulse response ", 200);
    juce::MemoryOutputStream packed;
    {
        // The inner scope destroys the compressor, so it finishes the gzip stream before its size
        // is compared.
        juce::GZIPCompressorOutputStream zip (packed, 9);
        zip.writeString (text);
    }
    EXPECT_LT (packed.getDataSize(), text.length());

    // False reads packed's bytes in place, so packed must outlive source.
    juce::MemoryInputStream source (packed.getData(), packed.getDataSize(), false);
    juce::GZIPDecompressorInputStream unzip (source);
    EXPECT_EQ (unzip.readString(), text);
}

TEST (JuceLibrary, ComponentSnapshotWithoutDisplay)
{
    // Components need the GUI initialiser even when nothing is shown on screen.
    juce::ScopedJuceInitialiser_GUI gui;
    struct Filled : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::red); }
    } component;
    component.setSize (16, 8);
    const auto image = component.createComponentSnapshot (component.getLocalBounds());
    ASSERT_EQ (image.getWidth(), 16);
    EXPECT_EQ (image.getPixelAt (3, 3), juce::Colours::red);
}

TEST (JuceLibrary, AudioFormatsRegisterFlacAndOgg)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    EXPECT_NE (formats.findFormatForFileExtension ("flac"), nullptr);
    EXPECT_NE (formats.findFormatForFileExtension ("ogg"), nullptr);
}

// One JUCE GUI initialisation for the whole test program; the tests run on
// the message thread it sets up.
#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace
{
struct JuceTestEnvironment : ::testing::Environment
{
    void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { gui.reset(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceTestEnvironment);
} // namespace

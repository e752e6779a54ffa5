/*
 * Names this plug-in's preset bank files to RnLib's bank format: their extension, also reachable
 * statically, and their four-byte tag.
 */
#include "PMPresetBankFormat.h"

PMPresetBankFormat::PMPresetBankFormat() = default;
PMPresetBankFormat::~PMPresetBankFormat() = default;

juce::String PMPresetBankFormat::getFileExtension() const
{
    return getBankFileExtension();
}

const char* PMPresetBankFormat::getFileTag() const
{
    return "VFPM";
}

juce::String PMPresetBankFormat::getBankFileExtension()
{
    return "vintrafelsorQMPresetBank";
}

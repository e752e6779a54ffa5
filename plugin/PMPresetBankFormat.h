#pragma once

#include "PresetBankFormat.h"

/** The plug-in's preset bank files: extension "vintrafelsorQMPresetBank",
    beginning with the four bytes V, F, P, M. */
class PMPresetBankFormat : public RnLib::PresetBankFormat
{
public:
    PMPresetBankFormat();
    ~PMPresetBankFormat() override;

    /** "vintrafelsorQMPresetBank": the extension of bank files, without the dot. */
    juce::String getFileExtension() const override;

    /** The four characters "VFPM" (not terminated) every bank file begins with. */
    const char* getFileTag() const override;

    /** The extension, without a bank object. */
    static juce::String getBankFileExtension();
};

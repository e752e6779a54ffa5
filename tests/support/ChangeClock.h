// Waiting for the clock that stamps a file's change time: it may tick only
// every few milliseconds, and a write within the same tick leaves the change
// time as it was.
#pragma once

#include "WaitSupport.h"

#include <JuceHeader.h>

#include <filesystem>
#include <utility>

#include <sys/stat.h>

namespace TestSupport
{
// The change time of the file, seconds and nanoseconds; (-1, -1) when it
// cannot be found.
inline std::pair<long long, long> changeTimeOf (const juce::File& file)
{
    struct stat info
    {};
    if (stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return { -1, -1 };
    return { (long long) info.st_ctim.tv_sec, info.st_ctim.tv_nsec };
}

// Returns true once a file touched now gets a later change time than the
// given file has, so that a write from here on moves that file's change time
// on; false when the clock never gets there.
inline bool letTheChangeClockPass (const juce::File& file)
{
    const auto scratch = file.getSiblingFile ("change clock");
    if (! scratch.create())
        return false;
    const std::filesystem::path path (scratch.getFullPathName().toStdString());
    const auto before = changeTimeOf (file);
    const bool passed = waitUntil ([&] {
        std::error_code ignored;
        std::filesystem::last_write_time (path, std::filesystem::file_time_type::clock::now(), ignored);
        return changeTimeOf (scratch) > before;
    });
    scratch.deleteFile();
    return passed;
}
} // namespace TestSupport

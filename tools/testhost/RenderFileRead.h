// A read at a position of a file that goes on after a short read or a
// signal, as far as the file and the count go.
#pragma once

#include <JuceHeader.h>

#include <cerrno>
#include <unistd.h>

/** Reads up to count bytes of the file open on descriptor from offset;
    returns how many: fewer only where the file ends or a read fails. */
inline juce::int64 readFileAt (int descriptor, void* into, juce::int64 count, juce::int64 offset)
{
    juce::int64 done = 0;
    while (done < count)
    {
        const ssize_t got = ::pread (descriptor, static_cast<char*> (into) + done, (size_t) (count - done), (off_t) (offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

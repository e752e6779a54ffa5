// Our agreement with hosts, made through the interface's vendor-specific
// call, for asking the plug-in what it plays: a host without the plug-in's
// window (a render tool, a batch host) cannot read the status line, and a
// preset that could not be built must not pass for the one asked for.
//
// The host calls the dispatcher with effVendorSpecific, index and value as
// below and ptr pointing at a Record whose size it has set. The plug-in
// answers 1 when it filled the record, 0 when it does not know the call (then
// the record is untouched). Plain C++: shared by the host layer and our test
// host.
#pragma once

#include <cstdint>

namespace VstStatusQuery
{
/** The call's index: the plug-in's unique identifier, "K4Q8". */
constexpr int32_t index = 0x4b345138;

/** The call's value: "stat". */
constexpr intptr_t value = 0x73746174;

/** What plays. */
enum State : int32_t
{
    /** The engine built from the stored bank, preset and routing plays. */
    playing = 1,
    /** A rebuild is asked for or running: ask again once it is done. */
    rebuilding = 2,
    /** Something else plays (an engine built before, or only the dry path,
        or silence): the message says why, in the plug-in's own words. */
    failed = 3,
};

struct Record
{
    /** Set by the host: sizeof (Record) as it knows it. */
    int32_t size;
    /** One of State. */
    int32_t state;
    /** UTF-8, zero-terminated, cut short to fit; empty while playing. */
    char message[1024];
};
} // namespace VstStatusQuery

// The host-call fuzzer's language: one host call per line of text, so that a
// failing sequence prints as a list that can be saved and replayed as it is.
// Plain C++ over the test host's interface records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace HostFuzz
{
/** Deterministic random numbers (SplitMix64): the same seed gives the same
        sequence on every machine and library. */
class Random
{
public:
    explicit Random (uint64_t seed) noexcept : state (seed) {}
    uint64_t next() noexcept;
    /** 0 .. n - 1 (0 when n is 0). */
    uint64_t below (uint64_t n) noexcept { return n == 0 ? 0 : next() % n; }
    int range (int lo, int hi) noexcept { return lo + (int) below ((uint64_t) (hi - lo + 1)); }
    bool chance (int percent) noexcept { return (int) below (100) < percent; }
    template<typename T, size_t N>
    const T& pick (const T (&items)[N]) noexcept
    {
        return items[below (N)];
    }

private:
    uint64_t state;
};

/** One change to a state chunk before it is handed to the plug-in. */
struct Mutation
{
    enum Kind
    {
        flip,
        truncate,
        insert,
        value,
        nest,
        pi,
        doctype,
        rows
    };
    Kind kind = flip;
    int64_t a = 0, b = 0; // flip: position, byte; truncate: length; insert/value: position or attribute index; nest: depth; rows: cells
    std::string text; // insert/value: the bytes
};

/** One host call, or one step of the fuzzer itself (roundtrip, open, close). */
struct Call
{
    enum Kind
    {
        rate,
        block,
        arrange,
        mains,
        startProcess,
        stopProcess,
        process,
        getChunk,
        setChunk,
        roundTrip,
        editor,
        query,
        open,
        close
    };
    Kind kind = query;
    int instance = 0; // 0 is the sequence's main instance, 1.. the extra ones

    double number = 0; // rate
    int64_t value = 0; // block, mains, process samples, editor / query operation
    int32_t inType = 0, inCount = 0, outType = 0, outCount = 0; // arrange
    // process
    bool accumulate = false, inPlace = false;
    int junk = 0, extraChannels = 0, signal = 0;
    // chunks
    bool programChunk = false;
    enum Source
    {
        saved,
        own,
        literal,
        bank
    } source = own;
    std::string literalText; // literal: the whole chunk; bank: the bank file's name
    int preset = 0; // bank
    std::vector<Mutation> mutations;
    int64_t index = 0; // query: index argument (status: which record size)
    std::string queryText; // query: canDo text
};

namespace Junk
{
enum
{
    nan,
    big,
    zero,
    small,
    count
};
}
namespace Signal
{
enum
{
    noise,
    silence,
    full,
    denormal,
    impulse,
    count
};
}
namespace Editor
{
enum
{
    rect,
    openNull,
    openBogus,
    close,
    idle,
    keyDown,
    count
};
}
namespace Query
{
enum
{
    canDo,
    names,
    inputPin,
    outputPin,
    getArrangement,
    precision,
    misc,
    status,
    count
};
}

/** The bank files a generated state may name (relative to the fuzzer's work folder). */
extern const char* const bankNames[];
extern const int numBankNames;

/** The call as one line of text. */
std::string toText (const Call& call);
/** Reads one line; false (with a message) when it is not a call. */
bool fromText (const std::string& line, Call& call, std::string& error);

/** What kinds of call the generator may make. */
struct Options
{
    bool concurrent = false; // the main instance is processed by another thread
};

/** A random call for the given state of the sequence (open extra instances). */
Call generate (Random& random, const Options& options, int numOpenExtras, const std::vector<int>& openExtraIds);

/** The chunk with the mutations applied in order. */
std::string mutate (std::string chunk, const std::vector<Mutation>& mutations);

/** C-style escaping of any bytes into a quoted text, and back. */
std::string quote (const std::string& bytes);
bool unquote (const std::string& text, size_t& pos, std::string& bytes);
}

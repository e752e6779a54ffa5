// vqm_host_fuzz: random sequences of the calls a VST 2.4 host makes, against
// the built plug-in module loaded through the test host. Every call gets
// valid pointers of the sizes the interface fixes; after every block every
// output sample must be finite and at most 1000 in size, the host's other
// memory untouched, and no call may use more processor time (or take far
// more wall time) than the watchdog allows.
//
// Seeded and replayable: sequence k of a run with seed S is generated from
// S + k alone. A finding prints the sequence's calls as a list that
// --replay runs again (the corpus keeps such lists).
//
// Two modes: "single" (one thread makes every call) and "concurrent" (an
// audio thread keeps processing the main instance while the other thread
// makes the rest of the calls).
#include "HostCalls.h"
#include "TestBanks.h"
#include "VstTestHost.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Declared weak, so the program links with or without a sanitizer runtime; without one the address
// is null, which installCrashReport checks before calling it.
extern "C" void __sanitizer_set_death_callback (void (*) (void)) __attribute__ ((weak));

// A host call may ask for more memory than the machine has (a block size of
// 2^30): the plug-in must get the failure as it would outside the sanitizer,
// as std::bad_alloc, and handle it; the sanitizer's own default is to stop.
// Allocations of more than 2 GB fail here as they do on a machine with little
// memory: the sanitizer marks every byte of a block in its shadow memory on
// allocation and release, which for the tens of gigabytes a block size of 2^30
// asks for takes longer than the watchdog allows, while the plug-in itself
// never touches most of them. The release build's runs get such blocks.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=2048"; }

using namespace HostFuzz;

namespace
{
using Clock = std::chrono::steady_clock;

int64_t nowMs()
{
    // Milliseconds from a monotonic clock; only differences are used, so the epoch does not
    // matter.
    return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now().time_since_epoch()).count();
}

int64_t cpuMs (clockid_t clock)
{
    // A clock that cannot be read counts as 0 ms.
    timespec t{};
    if (clock_gettime (clock, &t) != 0)
        return 0;
    return (int64_t) t.tv_sec * 1000 + (int64_t) t.tv_nsec / 1000000;
}

// The processor time of the process, apart from the concurrent mode's audio
// thread: what the host's calls cost, whichever thread of the plug-in (its
// message thread, its rebuild thread) does the work. The audio thread's own
// is told apart, for its process calls.
class ProcessorTime
{
public:
    // Called by the audio thread when it starts and when it ends.
    void audioThreadStarts()
    {
        const std::lock_guard<std::mutex> l (lock);
        // Keeps the calling thread's clock id, so other threads can read the audio thread's
        // processor time while it runs.
        hasAudioClock = pthread_getcpuclockid (pthread_self(), &audioClock) == 0;
    }

    void audioThreadEnds()
    {
        const std::lock_guard<std::mutex> l (lock);
        // Runs on the audio thread itself, so this thread clock is the audio thread's. Its total
        // is kept here because the clock id is no longer used once the thread ends.
        endedAudioMs += cpuMs (CLOCK_THREAD_CPUTIME_ID);
        hasAudioClock = false;
    }

    int64_t outsideAudioMs()
    {
        const std::lock_guard<std::mutex> l (lock);
        // The process total minus the audio threads that have ended and the one still running.
        // Example: 5000 ms for the process, 1200 from an ended audio thread and 800 from the
        // running one leave 3000 ms.
        return cpuMs (CLOCK_PROCESS_CPUTIME_ID) - endedAudioMs - (hasAudioClock ? cpuMs (audioClock) : 0);
    }

    int64_t audioMs()
    {
        const std::lock_guard<std::mutex> l (lock);
        // 0 while no audio thread runs, which is so throughout single mode.
        return hasAudioClock ? cpuMs (audioClock) : 0;
    }

private:
    // Guards the clock id and the ended total, which the audio thread, the control thread and the
    // watchdog all use.
    std::mutex lock;
    clockid_t audioClock{};
    bool hasAudioClock = false;
    int64_t endedAudioMs = 0;
};

// The one instance for the whole process: the audio thread registers with it, runSequence times
// calls with it and the watchdog reads it.
ProcessorTime processorTime;

//==============================================================================
// What is printed when the process dies or hangs: the calls of the sequence
// so far. Written with write(2) only, from a signal handler or the watchdog;
// the text sits outside the heap, which a fault may have damaged.
struct Report
{
    // 8 MiB of lines. add drops any line that would not fit, so a very long sequence loses its
    // later calls instead of overrunning the buffer.
    static constexpr size_t capacity = 8 << 20;
    static char text[capacity]; // "mode ...", "seed ...", then one call per line
    // Stored only after the bytes and the newline are in place, so a reader that loads it sees
    // whole lines.
    std::atomic<size_t> length{ 0 }; // bytes of complete lines
    size_t lastLine = 0; // where the newest line starts
    std::atomic<uint64_t> seed{ 0 };
    std::atomic<int64_t> callStartedMs{ 0 }; // control thread, 0 while between calls
    std::atomic<int64_t> blockStartedMs{ 0 }; // audio thread
    // Each is stored before its wall-clock partner. The watchdog acts only when the wall field is
    // non-zero, so it never pairs a new start with an old processor time.
    std::atomic<int64_t> callStartedCpuMs{ 0 }, blockStartedCpuMs{ 0 }; // processor time then, set first
    // runList may lower this for one list; start puts it back to defaultLimitMs.
    std::atomic<int64_t> limitMs{ 10000 }; // the most processor time a call may use
    int64_t defaultLimitMs = 10000;
    std::string findingsFolder;
    // Built before any finding, so dumpReport can open the file without allocating.
    char findingsPath[4096] = {};

    // The audio thread's last blocks: samples and flags, newest last.
    static constexpr int numBlocks = 8;
    // Ring of the last eight block sizes, written at slot blockCount % 8; a negative size marks an
    // accumulating block.
    std::atomic<int64_t> blocks[numBlocks] = {};
    std::atomic<int> blockCount{ 0 };

    void start (const std::string& mode, uint64_t s)
    {
        // Starts the report over for a new sequence. The mode and seed lines come first, so the
        // text is a valid replay list at every moment.
        length = 0;
        limitMs = defaultLimitMs;
        seed = s;
        blockCount = 0;
        if (! findingsFolder.empty())
            std::snprintf (findingsPath, sizeof (findingsPath), "%s/seed-%llu.calls", findingsFolder.c_str(),
                           (unsigned long long) s);
        add ("mode " + mode);
        add ("seed " + std::to_string (s));
    }

    void add (const std::string& line)
    {
        // Only the control thread adds lines, so the load and the store below do not race with
        // another writer.
        const size_t at = length.load();
        if (at + line.size() + 1 > capacity)
            return;
        std::memcpy (text + at, line.data(), line.size());
        text[at + line.size()] = '\n';
        lastLine = at;
        length = at + line.size() + 1;
    }

    std::string all() const { return std::string (text, length.load()); }
    // The latest line, used by the slow-call message under --profile.
    std::string newest() const { return std::string (text + lastLine, length.load() - lastLine); }
};

char Report::text[Report::capacity];

Report report;
// Set by the first dump, so a second crash or the watchdog firing during a dump returns at once.
std::atomic<bool> dumping{ false };

int reportFd = 2; // standard error, and the findings file while it is written

void writeText (const char* s, size_t n)
{
    // Writes all n bytes to standard error and, once reportFd is a findings file, the same bytes
    // to that file. Partial writes are continued, and an error stops writing to that descriptor.
    for (int fd : { 2, reportFd })
    {
        const char* p = s;
        size_t left = n;
        while (left > 0)
        {
            auto w = ::write (fd, p, left);
            if (w <= 0) break;
            p += w;
            left -= (size_t) w;
        }
        // While reportFd is still 2, the first pass has already written there, so the loop ends
        // instead of writing twice.
        if (reportFd == 2)
            break;
    }
}
void writeText (const char* s) { writeText (s, std::strlen (s)); }

void writeNumber (int64_t v)
{
    // Prints a decimal number without printf or allocation, for use in a signal handler. A
    // negative value is made positive as -(v + 1) + 1 in unsigned arithmetic, which also works for
    // the smallest int64. Example: -42 gives u = 42; the digits are stored as 2, 4, then -, and
    // written from back to front as -42.
    char buffer[32];
    int n = 0;
    const bool negative = v < 0;
    uint64_t u = negative ? (uint64_t) (-(v + 1)) + 1 : (uint64_t) v;
    do
    {
        buffer[n++] = (char) ('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (negative)
        buffer[n++] = '-';
    while (n > 0)
        writeText (&buffer[--n], 1);
}

// Async-signal-safe enough for a dying process: no allocation.
void dumpReport (const char* why)
{
    // Only the first caller dumps; any later one returns.
    if (dumping.exchange (true))
        return;

    if (report.findingsPath[0] != 0)
    {
        // Opened before anything is written, so every following writeText goes both to this file
        // and to standard error.
        const int fd = ::open (report.findingsPath, O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd >= 0)
            reportFd = fd;
    }

    writeText ("\nFINDING seed=");
    writeNumber ((int64_t) report.seed.load());
    writeText (" kind=");
    writeText (why);
    writeText ("\n-- replay list (vqm_host_fuzz --replay FILE):\n");
    // The calls so far. The last line is the call that was running, because runSequence adds each
    // call before making it.
    writeText (Report::text, report.length.load());
    const int numBlocks = std::min (report.blockCount.load(), Report::numBlocks);
    if (numBlocks > 0)
    {
        writeText ("-- the audio thread's last blocks (samples), oldest first:");
        // Prints up to eight sizes, oldest first: with blockCount 11 it prints the entries for k =
        // 3..10.
        for (int k = report.blockCount.load() - numBlocks; k < report.blockCount.load(); ++k)
        {
            writeText (" ");
            writeNumber (report.blocks[k % Report::numBlocks].load());
        }
        writeText ("\n");
    }
    writeText ("-- end of replay list\n");
}

void onSignal (int sig)
{
    // SIGILL and any other signal get the generic name.
    const char* name = sig == SIGSEGV ? "crash (SIGSEGV)" : sig == SIGABRT ? "crash (SIGABRT)"
        : sig == SIGBUS                                                    ? "crash (SIGBUS)"
        : sig == SIGFPE                                                    ? "crash (SIGFPE)"
                                                                           : "crash (signal)";
    // After the dump, the default action is restored and the signal raised again, so the process
    // still ends by that signal and the supervisor sees a child that failed.
    dumpReport (name);
    ::signal (sig, SIG_DFL);
    ::raise (sig);
}

// Called when the sanitizer has printed its report and is about to end the process.
void onSanitizerDeath() { dumpReport ("sanitizer report"); }

void installCrashReport()
{
    // A 64 KiB alternate stack, static so that it outlives this function; the handler can then run
    // even when the fault is an exhausted stack.
    static std::vector<char> altStack (1 << 16);
    stack_t ss{};
    ss.ss_sp = altStack.data();
    ss.ss_size = altStack.size();
    sigaltstack (&ss, nullptr);

    struct sigaction sa
    {};
    sa.sa_handler = onSignal;
    // SA_RESETHAND restores the default action on entry, so a fault inside the handler ends the
    // process instead of looping.
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int sig : { SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL })
        sigaction (sig, &sa, nullptr);

    if (__sanitizer_set_death_callback != nullptr)
        __sanitizer_set_death_callback (onSanitizerDeath);
}

// The processor time a call or process call uses is what it costs, however
// busy other programs keep the machine (a call of 3 s on an idle machine may
// take three times as long while they compete). A call that waits for good
// (a lock never given back, a pipe nobody opens) uses none: the wall time,
// allowed this many times the limit, ends it.
constexpr int64_t wallTimesLimit = 10;

void startWatchdog (int limitSeconds)
{
    // Starts a detached thread that checks every 50 ms whether the running call or block has used
    // more processor time than the limit, or more than ten times as much wall time. When one has,
    // it dumps the report and ends the process with status 3. Example: with --watchdog 10, a call
    // fails after 10 s of processor time or 100 s of wall time.
    report.defaultLimitMs = (int64_t) limitSeconds * 1000;
    report.limitMs = report.defaultLimitMs;

    std::thread ([] {
        auto exceeds = [] (int64_t startedMs, int64_t startedCpuMs, int64_t cpuNowMs, int64_t limit) {
            // A start of 0 means nothing is running on that side, so it never counts as exceeding.
            return startedMs != 0 && (cpuNowMs - startedCpuMs > limit || nowMs() - startedMs > wallTimesLimit * limit);
        };

        for (;;)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            // Read on every round, so the lower limit of a replay list takes effect.
            const int64_t limit = report.limitMs.load();
            const int64_t call = report.callStartedMs.load(), block = report.blockStartedMs.load();
            // A call is charged the process's time outside the audio thread; a block is charged
            // only the audio thread's own time.
            const bool callHangs = exceeds (call, report.callStartedCpuMs.load(), processorTime.outsideAudioMs(), limit);
            const bool blockHangs = exceeds (block, report.blockStartedCpuMs.load(), processorTime.audioMs(), limit);
            if (callHangs || blockHangs)
            {
                // _exit ends the process at once without running destructors or exit handlers,
                // while the hung call is still inside the plug-in.
                dumpReport (callHangs ? "hang (a call took longer than the watchdog allows)"
                                      : "hang (a process call took longer than the watchdog allows)");
                ::_exit (3);
            }
        }
    }).detach();
}

//==============================================================================
struct Totals
{
    // Plain counters, copied byte for byte through the supervisor pipe inside Progress.
    uint64_t sequences = 0, calls = 0, blocks = 0, samples = 0, roundTrips = 0, findings = 0;

    Totals& operator+= (const Totals& o)
    {
        sequences += o.sequences;
        calls += o.calls;
        blocks += o.blocks;
        samples += o.samples;
        roundTrips += o.roundTrips;
        findings += o.findings;
        return *this;
    }
};

// Fills every sample the plug-in is not given to write; any other bits there afterwards are a
// finding.
constexpr float guardValue = 12345.0f;
// Samples added after each channel's block as a guard.
constexpr int guardSamples = 16;
// The largest magnitude an output sample may have.
constexpr float outputLimit = 1000.0f;

float junkValue (int junk, int c, int i)
{
    // Contents put into output buffers before a block. small gives 0.001 * ((c * 7 + i) % 13), so
    // values from 0 to 0.012; for c = 1 and i = 3 it is 0.01. big alternates 3e38 and -1e30
    // between odd and even samples.
    switch (junk)
    {
        case Junk::nan: return std::numeric_limits<float>::quiet_NaN();
        case Junk::big: return (i & 1) != 0 ? 3.0e38f : -1.0e30f;
        case Junk::zero: return 0.0f;
        default: return 0.001f * (float) ((c * 7 + i) % 13);
    }
}

float signalValue (int signal, int c, int64_t i, uint64_t& noiseState)
{
    // noise advances noiseState once per sample and maps 16 of its bits to [-1, 1). full is a
    // square wave of plus and minus 1 with a half period of 17 + c samples, so on channel 0
    // samples 0..16 are -1 and 17..33 are 1. denormal alternates plus and minus 1e-40, below the
    // smallest normal float. impulse is 1 at sample 0 only.
    switch (signal)
    {
        case Signal::noise:
        {
            noiseState = noiseState * 6364136223846793005ull + 1442695040888963407ull;
            return (float) ((noiseState >> 40) & 0xffff) / 32768.0f - 1.0f;
        }
        case Signal::silence: return 0.0f;
        case Signal::full: return ((i / (17 + c)) & 1) != 0 ? 1.0f : -1.0f;
        case Signal::denormal: return ((i + c) & 1) != 0 ? 1.0e-40f : -1.0e-40f;
        default: return i == 0 ? 1.0f : 0.0f;
    }
}

// Compares bit patterns, so identical NaNs match and 0 differs from -0.
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

int readCount (const int32_t& field)
{
    // A relaxed atomic load of a plain int32 field that the plug-in may change on another thread;
    // the audio thread reads the output count with it.
    return __atomic_load_n (&field, __ATOMIC_RELAXED);
}

//==============================================================================
class Runner
{
public:
    // Runs sequences against freshly loaded instances of one module, keeping one Options for its
    // life; fuzz keeps one runner per mode.
    Runner (std::string modulePath, Options o) : module (std::move (modulePath)), options (o) {}

    Totals totals;
    // When set, a difference in a state round trip is reported and the sequence goes on; the
    // supervisor's children run this way.
    bool continueAfterStateFinding = false;
    // Indexed by Call::Kind, with close as the last kind.
    int64_t callTime[Call::close + 1] = {}; // milliseconds spent per kind of call
    bool profile = false; // print every slow call
    bool printLists = false; // print every sequence's list to stdout

    /** One generated sequence; false on a finding. */
    bool runGenerated (uint64_t seed, int maxCalls)
    {
        // This one Random drives the call count and every call, so the seed alone reproduces the
        // sequence.
        Random random (seed);
        report.start (options.concurrent ? "concurrent" : "single", seed);

        // Example: maxCalls 60 gives from 1 to 60 calls.
        const int numCalls = random.range (1, maxCalls);
        std::vector<Call> none;
        return runSequence (seed, none, &random, numCalls);
    }

    /** A replay list; false on a finding. */
    bool runList (const std::string& path)
    {
        // Blank lines, # comments and lines that start with -- or FINDING are skipped, so a dump
        // pasted as it stands replays. Lines for mode, seed and limit set up the run, and every
        // other line must parse as a call.
        std::ifstream in (path);
        if (! in)
        {
            std::fprintf (stderr, "cannot read %s\n", path.c_str());
            return false;
        }

        std::vector<Call> calls;
        std::string line, error;
        uint64_t seed = 0;
        int64_t limit = 0;
        bool concurrent = false;

        while (std::getline (in, line))
        {
            const auto first = line.find_first_not_of (" \t\r");
            if (first == std::string::npos || line[first] == '#' || line.rfind ("--", first) == first
                || line.rfind ("FINDING", first) == first)
                continue;
            if (line.rfind ("mode ", first) == first)
            {
                // Any mode line containing concurrent selects concurrent mode, and the last mode
                // line wins.
                concurrent = line.find ("concurrent") != std::string::npos;
                continue;
            }
            if (line.rfind ("seed ", first) == first)
            {
                seed = std::strtoull (line.c_str() + first + 5, nullptr, 10);
                continue;
            }
            // A list may hold its calls to a shorter time than the watchdog's.
            if (line.rfind ("limit ", first) == first)
            {
                // Seconds as a decimal number: limit 2.5 gives 2500 ms.
                limit = (int64_t) (std::atof (line.c_str() + first + 6) * 1000.0);
                continue;
            }
            Call c;
            if (! fromText (line, c, error))
            {
                std::fprintf (stderr, "%s: %s\n", path.c_str(), error.c_str());
                return false;
            }
            calls.push_back (c);
        }

        // The list's mode replaces this runner's for the run and is restored afterwards, so one
        // runner can replay lists of both modes.
        const bool wasConcurrent = options.concurrent;
        options.concurrent = concurrent;
        report.start (concurrent ? "concurrent" : "single", seed);
        if (limit > 0)
        {
            // A list can only shorten the watchdog's limit. The value in effect is written back
            // into the report, so a finding from this replay keeps it.
            report.limitMs = std::min (limit, report.defaultLimitMs);
            report.add ("limit " + std::to_string ((double) report.limitMs.load() / 1000.0));
        }
        std::fprintf (stderr, "replay %s (%zu calls, %s)\n", path.c_str(), calls.size(), concurrent ? "concurrent" : "single");
        // No Random is passed, so the calls come from the list in order; the seed still seeds the
        // audio thread.
        const bool ok = runSequence (seed, calls, nullptr, (int) calls.size());
        options.concurrent = wasConcurrent;
        return ok;
    }

private:
    struct Instance
    {
        int id = 0;
        std::unique_ptr<VstTestHost> host;
        // The last chunk getchunk took from this instance, used by setchunk saved.
        std::vector<uint8_t> saved;
    };

    std::string module;
    Options options;
    // Instance 0 stays first for the whole sequence, since it is opened first and close never
    // removes it; startAudio relies on this.
    std::vector<Instance> instances;
    // The id the next open gets. It only grows within a sequence, so ids are not reused.
    int nextInstanceId = 1;
    std::string finding;

    // The audio thread of the concurrent mode.
    std::atomic<bool> audioRunning{ false };
    // Set by the audio thread after it has written audioFinding, and read by the control thread
    // after each call.
    std::atomic<bool> audioFailed{ false };
    std::string audioFinding;
    std::thread audioThread;

    bool runSequence (uint64_t seed, const std::vector<Call>& list, Random* random, int numCalls)
    {
        // Loads instance 0 and, in concurrent mode, starts the audio thread. It then makes
        // numCalls calls, each generated from random or, when random is null, taken from list, and
        // stops at the first finding. The audio thread is stopped before the instances are
        // destroyed, because it holds a pointer into instance 0. Returns false after reporting a
        // finding.
        finding.clear();
        instances.clear();
        nextInstanceId = 1;

        if (! openInstance (0))
            return fail ("setup", finding);

        if (options.concurrent)
            startAudio (seed);

        bool ok = true;

        for (int k = 0; k < numCalls && ok; ++k)
        {
            // Gathered again before each call, since opens and closes change the set of extras.
            std::vector<int> extras;
            for (auto& inst : instances)
                if (inst.id != 0)
                    extras.push_back (inst.id);

            Call call = random != nullptr ? generate (*random, options, (int) extras.size(), extras) : list[(size_t) k];

            // An open always takes the next id, so generated and replayed sequences number their
            // instances the same way, whatever id the line carried.
            if (call.kind == Call::open)
                call.instance = nextInstanceId;

            // Added before the call runs, so a crash or hang report ends with that call.
            report.add (toText (call));
            ++totals.calls;

            report.callStartedCpuMs = processorTime.outsideAudioMs();
            report.callStartedMs = nowMs();
            // An exception escaping the plug-in becomes a finding rather than ending the fuzzer.
            try
            {
                ok = execute (call);
            }
            catch (const std::exception& e)
            {
                finding = std::string ("a C++ exception left the plug-in: ") + e.what();
                ok = false;
            }
            catch (...)
            {
                finding = "a C++ exception left the plug-in";
                ok = false;
            }
            // Wall time per kind for --profile; with profile set, calls of 100 ms or more are
            // printed with their seed.
            const int64_t took = nowMs() - report.callStartedMs.load();
            callTime[call.kind] += took;
            if (profile && took >= 100)
                std::fprintf (stderr, "slow call (%lld ms, seed %llu): %s\n", (long long) took,
                              (unsigned long long) report.seed.load(), report.newest().substr (0, 300).c_str());
            report.callStartedMs = 0;

            // A finding from the audio thread ends the sequence at the next call boundary.
            if (ok && audioFailed)
            {
                finding = audioFinding;
                ok = false;
            }
        }

        // Joins the audio thread first; a finding it made while stopping is picked up just below.
        stopAudio();

        if (ok && audioFailed)
        {
            finding = audioFinding;
            ok = false;
        }

        // Closing is part of the sequence: a hang or crash there is a finding too.
        report.callStartedCpuMs = processorTime.outsideAudioMs();
        report.callStartedMs = nowMs();
        // Destroying the instances is timed like a call, so a hang while closing trips the
        // watchdog.
        instances.clear();
        report.callStartedMs = 0;

        ++totals.sequences;

        if (printLists)
        {
            std::fputs (report.all().c_str(), stdout);
        }

        if (! ok)
            return fail ("call", finding);

        return true;
    }

    bool fail (const char*, const std::string& what)
    {
        // Prints the finding and the replay list so far to standard error. With --findings it also
        // writes that list to DIR/seed-S.calls, with the finding's text in front as # lines, which
        // runList skips.
        ++totals.findings;
        std::fprintf (stderr, "\nFINDING seed=%llu kind=%s\n-- replay list (vqm_host_fuzz --replay FILE):\n",
                      (unsigned long long) report.seed.load(), what.c_str());
        const std::string text = report.all();
        std::fputs (text.c_str(), stderr);
        std::fputs ("-- end of replay list\n", stderr);

        if (! report.findingsFolder.empty())
        {
            // This is the same path dumpReport writes, so every kind of finding for a seed lands
            // in one file.
            std::ofstream out (report.findingsFolder + "/seed-" + std::to_string (report.seed.load()) + ".calls");
            std::istringstream lines (what);
            for (std::string line; std::getline (lines, line);)
                out << "# " << line << "\n";
            out << text;
        }
        return false;
    }

    Instance* find (int id)
    {
        // Linear search by id; returns null when no open instance has that id.
        for (auto& inst : instances)
            if (inst.id == id)
                return &inst;
        return nullptr;
    }

    bool openInstance (int id)
    {
        // Loads another instance of the module through VstTestHost::load and appends it; if the
        // load fails, finding says why. Opening an extra with id N makes the next id N + 1.
        std::string error;
        auto host = VstTestHost::load (module, error);
        if (host == nullptr)
        {
            finding = "the module did not load: " + error;
            return false;
        }
        instances.push_back ({ id, std::move (host), {} });
        if (id != 0)
            nextInstanceId = id + 1;
        return true;
    }

    //==============================================================================
    bool execute (const Call& c)
    {
        // Handled before the lookup, because the new id does not exist yet.
        if (c.kind == Call::open)
            return openInstance (c.instance);

        auto* inst = find (c.instance);
        if (inst == nullptr)
            return true; // a replay list may name an instance that is already closed

        auto& host = *inst->host;

        switch (c.kind)
        {
            case Call::rate: host.setSampleRate (c.number); return true;
            case Call::block: host.setBlockSize ((int) c.value); return true;
            case Call::arrange:
            {
                Vst2::SpeakerArrangement in{}, out{};
                in.type = c.inType;
                in.numChannels = c.inCount;
                out.type = c.outType;
                out.numChannels = c.outCount;
                // The input arrangement's address travels as the integer argument and the output's
                // as the pointer.
                host.dispatch (Vst2::Op::setSpeakerArrangement, 0, reinterpret_cast<intptr_t> (&in), &out);
                return true;
            }
            // The value is passed on unchanged, including values other than 0 and 1 from a replay
            // list.
            case Call::mains: host.dispatch (Vst2::Op::mainsChanged, 0, c.value); return true;
            case Call::startProcess: host.dispatch (Vst2::Op::startProcess); return true;
            case Call::stopProcess: host.dispatch (Vst2::Op::stopProcess); return true;
            case Call::process:
                // In concurrent mode the audio thread processes instance 0, so a list's process
                // call for it does nothing.
                if (options.concurrent && c.instance == 0)
                    return true;
                return process (host, c);
            case Call::getChunk:
            {
                auto chunk = getChunk (host, c.programChunk);
                // Kept for setchunk saved; an empty result clears what was saved.
                inst->saved = chunk;
                return true;
            }
            case Call::setChunk:
            {
                std::string base;
                switch (c.source)
                {
                    case Call::saved:
                        if (! inst->saved.empty())
                        {
                            base.assign (inst->saved.begin(), inst->saved.end());
                            break;
                        }
                        // With nothing saved yet, saved uses the instance's own current chunk
                        // instead.
                        [[fallthrough]];
                    case Call::own:
                    {
                        const auto own = getChunk (host, false);
                        base.assign (own.begin(), own.end());
                        break;
                    }
                    case Call::literal: base = c.literalText; break;
                    case Call::bank:
                        // A minimal state that names only the bank and the preset, with no routing
                        // or arrangement.
                        base = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<data presetBankFile=\"" + c.literalText
                            + "\" currentPresetNumber=\"" + std::to_string (c.preset) + "\"/>\n";
                        break;
                }
                // Mutations apply to all four sources alike.
                const auto chunk = mutate (base, c.mutations);
                // The size does not count the string's terminator, and the buffer lives until
                // dispatch returns.
                host.dispatch (Vst2::Op::setChunk, c.programChunk ? 1 : 0, (intptr_t) chunk.size(),
                               const_cast<char*> (chunk.data()));
                return true;
            }
            case Call::roundTrip: return roundTrip (host);
            case Call::editor: return editor (host, c);
            case Call::query: return query (host, c);
            case Call::close:
                // Instance 0 cannot be closed, so the main instance lasts for the whole sequence.
                if (c.instance != 0)
                    for (size_t k = 0; k < instances.size(); ++k)
                        if (instances[k].id == c.instance)
                            instances.erase (instances.begin() + (long) k);
                return true;
            case Call::open: break;
        }

        return true;
    }

    std::vector<uint8_t> getChunk (VstTestHost& host, bool program)
    {
        // Asks for the bank chunk, or the program chunk when program is set. The plug-in hands
        // back a pointer through data and the size as the result, and the bytes are copied into
        // the vector. A null pointer or a size of 0 or less gives an empty vector.
        void* data = nullptr;
        const auto size = host.dispatch (Vst2::Op::getChunk, program ? 1 : 0, 0, &data);
        if (data == nullptr || size <= 0)
            return {};
        auto* bytes = static_cast<const uint8_t*> (data);
        return std::vector<uint8_t> (bytes, bytes + size);
    }

    bool roundTrip (VstTestHost& host)
    {
        // Gets the instance's own chunk, sets it back and gets it again; the two must match byte
        // for byte. On a difference, both chunks go into the finding text.
        ++totals.roundTrips;
        const auto first = getChunk (host, false);
        host.dispatch (Vst2::Op::setChunk, 0, (intptr_t) first.size(), const_cast<uint8_t*> (first.data()));
        const auto second = getChunk (host, false);

        if (first == second)
            return true;

        finding = "state round trip: the plug-in's own chunk came back different\n-- first chunk:\n"
            + std::string (first.begin(), first.end()) + "\n-- second chunk:\n" + std::string (second.begin(), second.end());

        // With continueAfterStateFinding the finding is reported at once and cleared, and the
        // sequence goes on; otherwise the sequence ends here.
        if (continueAfterStateFinding)
        {
            fail ("state", finding);
            finding.clear();
            return true;
        }
        return false;
    }

    bool editor (VstTestHost& host, const Call& c)
    {
        // Sends one editor operation; only rect and the two opens have answers that are checked.
        switch (c.value)
        {
            case Editor::rect:
            {
                Vst2::Rect* rect = nullptr;
                // A non-zero answer promises a rectangle, so a null pointer with it is a finding.
                if (host.dispatch (Vst2::Op::editGetRect, 0, 0, &rect) != 0 && rect == nullptr)
                {
                    finding = "effEditGetRect answered 1 without a rectangle";
                    return false;
                }
                return true;
            }
            case Editor::openNull:
            case Editor::openBogus:
            {
                // The fuzzer runs without a display: no window can be shown, so none may be reported as open.
                void* parent = c.value == Editor::openNull ? nullptr : reinterpret_cast<void*> (uintptr_t{ 0x3a00017 });
                // The answer must be 0 for the null parent and for the made-up one alike.
                if (host.dispatch (Vst2::Op::editOpen, 0, 0, parent) != 0)
                {
                    finding = "effEditOpen answered 1 without a display";
                    return false;
                }
                return true;
            }
            case Editor::close: host.dispatch (Vst2::Op::editClose); return true;
            case Editor::idle: host.dispatch (Vst2::Op::editIdle); return true;
            default: host.dispatch (Vst2::Op::editKeyDown, 'a', 0, nullptr, 0.0f); return true;
        }
    }

    // A text buffer of exactly the size the interface fixes, followed by a guard.
    bool textQuery (VstTestHost& host, int32_t op, int32_t index, size_t size, const char* what)
    {
        // Fills size + 32 bytes with 0x5a and lets the plug-in write. Afterwards the 32 bytes
        // after size must be unchanged and a zero must lie within the first size bytes. Example:
        // size 8 gives a 40-byte buffer; writing a ninth byte is a finding, and so is an 8-byte
        // name with no zero.
        std::vector<char> buffer (size + 32, '\x5a');
        host.dispatch (op, index, 0, buffer.data());
        for (size_t i = size; i < buffer.size(); ++i)
            if (buffer[i] != '\x5a')
            {
                finding = std::string (what) + " wrote past the " + std::to_string (size) + " bytes the interface gives";
                return false;
            }
        if (std::memchr (buffer.data(), 0, size) == nullptr)
        {
            finding = std::string (what) + " left no terminating zero";
            return false;
        }
        return true;
    }

    // Our status query with a record of one of several sizes (the host sets
    // it), followed by a guard; and the same call with another value, which
    // the plug-in must not take for ours.
    bool statusQuery (VstTestHost& host, int64_t which)
    {
        // offset is where the message starts. The sizes below cover no room at all, a record
        // ending right at the message, one and five message bytes, the full record, more than the
        // record, and the largest int32.
        constexpr size_t offset = offsetof (VstStatusQuery::Record, message);
        const int32_t sizes[] = { 0, -1, (int32_t) offset, (int32_t) offset + 1, (int32_t) offset + 5,
                                  (int32_t) sizeof (VstStatusQuery::Record), (int32_t) sizeof (VstStatusQuery::Record) + 64,
                                  std::numeric_limits<int32_t>::max() };
        // which picks the size modulo 8, negative values included: which = -2 gives index 6.
        const int32_t size = sizes[(size_t) ((which % 8 + 8) % 8)];
        // The bytes of the record the plug-in may write: the declared size clamped to 0..sizeof
        // (Record). Example: size -1 gives 0, and the largest int32 gives the whole record.
        const size_t room = size < 0 ? 0 : std::min ((size_t) size, sizeof (VstStatusQuery::Record));

        struct
        {
            VstStatusQuery::Record record;
            unsigned char guard[64];
        } r;
        std::memset (&r, 0x5a, sizeof (r));
        r.record.size = size;

        // A vendor-specific call with the next value must be answered 0 and must leave the state
        // field as it was filled; only then is the real query sent.
        if (host.dispatch (Vst2::Op::vendorSpecific, VstStatusQuery::index, VstStatusQuery::value + 1, &r.record) != 0
            || r.record.state != 0x5a5a5a5a)
        {
            finding = "a vendor-specific call that is not ours was answered";
            return false;
        }

        const bool answered = host.dispatch (Vst2::Op::vendorSpecific, VstStatusQuery::index, VstStatusQuery::value, &r.record) == 1;
        const auto* bytes = reinterpret_cast<const unsigned char*> (&r);

        // After an answer, every byte past room must still be 0x5a; without an answer, every byte
        // past the first sizeof (int32_t) must be. Example: an answer with size offset + 1 may
        // write exactly one message byte.
        for (size_t i = answered ? room : sizeof (int32_t); i < sizeof (r); ++i)
            if (bytes[i] != 0x5a)
            {
                finding = "the status query wrote beyond the record's size";
                return false;
            }

        if (! answered)
            return true;

        const auto* text = r.record.message;
        const size_t length = strnlen (text, room - offset);
        // The message must end within the room after offset; when room is at most offset no
        // message fits, so an answer is then a finding.
        if (room <= offset || length == room - offset)
        {
            finding = "the status query answered without a terminated message in the record";
            return false;
        }

        const auto state = r.record.state;
        if (state != VstStatusQuery::playing && state != VstStatusQuery::rebuilding && state != VstStatusQuery::failed)
        {
            finding = "the status query answered an unknown state " + std::to_string (state);
            return false;
        }

        if (! isValidUtf8 (text, length))
        {
            finding = "the status message is not valid UTF-8";
            return false;
        }

        // A failure says why, whenever there is room for a word.
        if ((state == VstStatusQuery::failed) != (length > 0) && room - offset > 4)
        {
            // Reached both for a failure without text and for any other state that has text.
            finding = "the status message does not go with the state " + std::to_string (state);
            return false;
        }

        return true;
    }

    // Strict UTF-8: shortest forms only, no surrogates, nothing beyond U+10FFFF.
    static bool isValidUtf8 (const char* text, size_t length)
    {
        // Lead bytes C2..DF, E0..EF and F0..F4 start two-, three- and four-byte forms, and 80..C1
        // and F5..FF start none. Example: C3 A9 gives E9, which is at least 0x80 and passes; E0 80
        // 80 gives 0, which is below 0x800 and fails as an overlong form.
        const auto* s = reinterpret_cast<const unsigned char*> (text);
        for (size_t i = 0; i < length;)
        {
            const unsigned c = s[i];
            size_t n;
            uint32_t value, least;
            if (c < 0x80)
            {
                ++i;
                continue;
            }
            if (c >= 0xc2 && c <= 0xdf)
            {
                n = 1;
                value = c & 0x1f;
                least = 0x80;
            }
            else if (c >= 0xe0 && c <= 0xef)
            {
                n = 2;
                value = c & 0x0f;
                least = 0x800;
            }
            else if (c >= 0xf0 && c <= 0xf4)
            {
                n = 3;
                value = c & 0x07;
                least = 0x10000;
            }
            else
                return false;
            // All n continuation bytes must lie before length, so a form cut short by the end
            // fails.
            if (i + n >= length)
                return false;
            for (size_t k = 1; k <= n; ++k)
            {
                if ((s[i + k] & 0xc0) != 0x80)
                    return false;
                value = (value << 6) | (s[i + k] & 0x3f);
            }
            if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
                return false;
            i += n + 1;
        }
        return true;
    }

    bool query (VstTestHost& host, const Call& c)
    {
        // canDo, precision and some of the queries picked by index only have to return; the others
        // check what the plug-in wrote.
        switch (c.value)
        {
            case Query::canDo:
            {
                // A copy, so the plug-in gets a writable buffer with a terminating zero and the
                // call itself stays unchanged.
                std::string text = c.queryText;
                host.dispatch (Vst2::Op::canDo, 0, 0, text.data());
                return true;
            }
            case Query::names:
                // Buffers of 32, 64 and 64 bytes; the first failing query ends the check.
                return textQuery (host, Vst2::Op::getEffectName, 0, 32, "effGetEffectName")
                    && textQuery (host, Vst2::Op::getVendorString, 0, 64, "effGetVendorString")
                    && textQuery (host, Vst2::Op::getProductString, 0, 64, "effGetProductString");
            case Query::inputPin:
            case Query::outputPin:
            {
                struct
                {
                    Vst2::PinProperties pin;
                    char guard[64];
                } p;
                // The record and its 64 guard bytes are filled with 0x5a; the index may be out of
                // range, including negative.
                std::memset (&p, 0x5a, sizeof (p));
                host.dispatch (c.value == Query::inputPin ? Vst2::Op::getInputProperties : Vst2::Op::getOutputProperties,
                               (int32_t) c.index, 0, &p.pin);
                for (char g : p.guard)
                    if (g != '\x5a')
                    {
                        finding = "pin properties written past their record";
                        return false;
                    }
                return true;
            }
            case Query::getArrangement:
            {
                Vst2::SpeakerArrangement* in = nullptr;
                Vst2::SpeakerArrangement* out = nullptr;
                // A non-zero answer must give both arrangements, with channel counts equal to the
                // inputs and outputs the effect announces; a zero answer is not checked.
                if (host.dispatch (Vst2::Op::getSpeakerArrangement, 0, reinterpret_cast<intptr_t> (&in), &out) != 0)
                    if (in == nullptr || out == nullptr || in->numChannels != host.getNumInputs() || out->numChannels != host.getNumOutputs())
                    {
                        finding = "effGetSpeakerArrangement does not describe the channels the effect announces";
                        return false;
                    }
                return true;
            }
            case Query::precision:
                host.dispatch (Vst2::Op::setProcessPrecision, 0, (intptr_t) c.index);
                return true;
            case Query::status:
                return statusQuery (host, c.index);
            default:
            {
                // Program, parameter and other queries with the buffers the interface fixes.
                const int32_t index = (int32_t) c.index;
                // The non-negative index modulo 8 picks the query (-3 gives 5), and the same index
                // is passed as its argument. Name buffers are 24 bytes for programs and 8 for
                // parameters.
                switch ((c.index % 8 + 8) % 8)
                {
                    case 0: return textQuery (host, Vst2::Op::getProgramName, index, 24, "effGetProgramName");
                    case 1: return textQuery (host, Vst2::Op::getProgramNameIndexed, index, 24, "effGetProgramNameIndexed");
                    case 2: return textQuery (host, Vst2::Op::getParamName, index, 8, "effGetParamName");
                    case 3: return textQuery (host, Vst2::Op::getParamLabel, index, 8, "effGetParamLabel");
                    case 4: return textQuery (host, Vst2::Op::getParamDisplay, index, 8, "effGetParamDisplay");
                    case 5:
                    {
                        // An events record with zero events and room for two pointers.
                        struct
                        {
                            int32_t numEvents;
                            intptr_t reserved;
                            void* events[2];
                        } events{};
                        host.dispatch (Vst2::Op::processEvents, 0, 0, &events);
                        return true;
                    }
                    case 6:
                    {
                        // A zeroed 1024-byte buffer for the parameter properties. The same index
                        // is then used as a program number, and its lowest bit as the bypass flag.
                        std::vector<char> properties (1024, 0);
                        host.dispatch (Vst2::Op::getParameterProperties, index, 0, properties.data());
                        host.dispatch (Vst2::Op::setProgram, 0, index);
                        host.dispatch (Vst2::Op::setBypass, 0, index & 1);
                        return true;
                    }
                    default:
                        // Queries that take only an index and answer with a number; the answers
                        // are not checked.
                        for (int32_t op : { Vst2::Op::getProgram, Vst2::Op::getPlugCategory, Vst2::Op::getVendorVersion,
                                            Vst2::Op::getVstVersion, Vst2::Op::getTailSize, Vst2::Op::canBeAutomated,
                                            Vst2::Op::getNumMidiInputChannels, Vst2::Op::getNumMidiOutputChannels })
                            host.dispatch (op, index);
                        return true;
                }
            }
        }
    }

    //==============================================================================
    // One block as the host hands it: the channel counts the effect announces,
    // extra channel pointers beyond them, junk in the outputs, guards after the
    // block; checked afterwards.
    bool process (VstTestHost& host, const Call& c)
    {
        // The counts come from the effect, clamped to 0..64 so that an extreme announced count
        // cannot make the buffers huge.
        const int numIns = std::clamp (host.getNumInputs(), 0, 64);
        const int numOuts = std::clamp (host.getNumOutputs(), 0, 64);
        const int n = (int) c.value;
        // Extra pointers beyond the announced counts let the checks see whether the plug-in
        // touches channels it was not given.
        const int insWithExtra = numIns + c.extraChannels, outsWithExtra = numOuts + c.extraChannels;
        // Each channel has n samples plus 16 guard samples, all starting as guardValue. Example: n
        // = 64 gives 80 floats per channel.
        const size_t length = (size_t) n + guardSamples;

        std::vector<std::vector<float>> ins ((size_t) insWithExtra, std::vector<float> (length, guardValue));
        std::vector<std::vector<float>> outs ((size_t) outsWithExtra, std::vector<float> (length, guardValue));
        // Seeded from the sequence seed and the running call count, so each process call gets its
        // own noise.
        uint64_t noiseState = report.seed.load() + totals.calls;

        for (int ch = 0; ch < insWithExtra; ++ch)
            for (int i = 0; i < n; ++i)
                ins[(size_t) ch][(size_t) i] = signalValue (c.signal, ch, i, noiseState);

        // An accumulating block adds to what is already in the outputs, so they start with small
        // finite values; a replacing block gets the call's junk.
        const int junk = c.accumulate ? Junk::small : c.junk;
        for (int ch = 0; ch < outsWithExtra; ++ch)
            for (int i = 0; i < n; ++i)
                outs[(size_t) ch][(size_t) i] = junkValue (junk, ch, i);

        std::vector<float*> inPtrs, outPtrs;
        for (auto& v : ins) inPtrs.push_back (v.data());
        for (auto& v : outs) outPtrs.push_back (v.data());

        // In place, the first min (inputs, outputs) outputs point at the inputs.
        if (c.inPlace)
            for (int ch = 0; ch < std::min (numIns, numOuts); ++ch)
                outPtrs[(size_t) ch] = inPtrs[(size_t) ch];

        // Copies of every buffer taken before the call, for the bit-for-bit checks below.
        const auto inputsBefore = ins;
        const auto outputsBefore = outs;

        auto& fx = host.effect();
        if (c.accumulate)
        {
            // When the accumulating entry point is null the call is skipped, but the block is
            // still counted.
            if (fx.process != nullptr)
                fx.process (&fx, inPtrs.data(), outPtrs.data(), n);
        }
        else
            fx.processReplacing (&fx, inPtrs.data(), outPtrs.data(), n);

        ++totals.blocks;
        totals.samples += (uint64_t) std::max (0, n);

        // Only the first n samples of the announced outputs are checked for range; they are the
        // only output samples allowed to change.
        for (int ch = 0; ch < numOuts; ++ch)
        {
            const float* out = outPtrs[(size_t) ch];
            for (int i = 0; i < n; ++i)
                if (! std::isfinite (out[i]) || std::abs (out[i]) > outputLimit)
                {
                    finding = "output " + std::to_string (ch) + " sample " + std::to_string (i) + " of "
                        + std::to_string (n) + " is " + std::to_string (out[i]);
                    return false;
                }
        }

        // Memory the plug-in was not given to write: guards after every
        // block, extra output channels, inputs that are not also outputs.
        for (int ch = 0; ch < outsWithExtra; ++ch)
        {
            const bool shared = c.inPlace && ch < std::min (numIns, numOuts);
            if (shared)
                continue;
            // Announced outputs are checked from n on, which is the guard, and extra outputs from
            // 0. Shared outputs are covered by the input check below.
            for (size_t i = (ch < numOuts ? (size_t) n : 0); i < length; ++i)
                if (! sameBits (outs[(size_t) ch][i], outputsBefore[(size_t) ch][i]))
                {
                    finding = "the plug-in wrote output channel " + std::to_string (ch) + " at " + std::to_string (i)
                        + " outside the block it was given (" + std::to_string (numOuts) + " outputs, "
                        + std::to_string (n) + " samples)";
                    return false;
                }
        }

        for (int ch = 0; ch < insWithExtra; ++ch)
        {
            const bool shared = c.inPlace && ch < std::min (numIns, numOuts);
            // Inputs must not change at all, except for the first n samples of those shared with
            // outputs.
            for (size_t i = (shared ? (size_t) n : 0); i < length; ++i)
                if (! sameBits (ins[(size_t) ch][i], inputsBefore[(size_t) ch][i]))
                {
                    finding = "the plug-in wrote input channel " + std::to_string (ch) + " at " + std::to_string (i);
                    return false;
                }
        }

        return true;
    }

    //==============================================================================
    void startAudio (uint64_t seed)
    {
        // Resets the finding state and starts the audio thread on instance 0's effect. The pointer
        // stays valid because instance 0 is never closed and stopAudio runs before the instances
        // are destroyed.
        audioFailed = false;
        audioFinding.clear();
        audioRunning = true;
        auto* fx = &instances.front().host->effect();

        audioThread = std::thread ([this, fx, seed] {
            struct Registration
            {
                // Registers the thread's clock on entry and adds its processor time to the ended
                // total when the lambda returns, including the early return on a finding.
                Registration() { processorTime.audioThreadStarts(); }
                ~Registration() { processorTime.audioThreadEnds(); }
            } registration;
            // A Random of its own, derived from the seed, so the block choices repeat with the
            // seed without drawing from the control thread's sequence.
            Random random (seed ^ 0x5eed5eed5eedull);
            // Ten channels of 8192 samples each, allocated once; block sizes never exceed
            // maxBlock.
            constexpr int maxChannels = 10, maxBlock = 8192;
            std::vector<std::vector<float>> ins (maxChannels, std::vector<float> (maxBlock, 0.0f));
            std::vector<std::vector<float>> outs (maxChannels, std::vector<float> (maxBlock, 0.0f));
            std::vector<float*> inPtrs, outPtrs;
            uint64_t noiseState = seed;
            static const int sizes[] = { 64, 256, 1000, 4096, 1, 512, 8192, 17 };

            while (audioRunning)
            {
                // 80% of blocks take a size from the table; the rest take any size from 0 to 8192.
                const int n = random.chance (80) ? random.pick (sizes) : random.range (0, maxBlock);
                const bool accumulate = random.chance (15), inPlace = random.chance (20);
                const int signal = (int) random.below (Signal::count);
                const int junk = accumulate ? Junk::small : (int) random.below (Junk::count);

                // All ten channels are filled, whatever the effect announces, but only their first
                // n samples.
                for (int ch = 0; ch < maxChannels; ++ch)
                    for (int i = 0; i < n; ++i)
                    {
                        ins[(size_t) ch][(size_t) i] = signalValue (signal, ch, i, noiseState);
                        outs[(size_t) ch][(size_t) i] = junkValue (junk, ch, i);
                    }

                inPtrs.clear();
                outPtrs.clear();
                for (int ch = 0; ch < maxChannels; ++ch)
                {
                    inPtrs.push_back (ins[(size_t) ch].data());
                    // In place, each output pointer is the input buffer itself.
                    outPtrs.push_back (inPlace ? ins[(size_t) ch].data() : outs[(size_t) ch].data());
                }

                // The output count before the block, compared with the count after it below.
                const int outsBefore = readCount (fx->numOutputs);
                const int k = report.blockCount.load();
                // Logged before the call, so a crash or hang report shows the block that was
                // running. Accumulating blocks are stored negative: one of 256 samples shows as
                // -256.
                report.blocks[k % Report::numBlocks] = accumulate ? -n : n;
                report.blockCount = k + 1;

                report.blockStartedCpuMs = cpuMs (CLOCK_THREAD_CPUTIME_ID);
                report.blockStartedMs = nowMs();
                if (accumulate)
                    fx->process (fx, inPtrs.data(), outPtrs.data(), n);
                else
                    fx->processReplacing (fx, inPtrs.data(), outPtrs.data(), n);
                // 0 marks the audio side as idle for the watchdog.
                report.blockStartedMs = 0;

                ++totals.blocks;
                totals.samples += (uint64_t) n;

                // A block that straddles a change of the channel counts is checked on
                // the channels that are outputs before and after.
                const int numChecked = std::min ({ outsBefore, readCount (fx->numOutputs), maxChannels });

                // Example: 2 outputs before the block and 6 after it mean that channels 0 and 1
                // are checked.
                for (int ch = 0; ch < numChecked; ++ch)
                    for (int i = 0; i < n; ++i)
                    {
                        const float x = outPtrs[(size_t) ch][i];
                        if (! std::isfinite (x) || std::abs (x) > outputLimit)
                        {
                            audioFinding = "audio thread: output " + std::to_string (ch) + " sample " + std::to_string (i)
                                + " of " + std::to_string (n) + " is " + std::to_string (x);
                            // audioFinding is written before the flag, so the control thread reads
                            // a complete message once it sees the flag.
                            audioFailed = true;
                            // The thread ends itself; stopAudio still joins it.
                            audioRunning = false;
                            return;
                        }
                    }
            }
        });
    }

    void stopAudio()
    {
        // Nothing to do when no thread was started, as in single mode. Otherwise it asks the loop
        // to end after its current block and waits.
        if (! audioThread.joinable())
            return;
        audioRunning = false;
        audioThread.join();
    }
};

//==============================================================================
// The banks the generated states name, written into the work folder.
bool writeBanks (const juce::File& folder)
{
    // Position 1 of bankNames holds one unit set at 48 kHz; a non-empty result from
    // TestBanks::write counts as failure.
    auto units = folder.getChildFile (bankNames[1]);
    if (TestBanks::write (units, { TestBanks::unitSet (48000.0) }) != "")
        return false;

    std::vector<TestBanks::Set> rooms;
    // A fixed starting state, so the room bank has the same bytes on every run and every machine.
    uint64_t state = 1;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        // Three sets at 44.1, 48 and 96 kHz, each holding 16 impulses of 3000 samples.
        TestBanks::Set s{ "room " + juce::String ((int) rate), rate, {} };
        for (int k = 0; k < 16; ++k)
        {
            std::vector<float> h (3000);
            for (size_t i = 0; i < h.size(); ++i)
            {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                // Noise in [-1, 1) times 0.02 and a decay of exp (-i / 400); by sample 400 the
                // envelope has fallen to about 37% of its start.
                h[i] = 0.02f * std::exp (-(float) i / 400.0f) * ((float) ((state >> 40) & 0xffff) / 32768.0f - 1.0f);
            }
            s.impulses.push_back (h);
        }
        rooms.push_back (s);
    }
    if (TestBanks::write (folder.getChildFile (bankNames[2]), rooms) != "")
        return false;

    juce::MemoryBlock whole;
    units.loadFileAsData (whole);
    // The truncated bank is the unit bank without its last 200 bytes.
    folder.getChildFile (bankNames[4]).replaceWithData (whole.getData(), whole.getSize() - 200);

    const auto fifo = folder.getChildFile (bankNames[7]).getFullPathName();
    // A named pipe that nothing writes: opening it for reading waits for a writer that never
    // comes.
    return ::mkfifo (fifo.toRawUTF8(), 0600) == 0;
}

void usage()
{
    std::fprintf (stderr,
                  "usage: vqm_host_fuzz --module FILE [options] [--replay FILE...]\n"
                  "  --module FILE       the plug-in module (vintrafelsorQM.so)\n"
                  "  --mode M            single, concurrent or both (default both: alternating sequences)\n"
                  "  --seed N            first sequence seed (default 1)\n"
                  "  --sequences N       number of sequences (default unlimited with --time)\n"
                  "  --time SECONDS      stop starting new sequences after this long (default 60)\n"
                  "  --calls N           at most N calls per sequence (default 60)\n"
                  "  --watchdog SECONDS  most processor time one call may use (default 10); a call that\n"
                  "                      waits is ended after ten times as long\n"
                  "  --keep-going        run each batch in a child process and go on after a finding\n"
                  "  --profile           print the time spent in each kind of call, and every slow call\n"
                  "  --print-lists       print every sequence's replay list on standard output\n"
                  "  --real-default-bank run the module in place, with the default bank beside it (slow rebuilds)\n"
                  "  --findings DIR      write each finding's replay list into DIR\n"
                  "  --replay FILE...    run replay lists instead of generated sequences\n"
                  "  --check-call-text   check that generated calls read back from their text, then exit\n");
}

// Command-line settings with their defaults; sequences 0 means only the time limits the run.
struct Arguments
{
    std::string module, findings;
    std::string mode = "both";
    uint64_t seed = 1;
    uint64_t sequences = 0;
    double seconds = 60.0;
    int calls = 60, watchdog = 10;
    bool keepGoing = false, profile = false, printLists = false, realDefaultBank = false;
    bool checkCallText = false;
    std::vector<std::string> replay;
};

struct Progress
{
    // Sent whole over the pipe from a child to the supervisor; it holds only plain integers, so it
    // is written and read as raw bytes.
    uint64_t seed; // the sequence about to run, or (final) the one with a finding
    uint64_t final; // 1 in the record a child writes at its end
    Totals t;
};

// Generated sequences from args.seed on, in this process; returns the seed
// of the first finding or 0 when none. Progress goes to 'progress' (a pipe
// to the supervisor) when it is not -1.
uint64_t fuzz (const Arguments& args, uint64_t firstSeed, uint64_t count, int64_t deadlineMs, int progress, Totals& totals,
               bool continueAfterStateFinding)
{
    // Both runners exist for the whole run, and each sequence uses the one its mode asks for; in
    // both mode, even seeds run concurrent and odd seeds single.
    Options single, concurrent;
    concurrent.concurrent = true;
    Runner singleRunner (args.module, single), concurrentRunner (args.module, concurrent);
    singleRunner.continueAfterStateFinding = concurrentRunner.continueAfterStateFinding = continueAfterStateFinding;
    singleRunner.profile = concurrentRunner.profile = args.profile;
    singleRunner.printLists = concurrentRunner.printLists = args.printLists;
    uint64_t failedSeed = 0;

    // Stops after count sequences (0 means no limit), at the deadline, or at the first finding;
    // the deadline is checked only between sequences.
    for (uint64_t seed = firstSeed; (count == 0 || seed < firstSeed + count) && nowMs() < deadlineMs; ++seed)
    {
        const bool useConcurrent = args.mode == "concurrent" || (args.mode == "both" && (seed & 1) == 0);
        auto& runner = useConcurrent ? concurrentRunner : singleRunner;

        // The record naming the sequence about to run goes out first, so if the child dies during
        // that sequence the supervisor's last record names its seed. A failed write turns progress
        // reporting off.
        if (progress >= 0)
        {
            Totals sum = singleRunner.totals;
            sum += concurrentRunner.totals;
            Progress record{ seed, 0, sum };
            if (::write (progress, &record, sizeof (record)) != (ssize_t) sizeof (record))
                progress = -1;
        }

        if (! runner.runGenerated (seed, args.calls))
        {
            failedSeed = seed;
            break;
        }
    }

    totals = singleRunner.totals;
    totals += concurrentRunner.totals;

    if (args.profile)
    {
        static const char* const kinds[] = { "rate", "block", "arrange", "mains", "startprocess", "stopprocess", "process",
                                             "getchunk", "setchunk", "roundtrip", "editor", "query", "open", "close" };
        // Seconds per kind over both runners, in Call::Kind order.
        for (int k = 0; k <= Call::close; ++k)
            std::fprintf (stderr, "%-12s %8.1f s\n", kinds[k],
                          (double) (singleRunner.callTime[k] + concurrentRunner.callTime[k]) / 1000.0);
    }
    return failedSeed;
}

// Replay lists are only as good as their text: every generated call must
// read back from its line as the same call.
int checkCallText()
{
    // 200 seeds times 100 calls. Even seeds use concurrent options, and seed % 3 extras are open,
    // drawn from ids 1, 2 and 3.
    int failures = 0;

    for (uint64_t seed = 1; seed <= 200; ++seed)
    {
        Random random (seed);
        Options o;
        o.concurrent = (seed & 1) == 0;

        for (int k = 0; k < 100; ++k)
        {
            const Call call = generate (random, o, (int) (seed % 3), { 1, 2, 3 });
            const auto line = toText (call);
            Call back;
            std::string error;

            // A call passes when its line parses, prints again as the same line and, for a literal
            // setchunk, mutates to the same bytes both ways; this last test exercises quote and
            // unquote on the chunk itself.
            if (! fromText (line, back, error) || toText (back) != line
                || (call.kind == Call::setChunk && call.source == Call::literal
                    && mutate (call.literalText, call.mutations) != mutate (back.literalText, back.mutations)))
            {
                std::fprintf (stderr, "call text does not read back: %s (%s)\n", line.c_str(), error.c_str());
                ++failures;
            }
        }
    }

    std::fprintf (stderr, "%s: 20000 generated calls read back from their text\n", failures == 0 ? "passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}

void printTotals (const char* what, const Totals& t, double seconds)
{
    std::fprintf (stderr, "%s: %llu sequences, %llu calls, %llu blocks (%llu samples), %llu state round trips, "
                          "%llu findings in %.1f s\n",
                  what, (unsigned long long) t.sequences, (unsigned long long) t.calls, (unsigned long long) t.blocks,
                  (unsigned long long) t.samples, (unsigned long long) t.roundTrips, (unsigned long long) t.findings, seconds);
}
}

int main (int argc, char** argv)
{
    Arguments args;

    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        // The next argument, or an empty string when the command line ends.
        auto next = [&] { return i + 1 < argc ? std::string (argv[++i]) : std::string(); };

        if (a == "--module")
            args.module = next();
        else if (a == "--mode")
            args.mode = next();
        else if (a == "--seed")
            args.seed = std::strtoull (next().c_str(), nullptr, 10);
        else if (a == "--sequences")
            args.sequences = std::strtoull (next().c_str(), nullptr, 10);
        else if (a == "--time")
            args.seconds = std::atof (next().c_str());
        else if (a == "--calls")
            args.calls = std::max (1, std::atoi (next().c_str()));
        else if (a == "--watchdog")
            args.watchdog = std::max (1, std::atoi (next().c_str()));
        else if (a == "--keep-going")
            args.keepGoing = true;
        else if (a == "--profile")
            args.profile = true;
        else if (a == "--check-call-text")
            args.checkCallText = true;
        else if (a == "--real-default-bank")
            args.realDefaultBank = true;
        else if (a == "--print-lists")
            args.printLists = true;
        else if (a == "--findings")
            args.findings = next();
        else if (a == "--replay")
        {
            // Takes every following argument up to the next one that starts with --.
            while (i + 1 < argc && std::strncmp (argv[i + 1], "--", 2) != 0)
                args.replay.push_back (argv[++i]);
        }
        else
        {
            usage();
            return 2;
        }
    }

    // Needs no module, so it runs before the other options are checked.
    if (args.checkCallText)
        return checkCallText();

    if (args.module.empty() || (args.mode != "single" && args.mode != "concurrent" && args.mode != "both"))
    {
        usage();
        return 2;
    }

    // Paths are made absolute against the starting folder before the process moves into the work
    // folder.
    args.module = juce::File::getCurrentWorkingDirectory().getChildFile (args.module).getFullPathName().toStdString();
    for (auto& r : args.replay)
        r = juce::File::getCurrentWorkingDirectory().getChildFile (r).getFullPathName().toStdString();
    if (! args.findings.empty())
    {
        auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (args.findings);
        folder.createDirectory();
        report.findingsFolder = folder.getFullPathName().toStdString();
    }

    // The plug-in runs without a display, as on a build machine; its banks
    // are named relative to the work folder, so that replay lists hold the
    // same chunk bytes on every machine.
    ::unsetenv ("DISPLAY");
    // A new temporary folder holds the banks and, unless --real-default-bank is given, the module
    // copy; it is deleted when a run ends normally.
    auto work = juce::File::createTempFile ("vqm-hostfuzz");
    if (! work.createDirectory() || ! writeBanks (work))
    {
        std::fprintf (stderr, "cannot write the fuzzer's banks into %s\n", work.getFullPathName().toRawUTF8());
        return 2;
    }
    // From here on, the relative bank names in generated states resolve inside the work folder.
    work.setAsCurrentWorkingDirectory();

    // The shipped default bank makes each rebuild take up to seconds at high
    // rates; unless asked for, a copy of the module runs with a small default
    // bank beside it, so that many sequences run per second.
    if (! args.realDefaultBank)
    {
        const juce::File original (args.module);
        const auto copy = work.getChildFile (original.getFileName());
        // The room bank is copied beside the module copy, under the module's name with the
        // extension data.
        if (! original.copyFileTo (copy) || ! work.getChildFile (bankNames[2]).copyFileTo (copy.withFileExtension ("data")))
        {
            std::fprintf (stderr, "cannot copy the module into %s\n", work.getFullPathName().toRawUTF8());
            return 2;
        }
        // Every instance, child and replay from here on loads the copy.
        args.module = copy.getFullPathName().toStdString();
    }

    const auto start = Clock::now();
    auto seconds = [&] { return std::chrono::duration<double> (Clock::now() - start).count(); };
    int status = 0;

    // Replays, and runs without --keep-going, happen in this process; --keep-going alone forks
    // children.
    if (! args.replay.empty() || ! args.keepGoing)
    {
        // The module stays loaded for the whole run, as in a host that keeps it.
        void* anchor = dlopen (args.module.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (anchor == nullptr)
        {
            std::fprintf (stderr, "cannot load %s: %s\n", args.module.c_str(), dlerror());
            return 2;
        }
        // The crash report and the watchdog are set up once; the watchdog thread then runs for the
        // life of the process.
        installCrashReport();
        startWatchdog (args.watchdog);

        if (! args.replay.empty())
        {
            Options o;
            // One runner serves every list; runList sets the mode of each.
            Runner runner (args.module, o);
            runner.profile = args.profile;
            for (auto& path : args.replay)
                if (! runner.runList (path))
                    status = 1;
            printTotals ("replayed", runner.totals, seconds());
        }
        else
        {
            Totals totals;
            // progress -1 means there is no supervisor to tell; here a difference in a state round
            // trip ends the sequence.
            const auto failed = fuzz (args, args.seed, args.sequences, nowMs() + (int64_t) (args.seconds * 1000), -1, totals, false);
            printTotals ("fuzzed", totals, seconds());
            status = failed != 0 ? 1 : 0;
        }
    }
    else
    {
        // Supervisor: nothing of the plug-in is loaded in this process. Each
        // child runs sequences until a finding ends it; the next child goes on
        // with the following seed.
        const int64_t deadline = nowMs() + (int64_t) (args.seconds * 1000);
        uint64_t seed = args.seed;
        // 0 means no limit on the number of sequences.
        const uint64_t lastSeed = args.sequences == 0 ? 0 : args.seed + args.sequences;
        Totals all;
        std::vector<uint64_t> failedSeeds;

        while (nowMs() < deadline && (lastSeed == 0 || seed < lastSeed))
        {
            int fds[2];
            if (::pipe (fds) != 0)
                return 2;

            // Flushed before fork, so nothing buffered is printed by both processes.
            std::fflush (stderr);
            const pid_t child = ::fork();
            if (child == 0)
            {
                ::close (fds[0]);
                // The child loads the module itself and the supervisor never does, so a crash in
                // the plug-in ends only a child.
                void* anchor = dlopen (args.module.c_str(), RTLD_NOW | RTLD_LOCAL);
                if (anchor == nullptr)
                    ::_exit (2);
                installCrashReport();
                startWatchdog (args.watchdog);
                Totals totals;
                // The child runs to the same deadline and last seed as the supervisor, and goes on
                // past differences in state round trips.
                const auto failed = fuzz (args, seed, lastSeed == 0 ? 0 : lastSeed - seed, deadline, fds[1], totals, true);
                // final = 1 tells the supervisor that the child reached its end and reported; the
                // seed is that of the finding, or 0 when there was none.
                Progress record{ failed, 1, totals };
                (void) ! ::write (fds[1], &record, sizeof (record));
                ::_exit (failed != 0 ? 1 : 0);
            }

            ::close (fds[1]);
            Progress record{}, last{};
            bool any = false;
            // Reads records until the child's end of the pipe closes, keeping the last one.
            while (::read (fds[0], &record, sizeof (record)) == (ssize_t) sizeof (record))
            {
                last = record;
                any = true;
            }
            ::close (fds[0]);

            int childStatus = 0;
            ::waitpid (child, &childStatus, 0);

            // No record at all means the child failed before its first sequence, so the supervisor
            // stops.
            if (! any)
                break;

            // The totals in the last record cover everything the child counted up to then.
            all += last.t;

            // A clean exit means the deadline or the sequence count was reached without a finding.
            if (WIFEXITED (childStatus) && WEXITSTATUS (childStatus) == 0)
                break;

            // A child that died mid-sequence names that sequence in its last
            // progress record; one that found something it could report says so at its end.
            if (last.final == 0)
            {
                // A child that died mid-sequence never counted that sequence or its finding, so
                // both are added here.
                ++all.sequences;
                ++all.findings;
            }
            failedSeeds.push_back (last.seed);
            // The next child resumes after the sequence with the finding.
            seed = last.seed + 1;
        }

        printTotals ("fuzzed (all children)", all, seconds());
        if (! failedSeeds.empty())
        {
            std::fprintf (stderr, "sequences with findings:");
            for (auto s : failedSeeds)
                std::fprintf (stderr, " %llu", (unsigned long long) s);
            std::fprintf (stderr, "\n");
            status = 1;
        }
    }

    // Removes the banks, the named pipe and the module copy.
    work.deleteRecursively();
    return status;
}

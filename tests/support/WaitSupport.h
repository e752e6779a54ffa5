// Waiting in tests for what another thread or a timer does: a condition is
// polled until it holds, under a deadline that only a stalled machine reaches,
// instead of sleeping for a time that a slow machine may not meet.
#pragma once

#include <chrono>
#include <thread>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
 #define VQM_TEST_SANITIZED 1
#elif defined(__has_feature)
 #if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
  #define VQM_TEST_SANITIZED 1
 #endif
#endif

namespace TestSupport
{
// How many times the deadlines below are longer in a sanitizer build, which
// runs the code several times slower: under ThreadSanitizer, on a loaded
// machine, two rebuilds from a long bank take nearly 30 s.
#if defined(VQM_TEST_SANITIZED)
constexpr int sanitizerSlowdown = 10;
#else
constexpr int sanitizerSlowdown = 1;
#endif

// Long enough for any loaded machine; a wait this long means the condition
// will not come.
constexpr int generousDeadlineMs = 30000 * sanitizerSlowdown;

// Runs the step until the condition holds; false when it still does not hold
// at the deadline.
template<typename Condition, typename Step>
bool repeatUntil (Condition condition, Step step, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        step();
    }
    return true;
}

// Polls the condition every millisecond; false when it still does not hold at
// the deadline.
template<typename Condition>
bool waitUntil (Condition condition, int timeoutMs = generousDeadlineMs)
{
    return repeatUntil (
        condition, [] { std::this_thread::sleep_for (std::chrono::milliseconds (1)); }, timeoutMs);
}
} // namespace TestSupport

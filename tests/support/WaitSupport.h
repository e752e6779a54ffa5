// Waiting in tests for what another thread or a timer does: a condition is
// polled until it holds, under a deadline that only a stalled machine reaches,
// instead of sleeping for a time that a slow machine may not meet.
#pragma once

#include <chrono>
#include <thread>

namespace TestSupport
{
// Long enough for any loaded machine; a wait this long means the condition
// will not come.
constexpr int generousDeadlineMs = 30000;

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

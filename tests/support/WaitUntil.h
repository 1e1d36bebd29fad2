#pragma once

#include <chrono>
#include <thread>

namespace kolvra::test {

// Polls condition until it holds or limit has passed; true when it held. For waits on another
// thread's progress, where a test has no clock of its own to advance.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10),
               std::chrono::milliseconds step = std::chrono::milliseconds(5))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

} // namespace kolvra::test

#pragma once

#include <chrono>

namespace kolvra::test {

// The most rounds a loop that pauses at least `period` between two rounds can make in `elapsed`,
// with one to spare at either end. A slow machine never breaks this bound and a busy loop breaks
// it at once, so "no spinning" is checked over a measured time instead of a fixed sleep:
//
//     const auto start = steady_clock::now();
//     ASSERT_TRUE(WaitUntil([&] { return port.Calls(Read) >= 2; }));
//     EXPECT_LE(port.Calls(Read), MostRoundsIn(steady_clock::now() - start, 300ms));
inline long long MostRoundsIn(std::chrono::steady_clock::duration elapsed, std::chrono::steady_clock::duration period)
{
    return elapsed / period + 2;
}

} // namespace kolvra::test

/*
 * Tests CTimedLock through the standard timed-lock calls. The first test holds the lock on a
 * second thread and checks that try_lock_for fails, but only after its full timeout has passed.
 * The second test has two threads each add 10000 to one counter under the lock and expects exactly
 * 20000, so no increment was lost.
 */
#include "transport/TimedLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kolvra {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(TimedLockTest, WaitGivesUpWhileAnotherThreadHoldsTheLock)
{
    CTimedLock lock;
    // held is set only after the holder owns the lock, so the timed attempt below is sure to meet
    // a held lock.
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        lock.lock();
        held = true;
        while (!release)
            std::this_thread::sleep_for(1ms);
        lock.unlock();
    });
    while (!held)
        std::this_thread::sleep_for(1ms);

    const auto start = Clock::now();
    EXPECT_FALSE(lock.try_lock_for(50ms));
    EXPECT_GE(Clock::now() - start, 50ms);

    release = true;
    EXPECT_TRUE(lock.try_lock_for(10s)) << "free again once released";
    lock.unlock();
    holder.join();
}

TEST(TimedLockTest, EveryHolderGetsTheLockAlone)
{
    CTimedLock lock;
    int shared = 0;
    std::thread other([&] {
        for (int i = 0; i < 10000; ++i) {
            // A unique_lock built with a duration calls try_lock_for; a one-second wait against
            // short critical sections is expected to succeed every time.
            std::unique_lock guard(lock, 1000ms);
            ASSERT_TRUE(guard.owns_lock());
            ++shared;
        }
    });
    for (int i = 0; i < 10000; ++i) {
        std::unique_lock guard(lock);
        ++shared;
    }
    other.join();
    EXPECT_EQ(shared, 20000);
}

} // namespace
} // namespace kolvra

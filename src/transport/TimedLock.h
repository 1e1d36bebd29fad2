#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kolvra {

// A mutex whose lock waits a bounded time, measured on the steady clock. It stands in for
// std::timed_mutex, whose timed wait on the steady clock goes through a call the thread
// sanitizer cannot follow. Meets the TimedLockable requirements for the waits used here, so
// std::unique_lock works with it.
class CTimedLock {
public:
    void lock();
    void unlock();
    bool try_lock_for(std::chrono::milliseconds wait);

private:
    std::mutex m_Mutex;
    std::condition_variable m_Released;
    bool m_Held = false;
};

} // namespace kolvra

#pragma once

#include <atomic>

namespace kolvra {

// Life of an interface class's service thread. Each interface class keeps one of these
// class-wide (s_eThreadState); the window and the service thread both read and write it.
enum EThreadState : int {
    ThreadStopped = 1,  // no service thread
    ThreadStopping = 2, // a stop was ordered, or the thread is leaving on its own
    ThreadStarting = 3, // the thread was created and has not run yet
    ThreadRunning = 4,  // the thread runs its loop
};

using ClassThreadState = std::atomic<EThreadState>;

} // namespace kolvra

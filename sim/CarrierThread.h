#pragma once

#include "platform/WakeEvent.h"

#include <atomic>
#include <functional>
#include <thread>

namespace kolvra {

// The service thread of a carrier: runs one serving step after another until it is stopped or a
// step fails (the medium broke down). A step waits for its medium and for the wake-up together
// and returns when the wake-up is raised: by Stop, and by whoever changed what the step serves
// (a card's faults or pending output), so the change is looked at at once.
class CCarrierThread {
public:
    CCarrierThread() = default;
    ~CCarrierThread() { Stop(); }
    CCarrierThread(const CCarrierThread&) = delete;
    CCarrierThread& operator=(const CCarrierThread&) = delete;

    // False when the thread already runs.
    bool Start(std::function<bool()> step);
    void Stop();
    // True once a step failed; whatever the step wrote before failing is visible to the reader.
    bool Failed() const { return m_Failed; }

    // Any thread.
    void Wake() { m_WakeUp.Raise(); }
    // For the step: lowered by it before it decides how long to wait, then waited on.
    CWakeEvent& WakeUp() { return m_WakeUp; }

private:
    std::thread m_Thread;
    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_Failed{false};
    CWakeEvent m_WakeUp;
};

// Wakes a carrier's thread when it goes out of scope, after a change made under the carrier's
// lock, so the thread looks at the change at once.
class CCarrierWakeOnExit {
public:
    explicit CCarrierWakeOnExit(CCarrierThread& thread) : m_Thread(thread) {}
    ~CCarrierWakeOnExit() { m_Thread.Wake(); }
    CCarrierWakeOnExit(const CCarrierWakeOnExit&) = delete;
    CCarrierWakeOnExit& operator=(const CCarrierWakeOnExit&) = delete;

private:
    CCarrierThread& m_Thread;
};

} // namespace kolvra

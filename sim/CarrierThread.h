#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace kolvra {

// The service thread of a carrier: runs one serving step after another until it is stopped or a
// step fails (the medium broke down). A step waits at most a few tens of milliseconds, so a stop
// request is seen soon.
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

private:
    std::thread m_Thread;
    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_Failed{false};
};

} // namespace kolvra

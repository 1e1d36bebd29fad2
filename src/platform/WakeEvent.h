#pragma once

#include <chrono>

namespace kolvra {

// A flag that one thread raises to end another thread's wait at once. The waiting thread waits
// on it beside its device (a serial port, a capture handle) or alone, instead of sleeping out a
// time-out. It stays raised until lowered; raising it again meanwhile changes nothing.
//
// On this platform it is an eventfd, so the implementations of the seams can poll it together
// with their device's descriptor. A wake-up that cannot be made (no descriptor left) degrades to
// plain time-outs: Raise does nothing and the waits wait their full time, as without it.
class CWakeEvent {
public:
    CWakeEvent();
    ~CWakeEvent();
    CWakeEvent(const CWakeEvent&) = delete;
    CWakeEvent& operator=(const CWakeEvent&) = delete;

    // Any thread.
    void Raise();
    void Lower();
    bool IsRaised() const;

    // Waits until the flag is raised or limit has passed; true when raised. Does not lower it.
    bool Wait(std::chrono::microseconds limit) const;

    // For the seams' implementations: a descriptor that polls readable while the flag is raised;
    // -1 when there is none.
    int Descriptor() const { return m_Fd; }

private:
    int m_Fd;
};

// How a wait for input beside a wake-up ended.
enum class InputWait {
    Input,    // input (or a failure the next read reports) is waiting
    Woken,    // the wake-up was raised first (or already raised)
    TimedOut, // neither within the limit
};

// Waits until fd polls readable (or reports an error), wake is raised, or limit has passed.
InputWait WaitForInputOrWake(int fd, const CWakeEvent& wake, std::chrono::milliseconds limit);

} // namespace kolvra

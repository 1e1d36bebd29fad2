#include "platform/WakeEvent.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kolvra {

namespace {

using Clock = std::chrono::steady_clock;

// poll until deadline (to the microsecond, as short pauses need), restarted after a signal.
int PollUntil(pollfd* entries, nfds_t count, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec timeout{seconds.count(), long(std::chrono::nanoseconds(left - seconds).count())};
        const int ready = ::ppoll(entries, count, &timeout, nullptr);
        if (ready >= 0 || errno != EINTR)
            return ready;
    }
}

} // namespace

CWakeEvent::CWakeEvent() : m_Fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CWakeEvent::~CWakeEvent()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
}

void CWakeEvent::Raise()
{
    // Adds to the eventfd's counter; it polls readable until Lower reads the counter back to 0.
    const std::uint64_t one = 1;
    if (m_Fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(m_Fd, &one, sizeof one);
    }
}

void CWakeEvent::Lower()
{
    std::uint64_t count = 0;
    if (m_Fd >= 0) {
        [[maybe_unused]] const ssize_t read = ::read(m_Fd, &count, sizeof count);
    }
}

bool CWakeEvent::IsRaised() const
{
    return Wait(std::chrono::microseconds(0));
}

bool CWakeEvent::Wait(std::chrono::microseconds limit) const
{
    pollfd entry{m_Fd, POLLIN, 0};
    return PollUntil(&entry, 1, Clock::now() + limit) > 0 && (entry.revents & POLLIN);
}

InputWait WaitForInputOrWake(int fd, const CWakeEvent& wake, std::chrono::milliseconds limit)
{
    pollfd entries[2] = {{fd, POLLIN, 0}, {wake.Descriptor(), POLLIN, 0}};
    const int ready = PollUntil(entries, 2, Clock::now() + limit);
    if (ready == 0)
        return InputWait::TimedOut;
    // A failed poll is left to the read that follows, which reports it.
    if (ready < 0)
        return InputWait::Input;
    // Input first: what has arrived is read before a queued command goes out.
    if (entries[0].revents != 0)
        return InputWait::Input;
    return InputWait::Woken;
}

} // namespace kolvra

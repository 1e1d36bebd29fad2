#pragma once

// Shared by the benchmark programs: a window stand-in that wakes the measuring thread on every
// post, the wait for one reply on an interface's inbound queue, CPU time and percentiles.

#include "platform/MessageTarget.h"
#include "protocol/Wnmp.h"
#include "transport/BaseIntf.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <mutex>
#include <numeric>
#include <set>
#include <vector>

namespace kolvra::bench {

using Clock = std::chrono::steady_clock;

inline constexpr std::uint32_t NotifyMessage = WM_USER + 1;
inline constexpr std::uint32_t ErrorMessage = WM_USER + 2;

// Wakes the draining thread on every post, as the window's message loop would be woken.
class WakingTarget : public CMessageTarget {
public:
    void Post(std::uint32_t, std::uintptr_t, std::intptr_t) override
    {
        std::lock_guard lock(m_Mutex);
        ++m_Posts;
        m_Changed.notify_all();
    }

    // Waits until a post arrives after `seen` posts, or the deadline; the posts so far.
    long WaitBeyond(long seen, Clock::time_point deadline)
    {
        std::unique_lock lock(m_Mutex);
        m_Changed.wait_until(lock, deadline, [&] { return m_Posts > seen; });
        return m_Posts;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    long m_Posts = 0;
};

// Drains the inbound queue until `done` has seen enough (it is handed every message) or the
// deadline passes; false in that case.
inline bool DrainUntil(CBaseIntf& intf, WakingTarget& target, Clock::time_point deadline,
                       const std::function<bool(const CCmdMsg&)>& done)
{
    long seen = 0;
    for (;;) {
        std::unique_ptr<CCmdMsg> message;
        while (intf.GetCmdMsg(message) >= 0 && message) {
            if (done(*message))
                return true;
            message.reset();
        }
        if (Clock::now() >= deadline)
            return false;
        seen = target.WaitBeyond(seen, deadline);
    }
}

// Waits for the reply `command` to the request with `sequence`.
inline bool AwaitReply(CBaseIntf& intf, WakingTarget& target, std::uint16_t command,
                       std::uint16_t sequence, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    return DrainUntil(intf, target, Clock::now() + limit, [&](const CCmdMsg& message) {
        return WnmpCommand(message.Bytes()) == command && WnmpSequence(message.Bytes()) == sequence;
    });
}

// Waits until `cards` different cards have answered the status query with `sequence`; answered
// holds the ones that did.
inline bool AwaitStatusReplies(CBaseIntf& intf, WakingTarget& target, std::uint16_t sequence,
                               std::size_t cards, std::set<MacAddress>& answered,
                               std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    return DrainUntil(intf, target, Clock::now() + limit, [&](const CCmdMsg& message) {
        if (WnmpCommand(message.Bytes()) == WNMP_SENDSTATUS && WnmpSequence(message.Bytes()) == sequence)
            answered.insert(message.Source().Address());
        return answered.size() == cards;
    });
}

inline double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Durations in milliseconds, for the median and the 99th percentile.
class Samples {
public:
    void Add(Clock::duration duration)
    {
        m_Ms.push_back(std::chrono::duration<double, std::milli>(duration).count());
    }
    std::size_t Count() const { return m_Ms.size(); }
    double Total() const { return std::accumulate(m_Ms.begin(), m_Ms.end(), 0.0); }
    double Median() const { return Percentile(50); }
    double P99() const { return Percentile(99); }

    // Nearest rank.
    double Percentile(double percent) const
    {
        if (m_Ms.empty())
            return 0;
        std::vector<double> sorted = m_Ms;
        std::sort(sorted.begin(), sorted.end());
        const auto rank = std::size_t(std::max(1.0, percent / 100.0 * double(sorted.size()) + 0.999999));
        return sorted[std::min(rank, sorted.size()) - 1];
    }

private:
    std::vector<double> m_Ms;
};

} // namespace kolvra::bench

/*
 * Implements a host whose clock and message delivery move only when the test calls them. Post,
 * Pending and the queue part of DeliverNext and RunUntil take m_Mutex; the timers, m_Elapsed,
 * m_Delivered and the counters are used without it. DeliverNext pops one message under the lock
 * and calls the sink after releasing it, so a handler may Post again. Advance alternates between
 * draining posts and firing the earliest due timer, moving m_Elapsed to each timer's due time.
 */
#include "support/FakeEngineHost.h"

namespace kolvra::test {

using std::chrono::milliseconds;

FakeEngineHost::FakeEngineHost() = default;

void FakeEngineHost::Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    {
        std::lock_guard lock(m_Mutex);
        m_Queue.push_back({message, wParam, lParam});
    }
    m_Arrived.notify_all();
}

void FakeEngineHost::SetTimer(std::uint32_t id, milliseconds interval)
{
    // Arming an id again replaces its timer. The due time restarts from the current clock, and a
    // new, larger arming number puts it after timers armed earlier for the same time.
    m_Timers[id] = {interval, m_Elapsed + interval, ++m_nArmed};
}

void FakeEngineHost::KillTimer(std::uint32_t id)
{
    m_Timers.erase(id);
}

LocalTime FakeEngineHost::Now() const
{
    // 13 December 2026 (a Sunday), 10:00:00.000 when the host was made.
    const long long ms = m_Elapsed.count();
    LocalTime now{2026, 12, 0, 13, 10, 0, 0, 0};
    now.millisecond = std::uint16_t(ms % 1000);
    now.second = std::uint16_t(ms / 1000 % 60);
    now.minute = std::uint16_t(ms / 60000 % 60);
    // The hour stays between 10 and 23 and the date never changes. For example, 15 h elapsed gives
    // 15 % 14 = 1, which is hour 11.
    now.hour = std::uint16_t(10 + ms / 3600000 % 14);
    return now;
}

void FakeEngineHost::Wait(milliseconds duration)
{
    // Wait fires no timers. Timers it makes overdue fire at the next Advance, at the clock's
    // current time.
    m_Waits.push_back(duration);
    m_Elapsed += duration;
}

int FakeEngineHost::RunBlocking(const std::function<int()>& work)
{
    ++m_nBlockingRuns;
    return work();
}

bool FakeEngineHost::DeliverNext()
{
    Posted posted{};
    {
        std::lock_guard lock(m_Mutex);
        if (m_Queue.empty())
            return false;
        posted = m_Queue.front();
        m_Queue.pop_front();
    }
    m_Delivered.push_back(posted);
    // The message is recorded as delivered even when no sink is set.
    if (m_pSink != nullptr)
        m_pSink->Deliver(posted.message, posted.wParam, posted.lParam);
    return true;
}

int FakeEngineHost::RunPosted(int limit)
{
    int delivered = 0;
    // The limit stops handlers that keep posting to each other forever.
    while (delivered < limit && DeliverNext())
        ++delivered;
    return delivered;
}

std::optional<std::uint32_t> FakeEngineHost::NextDueTimer(milliseconds until) const
{
    std::optional<std::uint32_t> next;
    for (const auto& [id, timer] : m_Timers) {
        // A timer due exactly at `until` still fires; only later ones are skipped.
        if (timer.due > until)
            continue;
        const Timer* best = next ? &m_Timers.at(*next) : nullptr;
        // Ties go to the earlier arming, not the lower id. Timers A (due 100, armed 2) and B (due
        // 100, armed 1) give B first.
        if (!best || timer.due < best->due || (timer.due == best->due && timer.armed < best->armed))
            next = id;
    }
    return next;
}

void FakeEngineHost::Advance(milliseconds duration)
{
    const milliseconds target = m_Elapsed + duration;
    // Messages already queued run at the current time, before any timer fires.
    RunPosted();
    while (std::optional<std::uint32_t> id = NextDueTimer(target)) {
        Timer& timer = m_Timers.at(*id);
        // The max keeps the clock from going back when a timer was overdue after a Wait.
        m_Elapsed = std::max(m_Elapsed, timer.due);
        // For an interval of 500 armed at 0, Advance(1200) fires the timer at 500 and 1000, leaves
        // the clock at 1200 and the next due time at 1500.
        timer.due = m_Elapsed + timer.interval; // periodic until killed
        if (m_pSink != nullptr)
            m_pSink->TimerFired(*id);
        RunPosted();
    }
    m_Elapsed = std::max(m_Elapsed, target);
}

bool FakeEngineHost::RunUntil(const std::function<bool()>& done, milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (DeliverNext())
            continue;
        std::unique_lock lock(m_Mutex);
        // The predicate is checked under the lock, so a post that arrives between DeliverNext and
        // the wait is not missed. On time-out, done() gets one last look.
        if (!m_Arrived.wait_until(lock, end, [this] { return !m_Queue.empty(); }))
            return done();
    }
    return true;
}

std::optional<milliseconds> FakeEngineHost::TimerInterval(std::uint32_t id) const
{
    auto found = m_Timers.find(id);
    return found == m_Timers.end() ? std::nullopt : std::optional(found->second.interval);
}

std::vector<FakeEngineHost::Posted> FakeEngineHost::DeliveredOf(std::uint32_t message) const
{
    std::vector<Posted> of;
    for (const Posted& posted : m_Delivered)
        if (posted.message == message)
            of.push_back(posted);
    return of;
}

std::vector<FakeEngineHost::Posted> FakeEngineHost::Pending() const
{
    std::lock_guard lock(m_Mutex);
    return {m_Queue.begin(), m_Queue.end()};
}

} // namespace kolvra::test

#pragma once

#include "ui/main/engine/EngineHost.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace kolvra::test {

// The engine's host for tests. Nothing happens by itself: the test delivers the posted messages
// (RunPosted) and moves the clock by hand (Advance), which fires the timers that come due in
// order, so retries and time-outs are tested exactly and without sleeping. Waits move the clock
// and are recorded; blocking work runs at once. Post may come from any thread (service threads
// of real interfaces); RunUntil delivers such posts as they arrive, for tests on real media.
//
//     FakeEngineHost host;
//     Engine engine(host, prompts, interfaces, settings);
//     engine.Post(WM_KOLVRA_GETCFG_REQUEST, key, 0);
//     host.RunPosted();                    // the request handler runs, arms timer 1028
//     host.Advance(2500ms);                // the time-out fires, the retry is posted and runs
class FakeEngineHost : public EngineHost {
public:
    struct Posted {
        std::uint32_t message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        bool operator==(const Posted&) const = default;
    };

    FakeEngineHost();

    void Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void SetSink(HostSink* sink) override { m_pSink = sink; }
    void SetTimer(std::uint32_t id, std::chrono::milliseconds interval) override;
    void KillTimer(std::uint32_t id) override;
    LocalTime Now() const override;
    void Wait(std::chrono::milliseconds duration) override;
    int RunBlocking(const std::function<int()>& work) override;

    // Delivers the posted messages in order, also those their handlers post, until none is
    // left (at most limit); returns how many were delivered.
    int RunPosted(int limit = 100000);
    // Moves the clock by duration: each timer that comes due fires at its time (earliest first),
    // followed by the posts it caused. Timers overdue after a Wait fire at once.
    void Advance(std::chrono::milliseconds duration);
    // Delivers posts as they come, in real time, until done() or limit passed; done is asked
    // after each delivery. The fake clock does not move.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

    bool TimerArmed(std::uint32_t id) const { return m_Timers.count(id) != 0; }
    std::optional<std::chrono::milliseconds> TimerInterval(std::uint32_t id) const;
    // Every post delivered so far, oldest first, and those of one message.
    const std::vector<Posted>& Delivered() const { return m_Delivered; }
    std::vector<Posted> DeliveredOf(std::uint32_t message) const;
    // Posts not delivered yet.
    std::vector<Posted> Pending() const;
    const std::vector<std::chrono::milliseconds>& Waits() const { return m_Waits; }
    int BlockingRuns() const { return m_nBlockingRuns; }
    std::chrono::milliseconds Elapsed() const { return m_Elapsed; }

private:
    struct Timer {
        std::chrono::milliseconds interval;
        std::chrono::milliseconds due;
        std::uint64_t armed; // order of arming, for timers due at the same time
    };

    bool DeliverNext();
    std::optional<std::uint32_t> NextDueTimer(std::chrono::milliseconds until) const;

    HostSink* m_pSink = nullptr;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Arrived;
    std::deque<Posted> m_Queue;
    std::vector<Posted> m_Delivered;
    std::map<std::uint32_t, Timer> m_Timers;
    std::uint64_t m_nArmed = 0;
    std::chrono::milliseconds m_Elapsed{0};
    std::vector<std::chrono::milliseconds> m_Waits;
    int m_nBlockingRuns = 0;
};

} // namespace kolvra::test

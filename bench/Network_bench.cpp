// Network method, end to end over a veth pair (needs root; reported as an error otherwise):
// the time from queueing one broadcast discovery query to the moment the last of N virtual cards'
// status replies is on the inbound queue, for N = 1, 10, 100 and 1000 cards, with the default
// 500 ms read time-out and with a short one. No reply may be lost; a lost one fails the run.
#include "platform/MessageTarget.h"
#include "protocol/Wnmp.h"
#include "support/NetworkCardRig.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

using namespace kolvra;
using namespace std::chrono;

namespace {

constexpr std::uint32_t NotifyMessage = WM_USER + 1;
constexpr std::uint32_t ErrorMessage = WM_USER + 2;
constexpr auto ReplyLimit = seconds(10);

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
    long WaitBeyond(long seen, steady_clock::time_point deadline)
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

// Drains the inbound queue until every card answered query `sequence`; false when the limit
// passed first.
bool AwaitReplies(CNetworkIntf& intf, WakingTarget& target, std::uint16_t sequence,
                  std::size_t cards)
{
    std::set<CommAddress> answered;
    const auto deadline = steady_clock::now() + ReplyLimit;
    long seen = 0;
    while (answered.size() < cards && steady_clock::now() < deadline) {
        std::unique_ptr<CCmdMsg> message;
        while (intf.GetCmdMsg(message) >= 0 && message) {
            if (WnmpCommand(message->Bytes()) == WNMP_SENDSTATUS &&
                WnmpSequence(message->Bytes()) == sequence)
                answered.insert(message->Source().Address());
            message.reset();
        }
        if (answered.size() < cards)
            seen = target.WaitBeyond(seen, deadline);
    }
    return answered.size() == cards;
}

void BM_DiscoveryToLastReply(benchmark::State& state)
{
    const int cards = int(state.range(0));
    const int readTimeout = int(state.range(1));
    test::NetworkCardRig rig(cards);
    if (!rig.ok()) {
        state.SkipWithError(rig.error().c_str());
        return;
    }
    WakingTarget target;
    CNetworkIntf& intf = rig.Intf();
    if (intf.StartServiceThread(&target, NotifyMessage, ErrorMessage, readTimeout) != 0) {
        state.SkipWithError("the network interface did not start");
        return;
    }
    CCommId everyCard;
    everyCard.SetBroadcast();
    std::uint16_t sequence = 0;
    for (auto _ : state) {
        ++sequence;
        const auto start = steady_clock::now();
        intf.SendCmdMsg(everyCard, WNMP_REQSTATUS, sequence, {});
        if (!AwaitReplies(intf, target, sequence, std::size_t(cards))) {
            state.SkipWithError("status replies were lost");
            break;
        }
        state.SetIterationTime(duration<double>(steady_clock::now() - start).count());
    }
    intf.StopServiceThread(false);
    state.counters["cards"] = cards;
}

void DiscoveryArguments(benchmark::internal::Benchmark* benchmark)
{
    for (int readTimeout : {500, 20}) {
        for (int cards : {1, 10, 100, 1000})
            benchmark->Args({cards, readTimeout});
    }
}

BENCHMARK(BM_DiscoveryToLastReply)
    ->ArgNames({"cards", "read_timeout_ms"})
    ->Apply(DiscoveryArguments)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

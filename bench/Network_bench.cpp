// Network method, end to end over a veth pair (needs root; reported as an error otherwise):
// the time from queueing one broadcast discovery query to the moment the last of N virtual cards'
// status replies is on the inbound queue, for N = 1, 10, 100 and 1000 cards, with the default
// 500 ms read time-out and with a short one. No reply may be lost; a lost one fails the run.
#include "BenchSupport.h"

#include "protocol/Wnmp.h"
#include "support/NetworkCardRig.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <set>

using namespace kolvra;
using namespace std::chrono;

namespace {

using bench::ErrorMessage;
using bench::NotifyMessage;
using bench::WakingTarget;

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
        std::set<MacAddress> answered;
        if (!bench::AwaitStatusReplies(intf, target, sequence, std::size_t(cards), answered)) {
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

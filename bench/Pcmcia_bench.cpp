// PCMCIA method timings on the virtual PCMCIA device with a virtual card behind its rings:
//  - CPU used by a running PCMCIA interface that has nothing to do, as a share of one core
//    (process CPU time over 10 s of wall time; the target is below 2 %);
//  - the same for the driver alone, waiting in ReceiveByte;
//  - one discovery round trip: WNMP_REQSTATUS queued until the card's WNMP_SENDSTATUS is in the
//    inbound queue. A queued command waits for the end of the current read time-out (1 s), so
//    this is about half a second on average plus the transfer.
#include "driver/PcmciaDriver.h"
#include "platform/MessageTarget.h"
#include "platform/PcmciaCardMap.h"
#include "sim/pcmcia/VirtualPcmciaDevice.h"
#include "protocol/Wnmp.h"
#include "transport/PcmciaIntf.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <thread>

using namespace kolvra;
using namespace std::chrono;

namespace {

constexpr const char* kPath = "virtual:bench";

double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The window is not measured: posts are dropped, the inbound queue is read directly.
class CIgnoredWindow : public CMessageTarget {
public:
    void Post(std::uint32_t, std::uintptr_t, std::intptr_t) override {}
};

// A virtual slot with a virtual 11 Mbit card, the driver and a running interface on it.
class CRunningInterface {
public:
    CRunningInterface()
    {
        CVirtualPcmciaDevice::Register(kPath, m_Device);
        AdapterNode* first = nullptr;
        m_Intf.BuildAdapterList(first);
        m_Started = m_Intf.StartServiceThread(&m_Window, WM_USER + 1, WM_USER + 2, -1) == 0;
    }
    ~CRunningInterface()
    {
        if (m_Started)
            m_Intf.StopServiceThread(false);
        CVirtualPcmciaDevice::Unregister(kPath);
    }
    bool Started() const { return m_Started; }
    CPcmciaIntf& Intf() { return m_Intf; }

private:
    std::shared_ptr<CVirtualPcmciaDevice> m_Device = CVirtualPcmciaDevice::Attach(kPath);
    CIgnoredWindow m_Window;
    CPcmciaIntf m_Intf{kPath};
    bool m_Started = false;
};

void ReportCpuShare(benchmark::State& state, double cpuBefore, steady_clock::time_point start)
{
    double wall = duration<double>(steady_clock::now() - start).count();
    state.SetIterationTime(wall);
    state.counters["cpu_percent_of_one_core"] = 100.0 * (ProcessCpuSeconds() - cpuBefore) / wall;
}

void BM_IdleInterfaceCpu(benchmark::State& state)
{
    CRunningInterface running;
    if (!running.Started()) {
        state.SkipWithError("the PCMCIA interface did not start");
        return;
    }
    for (auto _ : state) {
        double cpuBefore = ProcessCpuSeconds();
        auto start = steady_clock::now();
        std::this_thread::sleep_for(seconds(state.range(0)));
        ReportCpuShare(state, cpuBefore, start);
    }
}
BENCHMARK(BM_IdleInterfaceCpu)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_IdleReceiveByteCpu(benchmark::State& state)
{
    auto device = std::make_shared<CVirtualPcmciaDevice>();
    CVirtualPcmciaDevice::Register("virtual:bench-idle", device);
    device->PokeU16(pcmcia::kCardToHostRing + pcmcia::kRingStartField, 0x800);
    device->PokeU16(pcmcia::kCardToHostRing + pcmcia::kRingSizeField, 0x400);
    CPcmciaDriver driver("virtual:bench-idle");
    driver.OpenDriver(0);
    for (auto _ : state) {
        double cpuBefore = ProcessCpuSeconds();
        auto start = steady_clock::now();
        benchmark::DoNotOptimize(driver.ReceiveByte(int(state.range(0))));
        ReportCpuShare(state, cpuBefore, start);
    }
    driver.CloseDriver();
    CVirtualPcmciaDevice::Unregister("virtual:bench-idle");
}
BENCHMARK(BM_IdleReceiveByteCpu)->Arg(5)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Waits for the card's status reply with this sequence number; false after 10 s.
bool AwaitStatusReply(CPcmciaIntf& intf, std::uint16_t sequence)
{
    const auto end = steady_clock::now() + seconds(10);
    while (steady_clock::now() < end) {
        std::unique_ptr<CCmdMsg> message;
        if (intf.GetCmdMsg(message) >= 0 && message) {
            if (WnmpCommand(message->Bytes()) == WNMP_SENDSTATUS && WnmpSequence(message->Bytes()) == sequence)
                return true;
            continue;
        }
        std::this_thread::sleep_for(microseconds(200));
    }
    return false;
}

void BM_DiscoveryRoundTrip(benchmark::State& state)
{
    CRunningInterface running;
    if (!running.Started()) {
        state.SkipWithError("the PCMCIA interface did not start");
        return;
    }
    CCommId broadcast;
    broadcast.SetBroadcast();
    std::uint16_t sequence = 0;
    for (auto _ : state) {
        auto start = steady_clock::now();
        running.Intf().SendCmdMsg(broadcast, WNMP_REQSTATUS, ++sequence, {});
        if (!AwaitStatusReply(running.Intf(), sequence)) {
            state.SkipWithError("no answer to the discovery query");
            return;
        }
        state.SetIterationTime(duration<double>(steady_clock::now() - start).count());
        // Start the next query at a different point of the read time-out.
        std::this_thread::sleep_for(milliseconds(137 * sequence % 1000));
    }
}
BENCHMARK(BM_DiscoveryRoundTrip)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // the service thread is a QThread
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

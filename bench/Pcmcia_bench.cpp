// PCMCIA method timings on the virtual PCMCIA device:
//  - CPU used while the driver waits for a byte that does not come (the service thread's idle
//    state), as a share of one core;
//  - (more below once the interface runs end to end).
#include "driver/PcmciaDriver.h"
#include "platform/PcmciaCardMap.h"
#include "platform/VirtualPcmciaDevice.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

using namespace kolvra;
using namespace std::chrono;

namespace {

double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Idle driver: ReceiveByte on an empty card-to-host ring for its whole time-out.
void BM_IdleReceiveByteCpu(benchmark::State& state)
{
    auto device = std::make_shared<CVirtualPcmciaDevice>();
    CVirtualPcmciaDevice::Register("virtual:bench-idle", device);
    device->PokeU16(pcmcia::kCardToHostRing + pcmcia::kRingStartField, 0x800);
    device->PokeU16(pcmcia::kCardToHostRing + pcmcia::kRingSizeField, 0x400);
    CPcmciaDriver driver;
    driver.SetDevicePath("virtual:bench-idle");
    driver.OpenDriver(0);
    for (auto _ : state) {
        double cpuBefore = ProcessCpuSeconds();
        auto start = steady_clock::now();
        benchmark::DoNotOptimize(driver.ReceiveByte(int(state.range(0))));
        double wall = duration<double>(steady_clock::now() - start).count();
        state.SetIterationTime(wall);
        state.counters["cpu_percent_of_one_core"] = 100.0 * (ProcessCpuSeconds() - cpuBefore) / wall;
    }
    driver.CloseDriver();
    CVirtualPcmciaDevice::Unregister("virtual:bench-idle");
}
BENCHMARK(BM_IdleReceiveByteCpu)->Arg(5)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();

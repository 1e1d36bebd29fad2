// The main window's engine on Qt's event loop as the window runs it. Discovery of many virtual
// cards on a veth pair: time from the query to the last row, rows lost, and the longest time the
// event loop was blocked (during the method's start and during discovery). A method change from
// the network method into the PCMCIA method on the built-in virtual slot and the stop of that
// interface: how long each takes and the longest time the event loop was blocked meanwhile.
// Needs root for the network namespace; reports an error otherwise.

#include "support/FakeUserPrompts.h"
#include "support/NetworkCardRig.h"
#include "app/Options.h"
#include "sim/pcmcia/VirtualPcmciaDevice.h"
#include "ui/main/engine/CardListActions.h"
#include "ui/main/engine/InterfaceMethods.h"
#include "ui/main/engine/Engine.h"
#include "ui/main/engine/ProgramInterfaces.h"
#include "ui/main/engine/QtEngineHost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>

namespace kolvra {
namespace {

// The longest gap between two turns of the event loop, seen by a 1 ms timer.
class StallProbe {
public:
    StallProbe()
    {
        m_Timer.setInterval(1);
        QObject::connect(&m_Timer, &QTimer::timeout, [this] { Tick(); });
    }
    void Start()
    {
        m_Longest = 0;
        m_Clock.start();
        m_Last = 0;
        m_Timer.start();
    }
    double LongestMs()
    {
        Tick();
        m_Timer.stop();
        return double(m_Longest) / 1e6;
    }

private:
    void Tick()
    {
        const qint64 now = m_Clock.nsecsElapsed();
        m_Longest = std::max(m_Longest, now - m_Last);
        m_Last = now;
    }
    QTimer m_Timer;
    QElapsedTimer m_Clock;
    qint64 m_Last = 0;
    qint64 m_Longest = 0;
};

void SpinUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_EngineDiscovery(benchmark::State& state)
{
    const int cards = int(state.range(0));
    test::NetworkCardRig rig(cards);
    if (!rig.ok()) {
        state.SkipWithError(rig.error().c_str());
        return;
    }
    QtEngineHost host;
    test::FakeUserPrompts prompts;
    ProgramInterfaces interfaces(InterfaceSettings{},
                                 std::make_shared<test::OneAdapterPacketDriver>(rig.Namespace().hostInterface()));
    Options().AutoDiscover = false;
    Engine engine(host, prompts, interfaces, CSettings("/nonexistent"));
    StallProbe probe;
    probe.Start();
    engine.Start();
    const double startStall = probe.LongestMs();
    double discoveryStall = 0;
    for (auto _ : state) {
        engine.ListActions().OnRemoveAllCards();
        probe.Start();
        QElapsedTimer clock;
        clock.start();
        engine.ListActions().OnDiscoverCards();
        SpinUntil([&] { return int(engine.Cards().Units().size()) >= cards; }, 30000);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        discoveryStall = std::max(discoveryStall, probe.LongestMs());
        state.counters["rows_lost"] = double(cards - int(engine.Cards().Units().size()));
    }
    state.counters["stall_ms_discovery"] = discoveryStall;
    state.counters["stall_ms_method_start"] = startStall;
    probe.Start();
    engine.Methods().StopInterface();
    state.counters["stall_ms_method_stop"] = probe.LongestMs();
}

BENCHMARK(BM_EngineDiscovery)->Arg(3)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// How long work took, in ms, and the longest event-loop stall meanwhile (the larger of it and
// stallMs goes back into stallMs).
double TimeAndProbe(StallProbe& probe, double& stallMs, const std::function<void()>& work)
{
    probe.Start();
    QElapsedTimer clock;
    clock.start();
    work();
    const double took = double(clock.nsecsElapsed()) / 1e6;
    stallMs = std::max(stallMs, probe.LongestMs());
    return took;
}

// The user clicks "PCMCIA" in the network method (the network interface stops, the driver of the
// virtual slot opens and the card's ready wait runs), then the PCMCIA interface stops, and
// "Network" brings the window back. The iteration time is the change into the PCMCIA method.
void BM_MethodChangeIntoPcmcia(benchmark::State& state)
{
    test::NetworkCardRig rig(1);
    if (!rig.ok()) {
        state.SkipWithError(rig.error().c_str());
        return;
    }
    CVirtualPcmciaDevice::ServeVirtualSlots();
    InterfaceSettings settings;
    settings.pcmciaDevice = "virtual-method-bench";
    QtEngineHost host;
    test::FakeUserPrompts prompts;
    ProgramInterfaces interfaces(settings,
                                 std::make_shared<test::OneAdapterPacketDriver>(rig.Namespace().hostInterface()));
    Options().AutoDiscover = false;
    Engine engine(host, prompts, interfaces, CSettings("/nonexistent"));
    engine.Start();
    StallProbe probe;
    double intoStall = 0, stopStall = 0, stopMs = 0, backStall = 0;
    for (auto _ : state) {
        const double intoMs = TimeAndProbe(probe, intoStall, [&] { engine.Methods().OnMethodClicked(MethodPcmcia); });
        if (engine.Method() != MethodPcmcia) {
            state.SkipWithError(prompts.Boxes().empty() ? "PCMCIA method did not start" : prompts.Boxes().back().text.c_str());
            return;
        }
        state.SetIterationTime(intoMs / 1e3);
        stopMs = std::max(stopMs, TimeAndProbe(probe, stopStall, [&] { engine.Methods().StopInterface(); }));
        TimeAndProbe(probe, backStall, [&] { engine.Methods().OnMethodClicked(MethodNetwork); });
    }
    state.counters["stall_ms_into_pcmcia"] = intoStall;
    state.counters["stall_ms_pcmcia_stop"] = stopStall;
    state.counters["ms_pcmcia_stop"] = stopMs;
    state.counters["stall_ms_back_to_network"] = backStall;
}

BENCHMARK(BM_MethodChangeIntoPcmcia)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace kolvra

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

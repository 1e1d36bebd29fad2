// Discovery of many virtual cards on a veth pair through the main window's engine, on Qt's
// event loop as the window runs it: time from the query to the last row, rows lost, and the
// longest time the event loop was blocked (during the method's start and during discovery).
// Needs root for the network namespace; reports an error otherwise.

#include "support/FakeUserPrompts.h"
#include "support/NetworkCardRig.h"
#include "app/Options.h"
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

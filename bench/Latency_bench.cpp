// How long a command takes from the queue to the card and back, on every medium, each figure
// beside its floor measured in the same run: the same bytes moved over the same medium by a bare
// loop (no service thread, no queues; on the pty and the veth pair the far end answers every
// complete request with fixed bytes; on the PCMCIA slot the virtual card, which lives inside the
// slot and has no thread, answers the driver alone).
//
//  - RoundTrip/pty, /veth, /pcmcia: a status query (A7) answered by the card's status reply (A8),
//    through the interface's service thread against a virtual card, 1000 times: median and 99th
//    percentile.
//  - FirmwareBlocks/pty, /pcmcia: 1024 firmware blocks of 512 bytes (AE), each answered by its
//    acknowledgement (AF), through the interface against a virtual card in a local update. (The
//    firmware update of the window's engine is not measured here; this is the exchange it makes.)
//  - Discovery/veth: a broadcast status query to 1000 virtual cards, until the last reply is on
//    the inbound queue; none may be lost.
//  - IdleCpu/pty, /veth, /pcmcia: process CPU with the interface running and nothing to do, beside the same
//    set-up with the interface stopped (the floor), as a share of one core.
//
// The round trips and the firmware exchange run three times each; the median of the three runs
// is the figure (a machine shared with builds shows in single runs).
//
// Needs root for the veth pair (reported as an error otherwise). bench/latency runs it all.
#include "BenchSupport.h"
#include "PtyFloor.h"

#include "driver/PcmciaDriver.h"
#include "platform/PacketDriver.h"
#include "platform/PosixSerialPortProvider.h"
#include "protocol/NetFrame.h"
#include "protocol/TextFraming.h"
#include "sim/SerialCarrier.h"
#include "sim/pcmcia/VirtualPcmciaDevice.h"
#include "support/NetworkCardRig.h"
#include "support/PtyPair.h"
#include "transport/PcmciaIntf.h"
#include "transport/SerialIntf.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <set>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace kolvra;
using namespace kolvra::bench;
using namespace std::chrono;

namespace {

constexpr int RoundTrips = 1000;
constexpr int FirmwareBlocks = 1024;
constexpr std::size_t FirmwareBlockSize = 512;
constexpr auto IdleSpan = seconds(5);

using Bytes = std::vector<std::uint8_t>;

Bytes Message(std::uint16_t command, std::uint16_t sequence, const Bytes& payload = {})
{
    Bytes message;
    BuildWnmpMessage(command, sequence, payload, message);
    return message;
}

// What a virtual card answers to request: the same bytes the floors send back.
Bytes CardAnswer(const Bytes& request)
{
    CVirtualCard card(DefaultVirtualCardSettings(1));
    card.Receive(request, 0ms);
    std::vector<VirtualCardOutput> due = card.TakeDue(0ms);
    return due.empty() ? Bytes{} : due.front().message;
}

void ReportRoundTrips(benchmark::State& state, const Samples& measured, const Samples& floor)
{
    if (measured.Count() == 0 || floor.Count() == 0) {
        state.SkipWithError("a reply was lost");
        return;
    }
    state.counters["round_trip_median_ms"] = measured.Median();
    state.counters["round_trip_p99_ms"] = measured.P99();
    state.counters["floor_median_ms"] = floor.Median();
    state.counters["floor_p99_ms"] = floor.P99();
}

// ---- through an interface ------------------------------------------------------------------

// Sends command to card and waits for its `reply`; false when none came.
bool Exchange(CBaseIntf& intf, WakingTarget& target, const CCommId& card, std::uint16_t command,
              std::uint16_t reply, std::uint16_t sequence, const Bytes& payload = {})
{
    return intf.SendCmdMsg(card, command, sequence, payload) > 0 &&
           AwaitReply(intf, target, reply, sequence);
}

// Status queries answered one after the other; empty when a reply was lost.
Samples InterfaceRoundTrips(CBaseIntf& intf, WakingTarget& target, const CCommId& card)
{
    Samples samples;
    for (int trip = 1; trip <= RoundTrips; ++trip) {
        const auto start = Clock::now();
        if (!Exchange(intf, target, card, WNMP_REQSTATUS, WNMP_SENDSTATUS, std::uint16_t(trip)))
            return {};
        samples.Add(Clock::now() - start);
    }
    return samples;
}

Bytes FirmwareData(int block)
{
    return Bytes(FirmwareBlockSize, std::uint8_t(block));
}

// A local update started, then every block sent once the previous one was acknowledged: the
// time of the blocks in ms, or -1 when the card did not take part.
double InterfaceFirmwareMs(CBaseIntf& intf, WakingTarget& target, const CCommId& card)
{
    if (!Exchange(intf, target, card, WNMP_TFTPSTART, WNMP_FWACK, 0))
        return -1;
    const auto start = Clock::now();
    for (int block = 1; block <= FirmwareBlocks; ++block)
        if (!Exchange(intf, target, card, WNMP_FWDATA, WNMP_FWACK, std::uint16_t(block), FirmwareData(block)))
            return -1;
    return duration<double, std::milli>(Clock::now() - start).count();
}

std::vector<Bytes> FirmwareRequests()
{
    std::vector<Bytes> requests;
    for (int block = 1; block <= FirmwareBlocks; ++block)
        requests.push_back(Message(WNMP_FWDATA, std::uint16_t(block), FirmwareData(block)));
    return requests;
}

double TotalMs(const Samples& samples)
{
    return samples.Count() == 0 ? -1 : samples.Total();
}

void ReportFirmware(benchmark::State& state, double measuredMs, double floorMs)
{
    if (measuredMs < 0 || floorMs < 0) {
        state.SkipWithError("the card did not take the firmware blocks");
        return;
    }
    state.counters["firmware_ms"] = measuredMs;
    state.counters["floor_ms"] = floorMs;
}

// ---- serial line on a pty ------------------------------------------------------------------

// A virtual card on a pty and the serial interface (Ruzud Uriviva method, default read
// time-out) running on it.
class SerialRig {
public:
    SerialRig()
    {
        if (!m_Carrier.CreatePty() || !m_Carrier.Start())
            return;
        SerialPortMap map;
        map.SetDevice(1, m_Carrier.DevicePath());
        CSerialIntf::SetConfig(19200, true);
        m_pIntf = std::make_unique<CSerialIntf>(std::make_shared<PosixSerialPortProvider>(map));
        AdapterNode* first = nullptr;
        m_bOk = m_pIntf->BuildAdapterList(first) == 0 && first != nullptr;
    }
    bool ok() const { return m_bOk; }
    CSerialIntf& Intf() { return *m_pIntf; }
    bool Start() { return m_pIntf->StartServiceThread(&m_Target, NotifyMessage, ErrorMessage, -1) == 0; }
    WakingTarget& Target() { return m_Target; }

    CCommId Card() const { return m_pIntf->GetCardCommId(); }

private:
    CSerialCarrier m_Carrier{DefaultVirtualCardSettings(1)};
    WakingTarget m_Target;
    std::unique_ptr<CSerialIntf> m_pIntf;
    bool m_bOk = false;
};

void BM_RoundTripPty(benchmark::State& state)
{
    const Bytes query = Message(WNMP_REQSTATUS, 1);
    for (auto _ : state) {
        const Samples floor = BareTextExchanges(std::vector<Bytes>(RoundTrips, query), CardAnswer(query));
        SerialRig rig;
        if (floor.Count() == 0 || !rig.ok() || !rig.Start()) {
            state.SkipWithError("no pty, or the serial interface did not start");
            return;
        }
        const Samples measured = InterfaceRoundTrips(rig.Intf(), rig.Target(), rig.Card());
        rig.Intf().StopServiceThread(false);
        ReportRoundTrips(state, measured, floor);
    }
}
BENCHMARK(BM_RoundTripPty)->Name("RoundTrip/pty")->Iterations(1)->Repetitions(3)->DisplayAggregatesOnly(true)->Unit(benchmark::kMillisecond);

void BM_FirmwareBlocksPty(benchmark::State& state)
{
    for (auto _ : state) {
        const double floorMs = TotalMs(BareTextExchanges(FirmwareRequests(), Message(WNMP_FWACK, 1)));
        SerialRig rig;
        if (!rig.ok() || !rig.Start()) {
            state.SkipWithError("no pty, or the serial interface did not start");
            return;
        }
        ReportFirmware(state, InterfaceFirmwareMs(rig.Intf(), rig.Target(), rig.Card()), floorMs);
        rig.Intf().StopServiceThread(false);
    }
}
BENCHMARK(BM_FirmwareBlocksPty)->Name("FirmwareBlocks/pty")->Iterations(1)->Repetitions(3)->DisplayAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// ---- network on a veth pair ----------------------------------------------------------------

const MacAddress EchoStation = {0x02, 0x00, 0x5E, 0xEC, 0x40, 0x01};

bool IsWnmpFrameTo(std::span<const std::uint8_t> frame, const MacAddress& destination)
{
    ReceivedFrame parsed;
    return ParseNetFrame(AdapterMedium::Ethernet, frame, parsed) == FrameParse::Wnmp &&
           parsed.destination == destination;
}

Bytes EthernetFrame(const MacAddress& destination, const MacAddress& source, const Bytes& message)
{
    Bytes frame(MaxNetFrameSize);
    const int length = BuildNetFrame(FrameLayout::EthernetII, destination, source, message, frame);
    frame.resize(std::max<std::size_t>(std::size_t(std::max(length, 0)), 60));
    return frame;
}

// Frames to `destination` that arrive within limit; stops at `wanted`.
int ReceiveFramesTo(PacketAdapter& adapter, const MacAddress& destination, int wanted,
                    Clock::duration limit = ReplyLimit)
{
    const auto deadline = Clock::now() + limit;
    int received = 0;
    while (received < wanted && Clock::now() < deadline) {
        const PacketBatch* batch = nullptr;
        if (!adapter.Receive(batch))
            return received;
        for (const PacketRecord& record : batch->records)
            received += IsWnmpFrameTo(std::span(batch->bytes).subspan(record.offset, record.capturedLength), destination);
    }
    return received;
}

// The far end of the floor, on the peer side of the veth pair: answers every WNMP frame sent to
// EchoStation with `answer`.
class BareFrameEcho {
public:
    BareFrameEcho(const test::NetNamespace& ns, const Bytes& answer)
    {
        PacketOpenOptions options;
        options.promiscuous = true; // EchoStation is not the interface's own address
        options.readTimeoutMs = int(EchoStep.count());
        ns.runInside([&] { m_pAdapter = SystemPacketDriver()->OpenAdapter(ns.peerInterface(), options); });
        if (m_pAdapter)
            m_pLoop = std::make_unique<LoopThread>([this, answer] {
                if (ReceiveFramesTo(*m_pAdapter, EchoStation, 1, EchoStep) == 1)
                    m_pAdapter->Send(answer.data(), answer.size());
            });
    }
    ~BareFrameEcho() { m_pLoop.reset(); }
    bool ok() const { return m_pLoop != nullptr; }

private:
    std::unique_ptr<PacketAdapter> m_pAdapter;
    std::unique_ptr<LoopThread> m_pLoop;
};

// The host end of a floor on the veth pair: the interface's own adapter, opened as it opens it.
std::unique_ptr<PacketAdapter> OpenHostAdapter(const test::NetNamespace& ns, MacAddress& station)
{
    PacketOpenOptions options;
    auto adapter = SystemPacketDriver()->OpenAdapter(ns.hostInterface(), options);
    if (!adapter || !adapter->GetPermanentAddress(station))
        return nullptr;
    return adapter;
}

Samples BareFrameRoundTrips(const test::NetNamespace& ns, const Bytes& query, const Bytes& reply)
{
    MacAddress host{};
    auto adapter = OpenHostAdapter(ns, host);
    if (!adapter)
        return {};
    BareFrameEcho echo(ns, EthernetFrame(host, EchoStation, reply));
    const Bytes frame = EthernetFrame(EchoStation, host, query);
    Samples samples;
    for (int trip = 0; echo.ok() && trip < RoundTrips; ++trip) {
        const auto start = Clock::now();
        if (!adapter->Send(frame.data(), frame.size()) || ReceiveFramesTo(*adapter, host, 1) != 1)
            return {};
        samples.Add(Clock::now() - start);
    }
    return samples;
}

void BM_RoundTripVeth(benchmark::State& state)
{
    const Bytes query = Message(WNMP_REQSTATUS, 1);
    for (auto _ : state) {
        test::NetworkCardRig rig(1);
        if (!rig.ok()) {
            state.SkipWithError(rig.error().c_str());
            return;
        }
        const Samples floor = BareFrameRoundTrips(rig.Namespace(), query, CardAnswer(query));
        WakingTarget target;
        CNetworkIntf& intf = rig.Intf();
        if (floor.Count() == 0 || intf.StartServiceThread(&target, NotifyMessage, ErrorMessage, -1) != 0) {
            state.SkipWithError("no bare frame echo, or the network interface did not start");
            return;
        }
        const Samples measured = InterfaceRoundTrips(intf, target, rig.CardCommIds().front());
        intf.StopServiceThread(false);
        ReportRoundTrips(state, measured, floor);
    }
}
BENCHMARK(BM_RoundTripVeth)->Name("RoundTrip/veth")->Iterations(1)->Repetitions(3)->DisplayAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// The floor: the same broadcast query sent by a bare loop, until as many replies have arrived.
double BareDiscoveryMs(const test::NetNamespace& ns, int cards)
{
    MacAddress host{};
    auto adapter = OpenHostAdapter(ns, host);
    if (!adapter)
        return -1;
    const Bytes frame = EthernetFrame({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, host, Message(WNMP_REQSTATUS, 1));
    const auto start = Clock::now();
    if (!adapter->Send(frame.data(), frame.size()) || ReceiveFramesTo(*adapter, host, cards) != cards)
        return -1;
    return duration<double, std::milli>(Clock::now() - start).count();
}

void BM_DiscoveryVeth(benchmark::State& state)
{
    const int cards = int(state.range(0));
    for (auto _ : state) {
        test::NetworkCardRig rig(cards);
        if (!rig.ok()) {
            state.SkipWithError(rig.error().c_str());
            return;
        }
        const double floorMs = BareDiscoveryMs(rig.Namespace(), cards);
        WakingTarget target;
        CNetworkIntf& intf = rig.Intf();
        if (floorMs < 0 || intf.StartServiceThread(&target, NotifyMessage, ErrorMessage, -1) != 0) {
            state.SkipWithError("replies lost to the bare loop, or the network interface did not start");
            return;
        }
        CCommId everyCard;
        everyCard.SetBroadcast();
        std::set<MacAddress> answered;
        const auto start = Clock::now();
        intf.SendCmdMsg(everyCard, WNMP_REQSTATUS, 2, {});
        const bool all = AwaitStatusReplies(intf, target, 2, std::size_t(cards), answered);
        state.counters["discovery_ms"] = duration<double, std::milli>(Clock::now() - start).count();
        state.counters["floor_ms"] = floorMs;
        state.counters["lost"] = double(cards - int(answered.size()));
        intf.StopServiceThread(false);
        if (!all)
            state.SkipWithError("status replies were lost");
    }
}
BENCHMARK(BM_DiscoveryVeth)->Name("Discovery/veth")->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- PCMCIA virtual slot -------------------------------------------------------------------

constexpr const char* SlotPath = "virtual:latency-bench";

// The virtual slot with a virtual card behind its rings, reached under SlotPath while it lives.
class PcmciaSlot {
public:
    PcmciaSlot()
    {
        m_pDevice->RunVirtualCard(DefaultVirtualCardSettings(1));
        CVirtualPcmciaDevice::Register(SlotPath, m_pDevice);
    }
    ~PcmciaSlot() { CVirtualPcmciaDevice::Unregister(SlotPath); }

private:
    std::shared_ptr<CVirtualPcmciaDevice> m_pDevice = std::make_shared<CVirtualPcmciaDevice>();
};

// The floor on the slot: the driver alone writes each request's frame into the ring and reads
// the answer's frame back. The virtual card is part of the medium here: it answers as the host's
// requests reach the slot, with no thread of its own.
Samples BareDriverExchanges(const std::vector<Bytes>& requests)
{
    CPcmciaDriver driver(SlotPath);
    if (driver.OpenDriver(0) == 0)
        return {};
    Samples samples;
    for (const Bytes& request : requests) {
        const auto start = Clock::now();
        const Bytes frame = EncodeTextFrame(request);
        if (driver.SendWNMPBlock(frame.data(), frame.size(), 2) != 0)
            return {};
        for (int byte = 0; byte != TextCommandEnd;)
            if ((byte = driver.ReceiveByte(2)) < 0)
                return {};
        samples.Add(Clock::now() - start);
    }
    return samples;
}

// The PCMCIA interface on the slot, default read time-out.
class PcmciaRig {
public:
    PcmciaRig()
    {
        AdapterNode* first = nullptr;
        m_Intf.BuildAdapterList(first);
    }
    bool Start() { return m_Intf.StartServiceThread(&m_Target, NotifyMessage, ErrorMessage, -1) == 0; }
    CPcmciaIntf& Intf() { return m_Intf; }
    WakingTarget& Target() { return m_Target; }
    CCommId Card() const { return m_Intf.GetCardCommId(); }

private:
    WakingTarget m_Target;
    CPcmciaIntf m_Intf{SlotPath};
};

void BM_RoundTripPcmcia(benchmark::State& state)
{
    const Bytes query = Message(WNMP_REQSTATUS, 1);
    for (auto _ : state) {
        PcmciaSlot slot;
        const Samples floor = BareDriverExchanges(std::vector<Bytes>(RoundTrips, query));
        PcmciaRig rig;
        if (!rig.Start()) {
            state.SkipWithError("the PCMCIA interface did not start");
            return;
        }
        const Samples measured = InterfaceRoundTrips(rig.Intf(), rig.Target(), rig.Card());
        rig.Intf().StopServiceThread(false);
        ReportRoundTrips(state, measured, floor);
    }
}
BENCHMARK(BM_RoundTripPcmcia)->Name("RoundTrip/pcmcia")->Iterations(1)->Repetitions(3)->DisplayAggregatesOnly(true)->Unit(benchmark::kMillisecond);

void BM_FirmwareBlocksPcmcia(benchmark::State& state)
{
    for (auto _ : state) {
        PcmciaSlot slot;
        const bool started = BareDriverExchanges({Message(WNMP_TFTPSTART, 0)}).Count() == 1;
        const double floorMs = started ? TotalMs(BareDriverExchanges(FirmwareRequests())) : -1;
        PcmciaRig rig;
        if (!rig.Start()) {
            state.SkipWithError("the PCMCIA interface did not start");
            return;
        }
        ReportFirmware(state, InterfaceFirmwareMs(rig.Intf(), rig.Target(), rig.Card()), floorMs);
        rig.Intf().StopServiceThread(false);
    }
}
BENCHMARK(BM_FirmwareBlocksPcmcia)->Name("FirmwareBlocks/pcmcia")->Iterations(1)->Repetitions(3)->DisplayAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// ---- idle CPU ------------------------------------------------------------------------------

double CpuPercentOver(Clock::duration span)
{
    const double before = ProcessCpuSeconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(span);
    return 100.0 * (ProcessCpuSeconds() - before) / duration<double>(Clock::now() - start).count();
}

// Process CPU with the medium and its virtual card set up and the interface stopped (the floor),
// then with the interface running and idle.
template <class StartFn, class StopFn>
void ReportIdleCpu(benchmark::State& state, StartFn start, StopFn stop)
{
    const double floor = CpuPercentOver(IdleSpan);
    if (!start()) {
        state.SkipWithError("the interface did not start");
        return;
    }
    const double running = CpuPercentOver(IdleSpan);
    stop();
    state.counters["cpu_percent"] = running;
    state.counters["floor_cpu_percent"] = floor;
    state.counters["interface_cpu_percent"] = running - floor;
}

void BM_IdleCpuPty(benchmark::State& state)
{
    for (auto _ : state) {
        SerialRig rig;
        if (!rig.ok()) {
            state.SkipWithError("no pty");
            return;
        }
        ReportIdleCpu(state, [&] { return rig.Start(); }, [&] { rig.Intf().StopServiceThread(false); });
    }
}
BENCHMARK(BM_IdleCpuPty)->Name("IdleCpu/pty")->Iterations(1)->Unit(benchmark::kSecond);

void BM_IdleCpuVeth(benchmark::State& state)
{
    for (auto _ : state) {
        test::NetworkCardRig rig(1);
        if (!rig.ok()) {
            state.SkipWithError(rig.error().c_str());
            return;
        }
        WakingTarget target;
        ReportIdleCpu(
            state,
            [&] { return rig.Intf().StartServiceThread(&target, NotifyMessage, ErrorMessage, -1) == 0; },
            [&] { rig.Intf().StopServiceThread(false); });
    }
}
BENCHMARK(BM_IdleCpuVeth)->Name("IdleCpu/veth")->Iterations(1)->Unit(benchmark::kSecond);

void BM_IdleCpuPcmcia(benchmark::State& state)
{
    for (auto _ : state) {
        PcmciaSlot slot;
        PcmciaRig rig;
        ReportIdleCpu(state, [&] { return rig.Start(); }, [&] { rig.Intf().StopServiceThread(false); });
    }
}
BENCHMARK(BM_IdleCpuPcmcia)->Name("IdleCpu/pcmcia")->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // service threads are QThreads
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

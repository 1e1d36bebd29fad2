// Firmware update timings, each beside its floor measured in the same run:
//
//  - LocalUpdate/pty: Update Firmware with a 512 KiB image through the engine (the firmware
//    transfer, the dispatcher and the serial interface in the Ruzud Uriviva method) against a
//    virtual card on a pty, from the button to the acknowledgement of the last block. Floor: the
//    same framed messages (the start and 1025 blocks), each answered by an acknowledgement, over
//    a bare pty.
//  - LocalUpdate/pcmcia: the same on the PCMCIA method with the virtual slot. Floor: the same
//    frames through the driver's byte rings to the same virtual card, each followed by reading
//    its answer, without the service thread; after the last block, which restarts the card, its
//    host interface is reset and enabled again as fast as the slot allows (the service thread
//    pauses 400 ms, then polls every 50 and 25 ms), then the last acknowledgement is read.
//  - DirectUpdate: a 512 KiB image written into the virtual slot's flash by the direct update's
//    worker, from the start to its "completed" report. Floor: the same sectors erased and the
//    same bytes programmed one by one through the driver, without the writer thread, its
//    progress polls (100 ms each) and the closing pause (300 ms).
//
// Run: build/bench/Firmware_bench (the arguments go to Google Benchmark).
#include "BenchSupport.h"
#include "PtyFloor.h"

#include "app/Options.h"
#include "driver/DirectFlashUpdate.h"
#include "driver/PcmciaDriver.h"
#include "sim/SerialCarrier.h"
#include "sim/card/VirtualFirmware.h"
#include "sim/pcmcia/VirtualPcmciaDevice.h"
#include "support/DirectImages.h"
#include "support/FakeEngineHost.h"
#include "support/FakeUserPrompts.h"
#include "support/FirmwareSeams.h"
#include "support/MediaInterfaces.h"
#include "ui/main/engine/CardListActions.h"
#include "ui/main/engine/FirmwareTransfer.h"
#include "ui/main/engine/InterfaceMethods.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <thread>

using namespace kolvra;
using namespace kolvra::bench;
using namespace std::chrono;

namespace {

using Bytes = std::vector<std::uint8_t>;
using test::MediaInterfaces;

constexpr std::size_t kImageSize = 524288;
constexpr std::size_t kBlock = 512;
constexpr const char* kSlot = "virtual:firmware-bench";
constexpr auto kTransferLimit = minutes(30);

Bytes Image()
{
    Bytes body(kImageSize - kVirtualFirmwareTrailerSize);
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = std::uint8_t(i * 7 + (i >> 9));
    return MakeVirtualFirmware(body, {1, 20});
}

// The messages of a local update: the start, then every block numbered from 1, the last short.
std::vector<Bytes> UpdateMessages(const Bytes& image)
{
    std::vector<Bytes> messages(1);
    BuildWnmpMessage(WNMP_TFTPSTART, 1, {}, messages[0]);
    for (std::size_t offset = 0, sequence = 1;; offset += kBlock, ++sequence) {
        const std::size_t size = std::min(kBlock, image.size() - offset);
        Bytes message;
        BuildWnmpMessage(WNMP_FWDATA, std::uint16_t(sequence), {image.data() + offset, size}, message);
        messages.push_back(std::move(message));
        if (size < kBlock)
            return messages;
    }
}

double Ms(Clock::duration span)
{
    return duration<double, std::milli>(span).count();
}

Bytes Acknowledgement()
{
    Bytes message;
    BuildWnmpMessage(WNMP_FWACK, 1, {}, message);
    return message;
}

void Report(benchmark::State& state, double measuredMs, double floorMs)
{
    state.counters["update_ms"] = measuredMs;
    state.counters["floor_ms"] = floorMs;
    state.counters["ratio"] = floorMs > 0 ? measuredMs / floorMs : 0;
}

// An engine in a single-card method on real media with one card listed; Update() runs a local
// update of the image from the button to the last acknowledgement.
class EngineRig {
public:
    explicit EngineRig(MediaInterfaces media) : m_Interfaces(std::move(media))
    {
        Options() = {};
        Options().AutoDiscover = false;
        m_Seams.Register(m_Prompts.Dialogs());
        m_pEngine = std::make_unique<Engine>(m_Host, m_Prompts, m_Interfaces, CSettings(m_Dir.path().toStdString()));
    }
    ~EngineRig()
    {
        m_pEngine->Shutdown();
        Options() = {};
    }

    bool Discover(int method)
    {
        m_pEngine->Start();
        m_pEngine->Methods().OnMethodClicked(method);
        m_pEngine->ListActions().OnDiscoverCards();
        return m_pEngine->Method() == method &&
               m_Host.RunUntil([&] { return !m_pEngine->Cards().Empty(); }, seconds(15));
    }

    // The time of the whole transfer; nothing when it failed or did not end.
    std::optional<Clock::duration> Update(const Bytes& image)
    {
        const std::string path = m_Dir.filePath("fw.bin").toStdString();
        test::WriteFile(path, image);
        m_Seams.choice = FirmwareFileChoice{false, path};
        FirmwareTransfer& transfer = *m_pEngine->Part<FirmwareTransfer>();
        const auto start = Clock::now();
        transfer.OnUpdateFirmware();
        const bool ended = m_Host.RunUntil(
            [&] { return m_Host.TimerArmed(ID_TIMER_REQUERY) && !transfer.Transferring(); }, kTransferLimit);
        if (!ended || !m_Prompts.Boxes().empty() || m_Seams.progressPos != int(image.size()))
            return std::nullopt;
        return Clock::now() - start;
    }

private:
    QTemporaryDir m_Dir;
    test::FakeEngineHost m_Host;
    test::FakeUserPrompts m_Prompts;
    MediaInterfaces m_Interfaces;
    test::FakeFirmwareSeams m_Seams;
    std::unique_ptr<Engine> m_pEngine;
};

void BM_LocalUpdatePty(benchmark::State& state)
{
    const Bytes image = Image();
    for (auto _ : state) {
        const auto floorStart = Clock::now();
        const Samples floor = BareTextExchanges(UpdateMessages(image), Acknowledgement());
        const auto floorTime = Clock::now() - floorStart;
        CSerialCarrier carrier(DefaultVirtualCardSettings(1));
        if (floor.Count() == 0 || !carrier.CreatePty() || !carrier.Start()) {
            state.SkipWithError("no pty for the floor or the virtual card");
            return;
        }
        MediaInterfaces media;
        media.serialDevice = carrier.DevicePath();
        EngineRig rig(media);
        if (!rig.Discover(MethodPck)) {
            state.SkipWithError("the card was not discovered");
            return;
        }
        const auto measured = rig.Update(image);
        if (!measured || carrier.WithCard([](CVirtualCard& card) { return card.FirmwareImage(); }) != image) {
            state.SkipWithError("the update did not complete");
            return;
        }
        Report(state, Ms(*measured), Ms(floorTime));
    }
}
BENCHMARK(BM_LocalUpdatePty)->Name("LocalUpdate/pty")->Iterations(1)->Repetitions(3)->DisplayAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// Polls the slot's status register, without pausing, until it has or lacks bits; false when
// the request fails or the limit passes.
bool PollStatus(CPcmciaDriver& driver, std::uint8_t bits, bool set, Clock::time_point limit)
{
    for (;;) {
        const int status = driver.ReadReg(pcmcia::kRegStatus);
        if (status < 0 || Clock::now() > limit)
            return false;
        if (((status & bits) == bits) == set)
            return true;
        std::this_thread::yield();
    }
}

// The card restarted and halted its host interface: it is reset and enabled again as the
// service thread does it, each step as soon as the slot allows, without the thread's pauses.
bool RestartHostInterface(CPcmciaDriver& driver)
{
    using namespace pcmcia;
    const auto limit = Clock::now() + seconds(10);
    if (!PollStatus(driver, kStatusInterfaceHalted, true, limit) ||
        driver.WriteReg(kRegCommand, kCommandResetInterface) != 0 ||
        !PollStatus(driver, kStatusInterfaceHalted, false, limit) || // the reset began
        !PollStatus(driver, kStatusInterfaceHalted, true, limit))    // and is done
        return false;
    const int config = driver.ReadReg(kRegConfig);
    return config >= 0 && driver.WriteReg(kRegCommand, kCommandEnableInterface) == 0 &&
           driver.WriteReg(kRegConfig, std::uint8_t(config | kConfigInterfaceEnable)) == 0 &&
           PollStatus(driver, kStatusReady, true, limit);
}

// The floor on the slot: each frame through the rings, then its answer read up to its end. The
// last block makes the card write its image and restart, which halts its host interface; the
// floor brings the interface back before it reads that block's acknowledgement, as the engine's
// run must, so the slot is left working.
std::optional<Clock::duration> RingExchanges(const std::vector<Bytes>& messages)
{
    CPcmciaDriver driver;
    driver.SetDevicePath(kSlot);
    if (driver.OpenDriver(0) == 0)
        return std::nullopt;
    const auto start = Clock::now();
    for (const Bytes& message : messages) {
        const Bytes frame = EncodeTextFrame(message);
        if (driver.SendWNMPBlock(frame.data(), frame.size(), 2) != 0)
            return std::nullopt;
        if (&message == &messages.back() && !RestartHostInterface(driver))
            return std::nullopt;
        for (int byte = 0; byte != TextCommandEnd;) {
            byte = driver.ReceiveByte(2);
            if (byte < 0)
                return std::nullopt;
        }
    }
    return Clock::now() - start;
}

std::shared_ptr<CVirtualPcmciaDevice> SlotWithCard()
{
    auto slot = std::make_shared<CVirtualPcmciaDevice>();
    slot->RunVirtualCard(DefaultVirtualCardSettings(1));
    CVirtualPcmciaDevice::Register(kSlot, slot);
    return slot;
}

void BM_LocalUpdatePcmcia(benchmark::State& state)
{
    const Bytes image = Image();
    for (auto _ : state) {
        SlotWithCard();
        const auto floor = RingExchanges(UpdateMessages(image));
        auto slot = SlotWithCard(); // a fresh card for the measured run
        MediaInterfaces media;
        media.pcmciaDevice = kSlot;
        std::optional<Clock::duration> measured;
        {
            EngineRig rig(media);
            if (!floor || !rig.Discover(MethodPcmcia)) {
                state.SkipWithError("the floor failed or the card was not discovered");
                return;
            }
            measured = rig.Update(image);
        }
        Bytes received;
        slot->WithCard([&](CVirtualCard& card) { received = card.FirmwareImage(); });
        CVirtualPcmciaDevice::Unregister(kSlot);
        if (!measured || received != image) {
            state.SkipWithError("the update did not complete");
            return;
        }
        Report(state, Ms(*measured), Ms(*floor));
    }
}
BENCHMARK(BM_LocalUpdatePcmcia)->Name("LocalUpdate/pcmcia")->Iterations(1)->Repetitions(3)->DisplayAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// Waits for the direct update's last report.
class LastReport : public CMessageTarget {
public:
    void Post(std::uint32_t, std::uintptr_t wParam, std::intptr_t) override
    {
        std::lock_guard lock(m_Mutex);
        m_Last = int(wParam);
        m_Changed.notify_all();
    }
    // The last report's step, once it is not a start or progress report.
    int Wait()
    {
        std::unique_lock lock(m_Mutex);
        m_Changed.wait_for(lock, minutes(5), [&] { return m_Last > DirectProgress; });
        return m_Last;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    int m_Last = -1;
};

std::shared_ptr<CVirtualPcmciaDevice> FlashSlot()
{
    auto slot = std::make_shared<CVirtualPcmciaDevice>(pcmcia::kCardType31);
    slot->SetMacAddress({0x02, 0x5A, 0xC1, 0x00, 0x00, 0x42});
    CVirtualPcmciaDevice::Register(kSlot, slot);
    return slot;
}

// The floor of the direct update: every sector erased and every byte programmed, back to back.
std::optional<Clock::duration> BareFlashWrite(const Bytes& image)
{
    CPcmciaDriver driver;
    driver.SetDevicePath(kSlot);
    if (driver.OpenDriver(0) == 0 || driver.EnableFlashAccess() != 0)
        return std::nullopt;
    const int sector = driver.GetFlashInfo();
    if (sector <= 0)
        return std::nullopt;
    const auto start = Clock::now();
    for (std::uint32_t address = pcmcia::kFlashBase; address < pcmcia::kCardMemorySize; address += std::uint32_t(sector)) {
        if (driver.EraseSector(address) != 0)
            return std::nullopt;
        for (std::uint32_t i = 0; i < std::uint32_t(sector); ++i)
            if (driver.WriteFlashByte(address + i, image[address - pcmcia::kFlashBase + i]) != 0)
                return std::nullopt;
    }
    return Clock::now() - start;
}

void BM_DirectUpdate(benchmark::State& state)
{
    const Bytes image = test::MakeDirectImage(kDirectLargeImage);
    QTemporaryDir dir;
    const std::string path = dir.filePath("direct.rom").toStdString();
    test::WriteFile(path, image);
    for (auto _ : state) {
        FlashSlot();
        const auto floor = BareFlashWrite(image);
        FlashSlot();
        LastReport reports;
        CDirectFlashUpdate update(kSlot, WM_USER + 22);
        const auto start = Clock::now();
        if (!floor || update.FwDirectUpdate(path, &reports) != 0 || reports.Wait() != DirectCompleted) {
            state.SkipWithError("the floor or the direct update failed");
            return;
        }
        const auto measured = Clock::now() - start;
        update.Wait();
        CVirtualPcmciaDevice::Unregister(kSlot);
        Report(state, Ms(measured), Ms(*floor));
    }
}
BENCHMARK(BM_DirectUpdate)->Name("DirectUpdate")->Iterations(1)->Repetitions(3)->DisplayAggregatesOnly(true)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

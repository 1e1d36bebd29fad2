/*
 * Tests a PCMCIA transport interface against a virtual slot and card: adapter listing, reply and
 * read time-out arithmetic, start-up success and failure, sending and dropping messages, recovery
 * after a card reset, and how fast the service thread stops. Each fixture registers a shared
 * virtual device under a path and builds the interface on that path. Its destructor checks that
 * the thread has stopped and that every handle the interface opened has been closed. Tests start
 * the service thread with a Qt message target, queue commands, and poll GetCmdMsg while processing
 * events. They judge outcomes partly from captured log lines, keyed by the logging function's
 * name. A last test runs the interface exactly as the program builds it, against the built-in
 * virtual card, when no kernel driver node exists.
 */
#include "transport/PcmciaIntf.h"

#include "app/Options.h"
#include "driver/PcmciaDriver.h"
#include "platform/DeviceIo.h"
#include "platform/PcmciaCardMap.h"
#include "platform/QtMessageTarget.h"
#include "sim/pcmcia/VirtualPcmciaDevice.h"
#include "protocol/Wnmp.h"
#include "support/LogCapture.h"
#include "support/RateBound.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kolvra {
namespace {

using namespace std::chrono_literals;
using namespace pcmcia;
using test::LogCapture;
using test::MostRoundsIn;
using ::testing::Contains;
using ::testing::Not;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Message ids the service thread posts to the window; the fixture's window records every id it
// receives in m_Posts.
constexpr std::uint32_t kNotify = WM_USER + 1;
constexpr std::uint32_t kError = WM_USER + 2;
// Path under which the fixture registers its virtual device; the interface is built on this path.
constexpr const char* kPath = "virtual:intf-test";
// Function names under which LogCapture files log lines, used by CountLines and WaitForLine.
constexpr const char* kThread = "PcmciaServiceThread";
constexpr const char* kStart = "CPcmciaIntf::StartServiceThread";
constexpr const char* kStop = "CPcmciaIntf::StopServiceThread";
constexpr const char* kSend = "PcmciaSendOutboundMsg";

// Adds what the interface itself cannot be made to do: a second adapter, another host Comm ID.
class CTestPcmciaIntf : public CPcmciaIntf {
public:
    using CPcmciaIntf::CPcmciaIntf;
    using CBaseIntf::AppendAdapter;
    using CBaseIntf::OutboundQueue;
    using CBaseIntf::SetHostCommId;
};

// The Comm ID the card reports (card role, number 1); NextFromCard tells card messages from echoes
// by comparing sources against it.
CCommId Card()
{
    CCommId card;
    card.SetPcmcia(RoleCard, 1);
    return card;
}

CCommId Broadcast()
{
    CCommId broadcast;
    broadcast.SetBroadcast();
    return broadcast;
}

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A virtual slot with a virtual card, the driver on it and the interface on the driver.
class PcmciaIntfTest : public ::testing::Test {
protected:
    // Card timings are shortened so that resets and start-ups finish quickly. The interface reset
    // time is 50 ms so that recovery is quick. The device is registered before the interface is
    // built, so that the path names this device.
    PcmciaIntfTest()
    {
        m_Device->RunVirtualCard(DefaultVirtualCardSettings(1));
        m_Device->WithCard([](CVirtualCard& card) {
            card.Timing().restartQuiet = 200ms;
            card.Timing().associateDelay = 100ms;
        });
        m_Device->SetInterfaceResetTime(50ms);
        CVirtualPcmciaDevice::Register(kPath, m_Device);
        UseInterface(kPath);
    }

    // Drops the old interface first, so its thread and handles are gone before one is built on
    // another path. Building the adapter list selects a current adapter, and StartServiceThread
    // works from that adapter.
    void UseInterface(const std::string& devicePath)
    {
        m_Intf.reset();
        m_Intf = std::make_unique<CTestPcmciaIntf>(devicePath);
        AdapterNode* first = nullptr;
        EXPECT_EQ(m_Intf->BuildAdapterList(first), 0);
    }

    // The interface is destroyed before the checks so its thread is stopped. s_eThreadState is
    // static and carries over into the next test. Options are reset because a test turns on
    // LogSentPackets.
    ~PcmciaIntfTest() override
    {
        m_Intf.reset();
        EXPECT_EQ(CPcmciaIntf::s_eThreadState.load(), ThreadStopped);
        EXPECT_EQ(m_Device->OpenHandles(), 0) << "the interface closes what it opened";
        CVirtualPcmciaDevice::Unregister(kPath);
        Options() = ProcessOptions{};
    }

    // nReadTimeout is in milliseconds; -1 leaves the choice to the interface.
    int Start(int nReadTimeout = -1)
    {
        return m_Intf->StartServiceThread(&m_Window, kNotify, kError, nReadTimeout);
    }

    // The next inbound message, letting the window's event loop deliver posts meanwhile.
    std::unique_ptr<CCmdMsg> NextInbound(std::chrono::milliseconds limit = 10s)
    {
        // processEvents lets the thread's posts reach m_Window, so m_Posts fills while this waits.
        // The result is null if no message arrives within the limit.
        std::unique_ptr<CCmdMsg> message;
        test::WaitUntil(
            [&] {
                QCoreApplication::processEvents();
                return m_Intf->GetCmdMsg(message) >= 0 && message;
            },
            limit);
        return message;
    }

    // The next inbound message that is not the echo of something sent.
    std::unique_ptr<CCmdMsg> NextFromCard(std::chrono::milliseconds limit = 10s)
    {
        // Echoes of sent messages come back with the host as source and are skipped. Each round
        // passes on only the time left, so the whole wait stays within limit. A null result from
        // NextInbound means time ran out and is returned as it is.
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            auto message = NextInbound(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
            if (!message || message->Source() == Card())
                return message;
        }
        return nullptr;
    }

    long CountLines(const char* function, const std::string& line) const
    {
        // Counts exact matches only, so the level prefix such as "D " is part of the line.
        auto lines = m_Log.Messages(function);
        return std::count(lines.begin(), lines.end(), line);
    }

    // Waits (generously) until the line has been logged count times.
    bool WaitForLine(const char* function, const std::string& line, long count = 1)
    {
        return test::WaitUntil([&] { return CountLines(function, line) >= count; }, 15s);
    }

    // Tests read the result as the queue's length: 1 when the queue was empty before.
    int QueueCommand(const CCommId& destination, std::uint16_t command, std::uint16_t sequence)
    {
        return m_Intf->SendCmdMsg(destination, command, sequence, {});
    }

    // Declared first, so capture begins before the device and interface exist and lasts until they
    // are gone.
    LogCapture m_Log;
    // Shared with the registry, so the test can keep steering the device the interface opened.
    std::shared_ptr<CVirtualPcmciaDevice> m_Device = std::make_shared<CVirtualPcmciaDevice>(kCardType61);
    std::vector<std::uint32_t> m_Posts;
    CQtMessageTarget m_Window{[this](std::uint32_t message, std::uintptr_t, std::intptr_t) {
        m_Posts.push_back(message);
    }};
    std::unique_ptr<CTestPcmciaIntf> m_Intf;
};

TEST_F(PcmciaIntfTest, OneAdapterNamedPcmcia)
{
    AdapterNode* first = nullptr;
    ASSERT_EQ(m_Intf->BuildAdapterList(first), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name, "PCMCIA");
    EXPECT_EQ(first->description, "PCMCIA OEM Card Driver");
    // UseInterface already built the list once; building it again must not add a second node.
    EXPECT_EQ(first->next, nullptr) << "made once, not again";
    EXPECT_EQ(m_Intf->GetCurrentAdapter(), first);
}

TEST_F(PcmciaIntfTest, ReplyTimeoutAndReadTimeoutArithmetic)
{
    // With all inputs zero the timeout is the fixed 2460 ms. With 14 and 130 it adds three times
    // their sum, 3 × 144 = 432, and then the third argument: 1000 + 432 + 2460 = 3892.
    EXPECT_EQ(m_Intf->GetReplyTimeout(0, 0, 0), 2460);
    EXPECT_EQ(m_Intf->GetReplyTimeout(14, 130, 1000), 1000 + 3 * 144 + 2460);
    struct Case {
        int ms, seconds;
    } cases[] = {{1, 1}, {999, 1}, {1000, 1}, {1001, 2}, {10000, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(CPcmciaIntf::ReadTimeoutSeconds(c.ms), c.seconds) << c.ms;
}

TEST_F(PcmciaIntfTest, ReadTimeOutIsTheRoundedUpSecondsOfNReadTimeout)
{
    struct Case {
        int nReadTimeout;
        long long atLeastMs, belowMs;
    } cases[] = {{1, 950, 1900}, {1001, 1950, 3900}};
    for (const auto& c : cases) {
        ASSERT_EQ(Start(c.nReadTimeout), 0);
        // The thread is started twice in one fixture, so counting starts from the lines already
        // logged by the earlier round.
        long seen = CountLines(kThread, "D Read timed out");
        ASSERT_TRUE(WaitForLine(kThread, "D Read timed out", seen + 1));
        auto first = Clock::now();
        ASSERT_TRUE(WaitForLine(kThread, "D Read timed out", seen + 2));
        auto gap = MillisecondsSince(first);
        EXPECT_GE(gap, c.atLeastMs) << c.nReadTimeout;
        EXPECT_LT(gap, c.belowMs) << c.nReadTimeout;
        EXPECT_EQ(m_Intf->StopServiceThread(false), 0);
    }
}

TEST_F(PcmciaIntfTest, StartsWhenTheCardIsReadyAfterThreeSeconds)
{
    // Start blocks until the card reports ready, so it returns only after the 3 s delay.
    m_Device->SetReadyDelay(3s);
    auto start = Clock::now();
    ASSERT_EQ(Start(), 0);
    EXPECT_GE(MillisecondsSince(start), 3000);
    EXPECT_EQ(m_Intf->GetThreadState(), ThreadRunning);
    EXPECT_THAT(m_Log.Messages(kStart), Contains("I Initializing PCMCIA interface (PCMCIA OEM Card Driver)"));
    EXPECT_EQ(m_Intf->GetCardCommId(), Card());
    EXPECT_EQ(m_Intf->GetCardCommId().Text(), "{PCMCIA/C}");
    EXPECT_EQ(m_Intf->StopServiceThread(false), 0);
    // A normal stop ends the thread without killing it.
    EXPECT_THAT(m_Log.Messages(kStop), Not(Contains("I Killing service thread...")));
}

TEST_F(PcmciaIntfTest, CardNeverReadyFailsAfterTenSecondsAndClosesTheDriver)
{
    m_Device->SetNeverReady();
    auto start = Clock::now();
    // -5 comes only after the ready wait of at least 10 s, and the driver handle is closed again.
    EXPECT_EQ(Start(), -5);
    EXPECT_GE(MillisecondsSince(start), 10000);
    EXPECT_EQ(m_Device->OpenHandles(), 0);
    EXPECT_EQ(m_Intf->GetThreadState(), ThreadStopped);
}

TEST_F(PcmciaIntfTest, StartFailuresThatNeedNoWaiting)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int result;
        const char* logLine;
    } cases[] = {
        {"driver cannot be opened", [&] { m_Device->FailOpen(true); }, -5,
         "E Unable to open the PCMCIA card driver virtual:intf-test: Device or resource busy"},
        {"card query fails", [&] { m_Device->FailRequests(kRequestCardQuery, 1); }, -5,
         "E Unable to open the PCMCIA card driver virtual:intf-test: the card query failed: Input/output error"},
        {"empty slot", [&] { m_Device->InsertCard(kNoCardB); }, -5,
         "E No card in the PCMCIA slot (0xFF)"},
        {"adapter of another class",
         [&] { m_Intf->SetCurrentAdapter(m_Intf->AppendAdapter("COM1", "not ours")); }, -9,
         "E Illegal adapter name: COM1"},
    };
    // Each case fails before any wait for readiness: under 3 s, with its log line and no handle
    // left open. The device and adapter are then restored for the next case.
    for (const auto& c : cases) {
        c.arrange();
        auto start = Clock::now();
        EXPECT_EQ(Start(), c.result) << c.what;
        EXPECT_LT(MillisecondsSince(start), 3000) << c.what;
        EXPECT_THAT(m_Log.Messages(kStart), Contains(c.logLine)) << c.what;
        EXPECT_EQ(m_Device->OpenHandles(), 0) << c.what;
        m_Device->ClearFailures();
        m_Device->InsertCard(kCardType61);
        m_Intf->SetCurrentAdapter(nullptr);
    }
}

TEST_F(PcmciaIntfTest, DiscoveryToTheBroadcastReachesTheCardAndItsAnswerComesFromIt)
{
    ASSERT_EQ(Start(), 0);
    auto sent = Clock::now();
    ASSERT_EQ(QueueCommand(Broadcast(), WNMP_REQSTATUS, 1), 1);

    // The interface hands back its own sent message, addressed to the broadcast, before any
    // answer.
    auto echo = NextInbound();
    ASSERT_NE(echo, nullptr);
    EXPECT_EQ(echo->Destination(), Broadcast()) << "the sent message comes back first";
    EXPECT_EQ(WnmpCommand(echo->Bytes()), WNMP_REQSTATUS);

    auto reply = NextInbound();
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->Source().Text(), "{PCMCIA/C}");
    EXPECT_EQ(reply->Destination(), CBaseIntf::GetHostCommId());
    EXPECT_EQ(WnmpCommand(reply->Bytes()), WNMP_SENDSTATUS);
    // The reply carries the sequence number of the request it answers.
    EXPECT_EQ(WnmpSequence(reply->Bytes()), 1);
    // A queued command goes out at once, not after the read time-out (1 s).
    EXPECT_LT(MillisecondsSince(sent), 5000);
    // Putting a message on the inbound queue posts kNotify to the window; NextInbound's event
    // processing delivered it.
    EXPECT_THAT(m_Posts, Contains(kNotify));
    EXPECT_EQ(m_Intf->StopServiceThread(false), 0);
}

TEST_F(PcmciaIntfTest, RunTimeMessageAfterAResetArrivesThroughTheRecoveredInterface)
{
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(QueueCommand(Card(), WNMP_RESET, 2), 1);
    // The reset halts the card's host interface; after the next read time-out the thread
    // resets and re-enables it, and the card's start-up message comes through.
    auto message = NextFromCard(15s);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->Source().Text(), "{PCMCIA/C}");
    EXPECT_EQ(WnmpCommand(message->Bytes()), WNMP_INFO);
    auto payload = WnmpPayload(message->Bytes());
    EXPECT_EQ(std::string(payload.begin(), payload.end()), "#0001");
    // Ready is set and the halted bit is clear, so the interface was re-enabled.
    EXPECT_EQ(m_Device->RegisterValue(kRegStatus) & (kStatusReady | kStatusInterfaceHalted), kStatusReady);

    // The card answers requests again.
    ASSERT_GE(QueueCommand(Card(), WNMP_REQSTATUS, 3), 1);
    std::unique_ptr<CCmdMsg> reply;
    // Skips any other card messages until the status reply arrives, or gives up when NextFromCard
    // returns null.
    while ((reply = NextFromCard()) && WnmpCommand(reply->Bytes()) != WNMP_SENDSTATUS) {
    }
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(WnmpSequence(reply->Bytes()), 3);
    EXPECT_EQ(m_Intf->StopServiceThread(false), 0);
}

TEST_F(PcmciaIntfTest, MessagesThatFailTheSendChecksAreDropped)
{
    ASSERT_EQ(Start(), 0);
    CCommId network;
    // A network Comm ID, which the PCMCIA card never has, so the destination check rejects it.
    network.SetNetwork({0x02, 0x5A, 0xC1, 0, 0, 9}, RoleCard);
    ASSERT_EQ(QueueCommand(network, WNMP_REQSTATUS, 4), 1);
    // The header's length field disagrees with the number of bytes given, so the length check
    // rejects it.
    Bytes wrongLength = {0x00, WNMP_REQSTATUS, 0x00, 0x05, 0x00, 0x01};
    ASSERT_GE(m_Intf->SendRawMsg(Card(), wrongLength), 1); // the first may be gone already

    EXPECT_TRUE(WaitForLine(kSend, "E Dest Comm ID does not match card connected via current adapter (IMPOSSIBLE!)"));
    EXPECT_TRUE(WaitForLine(kSend, "E Message length in header does not match actual length"));
    // Neither message is echoed, which shows that neither was written to the card.
    EXPECT_EQ(NextInbound(1500ms), nullptr) << "no echo, nothing sent to the card";
    EXPECT_EQ(m_Intf->StopServiceThread(false), 0);
}

TEST_F(PcmciaIntfTest, MessageFromAnotherHostIsDropped)
{
    ASSERT_EQ(Start(2000), 0);
    // A message whose source is not this program's host Comm ID, put on the queue as it is.
    CCommId other;
    other.SetSerPck(2, RoleHost, 0);
    std::vector<std::uint8_t> request;
    BuildWnmpMessage(WNMP_REQSTATUS, 5, {}, request);
    auto payload = std::make_unique<std::uint8_t[]>(request.size());
    std::copy(request.begin(), request.end(), payload.get());
    auto message = std::make_unique<CCmdMsg>(other, Card(), std::move(payload), std::uint32_t(request.size()));
    // Put on the queue directly, because SendCmdMsg fills in this program's host Comm ID as the
    // source.
    ASSERT_EQ(m_Intf->OutboundQueue().Enqueue(message, false), 1);
    EXPECT_TRUE(WaitForLine(kSend, "E Source Comm ID does not match current adapter (IMPOSSIBLE!)"));
    EXPECT_EQ(NextInbound(500ms), nullptr) << "no echo";
    EXPECT_EQ(m_Intf->StopServiceThread(false), 0);
}

TEST_F(PcmciaIntfTest, FailedSendIsLoggedAndNotEchoed)
{
    // Makes the send path log each outgoing message, the line starting "I Message from".
    Options().LogSentPackets = true;
    ASSERT_EQ(Start(), 0);
    // Makes register writes fail, so the block send to the card fails.
    m_Device->FailRequests(kRequestWriteReg, -1);
    ASSERT_EQ(QueueCommand(Card(), WNMP_REQSTATUS, 6), 1);
    EXPECT_TRUE(WaitForLine(kSend, "E SendWNMPBlock() failed with code -1"));
    EXPECT_TRUE(WaitForLine(kSend, "E Input/output error")) << "the device's reason follows";
    EXPECT_THAT(m_Log.Messages(kSend), Contains(StartsWith("I Message from ")));
    EXPECT_EQ(NextInbound(500ms), nullptr) << "nothing echoed";
    m_Device->ClearFailures();
    EXPECT_EQ(m_Intf->StopServiceThread(false), 0);
}

TEST_F(PcmciaIntfTest, StopIsHonouredDuringALongReadAndDuringRecovery)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int nReadTimeout;
    } cases[] = {
        {"waiting out a 10 s read time-out", [] {}, 10000},
        {"recovery waiting for a reset that never ends",
         [&] {
             m_Device->SetInterfaceResetTime(24h);
             m_Device->HaltInterface();
         },
         1000},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Start(c.nReadTimeout), 0) << c.what;
        c.arrange();
        std::this_thread::sleep_for(2500ms);
        auto stop = Clock::now();
        EXPECT_EQ(m_Intf->StopServiceThread(false), 0) << c.what;
        EXPECT_LT(MillisecondsSince(stop), 2000) << c.what;
        EXPECT_THAT(m_Log.Messages(kStop), Not(Contains("I Killing service thread..."))) << c.what;
        // Restores the fixture's reset time before the next round.
        m_Device->SetInterfaceResetTime(50ms);
    }
}

// A handle on the virtual slot whose requests can be held at a gate, as a driver call that
// hangs would be. It notes whether it was closed while a request was held in it; a request
// released after such a close touches nothing of the handle.
struct Gate {
    // Shared by the test and a gated handle, and guarded by mutex. changed is signalled when a
    // request arrives at the gate and when the gate opens.
    std::mutex mutex;
    std::condition_variable changed;
    // While shut is true, requests wait in Control.
    bool shut = false;
    // Counts requests now waiting at the gate; the test waits for this count to exceed zero.
    int held = 0;
    // Set by the handle's destructor; a request released after that returns an error instead of
    // using the closed inner handle.
    bool handleGone = false;
    bool closedWhileHeld = false;
};

// Wraps a real device handle and sends every Control request through the gate first.
class CGatedDeviceIo : public CDeviceIo {
public:
    CGatedDeviceIo(std::unique_ptr<CDeviceIo> inner, std::shared_ptr<Gate> gate)
        : m_Inner(std::move(inner)), m_Gate(std::move(gate))
    {
    }
    // Records whether the handle was closed while a request was still held.
    ~CGatedDeviceIo() override
    {
        std::lock_guard lock(m_Gate->mutex);
        m_Gate->closedWhileHeld = m_Gate->held > 0;
        m_Gate->handleGone = true;
    }

    bool Control(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                 std::uint32_t outSize, std::uint32_t& returned, std::error_code& error) override
    {
        // A local copy keeps the gate alive even if the handle is destroyed while this request
        // waits.
        std::shared_ptr<Gate> gate = m_Gate; // outlives this handle
        {
            std::unique_lock lock(gate->mutex);
            // Counting and notifying before the wait lets the test see that the service thread is
            // stuck.
            ++gate->held;
            gate->changed.notify_all();
            gate->changed.wait(lock, [&] { return !gate->shut; });
            --gate->held;
            // After a close, only gate state is touched and m_Inner is never used.
            if (gate->handleGone) {
                error = std::make_error_code(std::errc::no_such_device);
                return false;
            }
        }
        return m_Inner->Control(code, in, inSize, out, outSize, returned, error);
    }

private:
    std::unique_ptr<CDeviceIo> m_Inner;
    std::shared_ptr<Gate> m_Gate;
};

// A service thread stuck in a device call outlives a forced stop. The next start must not close
// or replace the device under it, and when it finally ends it must close only its own device,
// never the one of the run that is going on by then.
TEST_F(PcmciaIntfTest, ThreadLeftBehindByAForcedStopTouchesOnlyItsOwnDevice)
{
    constexpr const char* kGatedPath = "gated:intf-test";
    auto firstGate = std::make_shared<Gate>();
    auto opened = std::make_shared<int>(0);
    // Only the first device opened under "gated:" is gated; opened counts opens, so later runs get
    // plain handles.
    RegisterDeviceIo("gated:", [device = m_Device, firstGate, opened](
                                   const std::string&, std::error_code& error) -> std::unique_ptr<CDeviceIo> {
        auto handle = device->Open(error);
        if (handle && (*opened)++ == 0)
            return std::make_unique<CGatedDeviceIo>(std::move(handle), firstGate);
        return handle;
    });
    UseInterface(kGatedPath);
    ASSERT_EQ(Start(), 0);
    {
        std::unique_lock lock(firstGate->mutex);
        firstGate->shut = true;
        // Shuts the gate and waits until the service thread is held in a device call.
        ASSERT_TRUE(firstGate->changed.wait_for(lock, 10s, [&] { return firstGate->held > 0; }));
    }
    // A forced stop must return even though the thread stays stuck.
    EXPECT_EQ(m_Intf->StopServiceThread(true), 0);
    ASSERT_EQ(Start(), 0) << "the next run opens a device of its own";
    {
        std::lock_guard lock(firstGate->mutex);
        EXPECT_FALSE(firstGate->closedWhileHeld) << "the stuck thread's device was closed under it";
        // Opening the gate lets the late thread finish.
        firstGate->shut = false;
    }
    firstGate->changed.notify_all();
    EXPECT_TRUE(test::WaitUntil([&] {
        std::lock_guard lock(firstGate->mutex);
        return firstGate->handleGone;
    })) << "the late thread closes its own device when it ends";

    // After the late thread closes its own handle, only the new run's handle stays open.
    EXPECT_EQ(m_Device->OpenHandles(), 1) << "the running session's device is still open";
    ASSERT_EQ(QueueCommand(Broadcast(), WNMP_REQSTATUS, 21), 1);
    auto reply = NextFromCard();
    ASSERT_NE(reply, nullptr) << "the running session still reaches the card";
    EXPECT_EQ(WnmpCommand(reply->Bytes()), WNMP_SENDSTATUS);
    EXPECT_EQ(m_Intf->StopServiceThread(false), 0);
    UnregisterDeviceIo("gated:");
}

TEST_F(PcmciaIntfTest, CorruptRingCountsAsReadTimeOutWithoutSpinning)
{
    const auto start = Clock::now();
    ASSERT_EQ(Start(1000), 0);
    // Writes an impossible value into the card-to-host ring's write field, so the ring reads as
    // corrupt.
    m_Device->PokeU16(kCardToHostRing + kRingWriteField, 0x7777);
    ASSERT_TRUE(WaitForLine(kThread, "W Card-to-host ring is corrupt", 2)) << "reading goes on";
    // MostRoundsIn limits the warnings to roughly one per 1 s read time-out since start.
    EXPECT_LE(CountLines(kThread, "W Card-to-host ring is corrupt"), MostRoundsIn(Clock::now() - start, 1s))
        << "one per read time-out (1 s), not a busy loop";
    EXPECT_EQ(m_Intf->GetThreadState(), ThreadRunning);
    EXPECT_EQ(m_Intf->StopServiceThread(false), 0);
}

} // namespace
} // namespace kolvra

namespace kolvra {
namespace {

// Without a kernel driver, the interface as the program builds it reaches the built-in virtual
// card: nothing to configure for a first try.
TEST(PcmciaIntfDefault, WithoutAKernelDriverTheVirtualCardAnswers)
{
    // An empty path resolves to the virtual prefix only when no driver node exists; otherwise the
    // test is skipped.
    if (ResolveDevicePath("") != kVirtualDevicePrefix)
        GTEST_SKIP() << "a PCMCIA driver node is present (" << kPcmciaDeviceNode
                     << "); the default reaches the real card, not the virtual one";
    std::vector<std::uint32_t> posts;
    CQtMessageTarget window{[&](std::uint32_t message, std::uintptr_t, std::intptr_t) { posts.push_back(message); }};
    // The default interface reaches the virtual card only once virtual slots are served.
    CVirtualPcmciaDevice::ServeVirtualSlots(); // as the program's start-up does
    CPcmciaIntf intf("");
    AdapterNode* first = nullptr;
    ASSERT_EQ(intf.BuildAdapterList(first), 0);
    ASSERT_EQ(intf.StartServiceThread(&window, kNotify, kError, -1), 0);
    CCommId broadcast;
    broadcast.SetBroadcast();
    ASSERT_EQ(intf.SendCmdMsg(broadcast, WNMP_REQSTATUS, 9, {}), 1);
    std::unique_ptr<CCmdMsg> reply;
    test::WaitUntil([&] {
        QCoreApplication::processEvents();
        std::unique_ptr<CCmdMsg> message;
        // The echo is discarded; only a card-sourced message ends the wait.
        if (intf.GetCmdMsg(message) >= 0 && message && message->Source() == Card())
            reply = std::move(message);
        return reply != nullptr;
    });
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(WnmpCommand(reply->Bytes()), WNMP_SENDSTATUS);
    EXPECT_EQ(intf.StopServiceThread(false), 0);
}

} // namespace
} // namespace kolvra

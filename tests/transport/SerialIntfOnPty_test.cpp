/*
 * Runs the serial interface over a real termios port opened on a pseudo-terminal. A carrier stands
 * in for a Ruzud Uriviva unit with a virtual card behind it. SetUp creates the pty, requires the
 * unlock, starts the carrier, maps COM1 to the pty path and sets the static serial configuration.
 * TearDown destroys the interface before stopping the carrier and then restores the default
 * configuration. The test checks that nothing reaches the card before the unlock, then checks
 * discovery, a reset's run-time message, single echoes, destinations, and one notify post per
 * inbound message.
 */
#include "transport/SerialIntf.h"

#include "platform/MessageTarget.h"
#include "platform/PosixSerialPortProvider.h"
#include "protocol/Wnmp.h"
#include "sim/SerialCarrier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kolvra {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t NotifyMessage = WM_USER + 1;
constexpr std::uint32_t ErrorMessage = WM_USER + 2;

// Post is called from the interface's thread while the test reads the counts, so both sides lock
// the mutex.
class CountingWindow : public CMessageTarget {
public:
    void Post(std::uint32_t message, std::uintptr_t, std::intptr_t) override
    {
        std::lock_guard lock(m_Mutex);
        if (message == NotifyMessage)
            ++m_Notifications;
        else
            ++m_Others;
    }
    int Notifications() const
    {
        std::lock_guard lock(m_Mutex);
        return m_Notifications;
    }
    int Others() const
    {
        std::lock_guard lock(m_Mutex);
        return m_Others;
    }

private:
    mutable std::mutex m_Mutex;
    int m_Notifications = 0;
    int m_Others = 0;
};

// A copy of an inbound message's bytes and the text of its Comm IDs, kept after the message itself
// is released.
struct Received {
    std::vector<std::uint8_t> bytes;
    std::string source;
    std::string destination;
};

// A virtual card behind a Ruzud Uriviva unit on a pseudo-terminal, reached as COM1 by the
// Ruzud Uriviva method through the real termios port.
class SerialIntfOnPtyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a pty the test is skipped rather than failed.
        if (!m_Carrier.CreatePty())
            GTEST_SKIP() << "no pseudo-terminal for the virtual card: " << m_Carrier.Error();
        // The unit passes nothing to the card until the unlock sequence is sent.
        m_Carrier.RequireUnlock(true);
        m_Carrier.WithCard([](CVirtualCard& card) {
            card.Timing().restartQuiet = 200ms;
            card.Timing().associateDelay = 100ms;
        });
        ASSERT_TRUE(m_Carrier.Start()) << m_Carrier.Error();
        SerialPortMap map;
        map.SetDevice(1, m_Carrier.DevicePath());
        // The configuration is static and outlives this interface, which is why TearDown sets it
        // back.
        CSerialIntf::SetConfig(19200, true);
        m_pIntf = std::make_unique<CSerialIntf>(std::make_shared<PosixSerialPortProvider>(map));
    }

    void TearDown() override
    {
        m_pIntf.reset();
        m_Carrier.Stop();
        CSerialIntf::SetConfig(CSerialIntf::DefaultBaudRate, false);
    }

    int Send(std::uint16_t command, std::uint16_t sequence)
    {
        return m_pIntf->SendCmdMsg(m_pIntf->GetCardCommId(), command, sequence, {});
    }

    // Takes inbound messages until one satisfies wanted or the limit passes; keeps them all.
    bool ReceiveUntil(const std::function<bool(const Received&)>& wanted, Clock::duration limit)
    {
        // A negative GetCmdMsg result means nothing is queued, so the loop sleeps 10 ms and tries
        // again. Every message is kept, so later checks see the echoes too.
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            std::unique_ptr<CCmdMsg> message;
            if (m_pIntf->GetCmdMsg(message) < 0) {
                std::this_thread::sleep_for(10ms);
                continue;
            }
            m_Received.push_back({{message->Bytes().begin(), message->Bytes().end()},
                                  message->Source().Text(),
                                  message->Destination().Text()});
            if (wanted(m_Received.back()))
                return true;
        }
        return false;
    }

    static std::function<bool(const Received&)> FromCard(std::uint16_t command)
    {
        return [command](const Received& message) {
            return message.source == "{SerPck/C1}" && WnmpCommand(message.bytes) == command;
        };
    }

    int EchoesOf(std::uint16_t command, std::uint16_t sequence) const
    {
        int echoes = 0;
        // Host-sourced messages are echoes of what was sent; each match adds 1 to the count.
        for (const Received& message : m_Received)
            echoes += message.source == "<SerPck/H1>" && WnmpCommand(message.bytes) == command &&
                      WnmpSequence(message.bytes) == sequence;
        return echoes;
    }

    CSerialCarrier m_Carrier{DefaultVirtualCardSettings(1)};
    CountingWindow m_Window;
    std::unique_ptr<CSerialIntf> m_pIntf;
    std::vector<Received> m_Received;
};

TEST_F(SerialIntfOnPtyTest, DiscoveryAndRunTimeMessagesAfterTheUnlock)
{
    AdapterNode* first = nullptr;
    ASSERT_EQ(m_pIntf->BuildAdapterList(first), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name, "COM1");
    ASSERT_EQ(m_pIntf->StartServiceThread(&m_Window, NotifyMessage, ErrorMessage, -1), 0);

    // Still locked: the unit passes nothing on to the card.
    ASSERT_GT(Send(WNMP_REQSTATUS, 1), 0);
    // While the unit is locked, no status reply comes within 1.5 s.
    EXPECT_FALSE(ReceiveUntil(FromCard(WNMP_SENDSTATUS), 1500ms));

    ASSERT_EQ(m_pIntf->SendUnlockSequence(), 0);
    ASSERT_GT(Send(WNMP_REQSTATUS, 2), 0);
    ASSERT_TRUE(ReceiveUntil(FromCard(WNMP_SENDSTATUS), 10s)) << "the status reply to the discovery query";
    EXPECT_EQ(WnmpSequence(m_Received.back().bytes), 2);

    ASSERT_GT(Send(WNMP_RESET, 3), 0);
    ASSERT_TRUE(ReceiveUntil(FromCard(WNMP_INFO), 10s)) << "the run-time message after the restart";
    const Received& runTime = m_Received.back();
    ASSERT_EQ(WnmpPayloadLength(runTime.bytes), 5);
    // Reads the five payload bytes at offsets 6 to 10, after the header.
    EXPECT_EQ(std::string(runTime.bytes.begin() + 6, runTime.bytes.begin() + 11), "#0001");
    // Waits, then drains for 200 ms with a predicate that never matches, so a late duplicate echo
    // would be collected.
    std::this_thread::sleep_for(500ms); // room for a duplicate echo to show up
    ReceiveUntil([](const Received&) { return false; }, 200ms);

    for (const Received& message : m_Received) {
        const bool fromCard = message.source == "{SerPck/C1}";
        // Card messages go to the host, and echoes are addressed to the card.
        EXPECT_EQ(message.destination, fromCard ? "<SerPck/H1>" : "{SerPck/C1}") << message.source;
        // A run-time message's WNMP_INFO form carries a byte beyond the length it announces.
        EXPECT_TRUE(WnmpCommand(message.bytes) == WNMP_INFO || IsValidWnmpMessage(message.bytes));
    }
    // Each command is echoed exactly once, including the one sent while the unit was still locked.
    EXPECT_EQ(EchoesOf(WNMP_REQSTATUS, 1), 1);
    EXPECT_EQ(EchoesOf(WNMP_REQSTATUS, 2), 1);
    EXPECT_EQ(EchoesOf(WNMP_RESET, 3), 1);
    EXPECT_EQ(m_Window.Notifications(), static_cast<int>(m_Received.size()))
        << "one notify message for each message put on the inbound queue";
    EXPECT_EQ(m_Window.Others(), 0);
    EXPECT_EQ(m_pIntf->StopServiceThread(false), 0);
}

} // namespace
} // namespace kolvra

// A queued command goes out when it is queued, not when the service thread's read time-out next
// passes, and a stop order ends the wait as well, on a pty, a veth pair and the virtual slot. Every case runs with the longest read time-out
// (10 s), so a command or a stop that waited for it would miss the bounds below, which are upper
// bounds with room to spare, never expectations.
#include "platform/MessageTarget.h"
#include "platform/PosixSerialPortProvider.h"
#include "protocol/TextFraming.h"
#include "protocol/Wnmp.h"
#include "sim/pcmcia/VirtualPcmciaDevice.h"
#include "support/NetworkCardRig.h"
#include "support/PtyPair.h"
#include "support/RecordingMessageTarget.h"
#include "support/WaitUntil.h"
#include "support/WnmpRequests.h"
#include "transport/PcmciaIntf.h"
#include "transport/SerialIntf.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <chrono>
#include <thread>

namespace kolvra {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::PtyPair;

constexpr std::uint32_t NotifyMessage = WM_USER + 1;
constexpr std::uint32_t ErrorMessage = WM_USER + 2;
constexpr int LongestReadTimeout = 10000;
constexpr int WellWithinReadTimeout = 5000;

// Messages put on the inbound queue so far, oldest first.
std::vector<std::vector<std::uint8_t>> TakeInbound(CBaseIntf& intf)
{
    std::vector<std::vector<std::uint8_t>> taken;
    std::unique_ptr<CCmdMsg> message;
    while (intf.GetCmdMsg(message) >= 0 && message)
        taken.emplace_back(message->Bytes().begin(), message->Bytes().end());
    return taken;
}

// The Ruzud Uriviva method on the slave end of a pty pair; the test plays the card on the master.
class SerialWakeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_Pty.isOpen())
            GTEST_SKIP() << "no pseudo-terminal: " << m_Pty.error();
        SerialPortMap map;
        map.SetDevice(1, m_Pty.slavePath());
        CSerialIntf::SetConfig(19200, true);
        m_pIntf = std::make_unique<CSerialIntf>(std::make_shared<PosixSerialPortProvider>(map));
        AdapterNode* first = nullptr;
        ASSERT_EQ(m_pIntf->BuildAdapterList(first), 0);
        ASSERT_EQ(m_pIntf->StartServiceThread(&m_Window, NotifyMessage, ErrorMessage, LongestReadTimeout), 0);
    }

    void TearDown() override
    {
        m_pIntf.reset();
        CSerialIntf::SetConfig(CSerialIntf::DefaultBaudRate, false);
    }

    int Send(std::uint16_t command, std::uint16_t sequence)
    {
        return m_pIntf->SendCmdMsg(m_pIntf->GetCardCommId(), command, sequence, {});
    }

    // Waits until the service thread has read every byte written to the line so far.
    bool LineReadEmpty() const
    {
        return test::WaitUntil(
            [&] {
                int waiting = 1;
                return ::ioctl(m_Pty.slaveFd(), FIONREAD, &waiting) == 0 && waiting == 0;
            },
            5s, 1ms);
    }

    PtyPair m_Pty;
    test::RecordingMessageTarget m_Window;
    std::unique_ptr<CSerialIntf> m_pIntf;
};

TEST_F(SerialWakeTest, QueuedCommandAndStopOrderEndTheIdleWait)
{
    ASSERT_GT(Send(WNMP_REQSTATUS, 1), 0);
    const auto frame = PtyPair::readUntil(m_Pty.masterFd(), TextCommandEnd, WellWithinReadTimeout);
    EXPECT_EQ(frame, EncodeTextFrame(test::WnmpRequest(WNMP_REQSTATUS, 1)));

    // Seen within the stop's own wait of 4.1 s, not after the 10 s read time-out and a kill.
    EXPECT_EQ(m_pIntf->StopServiceThread(false), 0);
}

TEST_F(SerialWakeTest, CommandWaitsForTheEndOfAHalfReceivedReply)
{
    const auto reply = EncodeTextFrame(test::WnmpRequest(WNMP_SENDSTATUS, 7, std::vector<std::uint8_t>(20, 0x5A)));
    const std::size_t half = reply.size() / 2;
    ASSERT_TRUE(PtyPair::writeAll(m_Pty.masterFd(), std::vector<std::uint8_t>(reply.begin(), reply.begin() + half)));
    ASSERT_TRUE(LineReadEmpty()) << "the first half of the reply was not read";

    ASSERT_GT(Send(WNMP_REQSTATUS, 8), 0);
    ASSERT_TRUE(PtyPair::writeAll(m_Pty.masterFd(), std::vector<std::uint8_t>(reply.begin() + half, reply.end())));
    const auto frame = PtyPair::readUntil(m_Pty.masterFd(), TextCommandEnd, WellWithinReadTimeout);
    EXPECT_EQ(frame, EncodeTextFrame(test::WnmpRequest(WNMP_REQSTATUS, 8)));

    // Reply first, whole; the echo of the command, written after it, second.
    m_Window.WaitFor(NotifyMessage, 2);
    const auto inbound = TakeInbound(*m_pIntf);
    ASSERT_EQ(inbound.size(), 2u);
    EXPECT_EQ(WnmpCommand(inbound[0]), WNMP_SENDSTATUS);
    EXPECT_EQ(WnmpPayloadLength(inbound[0]), 20);
    EXPECT_EQ(WnmpCommand(inbound[1]), WNMP_REQSTATUS);
}

TEST(NetworkWakeTest, QueuedQueryAndStopOrderEndTheIdleWait)
{
    test::NetworkCardRig rig(1);
    if (!rig.ok())
        GTEST_SKIP() << rig.error();
    test::RecordingMessageTarget window;
    CNetworkIntf& intf = rig.Intf();
    ASSERT_EQ(intf.StartServiceThread(&window, NotifyMessage, ErrorMessage, LongestReadTimeout), 0);
    CCommId everyCard;
    everyCard.SetBroadcast();
    ASSERT_GT(intf.SendCmdMsg(everyCard, WNMP_REQSTATUS, 1, {}), 0);
    // The echo, then the card's reply.
    EXPECT_EQ(window.WaitFor(NotifyMessage, 2, std::chrono::milliseconds(WellWithinReadTimeout)).size(), 2u);
    const auto inbound = TakeInbound(intf);
    ASSERT_EQ(inbound.size(), 2u);
    EXPECT_EQ(WnmpCommand(inbound[1]), WNMP_SENDSTATUS);

    EXPECT_EQ(intf.StopServiceThread(false), 0) << "the stop order was seen without a kill";
}

TEST(PcmciaWakeTest, QueuedQueryAndStopOrderEndTheIdleWait)
{
    constexpr const char* Path = "virtual:wake-test";
    auto device = std::make_shared<CVirtualPcmciaDevice>();
    device->RunVirtualCard(DefaultVirtualCardSettings(1));
    CVirtualPcmciaDevice::Register(Path, device);
    {
        CPcmciaIntf intf(Path);
        AdapterNode* first = nullptr;
        ASSERT_EQ(intf.BuildAdapterList(first), 0);
        test::RecordingMessageTarget window;
        ASSERT_EQ(intf.StartServiceThread(&window, NotifyMessage, ErrorMessage, LongestReadTimeout), 0);
        ASSERT_GT(intf.SendCmdMsg(intf.GetCardCommId(), WNMP_REQSTATUS, 1, {}), 0);
        EXPECT_EQ(window.WaitFor(NotifyMessage, 2, std::chrono::milliseconds(WellWithinReadTimeout)).size(), 2u);
        const auto inbound = TakeInbound(intf);
        ASSERT_EQ(inbound.size(), 2u);
        EXPECT_EQ(WnmpCommand(inbound[1]), WNMP_SENDSTATUS);
        EXPECT_EQ(intf.StopServiceThread(false), 0) << "the stop order was seen without a kill";
    }
    CVirtualPcmciaDevice::Unregister(Path);
}

} // namespace
} // namespace kolvra

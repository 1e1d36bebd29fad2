/*
 * Runs CNetworkIntf against a NetworkCardRig of three cards, and skips every test when the rig
 * reports it could not be set up. Each test starts the service thread, sends through SendCmdMsg
 * and drains GetCmdMsg. Each send first comes back as an echo from the host, followed by the
 * cards' replies. A CardSideSniffer on the rig's namespace checks the bytes that actually went
 * out.
 */
#include "transport/NetworkIntf.h"

#include "protocol/Wnmp.h"
#include "support/LogCapture.h"
#include "support/NetworkCardRig.h"
#include "support/RecordingMessageTarget.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace kolvra {
namespace {

using namespace std::chrono_literals;
using test::CardSideSniffer;
using test::LogCapture;
using test::NetworkCardRig;
using test::RecordingMessageTarget;
using ::testing::Contains;
using ::testing::UnorderedElementsAreArray;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t NotifyMessage = WM_USER + 1;
constexpr std::uint32_t ErrorMessage = WM_USER + 2;
constexpr int CardCount = 3;
constexpr int ReadTimeout = 100;

CCommId EveryCard()
{
    CCommId broadcast;
    broadcast.SetBroadcast();
    return broadcast;
}

// Inbound messages, echoes included, until `count` of them are status replies or `limit` passed
// (an upper bound only).
std::vector<std::unique_ptr<CCmdMsg>> CollectUntilReplies(CNetworkIntf& intf, std::size_t count,
                                                          std::chrono::milliseconds limit = 10s)
{
    std::vector<std::unique_ptr<CCmdMsg>> messages;
    std::size_t replies = 0;
    const auto end = std::chrono::steady_clock::now() + limit;
    // Polls rather than waiting on notifications. An empty queue or a negative result backs off 5
    // ms and tries again, so a missing reply ends the loop only at the time limit.
    while (replies < count && std::chrono::steady_clock::now() < end) {
        std::unique_ptr<CCmdMsg> message;
        if (intf.GetCmdMsg(message) < 0 || !message) {
            std::this_thread::sleep_for(5ms);
            continue;
        }
        // Echoes and other commands are kept in the result but do not count toward count.
        replies += WnmpCommand(message->Bytes()) == WNMP_SENDSTATUS ? 1 : 0;
        messages.push_back(std::move(message));
    }
    return messages;
}

class NetworkIntfWireTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_Rig.ok())
            GTEST_SKIP() << m_Rig.error();
    }
    // Restores standard framing and leaves promiscuous mode unchanged, because SetConfig holds
    // static state shared by every test.
    void TearDown() override { CNetworkIntf::SetConfig(std::nullopt, true); }

    NetworkCardRig m_Rig{CardCount};
    RecordingMessageTarget m_Target;
};

TEST_F(NetworkIntfWireTest, BroadcastDiscoveryReachesEveryCardInBothFramings)
{
    struct Case {
        bool standardEthernet;
        std::size_t queryLength;
        Bytes bytes12And13;
    };
    // Standard framing sends two 6-byte addresses, two type bytes and the 6-byte query, 20 bytes
    // in all. The other framing puts a length of 14 (0x000E, the query plus the 8-byte SNAP
    // header) in bytes 12 and 13 and adds the SNAP header, 28 bytes in all.
    const Case cases[] = {{true, 20, {0x88, 0xB5}}, {false, 28, {0x00, 0x0E}}};
    for (const Case& c : cases) {
        CNetworkIntf::SetConfig(std::nullopt, c.standardEthernet);
        CNetworkIntf& intf = m_Rig.Intf();
        ASSERT_EQ(intf.StartServiceThread(&m_Target, NotifyMessage, ErrorMessage, ReadTimeout), 0);
        CardSideSniffer sniffer(m_Rig.Namespace());
        // A different sequence per framing lets the sequence check below tell the two rounds
        // apart.
        const std::uint16_t sequence = c.standardEthernet ? 1 : 2;
        ASSERT_GT(intf.SendCmdMsg(EveryCard(), WNMP_REQSTATUS, sequence, {}), 0);

        const auto messages = CollectUntilReplies(intf, CardCount);
        std::vector<CCommId> repliedFrom;
        for (const auto& message : messages) {
            if (WnmpCommand(message->Bytes()) != WNMP_SENDSTATUS)
                continue;
            repliedFrom.push_back(message->Source());
            // Replies go to the host adapter's own address, not to broadcast.
            EXPECT_EQ(message->Destination().Address(), CBaseIntf::GetHostCommId().Address());
            EXPECT_EQ(WnmpSequence(message->Bytes()), sequence);
        }
        EXPECT_THAT(repliedFrom, UnorderedElementsAreArray(m_Rig.CardCommIds()))
            << "standard Ethernet " << c.standardEthernet;
        // The echo of the query itself comes first, from the host to every card.
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages[0]->Source(), CBaseIntf::GetHostCommId());
        EXPECT_EQ(messages[0]->Destination(), EveryCard());

        const std::vector<Bytes> onTheWire = sniffer.Frames(1);
        ASSERT_EQ(onTheWire.size(), 1u);
        EXPECT_EQ(onTheWire[0].size(), c.queryLength);
        EXPECT_EQ(Bytes(onTheWire[0].begin() + 12, onTheWire[0].begin() + 14), c.bytes12And13);
        // Stopping at the end of each round lets the next round start the thread again under the
        // other framing.
        EXPECT_EQ(intf.StopServiceThread(false), 0);
    }
}

TEST_F(NetworkIntfWireTest, ASendTheWireRefusesIsStillEchoed)
{
    LogCapture log;
    CNetworkIntf& intf = m_Rig.Intf();
    ASSERT_EQ(intf.StartServiceThread(&m_Target, NotifyMessage, ErrorMessage, ReadTimeout), 0);
    CCommId firstCard = m_Rig.CardCommIds()[0];
    // Fits the 2048-byte frame buffer, but not the veth pair's 1500-byte MTU.
    const Bytes tooLongForTheWire(1700, 0x5A);
    // SendCmdMsg still returns a positive result; the refusal shows only in the log.
    ASSERT_GT(intf.SendCmdMsg(firstCard, WNMP_SETCFG, 7, tooLongForTheWire), 0);
    m_Target.WaitFor(NotifyMessage, 1);
    std::unique_ptr<CCmdMsg> echo;
    ASSERT_GE(intf.GetCmdMsg(echo), 0);
    ASSERT_TRUE(echo);
    EXPECT_EQ(WnmpCommand(echo->Bytes()), WNMP_SETCFG);
    EXPECT_EQ(echo->Destination(), firstCard);
    EXPECT_THAT(log.Messages("NetSendOutboundMsg"), Contains("E PacketSendPacket() failed!"));

    // The interface goes on working.
    ASSERT_GT(intf.SendCmdMsg(EveryCard(), WNMP_REQSTATUS, 8, {}), 0);
    const auto messages = CollectUntilReplies(intf, CardCount);
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const auto& m) { return WnmpCommand(m->Bytes()) == WNMP_SENDSTATUS; }),
              CardCount);
    EXPECT_EQ(intf.StopServiceThread(false), 0);
}

} // namespace
} // namespace kolvra

/*
 * Checks CNetworkCarrier, which serves several virtual cards on one network interface. Each test
 * builds a fresh namespace, opens the carrier on the peer end of a veth pair from inside it and
 * starts it. It then plays the host through a HostStation on the other end. The host sends WNMP
 * requests in a chosen frame layout and collects the parsed WNMP replies. The tests cover
 * broadcast and unicast addressing, reply framing and padding, and faults set on one card through
 * WithCard.
 */
#include "sim/NetworkCarrier.h"

#include "support/NetNamespace.h"
#include "support/WnmpRequests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

namespace kolvra {
namespace {

using namespace std::chrono_literals;
using test::NetNamespace;
using Bytes = std::vector<std::uint8_t>;
using test::WnmpRequest;

const MacAddress kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// One parsed reply frame with the layout it arrived in, recovered from where the message starts
// inside the frame.
struct Reply {
    FrameLayout layout;
    MacAddress destination;
    MacAddress source;
    Bytes message; // as captured, padding included
};

// The host's side of the veth pair, through the same packet driver the utility uses.
class HostStation {
public:
    explicit HostStation(const std::string& interfaceName)
    {
        PacketOpenOptions options;
        options.readTimeoutMs = 50;
        // If opening fails the address stays all zero, and IsOpen reports the failure.
        m_Adapter = SystemPacketDriver()->OpenAdapter(interfaceName, options);
        if (m_Adapter)
            m_Adapter->GetPermanentAddress(m_Address);
    }

    bool IsOpen() const { return m_Adapter != nullptr; }
    const MacAddress& Address() const { return m_Address; }

    bool Send(FrameLayout layout, const MacAddress& destination, const Bytes& message)
    {
        Bytes frame(MaxNetFrameSize);
        // The host's own permanent MAC is the source, so cards can address their replies to it.
        int length = BuildNetFrame(layout, destination, m_Address, message, frame);
        // A length of zero or less means the frame could not be built, and nothing is sent.
        return length > 0 && m_Adapter->Send(frame.data(), std::size_t(length));
    }

    // WNMP frames that arrive until `count` came or `wait` passed (an upper bound only).
    std::vector<Reply> Receive(std::size_t count, std::chrono::milliseconds wait = 5000ms)
    {
        std::vector<Reply> replies;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        // Stops at count, at the deadline, or when a read fails or BatchCheck reports a problem;
        // the deadline is checked only between reads, each of which may wait up to the 50 ms read
        // timeout.
        while (replies.size() < count && std::chrono::steady_clock::now() < deadline) {
            const PacketBatch* batch = nullptr;
            if (!m_Adapter->Receive(batch) || BatchCheck(batch) != 0)
                break;
            for (const PacketRecord& record : batch->records)
                Take({batch->bytes.data() + record.offset, record.capturedLength}, replies);
        }
        return replies;
    }

private:
    static void Take(std::span<const std::uint8_t> frame, std::vector<Reply>& replies)
    {
        ReceivedFrame received;
        if (ParseNetFrame(AdapterMedium::Ethernet, frame, received) != FrameParse::Wnmp)
            return;
        // An Ethernet II header is 14 bytes, two MACs and a type, so a message starting there
        // means Ethernet II; any other offset is taken as 802.3 with LLC/SNAP.
        const bool ethernet2 = received.message.data() - frame.data() == 14;
        replies.push_back({ethernet2 ? FrameLayout::EthernetII : FrameLayout::Ieee8023Snap,
                           received.destination, received.source,
                           Bytes(received.message.begin(), received.message.end())});
    }

    std::unique_ptr<PacketAdapter> m_Adapter;
    MacAddress m_Address{};
};

std::vector<VirtualCardSettings> ThreeCards()
{
    std::vector<VirtualCardSettings> cards;
    for (std::uint8_t i = 1; i <= 3; ++i) {
        VirtualCardSettings card = DefaultVirtualCardSettings(i == 2 ? 0 : 1);
        card.mac = {0x02, 0x5A, 0xC1, 0x00, 0x00, i};
        card.ip = {10, 0, 0, std::uint8_t(100 + i)};
        cards.push_back(card);
    }
    return cards;
}

// Three cards inside a fresh network namespace on one end of a veth pair; the host on the other.
class NetworkCarrierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also skips the test body.
        if (!ns.ok())
            GTEST_SKIP() << ns.error();
        carrier = std::make_unique<CNetworkCarrier>(ThreeCards());
        bool opened = false;
        // Open runs inside the namespace because the peer interface exists only there; Start
        // follows a successful Open.
        ASSERT_TRUE(ns.runInside([&] { opened = carrier->Open(ns.peerInterface()); }));
        ASSERT_TRUE(opened) << carrier->Error();
        ASSERT_TRUE(carrier->Start());
        // The host end lives in the test's own namespace, so it is opened outside.
        host = std::make_unique<HostStation>(ns.hostInterface());
        ASSERT_TRUE(host->IsOpen());
    }

    NetNamespace ns;
    std::unique_ptr<CNetworkCarrier> carrier;
    std::unique_ptr<HostStation> host;
};

TEST_F(NetworkCarrierTest, BroadcastDiscoveryIsAnsweredByEveryCardInTheRequestsFraming)
{
    for (FrameLayout layout : {FrameLayout::EthernetII, FrameLayout::Ieee8023Snap}) {
        SCOPED_TRACE(layout == FrameLayout::EthernetII ? "Ethernet II" : "802.3 LLC/SNAP");
        ASSERT_TRUE(host->Send(layout, kBroadcast, WnmpRequest(WNMP_REQSTATUS, 7)));
        std::vector<Reply> replies = host->Receive(3);
        ASSERT_EQ(replies.size(), 3u);
        std::set<MacAddress> sources;
        for (const Reply& reply : replies) {
            EXPECT_EQ(reply.layout, layout);
            // Replies go back to the requester's MAC, not to broadcast.
            EXPECT_EQ(reply.destination, host->Address());
            EXPECT_EQ(WnmpCommand(reply.message), WNMP_SENDSTATUS);
            EXPECT_EQ(WnmpSequence(reply.message), 7);
            WnmpBytes payload = WnmpPayload(reply.message);
            StatusRecord status;
            ASSERT_EQ(status.Store(payload.data(), payload.size()), int(kStatusRecordSize));
            EXPECT_EQ(status.Get<Status::CardMacAddr>(), reply.source); // each from its own MAC
            sources.insert(reply.source);
        }
        std::set<MacAddress> cards;
        for (const VirtualCardSettings& card : ThreeCards())
            cards.insert(card.mac);
        EXPECT_EQ(sources, cards);
    }
}

TEST_F(NetworkCarrierTest, UnicastReachesOnlyTheAddressedCard)
{
    const MacAddress second = {0x02, 0x5A, 0xC1, 0x00, 0x00, 0x02};
    ASSERT_TRUE(host->Send(FrameLayout::EthernetII, second, WnmpRequest(WNMP_GETCFG, 3)));
    // Asks for two replies but waits at most 1000 ms, so a second card answering would be caught.
    std::vector<Reply> replies = host->Receive(2, 1000ms);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].source, second);
    EXPECT_EQ(WnmpCommand(replies[0].message), WNMP_SENDCFG);
}

// Short replies arrive padded to the Ethernet minimum, as from a real card's network chip; the
// header's length still tells the message apart from the padding.
TEST_F(NetworkCarrierTest, ShortRepliesArePaddedToTheEthernetMinimum)
{
    // Shortens the first card's quiet time after a restart so its WNMP_INFO arrives within the
    // receive wait.
    carrier->WithCard(0, [](CVirtualCard& card) { card.Timing().restartQuiet = 50ms; });
    const MacAddress first = {0x02, 0x5A, 0xC1, 0x00, 0x00, 0x01};
    ASSERT_TRUE(host->Send(FrameLayout::EthernetII, first, WnmpRequest(WNMP_RESET, 4)));
    std::vector<Reply> replies = host->Receive(1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(WnmpCommand(replies[0].message), WNMP_INFO);
    // WNMP_INFO carries 5 payload bytes, 11 with its header, but the frame is padded to 60 bytes;
    // minus the 14-byte Ethernet II header, 46 bytes of message and padding remain.
    EXPECT_EQ(replies[0].message.size(), 60u - 14u);
    EXPECT_EQ(WnmpPayloadLength(replies[0].message), 5);
}

TEST_F(NetworkCarrierTest, CorruptFramingSendsARunt)
{
    // Index 2 is the third card, the one whose MAC ends in 03.
    carrier->WithCard(2, [](CVirtualCard& card) { card.Faults().corruptFramings = 1; });
    const MacAddress third = {0x02, 0x5A, 0xC1, 0x00, 0x00, 0x03};
    ASSERT_TRUE(host->Send(FrameLayout::EthernetII, third, WnmpRequest(WNMP_REQSTATUS, 5)));
    std::vector<Reply> replies = host->Receive(1);
    ASSERT_EQ(replies.size(), 1u);
    // The corrupted reply still parses as a WNMP frame but is too short to hold a WNMP header.
    EXPECT_FALSE(HasWnmpHeader(replies[0].message));
}

TEST(NetworkCarrier, RefusesAnInterfaceThatDoesNotExist)
{
    CNetworkCarrier carrier(ThreeCards());
    EXPECT_FALSE(carrier.Open("kolvra-no-such-if"));
    EXPECT_FALSE(carrier.Error().empty());
    // After a failed Open, Start fails as well.
    EXPECT_FALSE(carrier.Start());
}

} // namespace
} // namespace kolvra

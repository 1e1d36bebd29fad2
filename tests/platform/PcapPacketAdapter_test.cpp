#include "platform/NetInterfaces.h"
#include "platform/PacketDriver.h"
#include "support/NetNamespace.h"

#include <gtest/gtest.h>

namespace kolvra {
namespace {

using test::NetNamespace;

constexpr std::uint8_t kWnmpType[2] = {0x88, 0xB5};
const MacAddress kForeignStation = {0x02, 0x00, 0x00, 0x00, 0x00, 0x77};

std::vector<std::uint8_t> WnmpFrame(const MacAddress& destination, const MacAddress& source,
                                    std::uint8_t marker, std::size_t length = 60)
{
    std::vector<std::uint8_t> frame(length, 0);
    std::copy(destination.begin(), destination.end(), frame.begin());
    std::copy(source.begin(), source.end(), frame.begin() + 6);
    frame[12] = kWnmpType[0];
    frame[13] = kWnmpType[1];
    frame[14] = marker;
    return frame;
}

// The markers of the WNMP frames received within a few read time-outs, in order; the interfaces
// also carry the system's own IPv6 chatter, which is left out.
std::vector<std::uint8_t> ReceiveMarkers(PacketAdapter& adapter, std::size_t wanted)
{
    std::vector<std::uint8_t> markers;
    for (int call = 0; call < 20 && markers.size() < wanted; ++call) {
        const PacketBatch* batch = nullptr;
        EXPECT_TRUE(adapter.Receive(batch)) << adapter.LastError().text;
        EXPECT_EQ(BatchCheck(batch), 0);
        if (batch == nullptr || BatchCheck(batch) != 0)
            break;
        for (const PacketRecord& record : batch->records) {
            const std::uint8_t* frame = batch->bytes.data() + record.offset;
            if (record.capturedLength > 14 && frame[12] == kWnmpType[0] && frame[13] == kWnmpType[1])
                markers.push_back(frame[14]);
        }
    }
    return markers;
}

class PcapPacketAdapterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_ns.ok())
            GTEST_SKIP() << m_ns.error();
        m_host = Open(m_ns.hostInterface(), false);
        ASSERT_TRUE(m_ns.runInside([&] { m_peer = Open(m_ns.peerInterface(), false); }));
        ASSERT_TRUE(m_host && m_peer) << m_driver->LastError().text;
        ASSERT_TRUE(m_host->GetPermanentAddress(m_hostAddress));
        ASSERT_TRUE(m_peer->GetPermanentAddress(m_peerAddress));
    }

    std::unique_ptr<PacketAdapter> Open(const std::string& name, bool promiscuous)
    {
        return m_driver->OpenAdapter(name, {promiscuous, 0x100000, 100});
    }

    NetNamespace m_ns;
    std::shared_ptr<PacketDriver> m_driver = SystemPacketDriver();
    std::unique_ptr<PacketAdapter> m_host;
    std::unique_ptr<PacketAdapter> m_peer;
    MacAddress m_hostAddress{};
    MacAddress m_peerAddress{};
};

TEST_F(PcapPacketAdapterTest, ABurstWaitsWholeInTheDriverBufferAndOwnFramesAreNotCaptured)
{
    // Sent before the host reads at all: more short frames than a buffer of one 1 MiB slot per
    // frame could hold (about 250). Twice that, not more: on their way the frames also pass the
    // kernel's receive backlog (1000 frames per core by default), which the other tests' veth
    // pairs share when they run side by side.
    constexpr std::size_t kCount = 500;
    for (std::size_t i = 0; i < kCount; ++i) {
        const auto frame = WnmpFrame(m_hostAddress, m_peerAddress, std::uint8_t(i));
        ASSERT_TRUE(m_peer->Send(frame.data(), frame.size())) << m_peer->LastError().text;
    }
    const std::vector<std::uint8_t> markers = ReceiveMarkers(*m_host, kCount);
    ASSERT_EQ(markers.size(), kCount);
    for (std::size_t i = 0; i < kCount; ++i)
        EXPECT_EQ(markers[i], std::uint8_t(i));
    EXPECT_TRUE(ReceiveMarkers(*m_peer, 1).empty()) << "the sender captured its own frames";
}

TEST_F(PcapPacketAdapterTest, AddressedOnlyUnlessPromiscuous)
{
    for (bool promiscuous : {false, true}) {
        m_host = Open(m_ns.hostInterface(), promiscuous);
        ASSERT_TRUE(m_host) << m_driver->LastError().text;
        const auto foreign = WnmpFrame(kForeignStation, m_peerAddress, 1);
        const auto addressed = WnmpFrame(m_hostAddress, m_peerAddress, 2);
        ASSERT_TRUE(m_peer->Send(foreign.data(), foreign.size()));
        ASSERT_TRUE(m_peer->Send(addressed.data(), addressed.size()));
        const std::vector<std::uint8_t> expected =
            promiscuous ? std::vector<std::uint8_t>{1, 2} : std::vector<std::uint8_t>{2};
        EXPECT_EQ(ReceiveMarkers(*m_host, 2), expected) << "promiscuous " << promiscuous;
    }
}

TEST_F(PcapPacketAdapterTest, ReportsLinkTypeAndTheListedStationAddress)
{
    PacketLinkType type = PacketLinkType::TokenRing;
    ASSERT_TRUE(m_host->GetLinkType(type));
    EXPECT_EQ(type, PacketLinkType::Ethernet);
    NetInterface listed;
    ASSERT_TRUE(FindNetInterface(m_ns.hostInterface(), listed));
    EXPECT_EQ(m_hostAddress, listed.address);
    EXPECT_NE(m_hostAddress, m_peerAddress);
}

TEST_F(PcapPacketAdapterTest, AQuietReceiveReturnsAnEmptyBatch)
{
    // Both ends have been up for a moment; IPv6 may still chatter, but no WNMP frame comes.
    EXPECT_TRUE(ReceiveMarkers(*m_host, 1).empty());
}

TEST_F(PcapPacketAdapterTest, OverlongFramesAreRefusedAsSendFailures)
{
    ASSERT_TRUE(m_peer->AllocateSendBuffer(2048));
    const auto overBuffer = WnmpFrame(m_hostAddress, m_peerAddress, 1, 2049);
    EXPECT_FALSE(m_peer->Send(overBuffer.data(), overBuffer.size()));
    EXPECT_NE(m_peer->LastError().text.find("2048"), std::string::npos);
    // Fits the send buffer but not the 1500-byte medium: the driver refuses it.
    const auto overMedium = WnmpFrame(m_hostAddress, m_peerAddress, 2, 2048);
    EXPECT_FALSE(m_peer->Send(overMedium.data(), overMedium.size()));
    EXPECT_FALSE(m_peer->LastError().text.empty());
}

} // namespace
} // namespace kolvra

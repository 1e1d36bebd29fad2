/*
 * Tests a carrier that connects a virtual card to a host through two byte rings in a simulated
 * shared RAM, with the fixture acting as the host by reading and writing the ring headers
 * directly. Each ring header sits at a fixed address and holds four little-endian 16-bit words:
 * start, size, write index and read index. The host advances the write index of the host-to-card
 * ring and the read index of the card-to-host ring, and Serve lets the carrier move bytes at a
 * chosen simulated time. Build must lay out the rings before any traffic. Raising the host flag
 * byte makes the carrier drop what it had of a command and clear the flag.
 */
#include "sim/pcmcia/PcmciaCarrier.h"

#include "platform/PcmciaCardMap.h"

#include "protocol/TextFraming.h"
#include "protocol/TextReceiver.h"
#include "protocol/Wnmp.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kolvra;
using namespace std::chrono_literals;

namespace {

// Addresses of the two ring headers and of the host flag byte in the shared RAM.
constexpr std::uint32_t kHostToCard = pcmcia::kHostToCardRing;
constexpr std::uint32_t kCardToHost = pcmcia::kCardToHostRing;
constexpr std::uint32_t kFlag = pcmcia::kHostFlag;

// The host's side of the rings, working on the RAM directly.
class PcmciaCarrierTest : public ::testing::Test {
protected:
    // The storage values become the headers' start and size words: host-to-card at 0x400 with
    // 0x400 bytes, card-to-host at 0x800 with cardToHostSize bytes, as LaysOutEmptyRings checks.
    void Build(std::uint16_t cardToHostSize)
    {
        m_Carrier = std::make_unique<CPcmciaCarrier>(
            DefaultVirtualCardSettings(1), m_Ram,
            CPcmciaCarrier::RingStorage{0x400, 0x400, 0x800, cardToHostSize},
            m_Now);
        // Short restart timings let the restart test see both announcements within 250 ms of
        // simulated time.
        m_Carrier->Card().Timing().restartQuiet = 100ms;
        m_Carrier->Card().Timing().associateDelay = 50ms;
        // The headers are all zero until this runs, and HostWrites and HostReads take start and
        // size from them.
        m_Carrier->LayOutRings();
    }
    // The default card-to-host ring holds 0x400 bytes; FeedsALongReplyAsTheHostEmptiesASmallRing
    // rebuilds it with 16.
    void SetUp() override { Build(0x400); }

    std::uint16_t U16(std::uint32_t address) const
    {
        return LoadLe16(&m_Ram[address]);
    }
    void SetU16(std::uint32_t address, std::uint16_t value)
    {
        StoreLe16(&m_Ram[address], value);
    }

    // Wraps the write index with a mask of size minus one, so ring sizes must be powers of two:
    // with size 0x400, index 0x3FF becomes 0. The new index is stored only after every byte is in
    // place, and free space is not checked, so writes must stay shorter than the ring.
    void HostWrites(const std::vector<std::uint8_t>& bytes)
    {
        std::uint16_t start = U16(kHostToCard), size = U16(kHostToCard + 2);
        std::uint16_t write = U16(kHostToCard + 4);
        for (auto byte : bytes) {
            m_Ram[start + write] = byte;
            write = std::uint16_t((write + 1) & (size - 1));
        }
        SetU16(kHostToCard + 4, write);
    }

    // Sends a bare header with no payload, text-framed as the host would send it.
    void HostSends(std::uint16_t command, std::uint16_t sequence)
    {
        std::vector<std::uint8_t> message(WnmpHeaderSize);
        BuildWnmpMessage(command, sequence, {}, message);
        HostWrites(EncodeTextFrame(message));
    }

    // Everything the card-to-host ring holds now, through the host's text receiver.
    void HostReads()
    {
        // Feeds every unread byte to the host's receiver, which returns a non-empty message only
        // when a frame completes, so a reply split over several calls is assembled across them.
        std::uint16_t start = U16(kCardToHost), size = U16(kCardToHost + 2);
        std::uint16_t write = U16(kCardToHost + 4), read = U16(kCardToHost + 6);
        for (; read != write; read = std::uint16_t((read + 1) & (size - 1))) {
            auto message = m_Receiver.Receive(m_Ram[start + read]);
            if (!message.empty())
                m_Messages.emplace_back(message.begin(), message.end());
        }
        // Storing the read index is what hands the space back to the carrier; without it a small
        // ring stays full.
        SetU16(kCardToHost + 6, read);
    }

    // Advances the fake clock first so the carrier's timers see the new time.
    void Serve(std::chrono::milliseconds later = 0ms)
    {
        m_Now += later;
        m_Carrier->Serve(m_Now);
    }

    std::vector<std::uint8_t> m_Ram = std::vector<std::uint8_t>(0x80000);
    // The clock starts away from zero, so timed steps in the tests are measured relative to a
    // non-zero start.
    CPcmciaCarrier::Time m_Now{5000};
    std::unique_ptr<CPcmciaCarrier> m_Carrier;
    CTextReceiver m_Receiver{"TestPcmciaHost"};
    std::vector<std::vector<std::uint8_t>> m_Messages;
};

TEST_F(PcmciaCarrierTest, LaysOutEmptyRings)
{
    // A raised flag and a stale write index make sure LayOutRings resets them, not just the start
    // and size words.
    m_Ram[kFlag] = 1;
    SetU16(kCardToHost + 4, 9);
    m_Carrier->LayOutRings();
    EXPECT_EQ(U16(kHostToCard), 0x400);
    EXPECT_EQ(U16(kHostToCard + 2), 0x400);
    EXPECT_EQ(U16(kCardToHost), 0x800);
    EXPECT_EQ(U16(kCardToHost + 2), 0x400);
    for (std::uint32_t index : {kHostToCard + 4, kHostToCard + 6, kCardToHost + 4, kCardToHost + 6})
        EXPECT_EQ(U16(index), 0);
    EXPECT_EQ(m_Ram[kFlag], 0);
}

TEST_F(PcmciaCarrierTest, AnswersACommandThroughTheRings)
{
    HostSends(WNMP_REQSTATUS, 1);
    Serve();
    // Equal read and write indexes mean the card took every byte the host wrote.
    EXPECT_EQ(U16(kHostToCard + 6), U16(kHostToCard + 4)) << "the card drained its ring";
    HostReads();
    ASSERT_EQ(m_Messages.size(), 1u);
    EXPECT_EQ(WnmpCommand(m_Messages[0]), WNMP_SENDSTATUS);
    EXPECT_EQ(WnmpSequence(m_Messages[0]), 1);
}

TEST_F(PcmciaCarrierTest, FeedsALongReplyAsTheHostEmptiesASmallRing)
{
    // A 16-byte ring cannot hold a status reply, so the carrier has to hand it over in pieces as
    // HostReads frees room; the 200 passes bound the loop if it never completes.
    Build(16);
    HostSends(WNMP_REQSTATUS, 2);
    for (int pass = 0; pass < 200 && m_Messages.empty(); ++pass) {
        Serve();
        HostReads();
    }
    ASSERT_EQ(m_Messages.size(), 1u);
    EXPECT_EQ(WnmpCommand(m_Messages[0]), WNMP_SENDSTATUS);
}

TEST_F(PcmciaCarrierTest, RaisedHostFlagDropsAHalfWrittenCommand)
{
    // An unfinished frame: the start byte and four characters but no end, which the first Serve
    // passes to the card.
    HostWrites({TextCommandStart, '0', '0', 'A', '7'});
    Serve();
    m_Ram[kFlag] = 1;
    HostSends(WNMP_REQSTATUS, 3);
    Serve();
    EXPECT_EQ(m_Ram[kFlag], 0);
    HostReads();
    ASSERT_EQ(m_Messages.size(), 1u) << "without the new block the command would be garbage";
    EXPECT_EQ(WnmpSequence(m_Messages[0]), 3);
}

TEST_F(PcmciaCarrierTest, LeavesACorruptRingAlone)
{
    HostSends(WNMP_REQSTATUS, 4);
    // A write index of 0x401 lies beyond the 0x400-byte ring, so the carrier must leave the ring
    // alone and its read index stays 0.
    SetU16(kHostToCard + 4, 0x401);
    Serve();
    EXPECT_EQ(U16(kHostToCard + 6), 0);
    // Puts a write index inside the ring back, and makes the other ring unusable with a read index
    // of 0x999.
    SetU16(kHostToCard + 4, 14);
    SetU16(kCardToHost + 6, 0x999);
    Serve();
    EXPECT_EQ(U16(kCardToHost + 4), 0) << "nothing written into a corrupt ring";
    // Once the read index is valid again, the reply that was held back is written on the next
    // Serve.
    SetU16(kCardToHost + 6, 0);
    Serve();
    HostReads();
    EXPECT_EQ(m_Messages.size(), 1u) << "the reply waited for a usable ring";
}

TEST_F(PcmciaCarrierTest, ARestartIsReportedOnceAndTheCardAnnouncesItselfAfterwards)
{
    // TakeRestart returns true only once per restart, so the host sees it a single time.
    HostSends(WNMP_RESET, 5);
    Serve();
    EXPECT_TRUE(m_Carrier->RestartPending());
    EXPECT_TRUE(m_Carrier->TakeRestart());
    EXPECT_FALSE(m_Carrier->TakeRestart());

    // The rings are laid out afresh before the card starts talking again.
    m_Carrier->LayOutRings();
    // 150 ms passes the 100 ms quiet time and gives the first announcement; another 100 ms passes
    // the 50 ms associate delay and gives the second.
    Serve(150ms);
    HostReads();
    Serve(100ms);
    HostReads();
    ASSERT_EQ(m_Messages.size(), 2u);
    for (const auto& message : m_Messages)
        EXPECT_EQ(WnmpCommand(message), WNMP_INFO);
    // The five characters from offset 6 of the first message must read "#0001".
    EXPECT_EQ(std::string(m_Messages[0].begin() + 6, m_Messages[0].begin() + 11), "#0001");
}

} // namespace

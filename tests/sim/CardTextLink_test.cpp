#include "sim/card/CardTextLink.h"

#include "protocol/TextFraming.h"
#include "protocol/UnlockSequence.h"
#include "support/WnmpRequests.h"

#include <gtest/gtest.h>

namespace kolvra {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using test::WnmpRequest;

Bytes Framed(const Bytes& message, std::uint8_t start = TextCommandStart)
{
    Bytes frame = EncodeTextFrame(message);
    frame.front() = start;
    return frame;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

class CardTextLinkTest : public ::testing::Test {
protected:
    CardTextLinkTest() : card(DefaultVirtualCardSettings(1)), link(card, "TestLink")
    {
        card.Timing().restartQuiet = 100ms;
        card.Timing().associateDelay = 50ms;
    }

    // What the host's receiver makes of the bytes the link sends back at `at`.
    std::vector<Bytes> HostReceives(CVirtualCard::Time at = 0ms)
    {
        std::vector<Bytes> messages;
        Bytes sent = link.TakeDue(at);
        host.Receive(sent, [&](WnmpBytes message) { messages.emplace_back(message.begin(), message.end()); });
        return messages;
    }

    // Writes a changed configuration and resets, so it takes effect; returns after the restart.
    void RestartWith(std::uint8_t escape, std::uint8_t prefix)
    {
        ConfigBlock changed = card.Config();
        changed.Set<CardConfig::CmdEscape>(escape);
        changed.Set<CardConfig::MsgPrefix>(prefix);
        Bytes record;
        changed.RecordWithChecksum(ConfigRecordKind::Basic, record);
        link.Receive(Framed(WnmpRequest(WNMP_SETCFG, 1, record)), 0ms);
        link.Receive(Framed(WnmpRequest(WNMP_RESET, 2)), 0ms);
        link.TakeDue(0ms);
    }

    CVirtualCard card;
    CCardTextLink link;
    CTextReceiver host{"TestHost"};
};

// A break may reach the card as NUL bytes, and a command may arrive in pieces.
TEST_F(CardTextLinkTest, CommandInPiecesAfterABreakIsAnswered)
{
    Bytes frame = Framed(WnmpRequest(WNMP_REQSTATUS, 0x0102));
    link.Receive(Bytes{0x00, 0x00}, 0ms);
    link.Receive({frame.data(), 5}, 0ms);
    link.Receive({frame.data() + 5, frame.size() - 5}, 0ms);

    auto messages = HostReceives();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(WnmpCommand(messages[0]), WNMP_SENDSTATUS);
    EXPECT_EQ(WnmpSequence(messages[0]), 0x0102);
    EXPECT_EQ(WnmpPayload(messages[0]).size(), kStatusRecordSize);
}

TEST_F(CardTextLinkTest, RunTimeMessagesAreSevenBytesOfText)
{
    link.Receive(Framed(WnmpRequest(WNMP_RESET, 1)), 0ms);
    EXPECT_TRUE(link.TakeDue(99ms).empty());
    Bytes sent = Concat({link.TakeDue(100ms), link.TakeDue(150ms)});
    EXPECT_EQ(std::string(sent.begin(), sent.end()), "#0001\r\n#0002\r\n");
}

TEST_F(CardTextLinkTest, UrivivaPassesNothingUntilUnlocked)
{
    link.RequireUnlock(true);
    link.Receive(Framed(WnmpRequest(WNMP_REQSTATUS, 1)), 0ms);
    EXPECT_TRUE(HostReceives().empty());
    EXPECT_FALSE(link.Unlocked());

    const UnlockSequenceBytes unlock = UnlockSequence();
    // A false start, then the sequence in two writes.
    link.Receive(Bytes{unlock[0], unlock[1], 'x'}, 0ms);
    link.Receive({unlock.data(), 4}, 0ms);
    link.Receive({unlock.data() + 4, unlock.size() - 4}, 0ms);
    EXPECT_TRUE(link.Unlocked());
    link.Receive(Framed(WnmpRequest(WNMP_REQSTATUS, 2)), 0ms);
    auto messages = HostReceives();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(WnmpSequence(messages[0]), 2);
}

// A card set to another command character no longer hears 0x05 and frames its replies with its
// own character; one that would collide with the hex text cannot be reached at all.
TEST_F(CardTextLinkTest, ChangedCommandCharacterIsUsedBothWaysAfterTheReset)
{
    RestartWith(0x02, '$');
    Bytes runTime = Concat({link.TakeDue(100ms), link.TakeDue(150ms)});
    EXPECT_EQ(std::string(runTime.begin(), runTime.end()), "$0001\r\n$0002\r\n");

    link.Receive(Framed(WnmpRequest(WNMP_REQSTATUS, 3)), 200ms);
    EXPECT_TRUE(link.TakeDue(200ms).empty());

    link.Receive(Framed(WnmpRequest(WNMP_REQSTATUS, 4), 0x02), 200ms);
    Bytes reply = link.TakeDue(200ms);
    ASSERT_GT(reply.size(), 2u);
    EXPECT_EQ(reply.front(), 0x02);
    EXPECT_EQ(reply.back(), TextCommandEnd);
    reply.front() = TextCommandStart; // the same frame a 0x05 card would send
    std::vector<Bytes> messages;
    host.Receive(reply, [&](WnmpBytes message) { messages.emplace_back(message.begin(), message.end()); });
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(WnmpSequence(messages[0]), 4);
}

TEST_F(CardTextLinkTest, CommandCharacterThatIsAHexDigitLeavesTheCardUnreachable)
{
    RestartWith('A', '#');
    link.TakeDue(1s);
    link.Receive(Framed(WnmpRequest(WNMP_REQSTATUS, 3)), 1s);
    link.Receive(Framed(WnmpRequest(WNMP_REQSTATUS, 4), 'A'), 1s);
    EXPECT_TRUE(link.TakeDue(1s).empty());
}

TEST_F(CardTextLinkTest, CorruptFramingIsRejectedByTheHostAndTheNextReplyIsNot)
{
    card.Faults().corruptFramings = 1;
    link.Receive(Framed(WnmpRequest(WNMP_REQSTATUS, 1)), 0ms);
    link.Receive(Framed(WnmpRequest(WNMP_REQSTATUS, 2)), 0ms);
    auto messages = HostReceives();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(WnmpSequence(messages[0]), 2);
}

TEST_F(CardTextLinkTest, WrongLengthIsRejectedByTheHost)
{
    card.Faults().wrongLengths = 1;
    link.Receive(Framed(WnmpRequest(WNMP_REQSTATUS, 1)), 0ms);
    EXPECT_TRUE(HostReceives().empty());
}

// Without the pause the half command would swallow the next one up to its end character.
TEST_F(CardTextLinkTest, PauseForgetsAHalfCommand)
{
    Bytes frame = Framed(WnmpRequest(WNMP_REQSTATUS, 1));
    link.Receive({frame.data(), frame.size() / 2}, 0ms);
    link.Pause();
    link.Receive(Framed(WnmpRequest(WNMP_REQSTATUS, 2)), 0ms);
    auto messages = HostReceives();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(WnmpSequence(messages[0]), 2);
}

} // namespace
} // namespace kolvra

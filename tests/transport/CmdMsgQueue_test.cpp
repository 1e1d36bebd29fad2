/*
 * Exercises CCmdMsgQueue as a bounded FIFO of owned CCmdMsg pointers. Enqueue takes a unique_ptr
 * by reference and returns the new count, or -1, and on refusal the message stays with the caller.
 * Dequeue returns the count left, or -1 with a cleared pointer when empty. Initialize sets the
 * capacity and the name used in log operation names, and the fixture's LogCapture lets tests check
 * those lines. A threaded test runs a producer against the consumer to check delivery order across
 * threads.
 */
#include "transport/CmdMsgQueue.h"

#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace kolvra {
namespace {

using test::LogCapture;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A message whose first payload byte tells it apart from the others.
std::unique_ptr<CCmdMsg> Numbered(std::uint8_t number)
{
    // The logs show the host as source (<SerPck/H1>) and the card as destination ({SerPck/C1}).
    CCommId card;
    card.SetSerPck(1, RoleCard, 1);
    CCommId host;
    host.SetSerPck(1, RoleHost, 0);
    // Six payload bytes: only the first is set, and make_unique's value-initialisation zeroes the
    // rest.
    auto payload = std::make_unique<std::uint8_t[]>(6);
    payload[0] = number;
    return std::make_unique<CCmdMsg>(host, card, std::move(payload), 6);
}

class CmdMsgQueueTest : public ::testing::Test {
protected:
    // Initialize returns 1 on success; every test starts from this empty 256-slot queue.
    CmdMsgQueueTest() { EXPECT_EQ(m_Queue.Initialize(true, "Outbound", 256), 1); }

    int Enqueue(std::uint8_t number, bool noLog = true)
    {
        auto message = Numbered(number);
        return m_Queue.Enqueue(message, noLog);
    }

    LogCapture m_Log;
    CCmdMsgQueue m_Queue;
};

TEST_F(CmdMsgQueueTest, DequeueGivesTheOldestAndCountsDownToEmpty)
{
    EXPECT_EQ(Enqueue(1), 1);
    EXPECT_EQ(Enqueue(2), 2);
    EXPECT_EQ(m_Queue.GetCount(), 2);

    std::unique_ptr<CCmdMsg> message;
    EXPECT_EQ(m_Queue.Dequeue(message), 1);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->Bytes()[0], 1);
    // Dequeue returns the count left, so the last message comes with 0, not -1.
    EXPECT_EQ(m_Queue.Dequeue(message), 0) << "the last one leaves 0";
    ASSERT_TRUE(message);
    EXPECT_EQ(message->Bytes()[0], 2);
    EXPECT_EQ(m_Queue.Dequeue(message), -1);
    EXPECT_FALSE(message) << "an empty queue hands out nothing";
    EXPECT_EQ(m_Queue.GetCount(), 0);
}

TEST_F(CmdMsgQueueTest, FullQueueRefusesAndLeavesTheMessageWithTheCaller)
{
    for (int i = 1; i <= 256; ++i)
        ASSERT_EQ(Enqueue(static_cast<std::uint8_t>(i)), i);

    auto refused = Numbered(0xEE);
    const CCmdMsg* kept = refused.get();
    // -1 on a full queue; the pointer still holds the same object, so the caller keeps ownership.
    EXPECT_EQ(m_Queue.Enqueue(refused, true), -1);
    EXPECT_EQ(refused.get(), kept);
    EXPECT_EQ(m_Queue.GetCount(), 256);
    EXPECT_THAT(m_Log.Messages("CCmdMsgQueue/Outbound::Enqueue"), Contains("W Output queue full"));

    std::unique_ptr<CCmdMsg> nothing;
    // A null message is refused the same way.
    EXPECT_EQ(m_Queue.Enqueue(nothing, true), -1);
}

TEST_F(CmdMsgQueueTest, CapacityComesFromInitialize)
{
    CCmdMsgQueue inbound;
    inbound.Initialize(false, "Inbound", 2);
    for (std::uint8_t i = 1; i <= 3; ++i) {
        auto message = Numbered(i);
        // Capacity 2 gives results 1, 2 and then -1; this inbound queue also logs the refusal as
        // "Output queue full".
        EXPECT_EQ(inbound.Enqueue(message, true), i <= 2 ? i : -1);
    }
    EXPECT_THAT(m_Log.Messages("CCmdMsgQueue/Inbound::Enqueue"), ElementsAre("W Output queue full"));
}

TEST_F(CmdMsgQueueTest, PurgeFreesEverythingAndSaysHowMany)
{
    // Purge on an empty queue returns 0 but still logs a line.
    EXPECT_EQ(m_Queue.Purge(), 0);
    Enqueue(1);
    Enqueue(2);
    Enqueue(3);
    EXPECT_EQ(m_Queue.Purge(), 3);
    EXPECT_EQ(m_Queue.GetCount(), 0);
    EXPECT_THAT(m_Log.Messages("CCmdMsgQueue/Outbound::Purge"),
                ElementsAre("I Freed 0 messages", "I Freed 3 messages"));
}

TEST_F(CmdMsgQueueTest, EnqueueLogsTheLengthAndTheFarEndUnlessTold)
{
    CCmdMsgQueue inbound;
    inbound.Initialize(false, "Inbound", 256);
    auto received = Numbered(1);
    // With noLog false the message is logged with its source; the next one, with noLog true, is
    // silent.
    inbound.Enqueue(received, false);
    auto echoed = Numbered(2);
    inbound.Enqueue(echoed, true);
    Enqueue(3, false);

    EXPECT_THAT(m_Log.Messages("CCmdMsgQueue/Inbound::Enqueue"),
                ElementsAre("I Receiving 6 byte message from <SerPck/H1>"));
    EXPECT_THAT(m_Log.Messages("CCmdMsgQueue/Outbound::Enqueue"),
                ElementsAre("I Sending 6 byte message to {SerPck/C1}"));
}

TEST_F(CmdMsgQueueTest, DestructionFreesWhatIsStillQueued)
{
    {
        CCmdMsgQueue inbound;
        inbound.Initialize(false, "Inbound", 256);
        auto message = Numbered(1);
        inbound.Enqueue(message, true);
    }
    {
        CCmdMsgQueue empty;
        empty.Initialize(false, "Spare", 256);
    }
    // Destruction purges what remains, but an empty queue writes no Purge line, unlike an explicit
    // Purge.
    EXPECT_THAT(m_Log.Messages("CCmdMsgQueue/Inbound::Purge"), ElementsAre("I Freed 1 messages"));
    EXPECT_THAT(m_Log.Messages("CCmdMsgQueue/Spare::Purge"), IsEmpty());
}

// One thread fills while another drains, as a service thread and the window do.
TEST(CmdMsgQueueThreadsTest, EveryMessageArrivesOnceInOrder)
{
    constexpr int Total = 2000;
    CCmdMsgQueue queue;
    // A capacity of 64 against 2000 messages forces the producer to meet a full queue and retry.
    queue.Initialize(false, "Inbound", 64);
    std::thread producer([&queue] {
        for (int i = 0; i < Total;) {
            // The number wraps modulo 256 as a byte; the consumer compares with the same cast, so
            // order is still checked.
            auto message = Numbered(static_cast<std::uint8_t>(i));
            if (queue.Enqueue(message, true) > 0)
                ++i;
            else
                std::this_thread::yield();
        }
    });
    int received = 0;
    while (received < Total) {
        std::unique_ptr<CCmdMsg> message;
        // Any result of 0 or more means a message came, including the last one, which returns 0.
        if (queue.Dequeue(message) >= 0) {
            EXPECT_EQ(message->Bytes()[0], static_cast<std::uint8_t>(received));
            ++received;
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_EQ(queue.GetCount(), 0);
}

} // namespace
} // namespace kolvra

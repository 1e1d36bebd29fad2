/*
 * Tests the engine core on its own: posted messages run in order with handlers' posts appended,
 * timers fire by the fake host clock, and sends without any interface are refused while still
 * using up sequence numbers. An engine built with an interface factory that returns nothing, a
 * fake host and fake prompts drives every test. The last test checks that a unit key, the last
 * four address bytes, rebuilds the comm id for each interface type.
 */
#include "ui/main/engine/Engine.h"

#include "protocol/Wnmp.h"
#include "support/FakeEngineHost.h"
#include "support/FakeUserPrompts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kolvra {
namespace {

using namespace std::chrono_literals;
using test::FakeEngineHost;
using test::FakeUserPrompts;
using ::testing::ElementsAre;

class NoInterfaces : public InterfaceFactory {
public:
    // Returning no interface makes every send in these tests fail with -1.
    std::unique_ptr<CBaseIntf> Create(int) override { return nullptr; }
};

class EngineCoreTest : public ::testing::Test {
protected:
    FakeEngineHost host;
    FakeUserPrompts prompts;
    NoInterfaces interfaces;
    Engine engine{host, prompts, interfaces, CSettings("/nonexistent")};
};

TEST_F(EngineCoreTest, PostedMessagesReachTheirHandlersInOrderAndPostsOfHandlersFollow)
{
    std::vector<std::string> seen;
    engine.Handle(WM_KOLVRA_GETCFG_REQUEST, [&](std::uintptr_t w, std::intptr_t l) {
        seen.push_back("request " + std::to_string(w) + "/" + std::to_string(l));
        engine.Post(WM_KOLVRA_GETCFG_RESPONSE, 0, 0);
    });
    engine.Handle(WM_KOLVRA_GETCFG_RESPONSE, [&](std::uintptr_t, std::intptr_t) { seen.push_back("response"); });
    // 0x12345678 is 305419896, as the handler prints it.
    engine.Post(WM_KOLVRA_GETCFG_REQUEST, 0x12345678, 0);
    engine.Post(WM_KOLVRA_GETSTATS_REQUEST, 1, 0); // nobody handles it: dropped
    engine.Post(WM_KOLVRA_GETCFG_REQUEST, 7, 1);
    // 5 = three posts plus the two responses posted by handlers; the unhandled message still
    // counts though it is dropped.
    EXPECT_EQ(host.RunPosted(), 5);
    // Both responses come after the second request, so a handler's post queues behind messages
    // already waiting.
    EXPECT_THAT(seen, ElementsAre("request 305419896/0", "request 7/1", "response", "response"));
}

TEST_F(EngineCoreTest, TimersFireByTheFakeClockUntilKilledAndUnhandledOnesAreKilled)
{
    std::vector<std::pair<std::uint32_t, long long>> fired;
    engine.HandleTimer(ID_TIMER_AUTODISCOVER, [&] { fired.push_back({ID_TIMER_AUTODISCOVER, host.Elapsed().count()}); });
    engine.HandleTimer(ID_TIMER_REQUERY, [&] {
        fired.push_back({ID_TIMER_REQUERY, host.Elapsed().count()});
        engine.KillTimer(ID_TIMER_REQUERY); // one shot
    });
    engine.SetTimer(ID_TIMER_AUTODISCOVER, 2000ms);
    engine.SetTimer(ID_TIMER_REQUERY, 3000ms);
    // No handler is registered for ID_TIMER_DISCOVER, so it is killed when it first fires.
    engine.SetTimer(ID_TIMER_DISCOVER, 100ms);
    host.Advance(6500ms);
    EXPECT_THAT(fired, ElementsAre(std::pair{ID_TIMER_AUTODISCOVER, 2000LL}, std::pair{ID_TIMER_REQUERY, 3000LL},
                                   std::pair{ID_TIMER_AUTODISCOVER, 4000LL}, std::pair{ID_TIMER_AUTODISCOVER, 6000LL}));
    EXPECT_FALSE(host.TimerArmed(ID_TIMER_DISCOVER));
    EXPECT_FALSE(host.TimerArmed(ID_TIMER_REQUERY));
    // Arming again restarts the count.
    engine.SetTimer(ID_TIMER_AUTODISCOVER, 1000ms);
    host.Advance(999ms);
    EXPECT_EQ(fired.size(), 4u);
    host.Advance(1ms);
    EXPECT_EQ(fired.size(), 5u);
}

TEST_F(EngineCoreTest, SendsWithoutAnInterfaceAreRefusedButCountTheSequence)
{
    CCommId card;
    card.SetPcmcia(RoleCard, 1);
    EXPECT_EQ(engine.SendCmd(card, WNMP_REQSTATUS), -1);
    EXPECT_EQ(engine.SendExtCmd(card, EXT_WNMP_REQCFG), -1);
    // The two refused sends used up 1 and 2, so the next number is 3.
    EXPECT_EQ(engine.NextSequence(), 3);
    engine.SetSequence(0xFFFF);
    // The counter is 16-bit: after 0xFFFF it wraps to 0.
    EXPECT_EQ(engine.NextSequence(), 0);
    EXPECT_EQ(engine.ReplyTimeout(0, 88, 1500), 1500);
}

TEST(UnitKey, IsTheLastFourAddressBytesAndRebuildsTheCommIdOfEachInterfaceType)
{
    CCommId network;
    network.SetNetwork({0x02, 0x5A, 0xC1, 0x12, 0x34, 0x56}, RoleCard);
    // Bytes 2 to 5, read little-endian: C1 12 34 56 give 0x563412C1.
    EXPECT_EQ(UnitKeyOf(network), 0x563412C1u);
    EXPECT_EQ(CommIdOfKey(UnitKeyOf(network), IntfNetwork), network);

    struct Case {
        std::int32_t type;
        void (*make)(CCommId&);
    };
    const Case cases[] = {
        {IntfSerPck, [](CCommId& id) { id.SetSerPck(1, RoleCard, 1); }},
        {IntfSerDirect, [](CCommId& id) { id.SetSerDirect(3, RoleCard, 1); }},
        {IntfPcmcia, [](CCommId& id) { id.SetPcmcia(RoleCard, 1); }},
    };
    // For each interface type, rebuilding from the key must give back the same comm id.
    for (const Case& c : cases) {
        CCommId card;
        c.make(card);
        const CCommId rebuilt = CommIdOfKey(UnitKeyOf(card), c.type);
        EXPECT_EQ(rebuilt, card) << rebuilt.Text() << " vs " << card.Text();
    }
}

} // namespace
} // namespace kolvra

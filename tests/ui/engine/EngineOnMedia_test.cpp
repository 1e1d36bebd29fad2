// The engine end to end through real media: a veth pair with three virtual cards, and the
// virtual PCMCIA slot. Posts from the service threads arrive in real time; the fake clock moves
// only where a test moves it.

#include "EngineFixture.h"

#include "sim/pcmcia/VirtualPcmciaDevice.h"
#include "support/NetworkCardRig.h"
#include "ui/main/engine/ProgramInterfaces.h"

#include <gmock/gmock.h>

namespace kolvra::test {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::EndsWith;

std::vector<std::string> MacColumn(const Engine& engine)
{
    std::vector<std::string> macs;
    for (const CardRow& row : const_cast<Engine&>(engine).Cards().Rows())
        macs.push_back(row.columns[CardRow::Mac]);
    return macs;
}

bool HasLine(const Engine& engine, UnitKey key, const std::string& text)
{
    for (const std::string& line : engine.History().Lines(key))
        if (line.ends_with(" - " + text))
            return true;
    return false;
}

class EngineOnNetwork : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!rig.ok())
            GTEST_SKIP() << rig.error();
        Options() = {};
        Options().AutoDiscover = false;
    }
    void TearDown() override { Options() = {}; }

    NetworkCardRig rig{3};
    FakeEngineHost host;
    FakeUserPrompts prompts;
    ProgramInterfaces interfaces{InterfaceSettings{},
                                 std::make_shared<OneAdapterPacketDriver>(rig.Namespace().hostInterface())};
    LogCapture log{2};
    Engine engine{host, prompts, interfaces, CSettings("/nonexistent")};
};

TEST_F(EngineOnNetwork, DiscoveryListsTheThreeCardsAResetCardComesBackAndRemoveCardRemovesIt)
{
    engine.Start();
    ASSERT_EQ(engine.Method(), MethodNetwork) << (prompts.Boxes().empty() ? "" : prompts.Boxes()[0].text);
    engine.ListActions().OnDiscoverCards();
    ASSERT_TRUE(host.RunUntil([&] { return engine.Cards().Units().size() == 3; }));
    const std::vector<CCommId> ids = rig.CardCommIds();
    std::vector<std::string> expected;
    for (const CCommId& id : ids)
        expected.push_back(id.BareText());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(MacColumn(engine), expected);
    for (const CCommId& id : ids)
        EXPECT_TRUE(HasLine(engine, UnitKeyOf(id), "Card discovered"));
    EXPECT_THAT(log.Messages("CKolvraDlg::ProcessWnmpMsg"), Contains(::testing::StartsWith("I Send WNMP_REQSTATUS (A7) to ")));

    // Reset the first card: it leaves the list, restarts, says so, and is listed again.
    const UnitKey first = UnitKeyOf(ids[0]);
    engine.ListActions().OnSelectionChanged(first);
    engine.ListActions().OnResetCard();
    EXPECT_EQ(engine.Cards().Units().size(), 2u);
    ASSERT_TRUE(host.RunUntil([&] { return HasLine(engine, first, "#0001 Unit has initialized"); }));
    EXPECT_TRUE(HasLine(engine, first, "Card reset via command"));
    host.Advance(900ms); // the re-query after the run-time message
    ASSERT_TRUE(host.RunUntil([&] { return engine.Cards().Units().size() == 3; }));

    engine.ListActions().OnSelectionChanged(UnitKeyOf(ids[1]));
    engine.ListActions().OnRemoveCard();
    EXPECT_EQ(engine.Cards().Units().size(), 2u);
    EXPECT_EQ(engine.Cards().Find(ids[1]), nullptr);
    EXPECT_TRUE(HasLine(engine, UnitKeyOf(ids[1]), "Card removed"));
}

TEST(EngineOnPcmcia, TheVirtualSlotsCardIsListedWithItsHistory)
{
    CVirtualPcmciaDevice::ServeVirtualSlots();
    InterfaceSettings settings;
    settings.pcmciaDevice = "virtual-engine-test";
    FakeEngineHost host;
    FakeUserPrompts prompts;
    ProgramInterfaces interfaces(settings);
    Options().AutoDiscover = false;
    Engine engine(host, prompts, interfaces, CSettings("/nonexistent"));
    engine.Methods().OnMethodClicked(MethodPcmcia);
    ASSERT_EQ(engine.Method(), MethodPcmcia) << (prompts.Boxes().empty() ? "" : prompts.Boxes()[0].text);
    engine.ListActions().OnDiscoverCards();
    ASSERT_TRUE(host.RunUntil([&] { return !engine.Cards().Empty(); }));
    EXPECT_FALSE(host.TimerArmed(ID_TIMER_DISCOVER));
    const CardRow& row = engine.Cards().Rows()[0];
    EXPECT_EQ(row.columns[CardRow::Mac].size(), 17u);
    EXPECT_FALSE(row.columns[CardRow::Ip].empty());
    EXPECT_FALSE(row.columns[CardRow::Name].empty());
    EXPECT_FALSE(row.columns[CardRow::Software].empty());
    ASSERT_FALSE(engine.ShownHistory().empty());
    EXPECT_THAT(engine.ShownHistory().back(), EndsWith(" - Card discovered"));
    Options() = {};
}

} // namespace
} // namespace kolvra::test

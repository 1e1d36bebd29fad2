// The engine end to end through real media: a veth pair with three virtual cards, and the
// virtual PCMCIA slot. Posts from the service threads arrive in real time; the fake clock moves
// only where a test moves it.

#include "EngineFixture.h"

#include "protocol/ConfigBlock.h"
#include "protocol/NetFrame.h"
#include "sim/pcmcia/VirtualPcmciaDevice.h"
#include "support/NetworkCardRig.h"
#include "ui/main/engine/ProgramInterfaces.h"

#include <gmock/gmock.h>

#include <array>
#include <optional>
#include <span>

namespace kolvra::test {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using Bytes = std::vector<std::uint8_t>;

std::vector<std::string> MacColumn(const Engine& engine)
{
    std::vector<std::string> macs;
    // The rows come back in list order, so tests can compare this against an expected order.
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

std::size_t CountLines(const Engine& engine, UnitKey key, const std::string& text)
{
    const std::deque<std::string>& lines = engine.History().Lines(key);
    // Applies the same suffix rule as HasLine, but counts the matches, so a test can tell one
    // "Card discovered" line from two.
    return std::size_t(std::count_if(lines.begin(), lines.end(),
                                     [&](const std::string& line) { return line.ends_with(" - " + text); }));
}

// Another program on this host (kolvra-cli, say) on the same adapter, so that the cards answer it
// at the address the window's interface receives on. It changes a card behind the window's back:
// reads its configuration, writes it back with a new address and name, and resets the card.
class NeighbourProgram {
public:
    explicit NeighbourProgram(const std::string& interfaceName)
        : m_Adapter(SystemPacketDriver()->OpenAdapter(interfaceName, {false, 0x100000, 50}))
    {
        // Both an open adapter and its permanent address are needed, because that address is the
        // source of every frame sent.
        m_bOk = m_Adapter && m_Adapter->GetPermanentAddress(m_Own);
    }
    bool ok() const { return m_bOk; }

    bool Renumber(const MacAddress& card, const Ipv4Address& ip, const std::string& name)
    {
        // This is a read-modify-write: only the address and name change, and the rest of the
        // card's configuration is written back as read.
        const std::optional<Bytes> reply = Request(card, WNMP_GETCFG, {}, WNMP_SENDCFG);
        ConfigBlock config{};
        // A negative result from StoreBasicRecord means the reply's payload was not taken as a
        // basic record.
        if (!reply || config.StoreBasicRecord(WnmpPayload(*reply).data(), WnmpPayload(*reply).size()) < 0)
            return false;
        config.Set<CardConfig::LocalIpAddr>(ip);
        config.Set<CardConfig::UnitName>(name);
        Bytes record;
        // The steps short-circuit in order: a record with a checksum, then the write and its
        // acknowledgement, then the reset. The reset waits for no reply, because the card
        // restarts.
        return config.RecordWithChecksum(ConfigRecordKind::Basic, record) > 0 &&
               Request(card, WNMP_SETCFG, record, WNMP_SETCFGACK) && Send(card, WNMP_RESET, {});
    }

private:
    bool Send(const MacAddress& card, std::uint16_t command, WnmpBytes payload)
    {
        Bytes message;
        // The pre-increment gives each message a new number, from 0x4001 on, which Request then
        // matches the reply against.
        BuildWnmpMessage(command, ++m_Sequence, payload, message);
        std::array<std::uint8_t, MaxNetFrameSize> frame{};
        const int length = BuildNetFrame(FrameLayout::EthernetII, card, m_Own, message, frame);
        // A length of zero or less means no frame was built, and nothing is sent.
        return length > 0 && m_Adapter->Send(frame.data(), std::size_t(length));
    }
    // Sends command and waits (at most 100 reads of 50 ms) for the card's reply to it.
    std::optional<Bytes> Request(const MacAddress& card, std::uint16_t command, WnmpBytes payload, std::uint16_t reply)
    {
        if (!Send(card, command, payload))
            return std::nullopt;
        for (int read = 0; read < 100; ++read) {
            const PacketBatch* batch = nullptr;
            // A failed read or a rejected batch ends the wait at once, rather than after the
            // remaining reads.
            if (!m_Adapter->Receive(batch) || BatchCheck(batch) != 0)
                return std::nullopt;
            for (const PacketRecord& record : batch->records) {
                ReceivedFrame frame;
                const auto bytes = std::span(batch->bytes).subspan(record.offset, record.capturedLength);
                // Frames from other sources, with other commands or with other sequence numbers
                // are skipped. That includes the window's own traffic on the same interface.
                if (ParseNetFrame(AdapterMedium::Ethernet, bytes, frame) == FrameParse::Wnmp && frame.source == card &&
                    WnmpCommand(frame.message) == reply && WnmpSequence(frame.message) == m_Sequence)
                    return Bytes(frame.message.begin(), frame.message.end());
            }
        }
        return std::nullopt;
    }

    std::unique_ptr<PacketAdapter> m_Adapter;
    MacAddress m_Own{};
    std::uint16_t m_Sequence = 0x4000;
    bool m_bOk = false;
};

class EngineOnNetwork : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!rig.ok())
            GTEST_SKIP() << rig.error();
        Options() = {};
        Options().AutoDiscover = false;
    }
    // The engine stops first: its service thread reads the options while it runs.
    void TearDown() override
    {
        engine.Shutdown();
        Options() = {};
    }

    NetworkCardRig rig{3};
    FakeEngineHost host;
    FakeUserPrompts prompts;
    ProgramInterfaces interfaces{InterfaceSettings{},
                                 std::make_shared<OneAdapterPacketDriver>(rig.Namespace().hostInterface())};
    LogCapture log{2};
    // A settings path that does not exist gives the engine no stored settings to load.
    Engine engine{host, prompts, interfaces, CSettings("/nonexistent")};
};

TEST_F(EngineOnNetwork, DiscoveryListsTheThreeCardsAResetCardComesBackAndRemoveCardRemovesIt)
{
    engine.Start();
    // If the network method did not start, the first prompt box's text says why.
    ASSERT_EQ(engine.Method(), MethodNetwork) << (prompts.Boxes().empty() ? "" : prompts.Boxes()[0].text);
    engine.ListActions().OnDiscoverCards();
    ASSERT_TRUE(host.RunUntil([&] { return engine.Cards().Units().size() == 3; }));
    const std::vector<CCommId> ids = rig.CardCommIds();
    std::vector<std::string> expected;
    for (const CCommId& id : ids)
        expected.push_back(id.BareText());
    // The list is expected in ascending order of the cards' bare address texts, whatever order the
    // rig reports them in.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(MacColumn(engine), expected);
    for (const CCommId& id : ids)
        EXPECT_TRUE(HasLine(engine, UnitKeyOf(id), "Card discovered"));
    EXPECT_THAT(log.Messages("CKolvraDlg::ProcessWnmpMsg"), Contains(::testing::StartsWith("I Send WNMP_REQSTATUS (A7) to ")));

    // Reset the first card: it leaves the list, restarts, says so, and is listed again.
    const UnitKey first = UnitKeyOf(ids[0]);
    engine.ListActions().OnSelectionChanged(first);
    engine.ListActions().OnResetCard();
    // On the network method, a reset takes the card off the list at once.
    EXPECT_EQ(engine.Cards().Units().size(), 2u);
    ASSERT_TRUE(host.RunUntil([&] { return HasLine(engine, first, "#0001 Unit has initialized"); }));
    EXPECT_TRUE(HasLine(engine, first, "Card reset via command"));
    host.Advance(900ms); // the re-query after the run-time message
    ASSERT_TRUE(host.RunUntil([&] { return engine.Cards().Units().size() == 3; }));

    engine.ListActions().OnSelectionChanged(UnitKeyOf(ids[1]));
    // Selection moves to the second card first, because Remove Card acts on the selected unit.
    engine.ListActions().OnRemoveCard();
    EXPECT_EQ(engine.Cards().Units().size(), 2u);
    EXPECT_EQ(engine.Cards().Find(ids[1]), nullptr);
    EXPECT_TRUE(HasLine(engine, UnitKeyOf(ids[1]), "Card removed"));
}

TEST_F(EngineOnNetwork, ACardRenumberedAndResetByAnotherProgramIsReDiscoveredWithItsNewParametersInItsPlace)
{
    NeighbourProgram neighbour(rig.Namespace().hostInterface());
    if (!neighbour.ok())
        GTEST_SKIP() << "no second handle on " << rig.Namespace().hostInterface();
    RecordingObserver observer;
    // The observer is attached only here; the other network test records no view events.
    engine.SetObserver(&observer);
    engine.Start();
    engine.ListActions().OnDiscoverCards();
    ASSERT_TRUE(host.RunUntil([&] { return engine.Cards().Units().size() == 3; }));
    const std::vector<CCommId> ids = rig.CardCommIds();
    const UnitKey changed = UnitKeyOf(ids[1]);
    // The card's row and the whole address column are captured before the change, to prove the
    // card comes back in the same place.
    const int place = engine.Cards().RowOf(changed);
    const std::vector<std::string> macs = MacColumn(engine);
    // Clearing the events leaves only those caused by the renumbering.
    observer.events.clear();

    ASSERT_TRUE(neighbour.Renumber(ids[1].Address(), {10, 0, 9, 9}, "RENUMBERED"));
    // The card restarts and says so to this host; the window asks again 900 ms later.
    ASSERT_TRUE(host.RunUntil([&] { return HasLine(engine, changed, "#0001 Unit has initialized"); }));
    host.Advance(900ms);
    ASSERT_TRUE(host.RunUntil([&] { return HasLine(engine, changed, "Card re-discovered with new parameters"); }));

    EXPECT_EQ(MacColumn(engine), macs);
    const CardRow& row = engine.Cards().Rows()[std::size_t(place)];
    EXPECT_EQ(row.key, changed);
    EXPECT_EQ(row.columns[CardRow::Ip], "10.0.9.9");
    EXPECT_EQ(row.columns[CardRow::Name], "RENUMBERED");
    // Re-discovery replaces the row in place: a removal and an insertion at the same index, and
    // nothing else.
    EXPECT_THAT(observer.events, ElementsAre("remove " + std::to_string(place),
                                             "insert " + std::to_string(place) + " " + macs[std::size_t(place)]));
    EXPECT_EQ(CountLines(engine, changed, "Card discovered"), 1u);
    EXPECT_EQ(CountLines(engine, changed, "Card re-discovered with new parameters"), 1u);
    EXPECT_THAT(engine.History().Lines(changed).front(), EndsWith(" - Card discovered"));
    // The two untouched cards keep a single history line each.
    for (const CCommId& other : {ids[0], ids[2]})
        EXPECT_THAT(engine.History().Lines(UnitKeyOf(other)), ElementsAre(EndsWith(" - Card discovered")));
    // The other program's replies reach this host's address too; they answer nothing of ours.
    EXPECT_THAT(log.Messages("CKolvraDlg::ProcessWnmpMsg"), Contains("I ... the preceeding response was not expected"));
}

TEST(EngineOnPcmcia, TheVirtualSlotsCardIsListedWithItsHistory)
{
    // Called before the engine exists, so the slot named below can be opened.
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
    // The discovery timer is disarmed once the card has answered.
    EXPECT_FALSE(host.TimerArmed(ID_TIMER_DISCOVER));
    const CardRow& row = engine.Cards().Rows()[0];
    // Seventeen characters is six two-digit bytes with five separators.
    EXPECT_EQ(row.columns[CardRow::Mac].size(), 17u);
    EXPECT_FALSE(row.columns[CardRow::Ip].empty());
    EXPECT_FALSE(row.columns[CardRow::Name].empty());
    EXPECT_FALSE(row.columns[CardRow::Software].empty());
    ASSERT_FALSE(engine.ShownHistory().empty());
    EXPECT_THAT(engine.ShownHistory().back(), EndsWith(" - Card discovered"));
    // The engine shuts down before the options are reset, as in EngineOnNetwork's TearDown.
    engine.Shutdown();
    Options() = {};
}

} // namespace
} // namespace kolvra::test

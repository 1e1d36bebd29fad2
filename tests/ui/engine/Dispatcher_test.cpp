/*
 * Tests how the engine dispatches incoming WNMP messages. Each test feeds bytes either as a reply
 * from a card (FromCard) or as an echo of what the host sent (Arrive). It then checks the log
 * lines under one source, the card's history lines, what was posted, which timers are armed, and
 * the listed units and rows. The fixture's SetUp discovers one card, so every test starts with
 * exactly that unit listed. OperationState's pending flags and currentUnitKey decide whether a
 * reply is taken; tests set them directly before feeding the reply.
 */
#include "EngineFixture.h"

#include "protocol/ConfigBlock.h"
#include "ui/main/engine/Dispatcher.h"

#include <gmock/gmock.h>

namespace kolvra::test {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Posted = FakeEngineHost::Posted;
using Bytes = std::vector<std::uint8_t>;

// Log source under which the dispatcher writes its lines; tests slice its messages by count to see
// only what one arrival logged.
constexpr const char* kProcess = "CKolvraDlg::ProcessWnmpMsg";
// The card SetUp lists; its address ends in 0x01, as SetUp's row event "insert 0
// 02:5A:C1:00:00:01" shows.
const CCommId kCard = NetworkCard(0x01);
// How kCard prints inside log lines, braces included, used to build the expected " to " and " from
// " suffixes.
const std::string kCardText = "{02:5A:C1:00:00:01}";
// Second log line written after a reply that no pending operation was waiting for; it follows the
// "Recv" line.
const std::string kNotExpected = "I ... the preceeding response was not expected";

// A uniform fill lets a test check where the bytes landed, e.g. Data()[87] == 9 for the last byte
// of an 88-byte record filled with 9.
Bytes Record(std::size_t size, std::uint8_t fill)
{
    return Bytes(size, fill);
}

// An extended record of 600 bytes: StructLength 600 at byte 128.
Bytes ExtendedRecord()
{
    Bytes record(600, 0x33);
    // The length is little-endian: 600 is 0x0258, so byte 128 gets 0x58 and byte 129 gets 0x02.
    record[128] = 600 & 0xFF;
    record[129] = 600 >> 8;
    return record;
}

class DispatcherTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Discovery needs the network method, so it is started before the first reply.
        StartIn(MethodNetwork);
        FromCard(kCard, StatusReply({}));
        // Every later Unit() call relies on this single card having been listed.
        ASSERT_EQ(engine.Cards().Units().size(), 1u);
        // Drains what discovery posted, so marks taken with Delivered() in the tests count only
        // their own posts.
        host.RunPosted();
    }
    // Dereferences Find without a check and relies on SetUp having listed kCard.
    CUnit& Unit() { return *engine.Cards().Find(kCard); }
    std::vector<std::string> HistoryOf(const CCommId& id)
    {
        std::vector<std::string> texts;
        for (const std::string& line : engine.History().Lines(UnitKeyOf(id)))
            texts.push_back(line.substr(11)); // after "hh:mm:ss - "
        return texts;
    }
    // Taken as a mark before an arrival; PostedSince then counts from it.
    std::size_t Delivered() const { return host.Delivered().size(); }
    // What the handlers posted since then, without the intake's own messages.
    std::vector<Posted> PostedSince(std::size_t from)
    {
        // Handlers post while running; delivering the queue first makes their posts countable
        // here.
        host.RunPosted();
        std::vector<Posted> posted;
        for (std::size_t i = from; i < host.Delivered().size(); ++i)
            if (host.Delivered()[i].message != WM_KOLVRA_WNMP_MSG)
                posted.push_back(host.Delivered()[i]);
        return posted;
    }
};

// Every code and sub-code: what is logged, what goes into the card's history, what is posted.
TEST_F(DispatcherTest, TheDispatchTable)
{
    OperationState& ops = engine.Operations();
    const UnitKey key = UnitKeyOf(kCard);
    // One row of the table. Its before hook prepares OperationState or the unit. The three vectors
    // are exact expectations, so an extra log line, history line or post fails the case.
    struct Case {
        const char* name;
        bool echo; // sent by the program: from the host to the card
        Bytes message;
        std::function<void()> before;
        std::vector<std::string> logLines;
        std::vector<std::string> history;
        std::vector<Posted> posted;
    };
    // kCardConfigSize bytes of 0x11, stored in the unit by withStored for the set-config ack to be
    // compared against.
    Bytes stored = Record(kCardConfigSize, 0x11);
    Bytes differsInManagerMac = stored;
    // The A3 cases expect a difference at byte 50 to still verify.
    differsInManagerMac[50] = 0x99;
    Bytes differsInName = stored;
    // A difference at byte 20 makes the ack fail to verify in both the basic and the extended
    // case.
    differsInName[20] = 0x99;
    // Builds a before hook that makes kCard the current unit and raises one pending flag through a
    // pointer to member. The inner lambda copies flag and key because it runs after pending() has
    // returned.
    const auto pending = [&](bool OperationState::*flag) {
        return [&ops, flag, key] {
            ops.currentUnitKey = key;
            ops.*flag = true;
        };
    };
    // Like pending, but it also stores the reference record in the unit, because the ack cases
    // compare the returned bytes against the unit's stored config.
    const auto withStored = [&](bool OperationState::*flag) {
        return [this, &ops, flag, key, stored] {
            ops.currentUnitKey = key;
            ops.*flag = true;
            Unit().m_Config.StoreBasicRecord(stored.data(), stored.size());
        };
    };
    const Bytes extended = ExtendedRecord();
    const Bytes expansion = Record(96, 0x41);
    const std::string to = " to " + kCardText;
    // The extended config receive line ends in a space after this suffix, as its two cases expect.
    const std::string from = " from " + kCardText;
    // Echo cases log "Send ... to" and replies "Recv ... from". Replies arriving with no flag
    // raised add kNotExpected and post nothing. A failed ack posts a set-config request with the
    // unit key and 1 rather than a response, while the A8 status reply from a listed card logs at
    // D level only. Commands arriving from a card rather than the host, and unknown codes or
    // sub-codes, leave no log, history or post.
    const Case cases[] = {
        {"A0", true, Message(WNMP_GETCFG), {}, {"I Send WNMP_GETCFG (A0)" + to}, {}, {}},
        {"A1", false, Message(WNMP_SENDCFG, stored), pending(&OperationState::configReadPending),
         {"I Recv WNMP_SENDCFG (A1)" + from}, {}, {{WM_KOLVRA_GETCFG_RESPONSE, 0, 0}}},
        {"A1 unexpected", false, Message(WNMP_SENDCFG, stored), {}, {"I Recv WNMP_SENDCFG (A1)" + from, kNotExpected}, {}, {}},
        {"A2", true, Message(WNMP_SETCFG, stored), {}, {"I Send WNMP_SETCFG (A2)" + to}, {"Card update sent"}, {}},
        {"A3 verified", false, Message(WNMP_SETCFGACK, differsInManagerMac), withStored(&OperationState::configWritePending),
         {"I Recv WNMP_SETCFGACK (A3)" + from}, {"Card update verified"}, {{WM_KOLVRA_SETCFG_RESPONSE0, 0, 0}}},
        {"A3 different", false, Message(WNMP_SETCFGACK, differsInName), withStored(&OperationState::configWritePending),
         {"I Recv WNMP_SETCFGACK (A3)" + from}, {"Card update failed to verify"}, {{WM_KOLVRA_SETCFG_REQUEST0, key, 1}}},
        {"A3 unexpected", false, Message(WNMP_SETCFGACK, stored), {}, {"I Recv WNMP_SETCFGACK (A3)" + from, kNotExpected}, {}, {}},
        {"A4", true, Message(WNMP_REQSTATS), {}, {"I Send WNMP_REQSTATS (A4)" + to}, {}, {}},
        {"A5", false, Message(WNMP_SENDSTATS, Record(88, 7)), pending(&OperationState::statsPending),
         {"I Recv WNMP_SENDSTATS (A5)" + from}, {}, {{WM_KOLVRA_GETSTATS_RESPONSE, 0, 0}}},
        {"A5 unexpected", false, Message(WNMP_SENDSTATS, Record(88, 7)), {}, {"I Recv WNMP_SENDSTATS (A5)" + from, kNotExpected}, {}, {}},
        {"A6", true, Message(WNMP_CLRSTATS), {}, {"I Send WNMP_CLRSTATS (A6)" + to}, {}, {}},
        {"A7", true, Message(WNMP_REQSTATUS), {}, {"I Send WNMP_REQSTATUS (A7)" + to}, {}, {}},
        {"A8 known card", false, StatusReply({}), {}, {"D Recv WNMP_SENDSTATUS (A8)" + from}, {}, {}},
        {"A9", true, Message(WNMP_RESET), {}, {"I Send WNMP_RESET (A9)" + to}, {"Card reset via command"}, {}},
        {"AA", true, Message(WNMP_TFTPSTART), {}, {"I Send WNMP_TFTPSTART (AA)" + to}, {"TFTP transfer command sent"}, {}},
        {"AC", true, Message(WNMP_REQDEBUG), {}, {"I Send WNMP_REQDEBUG (AC)" + to}, {}, {}},
        {"AE", true, Message(WNMP_FWDATA, Record(16, 1)), {}, {"I Send WNMP_FWDATA (AE)" + to}, {}, {}},
        {"AE last", true, Message(WNMP_FWDATA, Record(16, 1)), [&] { ops.lastFirmwareBlockSent = true; },
         {"I Send WNMP_FWDATA (AE)" + to}, {"Last firmware data packet sent"}, {}},
        {"AF", false, Message(WNMP_FWACK), [&] { ops.firmwarePending = true; }, {"I Recv WNMP_FWACK (AF)" + from}, {},
         {{WM_KOLVRA_FWUPDATE_RESPONSE, key, 0}}},
        {"AF unexpected", false, Message(WNMP_FWACK), {}, {"I Recv WNMP_FWACK (AF)" + from, kNotExpected}, {}, {}},
        {"B3", true, Message(WNMP_SARTEST), {}, {"I Send WNMP_SARTEST (B3)" + to}, {"SAR Test initiated"}, {}},
        {"B2 A0", true, ExtMessage(EXT_WNMP_REQCFG), {}, {"I Send EXT WNMP_REQCFG (B2 A0)" + to}, {}, {}},
        {"B2 A1", false, ExtMessage(EXT_WNMP_SENDCFG, extended), pending(&OperationState::configReadPending),
         {"I Recv EXT WNMP_SENDCFG (B2 A1)" + from + " "}, {}, {{WM_KOLVRA_GETCFG_RESPONSE, 0, 0}}},
        {"B2 A1 unexpected", false, ExtMessage(EXT_WNMP_SENDCFG, extended), {},
         {"I Recv EXT WNMP_SENDCFG (B2 A1)" + from + " ", kNotExpected}, {}, {}},
        {"B2 A2", true, ExtMessage(EXT_WNMP_SETCFG, stored), {}, {"I Send EXT WNMP_SETCFG (B2 A2)" + to}, {"Card update sent"}, {}},
        {"B2 A3 verified", false, ExtMessage(EXT_WNMP_SETCFGACK, stored), withStored(&OperationState::configWritePending),
         {"I Recv EXT WNMP_SETCFGACK (B2 A3)" + from}, {"Card update verified"}, {{WM_KOLVRA_SETCFG_RESPONSE1, 0, 0}}},
        {"B2 A3 different", false, ExtMessage(EXT_WNMP_SETCFGACK, differsInName), withStored(&OperationState::configWritePending),
         {"I Recv EXT WNMP_SETCFGACK (B2 A3)" + from}, {"Card update failed to verify"}, {{WM_KOLVRA_SETCFG_REQUEST1, key, 1}}},
        {"B2 A7", true, ExtMessage(EXT_WNMP_REQSTATUS), {}, {"I Send EXT WNMP_REQSTATUS (B2 A7)" + to}, {}, {}},
        {"B2 A8", false, ExtMessage(EXT_WNMP_SENDSTATS, expansion), pending(&OperationState::expInfoPending),
         {"I Recv EXT WNMP_SENDSTATS (B2 A8)" + from}, {}, {{WM_KOLVRA_GETEXPINFO_RESPONSE, 0, 0}}},
        {"B2 A8 unexpected", false, ExtMessage(EXT_WNMP_SENDSTATS, expansion), {},
         {"I Recv EXT WNMP_SENDSTATS (B2 A8)" + from, kNotExpected}, {}, {}},
        {"B2 unknown sub-code", false, ExtMessage(0x00C4, expansion), {}, {}, {}, {}},
        {"unknown code", false, Message(0x00C5, Record(4, 0)), {}, {}, {}, {}},
        {"another host's request", false, Message(WNMP_RESET), {}, {}, {}, {}},
        {"another host's extended request", false, ExtMessage(EXT_WNMP_SETCFG, stored), {}, {}, {}, {}},
    };
    // Only the dispatcher is under test: what it posts is recorded, not handled by the parts.
    for (std::uint32_t posted : {WM_KOLVRA_GETCFG_RESPONSE, WM_KOLVRA_SETCFG_REQUEST0, WM_KOLVRA_SETCFG_REQUEST1,
                                 WM_KOLVRA_SETCFG_RESPONSE0, WM_KOLVRA_SETCFG_RESPONSE1, WM_KOLVRA_GETSTATS_RESPONSE,
                                 WM_KOLVRA_GETEXPINFO_RESPONSE, WM_KOLVRA_FWUPDATE_RESPONSE})
        engine.Handle(posted, [](std::uintptr_t, std::intptr_t) {});
    // The cases share one engine, so each one resets what the previous case left behind before it
    // is fed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No flag carries over; a case without a before hook sees no pending operation and so
        // takes the "not expected" path.
        ops = OperationState{};
        // History is cleared so that HistoryOf compares only this case's lines.
        engine.ListActions().OnClearAllHistory();
        if (c.before)
            c.before();
        // Marks taken before the arrival so that the checks below see only what this case
        // produced.
        const std::size_t logBefore = log.Messages(kProcess).size();
        const std::size_t postedBefore = Delivered();
        // An echo arrives from the host's own address to the card, which is how the dispatcher
        // sees a command the program sent.
        if (c.echo)
            Arrive(FakeIntf::Host(), kCard, c.message);
        else
            FromCard(kCard, c.message);
        const std::vector<std::string> logged = log.Messages(kProcess);
        // Slice of the log after the mark; an empty expectation means nothing was logged under
        // kProcess.
        EXPECT_EQ(std::vector(logged.begin() + std::ptrdiff_t(logBefore), logged.end()), c.logLines);
        EXPECT_EQ(HistoryOf(kCard), c.history);
        EXPECT_EQ(PostedSince(postedBefore), c.posted);
    }
}

TEST_F(DispatcherTest, RepliesAreStoredInTheCardAndTheirTimersKilled)
{
    OperationState& ops = engine.Operations();
    // Replies are only taken from the current unit; this makes kCard current for every reply
    // below.
    ops.currentUnitKey = UnitKeyOf(kCard);
    // Each timer is armed for 10 s, so finding it unarmed afterwards shows that the reply killed
    // it rather than that it expired.
    for (std::uint32_t timer : {ID_TIMER_GETCFG, ID_TIMER_SETCFG1, ID_TIMER_GETSTATS, ID_TIMER_GETEXPINFO})
        engine.SetTimer(timer, 10s);

    ops.configReadPending = true;
    const Bytes extended = ExtendedRecord();
    FromCard(kCard, ExtMessage(EXT_WNMP_SENDCFG, extended));
    EXPECT_TRUE(Unit().m_bConfigValid);
    // The whole 600-byte extended record, beyond the basic size, lands in the unit's config.
    EXPECT_TRUE(std::equal(extended.begin(), extended.end(), Unit().m_Config.Data()));
    EXPECT_FALSE(ops.configReadPending);
    EXPECT_FALSE(host.TimerArmed(ID_TIMER_GETCFG));
    // A duplicate reply falls into "not expected" and posts nothing more.
    FromCard(kCard, ExtMessage(EXT_WNMP_SENDCFG, extended));
    // Only the first reply posted; the flag it cleared makes the duplicate unexpected.
    EXPECT_EQ(host.DeliveredOf(WM_KOLVRA_GETCFG_RESPONSE).size(), 1u);

    ops.statsPending = true;
    FromCard(kCard, Message(WNMP_SENDSTATS, Record(88, 9)));
    EXPECT_TRUE(Unit().m_bStatsValid);
    // Byte 87 is the last of the 88-byte stats record, so this checks that the record was copied
    // in full.
    EXPECT_EQ(Unit().m_Stats.Data()[87], 9);
    EXPECT_FALSE(host.TimerArmed(ID_TIMER_GETSTATS));

    ops.expInfoPending = true;
    FromCard(kCard, ExtMessage(EXT_WNMP_SENDSTATS, Record(96, 0x41)));
    // The expansion info keeps the 96 bytes exactly as they came.
    EXPECT_EQ(Unit().m_ExpansionInfo, Record(96, 0x41));
    EXPECT_FALSE(host.TimerArmed(ID_TIMER_GETEXPINFO));

    // A reply from another card than the current one is not taken.
    ops.configWritePending = true;
    // NetworkCard(0x02) has a different unit key from the current one, so the ack is neither taken
    // nor counted as the card's.
    FromCard(NetworkCard(0x02), ExtMessage(EXT_WNMP_SETCFGACK, Record(128, 0)));
    EXPECT_TRUE(ops.configWritePending);
    // ID_TIMER_SETCFG1 was armed at the start and nothing here killed it.
    EXPECT_TRUE(host.TimerArmed(ID_TIMER_SETCFG1));
}

// A device of another maker whose address ends in the card's four bytes shares its unit key, but it
// is not the card: its reply leaves the operation waiting for the card under its time-out, which
// retries and in the end fails with the fail box, rather than ending it with the wait cursor up;
// its status reply does not list it beside the card under the same key.
TEST_F(DispatcherTest, ADeviceSharingTheCardsUnitKeyIsNeitherTakenForTheCardNorListed)
{
    // With the filter on, the stranger's traffic would be dropped before dispatch; turning it off
    // makes the dispatcher itself tell the devices apart.
    Options().FilterNorvikOnly = false;
    CCommId stranger;
    // Its address ends in C1 00 00 01, the same four bytes as kCard's, so both give the unit key
    // 0x010000C1.
    stranger.SetNetwork({0x00, 0x11, 0xC1, 0x00, 0x00, 0x01}, RoleCard);
    ASSERT_EQ(UnitKeyOf(stranger), UnitKeyOf(kCard));
    OperationState& ops = engine.Operations();
    ops.currentUnitKey = UnitKeyOf(kCard);
    // A pending flag, the time-out that would retry it, and a reply the stranger sends that the
    // card would have answered with.
    struct Case {
        bool OperationState::*pending;
        std::uint32_t timer;
        Bytes reply;
    };
    const Case cases[] = {
        {&OperationState::configReadPending, ID_TIMER_GETCFG, Message(WNMP_SENDCFG, Record(128, 1))},
        {&OperationState::configReadPending, ID_TIMER_GETCFG, ExtMessage(EXT_WNMP_SENDCFG, ExtendedRecord())},
        {&OperationState::configWritePending, ID_TIMER_SETCFG0, Message(WNMP_SETCFGACK, Record(128, 1))},
        {&OperationState::statsPending, ID_TIMER_GETSTATS, Message(WNMP_SENDSTATS, Record(88, 1))},
        {&OperationState::expInfoPending, ID_TIMER_GETEXPINFO, ExtMessage(EXT_WNMP_SENDSTATS, Record(96, 1))},
    };
    for (const Case& c : cases) {
        // Each round raises only its own flag and arms its own timer, then lowers the flag so the
        // next round starts clean.
        ops.*c.pending = true;
        engine.SetTimer(c.timer, 10s);
        const std::size_t before = Delivered();
        FromCard(stranger, c.reply);
        EXPECT_TRUE(ops.*c.pending) << c.timer;
        EXPECT_TRUE(host.TimerArmed(c.timer)) << c.timer;
        EXPECT_THAT(PostedSince(before), IsEmpty()) << c.timer;
        ops.*c.pending = false;
    }

    // The stranger's status reply, under the card's key, must not overwrite the card's unit.
    FromCard(stranger, StatusReply({.mac = {0x00, 0x11, 0xC1, 0x00, 0x00, 0x01}, .name = "STRANGER"}));
    ASSERT_EQ(engine.Cards().Units().size(), 1u);
    EXPECT_EQ(engine.Cards().Rows().size(), 1u);
    // "CARD" is the name in the card's own status reply from SetUp, which is still in place.
    EXPECT_EQ(Unit().m_Status.Get<Status::CardName>(), "CARD");
    EXPECT_THAT(log.Messages(kProcess), Contains("W   (" + stranger.Text() + " ends like the address of a listed card; not listed)"));
}

TEST_F(DispatcherTest, RepliesTooShortOrCutAreNeverReadPastTheirEnd)
{
    OperationState& ops = engine.Operations();
    ops.currentUnitKey = UnitKeyOf(kCard);
    // Both flags are raised so that neither short reply can be dropped as merely unexpected.
    ops.configReadPending = ops.statsPending = true;
    engine.SetTimer(ID_TIMER_GETCFG, 10s);
    // Shorter than a record: not taken, the time-out will retry.
    FromCard(kCard, Message(WNMP_SENDCFG, Record(100, 1)));
    // 87 bytes is one short of the 88-byte stats record.
    FromCard(kCard, Message(WNMP_SENDSTATS, Record(87, 1)));
    // The length field occupies bytes 128 and 129, so a 129-byte extended record ends before the
    // length can be read.
    FromCard(kCard, ExtMessage(EXT_WNMP_SENDCFG, Record(129, 1)));
    EXPECT_TRUE(ops.configReadPending);
    EXPECT_TRUE(ops.statsPending);
    EXPECT_TRUE(host.TimerArmed(ID_TIMER_GETCFG));
    EXPECT_FALSE(Unit().m_bConfigValid);
    // An extended record stating more than came: cut to what came.
    Bytes claimsMore = ExtendedRecord();
    // The record claims 0xFFFF = 65535 bytes but only 600 arrive; the copy must stop at 600.
    claimsMore[128] = 0xFF;
    claimsMore[129] = 0xFF;
    FromCard(kCard, ExtMessage(EXT_WNMP_SENDCFG, claimsMore));
    EXPECT_TRUE(Unit().m_bConfigValid);
    EXPECT_EQ(Unit().m_Config.Data()[599], 0x33);
    // Byte 600 was never sent, so it must stay zero rather than be filled from beyond the reply.
    EXPECT_EQ(Unit().m_Config.Data()[600], 0);
    // Headers that lie or end early, and a cut extended header.
    for (const Bytes& broken : {Bytes{0x00, 0xA8, 0x00}, Bytes{0x00, 0xB2, 0x00, 0x01, 0x00, 0x01, 0xA1},
                                Bytes{0x00, 0xA8, 0x00, 0x01, 0x00, 0x47, 0x01, 0x02}})
        FromCard(NetworkCard(0x09), broken);
    // None of the broken frames lists a unit from the new source.
    EXPECT_EQ(engine.Cards().Units().size(), 1u);
    EXPECT_THAT(log.Messages(kProcess), Contains("W   (The above reply holds 2 bytes, too few for a status record; ignored)"));
}

TEST_F(DispatcherTest, FilterNorvikOnlyDropsForeignTrafficWithItsLogLine)
{
    CCommId foreign;
    // Address with no card prefix; the filter checks the source address.
    foreign.SetNetwork({0x00, 0x11, 0x22, 0x33, 0x44, 0x56}, RoleCard);
    CCommId foreignHost;
    foreignHost.SetNetwork({0x00, 0x11, 0x22, 0x33, 0x44, 0x57}, RoleHost);
    Options().FilterNorvikOnly = true;
    // Sent to a foreign host address, not the broadcast, with the filter on, so it is rejected and
    // logged under OnWnmpMsg.
    Arrive(foreign, foreignHost, StatusReply({{0x00, 0x11, 0x22, 0x33, 0x44, 0x56}}));
    EXPECT_THAT(log.Messages("CKolvraDlg::OnWnmpMsg"),
                ElementsAre("D Rejected WNMP message from non-Norvik device <00:11:22:33:44:56>"));
    // To the broadcast or from a Norvik card: kept.
    CCommId broadcast;
    broadcast.SetBroadcast();
    // The same foreign card sent to the broadcast passes the filter and is listed next to kCard,
    // giving 2 units.
    Arrive(foreign, broadcast, StatusReply({{0x00, 0x11, 0x22, 0x33, 0x44, 0x56}}));
    EXPECT_EQ(engine.Cards().Units().size(), 2u);
    Options().FilterNorvikOnly = false;
    // With the filter off, even a device set up as a host is listed from its status reply.
    Arrive(foreignHost, foreign, StatusReply({{0x00, 0x11, 0x22, 0x33, 0x44, 0x57}}));
    EXPECT_EQ(engine.Cards().Units().size(), 3u);
}

TEST_F(DispatcherTest, DiscoveryAddsRowsIgnoresRepeatsAndReplacesCardsWithNewParameters)
{
    // Card 0x30 answers with only an address and an IP.
    FromCard(NetworkCard(0x30), StatusReply({{0x02, 0x5A, 0xC1, 0, 0, 0x30}, {10, 0, 0, 30}}));
    FromCard(NetworkCard(0x20), StatusReply({{0x02, 0x5A, 0xC1, 0, 0, 0x20}, {10, 0, 0, 20}, "B", 1, {1, 12}, 0}));
    // The insert events show the row of 0x20 placed at index 1, ahead of 0x30, which arrived
    // first.
    EXPECT_THAT(observer.events, ElementsAre("insert 0 02:5A:C1:00:00:01", "insert 1 02:5A:C1:00:00:30",
                                             "insert 1 02:5A:C1:00:00:20*"));
    const CUnit& card20 = *engine.Cards().Find(NetworkCard(0x20));
    EXPECT_EQ(card20.m_Version, (FirmwareVersion{1, 12}));
    EXPECT_EQ(card20.m_nType, 1);
    EXPECT_EQ(card20.m_DiscoveredAt.hour, 10);
    EXPECT_THAT(HistoryOf(NetworkCard(0x20)), ElementsAre("Card discovered"));

    observer.events.clear();
    // An identical status reply from a listed card changes no row.
    FromCard(NetworkCard(0x20), StatusReply({{0x02, 0x5A, 0xC1, 0, 0, 0x20}, {10, 0, 0, 20}, "B", 1, {1, 12}, 0}));
    EXPECT_THAT(observer.events, IsEmpty());

    // The fake clock moves 5 s before the re-discovery.
    host.Advance(5s);
    // Written into the old unit to show that the data survives the replacement.
    engine.Cards().Find(NetworkCard(0x20))->m_Stats.Data()[0] = 0x5A; // kept through re-discovery
    // Same address, but a new IP and firmware version: the row is removed and inserted again at
    // the same index.
    FromCard(NetworkCard(0x20), StatusReply({{0x02, 0x5A, 0xC1, 0, 0, 0x20}, {10, 0, 0, 21}, "B", 1, {2, 3}, 0}));
    EXPECT_THAT(observer.events, ElementsAre("remove 1", "insert 1 02:5A:C1:00:00:20*"));
    const CUnit& renewed = *engine.Cards().Find(NetworkCard(0x20));
    EXPECT_EQ(renewed.m_Version, (FirmwareVersion{2, 3}));
    EXPECT_EQ(renewed.m_Status.Get<Status::CardIpAddr>(), (Ipv4Address{10, 0, 0, 21}));
    // The second stays 0 despite the 5 s advance.
    EXPECT_EQ(renewed.m_DiscoveredAt.second, 0);
    EXPECT_EQ(renewed.m_Stats.Data()[0], 0x5A);
    EXPECT_EQ(engine.Cards().Rows()[1].columns[CardRow::Ip], "10.0.0.21");
    EXPECT_THAT(HistoryOf(NetworkCard(0x20)), ElementsAre("Card discovered", "Card re-discovered with new parameters"));
    // A re-discovery logs both the old unit's data and the new query data under kProcess.
    EXPECT_THAT(log.Messages(kProcess), Contains("D Current unit's data:"));
    EXPECT_THAT(log.Messages(kProcess), Contains("D Query data:"));
}

// A reply claiming a group address (broadcast, multicast) or none at all names no card.
TEST_F(DispatcherTest, ARecordWithAnAddressNoSingleCardCanHaveIsNotListed)
{
    // Broadcast, a multicast address and an empty address.
    const MacAddress claims[] = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}, {}};
    std::uint8_t device = 0x40;
    for (const MacAddress& claim : claims) {
        // device++ gives each claim its own source address 0x40, 0x41 and 0x42.
        FromCard(NetworkCard(device++), StatusReply({.mac = claim}));
        EXPECT_THAT(log.Messages(kProcess), Contains("W   (The above reply gives the card address " + MacAddressText(claim) +
                                                     ", which no single card can have; not listed)"));
    }
    // Only kCard remains listed after all three claims.
    EXPECT_EQ(engine.Cards().Units().size(), 1u);
    EXPECT_EQ(engine.Cards().Rows().size(), 1u);
}

// Two devices answering as one card address would share its row, the row alternating between
// them: the first keeps it and the address is named, whether the second answers from the same
// network address (a second answer to one query) or from another.
TEST_F(DispatcherTest, TwoDevicesAnsweringAsOneAddressAreNamedAndOnlyTheFirstIsListed)
{
    const MacAddress shared{0x02, 0x5A, 0xC1, 0x00, 0x00, 0x50};
    // Starts a query round; within one round a second, different answer for the same address is
    // taken as a second device.
    engine.Dispatch().SendWnmpQuery();
    FromCard(NetworkCard(0x50), StatusReply({.mac = shared, .ip = {10, 0, 0, 50}, .name = "FIRST"}));
    // Same source and address but a different status within one round: logged as two devices, and
    // the first answer keeps the row.
    FromCard(NetworkCard(0x50), StatusReply({.mac = shared, .ip = {10, 0, 0, 51}, .name = "SECOND"}));
    FromCard(NetworkCard(0x60), StatusReply({.mac = shared, .ip = {10, 0, 0, 60}, .name = "THIRD"}));
    // kCard's row and FIRST's row; the second and third answers added none.
    EXPECT_EQ(engine.Cards().Rows().size(), 2u);
    EXPECT_EQ(engine.Cards().Find(NetworkCard(0x50))->m_Status.Get<Status::CardName>(), "FIRST");
    EXPECT_EQ(engine.Cards().Find(NetworkCard(0x60)), nullptr);
    EXPECT_THAT(log.Messages(kProcess),
                Contains("W   (Two devices answer as 02:5A:C1:00:00:50 with different status; only the first is listed)"));
    EXPECT_THAT(log.Messages(kProcess), Contains("W   (" + NetworkCard(0x60).Text() +
                                                 " answers as 02:5A:C1:00:00:50, the address of a listed card; not listed)"));
    // The shared address is recorded once, although two answers collided on it.
    EXPECT_THAT(engine.Dispatch().SharedAddresses(), ElementsAre(shared));

    // A card whose parameters changed between two queries is a card re-discovered, as before.
    engine.Dispatch().SendWnmpQuery();
    FromCard(NetworkCard(0x50), StatusReply({.mac = shared, .ip = {10, 0, 0, 51}, .name = "SECOND"}));
    EXPECT_EQ(engine.Cards().Find(NetworkCard(0x50))->m_Status.Get<Status::CardName>(), "SECOND");
    EXPECT_THAT(HistoryOf(NetworkCard(0x50)), ElementsAre("Card discovered", "Card re-discovered with new parameters"));
}

TEST_F(DispatcherTest, RunTimeMessagesBecomeHistoryLinesAndActions)
{
    // A payload, the history line it must produce, and whether it must arm the 900 ms re-query.
    struct Case {
        std::string payload;
        std::string history;
        bool requery;
    };
    // Four-character codes after "#" are looked up, and only codes 1 to 3 re-query. Unknown
    // numeric codes get a bracketed note. Leading digits are padded to four ("#12ab" becomes
    // "#0012"). Text is cut to 255 characters, and an embedded NUL is kept.
    const Case cases[] = {
        {"#0001", "#0001 Unit has initialized", true},
        {"#0002", "#0002 Unit is associated with an Access Point", true},
        {"#0003", "#0003 Unit is not associated with any Access Point", true},
        {"#0004", "#0004 ARP request timed out", false},
        {"#0006", "#0006 TFTP transfer completed; flash being updated", false},
        {"#0009", "#0009 [Unknown run-time message code]", false},
        {"#0020", "#0020 [Unknown run-time message code]", false},
        {"#0028", "#0028 TFTP transfer failed; flash erase error", false},
        {"#00x1", "#00x1 [Unknown run-time message code]", false},
        // The code is the leading digits after the "#".
        {"#12ab", "#0012 TCP or Telnet connection; close forced by remote", false},
        {"#1 ok", "#0001 Unit has initialized", true},
        {"#ab12", "#ab12 [Unknown run-time message code]", false},
        {"#00021", "#00021", false}, // six characters: plain text
        {"Hello", "Hello", false},
        {std::string(300, 'x'), std::string(255, 'x'), false},
        {std::string("a\0b", 3), std::string("a\0b", 3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload.substr(0, 10));
        // Each case starts with an empty history and no re-query armed, so both checks reflect
        // this payload alone.
        engine.ListActions().OnClearAllHistory();
        engine.KillTimer(ID_TIMER_REQUERY);
        const std::size_t postedBefore = Delivered();
        FromCard(kCard, Message(WNMP_INFO, TextBytes(c.payload)));
        EXPECT_THAT(HistoryOf(kCard), ElementsAre(c.history));
        EXPECT_EQ(host.TimerInterval(ID_TIMER_REQUERY), c.requery ? std::optional(900ms) : std::nullopt);
        // In the network method the firmware codes only make history lines.
        EXPECT_THAT(PostedSince(postedBefore), IsEmpty());
    }
    // The count is the payload length: "#0001" and the other five-character codes log "[5
    // characters]".
    EXPECT_THAT(log.Messages(kProcess), Contains("I Recv WNMP_INFO (AB) [5 characters] from " + kCardText));
    // The re-query sends a broadcast query 900 ms later.
    FromCard(kCard, Message(WNMP_INFO, TextBytes("#0001")));
    // Clears the sends queued so far, so the sends taken after the advance are only the
    // re-query's.
    Intf().TakeSent();
    host.Advance(900ms);
    const auto sent = Intf().TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].destination.IsBroadcast());
    EXPECT_EQ(WnmpCommand(sent[0].bytes), WNMP_REQSTATUS);
    // The re-query is one shot: it disarms itself after firing.
    EXPECT_FALSE(host.TimerArmed(ID_TIMER_REQUERY));
}

TEST_F(DispatcherTest, AChatteringCardGrowsNothingWithoutBound)
{
    // 12 rounds of 250 arrivals, 3000 in all, far beyond the history cap.
    for (int round = 0; round < 12; ++round) {
        for (int i = 0; i < 250; ++i)
            Intf().Receive(kCard, FakeIntf::Host(), Message(WNMP_INFO, TextBytes("#0004")));
        // One announcement per round, as the interface would send after a batch.
        engine.Post(WM_KOLVRA_WNMP_MSG, 1, 0);
        host.RunPosted();
    }
    EXPECT_EQ(engine.History().Lines(UnitKeyOf(kCard)).size(), Histories::MaxLines);
    EXPECT_EQ(engine.Cards().Units().size(), 1u);
}

TEST_F(DispatcherTest, ABurstOfRepliesIsTakenInSlicesWithTheRestAnnouncedAgainAndNoneLost)
{
    // The addresses vary i across the last two bytes after 0x01, so all 250 are distinct and none
    // matches kCard.
    constexpr int kCards = 250; // within the fake interface's inbound queue
    for (int i = 0; i < kCards; ++i) {
        StatusSpec card;
        card.mac = {0x02, 0x5A, 0xC1, 0x01, std::uint8_t(i >> 8), std::uint8_t(i)};
        CCommId source;
        source.SetNetwork(card.mac, RoleCard);
        Intf().Receive(source, FakeIntf::Host(), StatusReply(card));
    }
    // A single announcement for all 250 replies; the dispatcher must post itself again for those
    // it leaves.
    engine.Post(WM_KOLVRA_WNMP_MSG, 1, 0);
    for (int slice = 1; slice <= 3; ++slice) {
        // Exactly one posted message is handled per slice.
        ASSERT_EQ(host.RunPosted(1), 1);
        // kCard plus at most MaxMessagesPerTurn new cards per slice. Since RunPosted() returns 0
        // after three slices, the test needs MaxMessagesPerTurn of at least 84, as 250 / 3 is
        // about 83.3.
        const int listed = 1 + std::min(kCards, slice * Dispatcher::MaxMessagesPerTurn);
        EXPECT_EQ(int(engine.Cards().Units().size()), listed) << slice;
        const bool more = listed < 1 + kCards;
        // The self-announcement is pending only while replies remain.
        EXPECT_EQ(host.Pending().size(), more ? 1u : 0u) << slice;
    }
    EXPECT_EQ(host.RunPosted(), 0);
}

TEST_F(DispatcherTest, IntfErrorBoxes)
{
    // The wParam selects the text; the lParam is printed as eight upper-case hex digits, so 0x1F
    // becomes 0000001F.
    engine.Post(WM_KOLVRA_INTF_ERROR, 1, 0x1F);
    engine.Post(WM_KOLVRA_INTF_ERROR, 2, std::intptr_t(0xDEADBEEF));
    // Code 7 has no text of its own, so it falls to "Unrecognized error code", which still shows
    // the data.
    engine.Post(WM_KOLVRA_INTF_ERROR, 7, 0);
    host.RunPosted();
    std::vector<std::string> texts;
    for (const PromptBox& box : prompts.Boxes()) {
        texts.push_back(box.text);
        EXPECT_EQ(box.caption, "Error");
        EXPECT_EQ(box.icon, MessageIcon::Error);
    }
    EXPECT_THAT(texts, ElementsAre("Network receive interface failed unexpectedly, error data = 0000001F",
                                   "Network message thread corrupted, error data = DEADBEEF",
                                   "Unrecognized error code = 7, error data = 00000000"));
}

TEST_F(DispatcherTest, QueryAndResetGoThroughTheInterfaceWithTheSharedSequence)
{
    Intf().TakeSent();
    // Each send takes the next sequence number: 41 becomes 42 for the query and 43 for the reset.
    engine.SetSequence(41);
    engine.SendWnmpQuery();
    engine.SendWnmpReset(kCard);
    const auto sent = Intf().TakeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(WnmpSequence(sent[0].bytes), 42);
    EXPECT_EQ(WnmpCommand(sent[1].bytes), WNMP_RESET);
    EXPECT_EQ(WnmpSequence(sent[1].bytes), 43);
    EXPECT_EQ(sent[1].destination, kCard);
    // The reset arms a re-query 3000 ms later.
    EXPECT_EQ(host.TimerInterval(ID_TIMER_REQUERY), std::optional(3000ms));
    EXPECT_THAT(log.Messages("CKolvraDlg::SendWnmpReset"), ElementsAre("I Resetting " + kCardText));
    EXPECT_THAT(log.Messages("CKolvraDlg::SendWnmpQuery"), ElementsAre("D Broadcast sent"));
    EXPECT_EQ(prompts.Beeps(), 0);
    EXPECT_THAT(observer.refusals, IsEmpty());
}

// The interface takes no more (its outbound queue is full): the refused query and reset are
// logged as warnings and shown, not only beeped.
TEST_F(DispatcherTest, ARefusedQueryOrResetIsLoggedAndShown)
{
    Intf().TakeSent();
    // Sends until the interface's outbound queue refuses, i.e. SendCmd returns a negative value.
    while (engine.SendCmd(kCard, WNMP_REQSTATS) >= 0) {
    }
    engine.SendWnmpQuery();
    engine.SendWnmpReset(kCard);

    // One beep per refusal, for the query and for the reset.
    EXPECT_EQ(prompts.Beeps(), 2);
    const std::string broadcast = "<FF:FF:FF:FF:FF:FF>";
    EXPECT_THAT(observer.refusals, ElementsAre("Discovery query to " + broadcast + " not sent: the interface refused it",
                                               "Reset of " + kCardText + " not sent: the interface refused it"));
    EXPECT_THAT(log.Messages("CKolvraDlg::SendWnmpQuery"),
                Contains("W Discovery query to " + broadcast + " not sent: the interface refused it (rc = -1)"));
    EXPECT_THAT(log.Messages("CKolvraDlg::SendWnmpReset"),
                Contains("W Reset of " + kCardText + " not sent: the interface refused it (rc = -1)"));
    EXPECT_EQ(host.TimerInterval(ID_TIMER_REQUERY), std::optional(3000ms)); // asked for again all the same
}

} // namespace
} // namespace kolvra::test

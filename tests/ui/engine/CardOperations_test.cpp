/*
 * Drives the engine's card operations (configuration read and write, statistics, expansion
 * information and SAR test) against one or two virtual cards behind the fake interface, advancing
 * the clock and delivering every message by hand. The CardOperationsTest fixture lists the cards,
 * installs RecordedViews and a scripted editor as the dialogs, then each test presses a button and
 * calls Serve to pass the engine's sends to the cards and their due answers back. allSent
 * accumulates every send after discovery, so SentOf and SentCodes can check the order and count of
 * commands. Retries, time-outs, checksums, the shared current unit key and error boxes are
 * checked.
 */
#include "EngineFixture.h"

#include "config/CardConfigEdit.h"
#include "config/SavedConfigFile.h"
#include "protocol/ConfigChecksum.h"
#include "sim/card/VirtualCard.h"
#include "support/ScriptedCardConfigEditor.h"
#include "ui/main/engine/CardOperationDialogs.h"
#include "ui/main/engine/CardOperations.h"

#include <QTemporaryDir>
#include <gmock/gmock.h>

#include <functional>

namespace kolvra::test {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Bytes = std::vector<std::uint8_t>;

// The exact log text matched when a reply arrives that no operation awaits, so the spelling must
// stay as it is.
const std::string kNotExpectedLine = "I ... the preceeding response was not expected";

// The views and the SAR test dialog, recorded.
class RecordedViews : public StatsViewer, public ExpansionInfoViewer, public SarTestPrompt {
public:
    // Counts its own life: one more in noticesShown when built and one more in noticesRemoved when
    // destroyed, so a test can tell whether the engine dropped the notice it was handed.
    class RecordedNotice : public Notice {
    public:
        explicit RecordedNotice(RecordedViews& views) : m_Views(views) { ++m_Views.noticesShown; }
        ~RecordedNotice() override { ++m_Views.noticesRemoved; }

    private:
        RecordedViews& m_Views;
    };

    void ShowStats(const StatsRecord& shown) override { stats.push_back(shown); }
    void ShowExpansionInfo(std::span<const std::uint8_t> shown) override { expansion.emplace_back(shown.begin(), shown.end()); }
    // Counts each time the dialog is asked; an empty sarChoice stands for the user cancelling.
    std::optional<SarTestChoice> AskSarTest() override
    {
        ++sarAsked;
        return sarChoice;
    }
    // Records the text and hands ownership of a RecordedNotice to the caller, so removal is
    // counted when the caller releases it.
    std::unique_ptr<Notice> ShowNotice(const std::string& text) override
    {
        notices.push_back(text);
        return std::make_unique<RecordedNotice>(*this);
    }

    std::vector<StatsRecord> stats;
    std::vector<Bytes> expansion;
    int sarAsked = 0;
    // The default answer; 37 and 10 go out as the payload bytes 0x25 and 0x0A in the SAR test.
    std::optional<SarTestChoice> sarChoice = SarTestChoice{37, 10};
    std::vector<std::string> notices;
    int noticesShown = 0;
    int noticesRemoved = 0;
};

// Every PCMCIA card gets this same id, so the PCMCIA method lists one unit however many virtual
// cards are made.
CCommId PcmciaCard()
{
    CCommId card;
    card.SetPcmcia(RoleCard, 1);
    return card;
}

// Folds the extended command and its subcommand into one code: an extended message with subcommand
// 0xA2 gives 0xB200 | 0xA2 = 0xB2A2, while any other command is returned unchanged.
std::uint16_t Code(const FakeIntf::Sent& sent)
{
    const std::uint16_t command = WnmpCommand(sent.bytes);
    return command == WNMP_EXT ? std::uint16_t(0xB200 | WnmpSubCommand(sent.bytes)) : command;
}

// One or two virtual cards behind the fake interface; the test moves every message by hand.
class CardOperationsTest : public EngineTest {
protected:
    // Owned through unique_ptr in cards, so the CVirtualCard stays at one address while the vector
    // grows.
    struct Card {
        CVirtualCard card;
        CCommId id;
    };

    // Starts the method and lists the cards (network: the first card's row selected).
    void StartWithCards(int method, std::vector<std::uint8_t> types = {1})
    {
        // Types lists one card type per virtual card; the default {1} makes a single card of type
        // 1.
        StartIn(method);
        for (std::size_t i = 0; i < types.size(); ++i) {
            VirtualCardSettings settings = DefaultVirtualCardSettings(types[i]);
            // The last MAC byte is 1, 2, ... so the cards differ in their addresses; names become
            // CARD1, CARD2, ....
            settings.mac[5] = std::uint8_t(i + 1);
            settings.name = "CARD" + std::to_string(i + 1);
            // Network cards get distinct ids from their index; PCMCIA cards all share
            // PcmciaCard().
            const CCommId id = method == MethodNetwork ? NetworkCard(std::uint8_t(i + 1)) : PcmciaCard();
            cards.push_back(std::make_unique<Card>(Card{CVirtualCard(settings, Now()), id}));
        }
        // Discovery differs by method: a query for the network method, the list's discover action
        // otherwise.
        if (method == MethodNetwork)
            engine.SendWnmpQuery();
        else
            engine.ListActions().OnDiscoverCards();
        host.RunPosted();
        Serve();
        // The network method lists one unit per card; the PCMCIA method lists exactly one.
        ASSERT_EQ(engine.Cards().Units().size(), method == MethodNetwork ? types.size() : 1u);
        if (method == MethodNetwork)
            Select(UnitKeyOf(cards[0]->id));
        // Discovery traffic is dropped so tests see only what their own operations send.
        allSent.clear();
        // The dialogs are installed after discovery, so only the operations under test reach the
        // editor and the views.
        prompts.Dialogs().Set<CardConfigEditor>(&editor);
        prompts.Dialogs().Set<StatsViewer>(&views);
        prompts.Dialogs().Set<ExpansionInfoViewer>(&views);
        prompts.Dialogs().Set<SarTestPrompt>(&views);
    }

    // A click on a row (or on no row), as the list reports it.
    void Select(std::optional<UnitKey> key)
    {
        // Selection change comes before the click, the order in which the list reports them.
        engine.ListActions().OnSelectionChanged(key);
        engine.ListActions().OnClickCardList(key);
    }
    std::chrono::milliseconds Now() const { return host.Elapsed(); }
    CardOperations& Ops() { return *engine.Part<CardOperations>(); }
    CVirtualCard& VCard(std::size_t i = 0) { return cards[i]->card; }

    // Delivers what the engine sent (its echo to the engine, the message to its card) and then
    // every answer due from the cards. Returns what was sent.
    std::vector<FakeIntf::Sent> Serve()
    {
        // Only this round's sends are delivered; a broadcast reaches every card, any other message
        // only the card with that id.
        std::vector<FakeIntf::Sent> sent = Echo();
        for (const FakeIntf::Sent& message : sent)
            for (auto& card : cards)
                if (message.destination == card->id || message.destination.IsBroadcast())
                    card->card.Receive(message.bytes, Now());
        // Cards answer only what is due at Now(), so a delayed reply waits until the clock has
        // been advanced far enough.
        for (auto& card : cards)
            for (const VirtualCardOutput& output : card->card.TakeDue(Now()))
                FromCard(card->id, output.message);
        allSent.insert(allSent.end(), sent.begin(), sent.end());
        return sent;
    }
    // Moves the clock in steps, serving after each, until a box was shown or limit passed.
    void RunUntilBox(std::chrono::milliseconds limit = 60s)
    {
        // Steps of 100ms, so the default 60s limit allows at most 600 steps; the loop stops at the
        // first box.
        for (auto step = 0ms; step < limit && prompts.Boxes().empty(); step += 100ms) {
            host.Advance(100ms);
            Serve();
        }
    }
    std::vector<std::uint16_t> SentCodes() const
    {
        std::vector<std::uint16_t> codes;
        for (const FakeIntf::Sent& sent : allSent)
            codes.push_back(Code(sent));
        return codes;
    }
    // Filters allSent with Code, so an extended subcommand is matched by its 0xB2xx form.
    std::vector<FakeIntf::Sent> SentOf(std::uint16_t code) const
    {
        std::vector<FakeIntf::Sent> found;
        for (const FakeIntf::Sent& sent : allSent)
            if (Code(sent) == code)
                found.push_back(sent);
        return found;
    }
    std::vector<std::string> HistoryOf(const CCommId& id)
    {
        std::vector<std::string> texts;
        for (const std::string& line : engine.History().Lines(UnitKeyOf(id)))
            texts.push_back(line.substr(11)); // after "hh:mm:ss - "
        return texts;
    }
    // Presses a button and lets its request go out.
    void Press(void (CardOperations::*button)())
    {
        (Ops().*button)();
        // Posted requests run before Serve, so the request the button posted is already sent when
        // Serve delivers it.
        host.RunPosted();
        Serve();
    }
    void PressConfig()
    {
        // The edit action of the list starts the configuration read for the selected card.
        engine.ListActions().OnEditCard();
        host.RunPosted();
        Serve();
    }

    std::vector<std::unique_ptr<Card>> cards;
    std::vector<FakeIntf::Sent> allSent;
    ScriptedCardConfigEditor editor;
    RecordedViews views;
};

// ---- time-outs and retries ----------------------------------------------------------------------

struct RetryCase {
    const char* name;
    int method;
    // When true the read is started with PressConfig and button stays null.
    bool config; // Config, else the button below
    void (CardOperations::*button)();
    // The code that SentOf expects to find, in the same form Code produces.
    std::uint16_t command;
    std::uint32_t timer;
    std::chrono::milliseconds interval; // the fake interface's base + (sent + expected) / 10
    // How many times the command goes out before the failure box, first send included.
    std::size_t commands;
    // The exact text expected in the single error box.
    const char* box;
};

// Lets gtest print a case as its name rather than as its raw bytes.
void PrintTo(const RetryCase& c, std::ostream* os)
{
    *os << c.name;
}

class CardOperationRetries : public CardOperationsTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(CardOperationRetries, ACardThatNeverAnswersGetsTheMethodsRetriesThenTheFailBox)
{
    const RetryCase& c = GetParam();
    StartWithCards(c.method);
    // Enough dropped replies to cover every retry, so no answer ever arrives.
    VCard().Faults().dropReplies = 1000;
    allSent.clear();
    if (c.config)
        PressConfig();
    else
        Press(c.button);
    EXPECT_TRUE(engine.Busy());
    // The armed timer's interval shows which method and command set it up.
    EXPECT_EQ(host.TimerInterval(c.timer), c.interval);
    RunUntilBox();

    const auto sent = SentOf(c.command);
    ASSERT_EQ(sent.size(), c.commands);
    // Every send in the run must be the command under test, so no other request interleaves with
    // the retries.
    EXPECT_EQ(allSent.size(), c.commands) << "nothing else was sent";
    // Each retry takes the next sequence number; the cast lets 0xFFFF wrap to 0.
    for (std::size_t i = 1; i < sent.size(); ++i)
        EXPECT_EQ(WnmpSequence(sent[i].bytes), std::uint16_t(WnmpSequence(sent[i - 1].bytes) + 1));
    for (const FakeIntf::Sent& message : sent)
        EXPECT_EQ(message.destination, cards[0]->id);
    ASSERT_EQ(prompts.Boxes().size(), 1u);
    EXPECT_EQ(prompts.Boxes()[0].text, c.box);
    EXPECT_EQ(prompts.Boxes()[0].caption, "Error");
    EXPECT_EQ(prompts.Boxes()[0].icon, MessageIcon::Error);
    EXPECT_FALSE(engine.Busy());
    const OperationState& state = engine.Operations();
    // All three pending flags must be clear after the failure, not just the busy state.
    EXPECT_FALSE(state.configReadPending || state.statsPending || state.expInfoPending);
    // Nothing more happens afterwards.
    host.Advance(30s);
    Serve();
    EXPECT_EQ(allSent.size(), c.commands);
    EXPECT_EQ(prompts.Boxes().size(), 1u);
}

// PCMCIA gets a single attempt and the network method four, for each of the three operations; the
// lambda names each instance by its name field.
INSTANTIATE_TEST_SUITE_P(
    Operations, CardOperationRetries,
    ::testing::Values(
        RetryCase{"ConfigPcmcia", MethodPcmcia, true, nullptr, 0xB2A0, ID_TIMER_GETCFG, 2102ms, 1, "Unable to retrieve the unit's configuration"},
        RetryCase{"ConfigNetwork", MethodNetwork, true, nullptr, 0xB2A0, ID_TIMER_GETCFG, 2102ms, 4, "Unable to retrieve the unit's configuration"},
        RetryCase{"StatsPcmcia", MethodPcmcia, false, &CardOperations::OnGetStatistics, WNMP_REQSTATS, ID_TIMER_GETSTATS, 1508ms, 1,
                  "Unable to retrieve the unit's statistics"},
        RetryCase{"StatsNetwork", MethodNetwork, false, &CardOperations::OnGetStatistics, WNMP_REQSTATS, ID_TIMER_GETSTATS, 1508ms, 4,
                  "Unable to retrieve the unit's statistics"},
        RetryCase{"InfoPcmcia", MethodPcmcia, false, &CardOperations::OnGetExpInfo, 0xB2A7, ID_TIMER_GETEXPINFO, 1800ms, 1,
                  "Unable to retrieve the unit's expansion info"},
        RetryCase{"InfoNetwork", MethodNetwork, false, &CardOperations::OnGetExpInfo, 0xB2A7, ID_TIMER_GETEXPINFO, 1800ms, 4,
                  "Unable to retrieve the unit's expansion info"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CardOperationsTest, AReplyAfterTheOperationFailedOpensNoDialog)
{
    StartWithCards(MethodPcmcia);
    // The 10s delay outlasts the read's 2102ms timer, so the single PCMCIA attempt fails before
    // the answer comes.
    VCard().Faults().replyDelay = 10s;
    PressConfig();
    // 5s is enough for the one PCMCIA attempt to time out and its box to appear.
    RunUntilBox(5s);
    ASSERT_EQ(prompts.Boxes().size(), 1u);
    host.Advance(10s);
    Serve(); // the configuration arrives now
    EXPECT_THAT(log.Messages("CKolvraDlg::ProcessWnmpMsg"), Contains(kNotExpectedLine));
    // The late configuration opens no editor and so no write follows.
    EXPECT_THAT(editor.seen, IsEmpty());
    EXPECT_THAT(SentOf(0xB2A2), IsEmpty());
}

TEST_F(CardOperationsTest, TheReadCommandFollowsTheCardType)
{
    const struct {
        std::uint8_t type;
        std::uint16_t command;
        std::chrono::milliseconds interval;
    } cases[] = {{1, 0xB2A0, 2102ms}, {0, WNMP_GETCFG, 2012ms}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        // Cards and sent records are cleared at the top of each case so the codes compared belong
        // to that case only.
        cards.clear();
        allSent.clear();
        StartWithCards(MethodNetwork, {c.type});
        // One dropped reply leaves the read pending, so its timer can be inspected.
        VCard().Faults().dropReplies = 1;
        PressConfig();
        EXPECT_THAT(SentCodes(), ElementsAre(c.command));
        EXPECT_EQ(host.TimerInterval(ID_TIMER_GETCFG), c.interval);
        // The cards are removed and the clock moved 10s before the next case starts.
        engine.ListActions().OnRemoveAllCards();
        host.Advance(10s);
        Serve();
    }
}

// ---- the write ----------------------------------------------------------------------------------

TEST_F(CardOperationsTest, AnEditedConfigurationIsWrittenVerifiedAndTheCardFoundAgain)
{
    StartWithCards(MethodNetwork);
    PressConfig(); // the read is answered and the dialog ends with OK
    Serve();       // the write goes out and is acknowledged; the reset is queued
    ASSERT_EQ(editor.seen.size(), 1u);
    // The editor is opened on what the card reported: type, MAC, version and its record with the
    // name CARD1.
    const CardConfigEdit& opened = editor.seen[0];
    EXPECT_EQ(opened.CardType, 1);
    EXPECT_EQ(opened.Mac, VCard().Settings().mac);
    EXPECT_EQ(opened.Version, VCard().Version());
    EXPECT_EQ(opened.Record.Get<CardConfig::UnitName>(), "CARD1");

    const auto writes = SentOf(0xB2A2);
    ASSERT_EQ(writes.size(), 1u);
    const auto data = WnmpExtData(writes[0].bytes);
    const std::size_t length = VCard().Config().Get<ExtConfig::StructLength>();
    // The extended write carries StructLength bytes of record followed by one checksum byte
    // computed over those bytes.
    ASSERT_EQ(data.size(), length + 1);
    EXPECT_EQ(data.back(), ConfigChecksum(data.data(), length));
    // The record sent carries RENAMED as the edited name.
    EXPECT_EQ(ReadField(data.data(), CardConfig::UnitName), "RENAMED");

    EXPECT_THAT(HistoryOf(cards[0]->id), Contains("Card update verified"));
    Serve(); // the reset reaches the card, which restarts
    // Read, write and reset, in that order and nothing else.
    EXPECT_THAT(SentCodes(), ElementsAre(0xB2A0, 0xB2A2, WNMP_RESET));
    // After the reset the card is removed from the list, the selection is cleared and no box is
    // shown.
    EXPECT_TRUE(engine.Cards().Empty());
    EXPECT_FALSE(engine.Busy());
    EXPECT_FALSE(engine.SelectedRow());
    EXPECT_THAT(prompts.Boxes(), IsEmpty());

    // The card is found again 3000ms after its restart, now listing the new name.
    host.Advance(3000ms);
    Serve();
    ASSERT_EQ(engine.Cards().Units().size(), 1u);
    EXPECT_EQ(engine.Cards().Rows()[0].columns[CardRow::Name], "RENAMED");
}

TEST_F(CardOperationsTest, SuppressExtendedConfigWritesTheBasicRecordOnTimer1031)
{
    StartWithCards(MethodNetwork);
    // SuppressExtended turns the write into the basic WNMP_SETCFG even on a type 1 card.
    editor.script = [](CardConfigEdit& edit) {
        edit.Record.Set<CardConfig::UnitName>("BASIC");
        edit.SuppressExtended = true;
        return true;
    };
    PressConfig();
    // The acknowledgement is dropped so the write's timer stays armed and its interval can be
    // read.
    VCard().Faults().dropReplies = 1; // the acknowledgement: the timer stays armed
    Serve();
    const auto writes = SentOf(WNMP_SETCFG);
    ASSERT_EQ(writes.size(), 1u);
    const auto payload = WnmpPayload(writes[0].bytes);
    // The basic payload is the fixed kCardConfigSize record plus one checksum byte.
    ASSERT_EQ(payload.size(), kCardConfigSize + 1);
    EXPECT_EQ(ReadField(payload.data(), CardConfig::UnitName), "BASIC");
    EXPECT_THAT(SentOf(0xB2A2), IsEmpty());
    // Only the first stage's timer runs, at 6025ms; the second stage's timer is never armed.
    EXPECT_EQ(host.TimerInterval(ID_TIMER_SETCFG0), 6025ms);
    EXPECT_FALSE(host.TimerArmed(ID_TIMER_SETCFG1));
}

TEST_F(CardOperationsTest, TheChecksumIsTheLowByteOfTheSumAllFFGives0x80)
{
    StartWithCards(MethodNetwork, {0}); // a basic card: plain A2
    editor.script = [](CardConfigEdit& edit) {
        // Every byte of the basic record is set to 0xFF, so the checksum depends only on the
        // record size.
        std::fill_n(edit.Record.Data(), kCardConfigSize, 0xFF);
        return true;
    };
    PressConfig();
    VCard().Faults().dropReplies = 1;
    Serve();
    const auto writes = SentOf(WNMP_SETCFG);
    ASSERT_EQ(writes.size(), 1u);
    const auto payload = WnmpPayload(writes[0].bytes);
    ASSERT_EQ(payload.size(), kCardConfigSize + 1);
    // The trailing checksum byte of the payload.
    EXPECT_EQ(payload.back(), 0x80);
}

TEST_F(CardOperationsTest, CancellingTheDialogWritesNothing)
{
    StartWithCards(MethodNetwork);
    // The name is changed but false cancels the dialog, so the change must go nowhere.
    editor.script = [](CardConfigEdit& edit) {
        edit.Record.Set<CardConfig::UnitName>("CHANGED");
        return false;
    };
    PressConfig();
    Serve();
    host.Advance(10s);
    Serve();
    // Even after 10s only the read went out.
    EXPECT_THAT(SentCodes(), ElementsAre(0xB2A0));
    ASSERT_EQ(engine.Cards().Units().size(), 1u);
    // The listed record still holds CARD1, so the edit changed only the dialog's copy.
    EXPECT_EQ(engine.Cards().Units()[0].m_Config.Get<CardConfig::UnitName>(), "CARD1");
    EXPECT_TRUE(engine.SelectedRow()) << "the selection stays";
    EXPECT_FALSE(engine.Busy());
}

// Save to File in the dialog of one card, Restore from File in the dialog of another card of the
// same kind: the second card is programmed with the first one's configuration.
TEST_F(CardOperationsTest, ASavedConfigurationGoesOntoAnotherCardOfTheSameKind)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string path = folder.filePath("SavedCardConfig.001").toStdString();
    StartWithCards(MethodNetwork, {1, 1});
    // The first card's dialog saves the record with a new address to a file and then cancels.
    editor.script = [&](CardConfigEdit& edit) {
        edit.Record.Set<CardConfig::LocalIpAddr>({10, 0, 0, 1});
        EXPECT_EQ(SaveConfigFile(path, edit), SavedConfigResult::Ok);
        return false; // Cancel: the first card keeps its configuration
    };
    PressConfig();
    Serve();
    Select(UnitKeyOf(cards[1]->id));
    // The second card's dialog restores that file and ends with OK only if the restore succeeded.
    editor.script = [&](CardConfigEdit& edit) { return RestoreConfigFile(path, edit) == SavedConfigResult::Ok; };
    PressConfig();
    Serve();

    ASSERT_EQ(editor.seen.size(), 2u);
    // The second dialog opened on the second card's own record before the restore.
    EXPECT_EQ(editor.seen[1].Record.Get<CardConfig::UnitName>(), "CARD2");
    EXPECT_THAT(HistoryOf(cards[1]->id), Contains("Card update verified"));
    // Rebuilds what was saved: the first card's record with the address applied, for comparison
    // with what card 2 now holds.
    ConfigBlock saved = editor.seen[0].Record;
    saved.Set<CardConfig::LocalIpAddr>({10, 0, 0, 1});
    const int length = saved.RecordLength(ConfigRecordKind::Extended);
    ASSERT_GT(length, 0);
    // Card 2 holds the saved record over its whole extended length.
    EXPECT_TRUE(std::equal(saved.Data(), saved.Data() + length, VCard(1).Config().Data()));
    // The name came with the file, so card 2 now reports CARD1.
    EXPECT_EQ(VCard(1).Config().Get<CardConfig::UnitName>(), "CARD1");
    EXPECT_FALSE(VCard(0).Config() == saved) << "the first card was not written";
    EXPECT_THAT(prompts.Boxes(), IsEmpty());
}

TEST_F(CardOperationsTest, ADamagedAcknowledgementWritesTheSameStageAgainWithinTheBudget)
{
    const struct {
        int method;
        std::size_t writes;
        const char* box;
    } cases[] = {{MethodNetwork, 2, nullptr}, {MethodPcmcia, 1, "Unable to update the unit's configuration"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        cards.clear();
        allSent.clear();
        StartWithCards(c.method);
        // Only the first configuration acknowledgement is altered, so a repeated write is
        // acknowledged intact.
        VCard().Faults().alteredConfigAcks = 1;
        PressConfig();
        Serve(); // the write and its altered acknowledgement
        Serve(); // a retry, if the budget allows it, and its acknowledgement
        Serve(); // the reset after a verified write
        EXPECT_THAT(HistoryOf(cards[0]->id), Contains("Card update failed to verify"));
        const auto writes = SentOf(0xB2A2);
        ASSERT_EQ(writes.size(), c.writes);
        if (c.box == nullptr) {
            // The repeated write takes a new sequence number.
            EXPECT_NE(WnmpSequence(writes[1].bytes), WnmpSequence(writes[0].bytes));
            EXPECT_THAT(HistoryOf(cards[0]->id), Contains("Card update verified"));
            EXPECT_THAT(SentOf(WNMP_RESET).size(), 1u);
            EXPECT_THAT(prompts.Boxes(), IsEmpty());
        } else {
            ASSERT_EQ(prompts.Boxes().size(), 1u);
            EXPECT_EQ(prompts.Boxes()[0].text, c.box);
            EXPECT_THAT(SentOf(WNMP_RESET), IsEmpty());
            // On failure no reset is sent and the card stays listed.
            EXPECT_FALSE(engine.Cards().Empty());
            EXPECT_FALSE(engine.Busy());
        }
        // Switches to the other method and replaces the prompts so the next case starts from an
        // empty list and no boxes.
        engine.Methods().OnMethodClicked(c.method == MethodNetwork ? MethodPcmcia : MethodNetwork);
        host.RunPosted();
        prompts = FakeUserPrompts{};
    }
}

TEST_F(CardOperationsTest, AnExtendedRecordLongerThanTheBlockIsNeverWritten)
{
    StartWithCards(MethodNetwork);
    editor.script = [](CardConfigEdit& edit) {
        // One byte past the block; the log below shows that length as 1041.
        edit.Record.Set<ExtConfig::StructLength>(kConfigBlockSize + 1);
        return true;
    };
    PressConfig();
    Serve();
    // The length is refused before sending, so only the read went out.
    EXPECT_THAT(SentCodes(), ElementsAre(0xB2A0));
    ASSERT_EQ(prompts.Boxes().size(), 1u);
    EXPECT_EQ(prompts.Boxes()[0].text, "Unable to update the unit's configuration");
    EXPECT_THAT(log.Messages("CKolvraDlg::OnSetCfgRequestN"),
                Contains("E Configuration record length 1041 cannot be written"));
    // The write neither stays pending nor keeps the engine busy.
    EXPECT_FALSE(engine.Operations().configWritePending);
    EXPECT_FALSE(engine.Busy());
}

// ---- the shared current unit key ----------------------------------------------------------------

TEST_F(CardOperationsTest, StatsForAnotherCardMovesTheConfigurationReadsRetriesThere)
{
    StartWithCards(MethodNetwork, {1, 1});
    // Card 1's answer comes 500ms late, after the statistics request below has been sent.
    VCard(0).Faults().replyDelay = 500ms;
    PressConfig(); // to card 1, answered late
    Select(UnitKeyOf(cards[1]->id));
    VCard(1).Faults().dropReplies = 1000;
    Press(&CardOperations::OnGetStatistics); // to card 2: the current key moves
    // Statistics for card 2 move the one current unit key that the configuration read also uses.
    EXPECT_EQ(engine.Operations().currentUnitKey, UnitKeyOf(cards[1]->id));

    host.Advance(500ms);
    // The configuration read now waits for card 2, so card 1's answer is logged as unexpected and
    // opens no editor.
    Serve(); // card 1's configuration arrives: no longer expected
    EXPECT_THAT(log.Messages("CKolvraDlg::ProcessWnmpMsg"), Contains(kNotExpectedLine));
    EXPECT_THAT(editor.seen, IsEmpty());

    // Brings the elapsed time since the read to 2102ms, its timer interval, so the retry fires and
    // follows the moved key to card 2.
    host.Advance(2102ms - 500ms); // the configuration read times out: its retry goes to card 2
    Serve();
    const auto reads = SentOf(0xB2A0);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].destination, cards[0]->id);
    EXPECT_EQ(reads[1].destination, cards[1]->id);
}

TEST_F(CardOperationsTest, ARequestForACardThatLeftTheListEndsItsOperation)
{
    StartWithCards(MethodNetwork);
    // A key for a card never listed, built from the last MAC byte 0x77.
    const UnitKey gone = UnitKeyOf(NetworkCard(0x77));
    engine.Post(WM_KOLVRA_GETSTATS_REQUEST, gone, 0);
    host.RunPosted();
    // The pending flag and busy state are set by hand so the test can see the handler clear them
    // when the unit is not found.
    engine.Post(WM_KOLVRA_GETCFG_REQUEST, gone, 1); // a retry whose card went meanwhile
    engine.Operations().configReadPending = true;
    engine.SetBusy(true);
    host.RunPosted();
    EXPECT_THAT(log.Messages("CKolvraDlg::OnGetStatsRequest"), Contains("E Cannot locate unit {02:5A:C1:00:00:77}"));
    EXPECT_THAT(log.Messages("CKolvraDlg::OnGetCfgRequest"), Contains("E Cannot locate unit {02:5A:C1:00:00:77}"));
    // Neither request reaches the interface for the missing unit.
    EXPECT_THAT(Intf().TakeSent(), IsEmpty());
    EXPECT_FALSE(engine.Operations().statsPending);
    EXPECT_FALSE(engine.Operations().configReadPending);
    EXPECT_FALSE(engine.Busy());
    EXPECT_THAT(prompts.Boxes(), IsEmpty());
}

// ---- statistics and expansion information -------------------------------------------------------

TEST_F(CardOperationsTest, StatisticsOpenTheirViewOnTheCardsRecord)
{
    StartWithCards(MethodPcmcia, {0}); // the card type that keeps statistics
    // Earlier busy changes are dropped so only those of this press are compared.
    observer.busyChanges.clear();
    Press(&CardOperations::OnGetStatistics);
    EXPECT_THAT(SentCodes(), ElementsAre(WNMP_REQSTATS));
    ASSERT_EQ(views.stats.size(), 1u);
    // The view shows the record stored on the listed unit, which is also marked valid.
    EXPECT_EQ(views.stats[0], engine.Cards().Units()[0].m_Stats);
    EXPECT_TRUE(engine.Cards().Units()[0].m_bStatsValid);
    // Busy goes false, then true while the request runs, then false again.
    EXPECT_THAT(observer.busyChanges, ElementsAre(false, true, false));
}

TEST_F(CardOperationsTest, ExpansionInfoOpensItsViewOnTheBytesReceived)
{
    StartWithCards(MethodPcmcia, {1});
    Press(&CardOperations::OnGetExpInfo);
    EXPECT_THAT(SentCodes(), ElementsAre(0xB2A7));
    ASSERT_EQ(views.expansion.size(), 1u);
    // The view gets the non-empty bytes received, the same ones stored on the listed unit.
    EXPECT_FALSE(views.expansion[0].empty());
    EXPECT_EQ(views.expansion[0], engine.Cards().Units()[0].m_ExpansionInfo);
    EXPECT_FALSE(engine.Busy());
}

// ---- SAR test -----------------------------------------------------------------------------------

TEST_F(CardOperationsTest, SarTestInTheNetworkMethodSendsThePayloadAndRemovesTheCard)
{
    StartWithCards(MethodNetwork);
    // The button is called directly with the first card's row selected by StartWithCards.
    Ops().OnSarTest();
    Serve();
    EXPECT_EQ(views.sarAsked, 1);
    const auto sent = SentOf(WNMP_SARTEST);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].destination, cards[0]->id);
    // The choice {37, 10} goes out as the two payload bytes 0x25 and 0x0A.
    EXPECT_THAT(Bytes(WnmpPayload(sent[0].bytes).begin(), WnmpPayload(sent[0].bytes).end()), ElementsAre(0x25, 0x0A));
    // In the network method the card is removed from the list after the test starts.
    EXPECT_TRUE(engine.Cards().Empty());
    EXPECT_THAT(views.notices, ElementsAre("SAR Test initiated ..."));
    // The notice is shown once and removed once, around a 2500ms wait.
    EXPECT_EQ(views.noticesRemoved, 1);
    EXPECT_THAT(host.Waits(), Contains(2500ms));
    EXPECT_THAT(HistoryOf(cards[0]->id), Contains("SAR Test initiated"));
}

TEST_F(CardOperationsTest, SarTestWithoutASelectedRowOrWhenCancelledSendsNothing)
{
    StartWithCards(MethodNetwork);
    Select(std::nullopt);
    // With no row selected the dialog is never asked.
    Ops().OnSarTest();
    EXPECT_EQ(views.sarAsked, 0) << "no dialog without a selected row";
    Select(UnitKeyOf(cards[0]->id));
    // An empty choice stands for Cancel: the dialog is asked but nothing is sent.
    views.sarChoice.reset();
    Ops().OnSarTest();
    EXPECT_EQ(views.sarAsked, 1);
    Serve();
    EXPECT_THAT(SentOf(WNMP_SARTEST), IsEmpty());
    // The card stays listed when nothing was sent.
    EXPECT_EQ(engine.Cards().Units().size(), 1u);
}

TEST_F(CardOperationsTest, SarTestInASingleCardMethodKeepsTheCardListed)
{
    StartWithCards(MethodPcmcia);
    Ops().OnSarTest();
    Serve();
    EXPECT_EQ(SentOf(WNMP_SARTEST).size(), 1u);
    // The single PCMCIA card stays listed after the SAR test command is sent.
    EXPECT_EQ(engine.Cards().Units().size(), 1u);
    EXPECT_EQ(views.noticesShown, 1);
}

TEST_F(CardOperationsTest, ASarTestCommandThatCannotBeSentShowsItsBox)
{
    StartWithCards(MethodPcmcia);
    // With no interface every send is refused.
    engine.Shutdown(); // no interface: every send is refused
    Ops().OnSarTest();
    ASSERT_EQ(prompts.Boxes().size(), 1u);
    EXPECT_EQ(prompts.Boxes()[0].text, "Unable to send Start SAR Test command");
    EXPECT_EQ(prompts.Boxes()[0].caption, "Error");
    // The box replaces the notice: none is shown and the card stays listed.
    EXPECT_EQ(views.noticesShown, 0);
    EXPECT_EQ(engine.Cards().Units().size(), 1u);
}

} // namespace
} // namespace kolvra::test

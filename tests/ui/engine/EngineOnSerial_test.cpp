// The engine end to end on the two serial methods: the Ruzud Uriviva method on a pseudo-terminal
// with the virtual card that kolvra-cardsim serves there (behind a locked unit, and on an open
// line as kolvra-cardsim serves it), and the direct method on a fake port with modem lines and a
// virtual card behind it. Replies arrive in real time; the fake clock moves only where a test
// wants a time-out or a timer to fire.

#include "EngineFixture.h"

#include "sim/CardSimOptions.h"
#include "sim/SerialCarrier.h"
#include "support/CardBehindFakePort.h"
#include "support/FakeSerialPortProvider.h"
#include "support/MediaInterfaces.h"
#include "transport/SerialIntf.h"

#include <gmock/gmock.h>

namespace kolvra::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;

constexpr auto kPatience = 10s;

void Quicken(CVirtualCard& card)
{
    card.Timing().restartQuiet = 150ms;
    card.Timing().associateDelay = 50ms;
}

struct SerialCase {
    const char* name;
    int method;
    bool lockedUnit; // a Ruzud Uriviva unit that passes nothing on before the unlock sequence
};

void PrintTo(const SerialCase& line, std::ostream* out)
{
    *out << line.name;
}

class EngineOnSerialLine : public ::testing::TestWithParam<SerialCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Options() = {};
        Options().AutoDiscover = false;
        if (GetParam().method == MethodPck)
            ServeOnPty();
        else
            ServeOnFakePort();
        if (HasFatalFailure() || IsSkipped())
            return;
        engine.SetObserver(&observer);
        engine.Start();
        engine.Methods().OnMethodClicked(GetParam().method);
        ASSERT_EQ(engine.Method(), GetParam().method) << (prompts.Boxes().empty() ? "" : prompts.Boxes()[0].text);
        ASSERT_THAT(prompts.Boxes(), IsEmpty());
    }
    void TearDown() override
    {
        engine.Shutdown();
        Options() = {};
        CSerialIntf::SetConfig(CSerialIntf::DefaultBaudRate, false);
    }

    // As kolvra-cardsim --pty serves its card; behind a locked unit when the case says so.
    void ServeOnPty()
    {
        card = CardSimOptions{}.card;
        pty = std::make_unique<CSerialCarrier>(card);
        if (!pty->CreatePty())
            GTEST_SKIP() << "no pseudo-terminal for the virtual card: " << pty->Error();
        pty->RequireUnlock(GetParam().lockedUnit);
        pty->WithCard(Quicken);
        ASSERT_TRUE(pty->Start()) << pty->Error();
        interfaces.serialDevice = pty->DevicePath();
    }
    // A 1/2 Mbit card of its own on COM1, a fake port whose far end answers RTS with CTS.
    void ServeOnFakePort()
    {
        card = DefaultVirtualCardSettings(0);
        card.mac = {0x02, 0x5A, 0xC1, 0x00, 0x00, 0x07};
        card.ip = {10, 0, 0, 7};
        card.name = "DIRECT";
        auto ports = std::make_shared<FakeSerialPortProvider>();
        fakePortCard = std::make_unique<CardBehindFakePort>(ports->AddPort("COM1"), card);
        fakePortCard->WithCard(Quicken);
        interfaces.serialPorts = ports;
    }

    StatusRecord CardStatus()
    {
        const auto status = [](CVirtualCard& c) { return c.Status(); };
        return pty ? pty->WithCard(status) : fakePortCard->WithCard(status);
    }
    std::size_t Logged(const std::string& text) const
    {
        const std::vector<std::string> lines = log.Messages("CKolvraDlg::ProcessWnmpMsg");
        return std::size_t(std::count_if(lines.begin(), lines.end(),
                                         [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }
    bool Shown(const std::string& text) const
    {
        const std::vector<std::string>& lines = engine.ShownHistory();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.ends_with(" - " + text); });
    }

    // Discover with nothing answering: the query goes out, the discovery timer runs out.
    void DiscoverWithoutAnswer()
    {
        engine.ListActions().OnDiscoverCards();
        ASSERT_TRUE(host.RunUntil([&] { return Logged("Send WNMP_REQSTATUS (A7)") == 1; }, kPatience)) << log.Text();
        ASSERT_TRUE(host.TimerInterval(ID_TIMER_DISCOVER).has_value());
        host.Advance(*host.TimerInterval(ID_TIMER_DISCOVER));
        ASSERT_EQ(prompts.Boxes().size(), 1u);
        EXPECT_EQ(prompts.Boxes()[0].text, "Unable to discover Norvik OEM Module");
        EXPECT_FALSE(engine.Busy());
        EXPECT_TRUE(engine.Cards().Empty());
    }
    // Discover, and the card answers.
    void DiscoverTheCard()
    {
        engine.ListActions().OnDiscoverCards();
        EXPECT_TRUE(engine.Busy());
        ASSERT_TRUE(host.RunUntil([&] { return !engine.Cards().Empty(); }, kPatience)) << log.Text();
        EXPECT_FALSE(engine.Busy());
        EXPECT_FALSE(host.TimerArmed(ID_TIMER_DISCOVER));
    }

    QTemporaryDir dir;
    LogCapture log{3};
    VirtualCardSettings card;
    std::unique_ptr<CSerialCarrier> pty;
    std::unique_ptr<CardBehindFakePort> fakePortCard;
    MediaInterfaces interfaces;
    FakeEngineHost host;
    FakeUserPrompts prompts;
    RecordingObserver observer;
    Engine engine{host, prompts, interfaces, CSettings(dir.path().toStdString())};
};

TEST_P(EngineOnSerialLine, TheCardIsListedAResetCardStaysListedAndItsHistoryOutlivesRemoveCard)
{
    const bool pck = GetParam().method == MethodPck;
    EXPECT_EQ(engine.Controls().pckUnlock, pck);
    if (GetParam().lockedUnit)
        DiscoverWithoutAnswer();
    if (pck) {
        engine.Methods().OnPckUnlock();
        EXPECT_EQ(prompts.Boxes().size(), GetParam().lockedUnit ? 1u : 0u) << "no unlock failure box";
        ASSERT_FALSE(host.Waits().empty());
        EXPECT_EQ(host.Waits().back(), 500ms) << "the busy cursor flashes after the unlock";
        EXPECT_FALSE(engine.Busy());
    }

    DiscoverTheCard();
    ASSERT_EQ(engine.Cards().Rows().size(), 1u);
    const CardRow row = engine.Cards().Rows()[0];
    const StatusRecord status = CardStatus();
    EXPECT_THAT(row.columns, ElementsAre(MacAddressText(card.mac), Ipv4AddressText(card.ip), card.name,
                                         std::to_string(card.type), status.Get<Status::SoftwareVersionText>(),
                                         status.Get<Status::FirmwareVersionText>().substr(0, 15)));
    EXPECT_EQ(engine.Cards().Units()[0].m_Version, (FirmwareVersion{card.firmwareMajor, card.firmwareMinor}));
    EXPECT_EQ(row.key, engine.SelectedUnit());
    EXPECT_THAT(engine.ShownHistory(), ElementsAre(EndsWith(" - Card discovered")));

    // A reset keeps the card listed; it restarts and says so, and the query 900 ms after its
    // run-time message finds it unchanged.
    engine.ListActions().OnResetCard();
    EXPECT_EQ(host.Waits().back(), 750ms);
    EXPECT_EQ(engine.Cards().Units().size(), 1u);
    ASSERT_TRUE(host.RunUntil([&] { return Shown("#0002 Unit is associated with an Access Point"); }, kPatience))
        << log.Text();
    const std::size_t statusReplies = Logged("Recv WNMP_SENDSTATUS (A8)");
    host.Advance(900ms);
    ASSERT_TRUE(host.RunUntil([&] { return Logged("Recv WNMP_SENDSTATUS (A8)") > statusReplies; }, kPatience));
    EXPECT_THAT(engine.ShownHistory(),
                ElementsAre(EndsWith(" - Card discovered"), EndsWith(" - Card reset via command"),
                            EndsWith(" - #0001 Unit has initialized"),
                            EndsWith(" - #0002 Unit is associated with an Access Point")));
    ASSERT_EQ(engine.Cards().Rows().size(), 1u);
    EXPECT_EQ(engine.Cards().Rows()[0].columns, row.columns);

    // Remove Card empties the list of a single-card method; the history stays, and the card
    // found again shows its old lines first.
    engine.ListActions().OnRemoveCard();
    EXPECT_TRUE(engine.Cards().Empty());
    EXPECT_THAT(engine.ShownHistory(), IsEmpty());
    DiscoverTheCard();
    EXPECT_EQ(engine.ShownHistory().size(), 5u);
    EXPECT_THAT(engine.ShownHistory().front(), EndsWith(" - Card discovered"));
    EXPECT_THAT(engine.ShownHistory().back(), EndsWith(" - Card discovered"));
    EXPECT_EQ(prompts.Boxes().size(), GetParam().lockedUnit ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Lines, EngineOnSerialLine,
                         ::testing::Values(SerialCase{"PckBehindALockedUnitOnAPty", MethodPck, true},
                                           SerialCase{"PckOnAnOpenPtyAsCardsimServesIt", MethodPck, false},
                                           SerialCase{"DirectOnAFakePortWithModemLines", MethodDirect, false}),
                         [](const ::testing::TestParamInfo<SerialCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace kolvra::test

// The card operations end to end: the engine on the real interface of each method, a virtual
// 11 Mbit card on the real medium (a veth pair, a pseudo-terminal behind a Ruzud Uriviva, the
// virtual PCMCIA slot), the Card Configuration dialog scripted. Replies come in real time; the
// time-outs run on the fake host's clock, so a test moves it only when it wants a time-out.

#include "app/Options.h"
#include "config/CardConfigEdit.h"
#include "protocol/Wnmp.h"
#include "sim/NetworkCarrier.h"
#include "sim/SerialCarrier.h"
#include "sim/pcmcia/VirtualPcmciaDevice.h"
#include "support/FakeEngineHost.h"
#include "support/FakeUserPrompts.h"
#include "support/LogCapture.h"
#include "support/NetworkCardRig.h"
#include "support/ScriptedCardConfigEditor.h"
#include "transport/SerialIntf.h"
#include "ui/main/engine/CardListActions.h"
#include "ui/main/engine/Engine.h"
#include "ui/main/engine/InterfaceMethods.h"
#include "ui/main/engine/ProgramInterfaces.h"

#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace kolvra::test {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;

constexpr const char* kProcess = "CKolvraDlg::ProcessWnmpMsg";

VirtualCardSettings QuickCard()
{
    VirtualCardSettings settings = DefaultVirtualCardSettings(1);
    settings.name = "ORIGINAL";
    return settings;
}

void Quicken(CVirtualCard& card)
{
    card.Timing().restartQuiet = 150ms;
    card.Timing().associateDelay = 50ms;
}

// One virtual card on a medium, and what the engine needs to reach it there.
class Medium {
public:
    virtual ~Medium() = default;
    virtual std::string Unavailable() const = 0; // why the medium is not there; empty when it is
    virtual int Method() const = 0;
    virtual void WithCard(const std::function<void(CVirtualCard&)>& work) = 0;
    InterfaceSettings interfaces;
    std::shared_ptr<PacketDriver> packets = SystemPacketDriver();
};

class VethMedium : public Medium {
public:
    VethMedium()
    {
        if (!m_Namespace.ok()) {
            m_Error = m_Namespace.error();
            return;
        }
        bool opened = false;
        m_Namespace.runInside([&] { opened = m_Carrier.Open(m_Namespace.peerInterface()); });
        m_Carrier.WithCard(0, [](CVirtualCard& card) { Quicken(card); });
        if (!opened || !m_Carrier.Start())
            m_Error = "virtual card not served: " + m_Carrier.Error();
        packets = std::make_shared<OneAdapterPacketDriver>(m_Namespace.hostInterface());
    }
    ~VethMedium() override { m_Carrier.Stop(); }
    std::string Unavailable() const override { return m_Error; }
    int Method() const override { return MethodNetwork; }
    void WithCard(const std::function<void(CVirtualCard&)>& work) override { m_Carrier.WithCard(0, work); }

private:
    NetNamespace m_Namespace;
    CNetworkCarrier m_Carrier{{QuickCard()}};
    std::string m_Error;
};

class PtyMedium : public Medium {
public:
    PtyMedium()
    {
        if (!m_Carrier.CreatePty()) {
            m_Error = "no pseudo-terminal: " + m_Carrier.Error();
            return;
        }
        m_Carrier.RequireUnlock(true);
        m_Carrier.WithCard(Quicken);
        if (!m_Carrier.Start())
            m_Error = m_Carrier.Error();
        interfaces.serialPortDevices[0] = m_Carrier.DevicePath();
        CSerialIntf::SetConfig(19200, std::nullopt);
    }
    ~PtyMedium() override { m_Carrier.Stop(); }
    std::string Unavailable() const override { return m_Error; }
    int Method() const override { return MethodPck; }
    void WithCard(const std::function<void(CVirtualCard&)>& work) override { m_Carrier.WithCard(work); }

private:
    CSerialCarrier m_Carrier{QuickCard()};
    std::string m_Error;
};

class PcmciaMedium : public Medium {
public:
    PcmciaMedium()
    {
        m_Device->RunVirtualCard(QuickCard());
        m_Device->WithCard(Quicken);
        m_Device->SetInterfaceResetTime(20ms);
        CVirtualPcmciaDevice::Register(kPath, m_Device);
        interfaces.pcmciaDevice = kPath;
    }
    ~PcmciaMedium() override { CVirtualPcmciaDevice::Unregister(kPath); }
    std::string Unavailable() const override { return {}; }
    int Method() const override { return MethodPcmcia; }
    void WithCard(const std::function<void(CVirtualCard&)>& work) override { m_Device->WithCard(work); }

private:
    static constexpr const char* kPath = "virtual:cardops-test";
    std::shared_ptr<CVirtualPcmciaDevice> m_Device = std::make_shared<CVirtualPcmciaDevice>();
};

enum class MediumKind { Veth, Pty, Pcmcia };

std::unique_ptr<Medium> MakeMedium(MediumKind kind)
{
    switch (kind) {
    case MediumKind::Veth: return std::make_unique<VethMedium>();
    case MediumKind::Pty: return std::make_unique<PtyMedium>();
    default: return std::make_unique<PcmciaMedium>();
    }
}

class CardOperationsOnMedia : public ::testing::TestWithParam<MediumKind> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        medium = MakeMedium(GetParam());
        if (const std::string why = medium->Unavailable(); !why.empty())
            GTEST_SKIP() << why;
        Options() = {};
        Options().AutoDiscover = false;
        factory = std::make_unique<ProgramInterfaces>(medium->interfaces, medium->packets);
        engine = std::make_unique<Engine>(host, prompts, *factory, CSettings(dir.path().toStdString()));
        prompts.Dialogs().Set<CardConfigEditor>(&editor);
        // The network method starts as the window's does; another is chosen straight away, so
        // that the machine's own adapters, which tests running beside this one add and remove,
        // play no part (a list that lost one while it was built would end in a box).
        if (medium->Method() == MethodNetwork)
            engine->Start();
        else
            engine->Methods().OnMethodClicked(medium->Method());
        ASSERT_EQ(engine->Method(), medium->Method());
        if (medium->Method() == MethodPck)
            engine->Methods().OnPckUnlock();
        ASSERT_TRUE(Discover("ORIGINAL")) << log.Text();
    }
    void TearDown() override
    {
        engine.reset();
        Options() = {};
        CSerialIntf::SetConfig(CSerialIntf::DefaultBaudRate, false);
    }

    // Sends a discovery query and waits until the card is listed under name (and selected).
    bool Discover(const std::string& name)
    {
        if (engine->IsNetworkMethod())
            engine->SendWnmpQuery();
        else
            engine->ListActions().OnDiscoverCards();
        const bool listed = host.RunUntil([&] { return ListedName() == name; }, 5s);
        if (listed)
            key = engine->Cards().Rows().front().key;
        if (listed && engine->IsNetworkMethod()) {
            engine->ListActions().OnSelectionChanged(key);
            engine->ListActions().OnClickCardList(key);
        }
        return listed;
    }
    std::string ListedName() const
    {
        const auto& rows = engine->Cards().Rows();
        return rows.empty() ? std::string() : rows.front().columns[CardRow::Name];
    }
    // Log lines of the dispatcher that contain text (the echo of a sent command, for example).
    std::size_t Logged(const std::string& text) const
    {
        const auto lines = log.Messages(kProcess);
        return std::size_t(std::count_if(lines.begin(), lines.end(),
                                         [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }
    // How many lines of the card's history end in text.
    std::size_t HistoryLines(const std::string& text) const
    {
        const auto& lines = engine->History().Lines(key);
        return std::size_t(std::count_if(lines.begin(), lines.end(),
                                         [&](const std::string& line) { return line.ends_with(text); }));
    }
    bool Verified() const { return Logged("Send WNMP_RESET (A9)") > 0; }

    // Config -> rename -> "Program Card and Exit" -> verified -> reset -> listed again.
    void EditAndFindAgain()
    {
        engine->ListActions().OnEditCard();
        ASSERT_TRUE(host.RunUntil([&] { return Verified(); }, 10s)) << log.Text();
        EXPECT_EQ(editor.seen.size(), 1u);
        EXPECT_GE(Logged("Send EXT WNMP_SETCFG (B2 A2)"), 1u);
        EXPECT_TRUE(engine->Cards().Empty()) << "removed after the reset";
        // The card restarts and says so; 3000 ms after the reset the discovery query finds it
        // again. Waiting for its start-up message, not for a time, keeps a slow machine from
        // sending the query while the card is still deaf.
        ASSERT_TRUE(host.RunUntil([&] { return HistoryLines("#0001 Unit has initialized") > 0; }, 10s)) << log.Text();
        host.Advance(3000ms);
        ASSERT_TRUE(host.RunUntil([&] { return ListedName() == "EDITED"; }, 5s)) << log.Text();
        EXPECT_THAT(prompts.Boxes(), ::testing::IsEmpty());
    }

    QTemporaryDir dir;
    LogCapture log;
    FakeEngineHost host;
    FakeUserPrompts prompts;
    ScriptedCardConfigEditor editor{"EDITED"};
    std::unique_ptr<Medium> medium;
    std::unique_ptr<ProgramInterfaces> factory;
    std::unique_ptr<Engine> engine;
    UnitKey key = 0;
};

TEST_P(CardOperationsOnMedia, ConfigRenameProgramVerifyResetAndTheCardIsListedUnderItsNewName)
{
    EditAndFindAgain();
    EXPECT_EQ(HistoryLines("Card update verified"), 1u);
    EXPECT_EQ(HistoryLines("Card reset via command"), 1u);
}

std::string MediumName(const ::testing::TestParamInfo<MediumKind>& info)
{
    switch (info.param) {
    case MediumKind::Veth: return "VethNetwork";
    case MediumKind::Pty: return "PtyRuzudUriviva";
    default: return "PcmciaSlot";
    }
}

INSTANTIATE_TEST_SUITE_P(Media, CardOperationsOnMedia,
                         ::testing::Values(MediumKind::Veth, MediumKind::Pty, MediumKind::Pcmcia), MediumName);

// The virtual card's fault switches, on the network method (three retries).
class FaultsOnTheNetwork : public CardOperationsOnMedia {};

TEST_P(FaultsOnTheNetwork, ADroppedReplyIsRetried)
{
    medium->WithCard([](CVirtualCard& card) { card.Faults().dropReplies = 1; });
    engine->ListActions().OnEditCard();
    ASSERT_TRUE(host.RunUntil([&] { return Logged("Send EXT WNMP_REQCFG (B2 A0)") == 1; }, 5s));
    std::this_thread::sleep_for(300ms); // the reply that does not come
    EXPECT_EQ(editor.seen.size(), 0u);
    host.Advance(3000ms);
    ASSERT_TRUE(host.RunUntil([&] { return Verified(); }, 10s)) << log.Text();
    EXPECT_EQ(Logged("Send EXT WNMP_REQCFG (B2 A0)"), 2u);
    EXPECT_EQ(editor.seen.size(), 1u);
}

TEST_P(FaultsOnTheNetwork, ADamagedAcknowledgementFailsToVerifyAndTheWriteIsRetried)
{
    medium->WithCard([](CVirtualCard& card) { card.Faults().alteredConfigAcks = 1; });
    engine->ListActions().OnEditCard();
    ASSERT_TRUE(host.RunUntil([&] { return Verified(); }, 10s)) << log.Text();
    EXPECT_EQ(Logged("Send EXT WNMP_SETCFG (B2 A2)"), 2u);
    EXPECT_EQ(HistoryLines("Card update failed to verify"), 1u);
    EXPECT_EQ(HistoryLines("Card update verified"), 1u);
    EXPECT_TRUE(prompts.Boxes().empty());
}

TEST_P(FaultsOnTheNetwork, ACardThatNeverAnswersEndsInTheFailBox)
{
    medium->WithCard([](CVirtualCard& card) { card.Faults().dropReplies = 1000; });
    engine->ListActions().OnEditCard();
    for (std::size_t sent = 1; sent <= 4; ++sent) {
        ASSERT_TRUE(host.RunUntil([&] { return Logged("Send EXT WNMP_REQCFG (B2 A0)") == sent; }, 5s)) << sent;
        host.Advance(3000ms);
    }
    host.RunPosted();
    ASSERT_EQ(prompts.Boxes().size(), 1u);
    EXPECT_EQ(prompts.Boxes()[0].text, "Unable to retrieve the unit's configuration");
    EXPECT_EQ(editor.seen.size(), 0u);
    EXPECT_FALSE(engine->Busy());
}

INSTANTIATE_TEST_SUITE_P(Veth, FaultsOnTheNetwork, ::testing::Values(MediumKind::Veth), MediumName);

} // namespace
} // namespace kolvra::test

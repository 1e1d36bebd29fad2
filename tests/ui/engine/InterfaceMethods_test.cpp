/*
 * Tests how the engine starts and switches interface methods: network, the PCK and direct serial
 * methods, and PCMCIA. It checks how an adapter is chosen from settings or configuration dialogs,
 * what a failed start shows, and how discovery, removing and resetting cards behave. It also
 * checks the button states derived from the method, the selection and the feature table. A
 * scripted interface factory supplies adapter lists and start failures, and the fake host runs
 * timers and posted messages. The prompts fixture records boxes and answers dialogs through the
 * scripted dialog subclasses below. Serial and network settings are class-wide on CSerialIntf and
 * CNetworkIntf, so TearDown restores them after each test.
 */
#include "EngineFixture.h"

#include "transport/NetworkIntf.h"
#include "transport/SerialIntf.h"
#include "ui/main/engine/NetCfgModel.h"
#include "ui/main/engine/SerialCfgModel.h"

#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

namespace kolvra::test {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class InterfaceMethodsTest : public EngineTest {
protected:
    void TearDown() override
    {
        // These settings are class-wide, so without this reset a rate, port or frame choice made
        // in one test would carry into the next.
        CSerialIntf::SetConfig(CSerialIntf::DefaultBaudRate, false);
        CNetworkIntf::SetConfig(std::nullopt, true);
        EngineTest::TearDown();
    }
    // Replaces the whole settings file; a method reads it when it starts.
    void WriteSettings(const std::string& text) { std::ofstream(dir.filePath("Kolvra.ini").toStdString()) << text; }
    std::string SettingsText()
    {
        std::ifstream in(dir.filePath("Kolvra.ini").toStdString());
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Name of the adapter the running interface is using.
    std::string CurrentAdapter() { return engine.Intf()->GetCurrentAdapter()->name; }
};

TEST_F(InterfaceMethodsTest, TheWindowStartsInTheNetworkMethodWithItsRetryLimitAndAutoDiscovery)
{
    Options().AutoDiscover = true;
    engine.Start();
    EXPECT_EQ(engine.Method(), MethodNetwork);
    EXPECT_EQ(engine.Operations().retryLimit, 3);
    // With AutoDiscover set, the start arms the broadcast timer at 2000 ms.
    EXPECT_EQ(host.TimerInterval(ID_TIMER_AUTODISCOVER), std::optional(2000ms));
    EXPECT_THAT(observer.methods, ElementsAre(MethodNetwork));
    EXPECT_EQ(host.BlockingRuns(), 2); // the adapter list and the start ran with the window painting
    // Every 2000 ms a broadcast query.
    host.Advance(4000ms);
    // 4000 ms at a 2000 ms interval gives two broadcast queries.
    EXPECT_EQ(Intf().TakeSent().size(), 2u);
    // Stopping kills the timer.
    engine.Methods().StopInterface();
    EXPECT_FALSE(host.TimerArmed(ID_TIMER_AUTODISCOVER));
    EXPECT_EQ(engine.Intf()->GetThreadState(), ThreadStopped);
}

TEST_F(InterfaceMethodsTest, TheRememberedAdapterIsMatchedIgnoringCaseElseTheFirstIsUsedSilently)
{
    interfaces.script->adapters = {"eth0", "Eth1", "COM2", "COM3"};
    struct Case {
        std::string restore;
        int method;
        std::string chosen;
    };
    // Network and direct names match ignoring case. An unmatched name falls back to the first
    // listed adapter, eth0, and shows no box, as the final check proves.
    const Case cases[] = {
        {"NetworkAdapter=ETH1", MethodNetwork, "Eth1"},
        {"NetworkAdapter=eth9", MethodNetwork, "eth0"},
        {"SerialPort=com3", MethodDirect, "COM3"},
        {"SerialPort=COM3xyz", MethodPck, "eth0"}, // read with a limit of 5 characters: "COM3x"
        {"SerialPort=COM7", MethodPck, "eth0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.restore);
        WriteSettings("[Restore]\n" + c.restore + "\n");
        if (engine.Intf())
            engine.Intf()->SetCurrentAdapter(nullptr); // as at a first start: the settings decide
        engine.Methods().StartMethod(c.method);
        EXPECT_EQ(CurrentAdapter(), c.chosen);
        EXPECT_EQ(engine.Method(), c.method);
    }
    EXPECT_THAT(prompts.Boxes(), IsEmpty());
}

TEST_F(InterfaceMethodsTest, FailedStartsShowTheirBoxAndLeaveNoMethodChosen)
{
    struct Case {
        int method;
        bool noAdapters;
        const char* operation;
        std::string box;
        std::string logLine;
    };
    const Case cases[] = {
        {MethodNetwork, true, "CKolvraDlg::StartNetworkMode",
         "Unable to start network mode.\n\nThere are no available network adapters.  Be sure WinPCAP is installed.",
         "E BuildAdapterList() failed, rc = -2"},
        {MethodNetwork, false, "CKolvraDlg::StartNetworkMode",
         "Unable to start network mode.\n\nThe selected NIC device cannot be opened or WinPCAP is not available.  "
         "Be sure the latest version of WinPCAP is installed.",
         "E StartServiceThread() failed, rc = -5"},
        {MethodPck, true, "CKolvraDlg::StartPckMode", "Unable to start PCK serial mode.\n\nThere are no available ports.",
         "E BuildAdapterList() failed, rc = -2"},
        {MethodPck, false, "CKolvraDlg::StartPckMode",
         "Unable to start PCK serial mode.\n\nThe selected port could not be opened.", "E StartServiceThread() failed, rc = -5"},
        {MethodDirect, true, "CKolvraDlg::StartSerialMode",
         "Unable to start direct serial mode.\n\nThere are no available ports.", "E BuildAdapterList() failed, rc = -2"},
        {MethodDirect, false, "CKolvraDlg::StartSerialMode",
         "Unable to start direct serial mode.\n\nThe selected port could not be opened.",
         "E StartServiceThread() failed, rc = -5"},
        // PCMCIA does not check its adapter list: the start fails instead.
        {MethodPcmcia, true, "CKolvraDlg::StartPcmciaMode",
         "Unable to start PCMCIA mode.\n\nMake sure you have installed the driver and inserted\n"
         "the OEM card before choosing the PCMCIA interface.",
         "E StartServiceThread() failed, rc = -9"},
    };
    // The first case switches away from a running method; each later one starts with no method,
    // left by the previous failure.
    StartIn(MethodPcmcia);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation + std::string(c.noAdapters ? " no adapters" : " start failed"));
        // Each case makes exactly one of the two steps fail.
        interfaces.script->failAdapterList = c.noAdapters;
        interfaces.script->failStart = !c.noAdapters;
        engine.Intf()->SetCurrentAdapter(nullptr);
        observer.methods.clear();
        // Counting first lets each case expect exactly one new box.
        const std::size_t boxes = prompts.Boxes().size();
        engine.Methods().StartMethod(c.method);
        ASSERT_EQ(prompts.Boxes().size(), boxes + 1);
        const PromptBox& box = prompts.Boxes().back();
        EXPECT_EQ(box.text, c.box);
        EXPECT_EQ(box.caption, "Error");
        EXPECT_EQ(box.icon, MessageIcon::Warning);
        EXPECT_THAT(log.Messages(c.operation), Contains(c.logLine));
        EXPECT_EQ(engine.Method(), MethodNone);
        EXPECT_EQ(engine.SelectedUnit(), 0u);
        EXPECT_THAT(observer.methods, ElementsAre(MethodNone)); // every radio unchecked
    }
}

TEST_F(InterfaceMethodsTest, ChangingTheMethodEmptiesListAndHistoriesButTheSameMethodOnlyUpdatesButtons)
{
    StartIn(MethodNetwork);
    FromCard(NetworkCard(1), StatusReply({}));
    // Clicking the method already running must create no new interface.
    const int created = interfaces.created;
    engine.Methods().OnMethodClicked(MethodNetwork);
    EXPECT_EQ(interfaces.created, created);
    EXPECT_EQ(engine.Cards().Units().size(), 1u);

    engine.Methods().OnMethodClicked(MethodPcmcia);
    EXPECT_EQ(interfaces.created, created + 1);
    EXPECT_TRUE(engine.Cards().Empty());
    EXPECT_TRUE(engine.History().Lines(UnitKeyOf(NetworkCard(1))).empty());
    // PCMCIA runs with a retry limit of 0, where the network method had 3.
    EXPECT_EQ(engine.Operations().retryLimit, 0);
    EXPECT_EQ(engine.SelectedUnit(), UnitKeyOf(Intf().GetCardCommId()));
    EXPECT_FALSE(engine.Controls().configureInterface);
    // Both serial methods share one interface object, but a change of method makes a new one.
    engine.Methods().OnMethodClicked(MethodPck);
    EXPECT_TRUE(CSerialIntf::GetConfig().pck);
    engine.Methods().OnMethodClicked(MethodDirect);
    EXPECT_FALSE(CSerialIntf::GetConfig().pck);
    // PCMCIA, PCK and direct each created a new interface object, giving 3 more than after the
    // network start.
    EXPECT_EQ(interfaces.created, created + 3);
}

TEST_F(InterfaceMethodsTest, SingleCardDiscoveryTimesOutWithItsBoxOrEndsWithTheReply)
{
    StartIn(MethodDirect);
    engine.ListActions().OnDiscoverCards();
    EXPECT_TRUE(engine.Busy());
    // The discovery time-out must be 1508 ms.
    EXPECT_EQ(host.TimerInterval(ID_TIMER_DISCOVER), std::optional(1508ms)); // (0, 88, 1500)
    const auto sent = Intf().TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    // In a single-card method the query goes to the card's fixed id, not as a broadcast.
    EXPECT_EQ(sent[0].destination, Intf().GetCardCommId());
    host.Advance(1508ms);
    EXPECT_FALSE(host.TimerArmed(ID_TIMER_DISCOVER));
    EXPECT_FALSE(engine.Busy());
    ASSERT_EQ(prompts.Boxes().size(), 1u);
    EXPECT_EQ(prompts.Boxes()[0].text, "Unable to discover Norvik OEM Module");
    EXPECT_EQ(prompts.Boxes()[0].icon, MessageIcon::Error);
    EXPECT_THAT(log.Messages("CKolvraDlg::OnDiscoverFail"), ElementsAre("W Discovery timed out"));

    // This time the reply arrives before the timer fires, ending discovery with no box.
    engine.ListActions().OnDiscoverCards();
    FromCard(Intf().GetCardCommId(), StatusReply({}));
    EXPECT_FALSE(engine.Busy());
    EXPECT_FALSE(host.TimerArmed(ID_TIMER_DISCOVER));
    host.Advance(5s);
    EXPECT_EQ(prompts.Boxes().size(), 1u);
    // Discovered in a single-card method: its history is shown at once.
    ASSERT_EQ(observer.shown.size(), 1u);
    EXPECT_THAT(observer.shown[0], ::testing::EndsWith(" - Card discovered"));
}

TEST_F(InterfaceMethodsTest, RemoveAllKeepsHistoriesAndARediscoveredCardShowsItsOldLinesFirst)
{
    StartIn(MethodNetwork);
    const CCommId card = NetworkCard(5);
    FromCard(card, StatusReply({{0x02, 0x5A, 0xC1, 0, 0, 5}}));
    // Removing every card keeps the histories, so the rediscovered card shows its first line
    // again, followed by the new one.
    engine.ListActions().OnRemoveAllCards();
    EXPECT_TRUE(engine.Cards().Empty());
    FromCard(card, StatusReply({{0x02, 0x5A, 0xC1, 0, 0, 5}}));
    engine.ListActions().OnSelectionChanged(UnitKeyOf(card));
    ASSERT_EQ(observer.shown.size(), 2u);
    EXPECT_THAT(observer.shown[0], ::testing::EndsWith("Card discovered"));
    EXPECT_THAT(observer.shown[1], ::testing::EndsWith("Card discovered"));
    EXPECT_TRUE(engine.Controls().clearHistory);
    engine.ListActions().OnClearHistory();
    EXPECT_TRUE(engine.History().Lines(UnitKeyOf(card)).empty());
    EXPECT_FALSE(engine.Controls().clearHistory);
}

TEST_F(InterfaceMethodsTest, RemoveAndResetInTheNetworkAndTheSingleCardMethods)
{
    StartIn(MethodNetwork);
    const CCommId card = NetworkCard(5);
    FromCard(card, StatusReply({{0x02, 0x5A, 0xC1, 0, 0, 5}}));
    FromCard(NetworkCard(6), StatusReply({{0x02, 0x5A, 0xC1, 0, 0, 6}}));
    engine.ListActions().OnSelectionChanged(UnitKeyOf(card));
    // In the network method only the selected card is removed, and its history gets a removal
    // line.
    engine.ListActions().OnRemoveCard();
    EXPECT_EQ(engine.Cards().Units().size(), 1u);
    EXPECT_THAT(engine.History().Lines(UnitKeyOf(card)).back(), ::testing::EndsWith(" - Card removed"));

    engine.ListActions().OnSelectionChanged(UnitKeyOf(NetworkCard(6)));
    Intf().TakeSent();
    // Resetting removes the selected card from the list and waits 250 ms.
    engine.ListActions().OnResetCard();
    EXPECT_TRUE(engine.Cards().Empty());
    EXPECT_THAT(host.Waits(), ElementsAre(250ms));
    EXPECT_EQ(WnmpCommand(Intf().TakeSent().at(0).bytes), WNMP_RESET);
    EXPECT_FALSE(engine.Busy());

    engine.Methods().OnMethodClicked(MethodDirect);
    FromCard(Intf().GetCardCommId(), StatusReply({}));
    engine.ListActions().OnResetCard();
    EXPECT_EQ(engine.Cards().Units().size(), 1u); // the card stays
    // The single-card reset waits 750 ms instead.
    EXPECT_EQ(host.Waits().back(), 750ms);
    engine.ListActions().OnRemoveCard(); // all of them in a single-card method
    EXPECT_TRUE(engine.Cards().Empty());
}

TEST_F(InterfaceMethodsTest, ButtonsFollowTheMethodTheSelectionAndTheFeatureTable)
{
    StartIn(MethodNetwork);
    ControlStates network = engine.Controls();
    EXPECT_TRUE(network.configureInterface);
    EXPECT_FALSE(network.pckUnlock || network.removeCard || network.removeAll || network.config || network.resetCard ||
                 network.clearAllHistory);
    // A type 1 card at 1.12 and a type 0 card at 4.86 (which has statistics but no extended info).
    FromCard(NetworkCard(1), StatusReply({}));
    // The second card has its own MAC, address, name, type 0 and version 4.86.
    FromCard(NetworkCard(2), StatusReply({{0x02, 0x5A, 0xC1, 0, 0, 2}, {10, 0, 0, 2}, "FH", 0, {4, 86}}));
    engine.ListActions().OnSelectionChanged(UnitKeyOf(NetworkCard(2)));
    engine.ListActions().OnClickCardList(UnitKeyOf(NetworkCard(2)));
    const ControlStates selected = engine.Controls();
    EXPECT_TRUE(selected.removeCard && selected.removeAll && selected.resetCard && selected.clearAllHistory);
    // Each button is compared with the feature table, so the test follows the table rather than
    // fixed answers.
    EXPECT_EQ(selected.config, FeatureSupported(0, {4, 86}, FeatureSupportedByKolvra));
    EXPECT_EQ(selected.stats, FeatureSupported(0, {4, 86}, FeatureStatistics));
    EXPECT_EQ(selected.info, FeatureSupported(0, {4, 86}, FeatureExpansionInfo));
    EXPECT_EQ(selected.sarTest, FeatureSupported(0, {4, 86}, FeatureSarTest));
    EXPECT_TRUE(selected.updateFirmware);
    EXPECT_TRUE(selected.clearHistory);
    // No row selected: version unknown, nothing card-related.
    engine.ListActions().OnSelectionChanged(std::nullopt);
    EXPECT_FALSE(engine.Controls().config || engine.Controls().removeCard || engine.Controls().updateFirmware);

    engine.Methods().OnMethodClicked(MethodPck);
    EXPECT_TRUE(engine.Controls().pckUnlock);
    EXPECT_TRUE(engine.Controls().resetCard);
    EXPECT_TRUE(engine.Controls().clearAllHistory);
    // Single-card methods take the version and type of row 0.
    FromCard(Intf().GetCardCommId(), StatusReply({}));
    EXPECT_EQ(engine.CurrentVersion(), (FirmwareVersion{1, 12}));
    EXPECT_EQ(engine.Controls().updateFirmware, FeatureSupported(1, {1, 12}, FeatureLocalFirmwareUpdate));
    EXPECT_TRUE(engine.Controls().removeCard);
}

TEST_F(InterfaceMethodsTest, ConfigOnTheSelectedRowPostsTheReadAndADoubleClickToo)
{
    StartIn(MethodNetwork);
    engine.ListActions().OnEditCard(); // no row: nothing
    FromCard(NetworkCard(1), StatusReply({}));
    engine.ListActions().OnSelectionChanged(UnitKeyOf(NetworkCard(1)));
    // The double-click posts the same configuration read as Config, carrying the row's unit key.
    engine.ListActions().OnDoubleClickCardList(UnitKeyOf(NetworkCard(1)));
    host.RunPosted();
    EXPECT_THAT(host.DeliveredOf(WM_KOLVRA_GETCFG_REQUEST),
                ElementsAre(FakeEngineHost::Posted{WM_KOLVRA_GETCFG_REQUEST, UnitKeyOf(NetworkCard(1)), 0}));
}

// Dialogs 129 and 133 as a test answers them.
class ScriptedSerialDialog : public SerialCfgDialog {
public:
    // Records what the model offers, then acts as the test has scripted: it chooses a radio if one
    // is set and accepts with the chosen rate index.
    bool Run(SerialCfgModel& model) override
    {
        seenPort = model.PortName();
        seenCheckedPort = model.CheckedPort();
        seenCheckedRate = model.CheckedRate();
        for (int n = 1; n <= 4; ++n)
            shown.push_back(model.PortShown(n));
        if (choosePort)
            model.ChoosePort(choosePort);
        model.Accept(rateIndex);
        return ok;
    }
    bool ok = true;
    int choosePort = 0;
    // -1 accepts with no rate chosen; the test then expects 19200.
    int rateIndex = -1;
    std::string seenPort;
    // Starting values lie outside the model's answers (0 for no port radio, -1 for no rate radio),
    // so a value that was never read stays visible.
    int seenCheckedPort = -1;
    int seenCheckedRate = -2;
    std::vector<bool> shown;
};

class ScriptedNetDialog : public NetCfgDialog {
public:
    bool Run(NetCfgModel& model) override
    {
        // The row count is recorded, so a test can tell whether this dialog ran at all.
        rows = model.Rows().size();
        if (row >= 0)
            model.ChooseRow(row);
        if (!typed.empty())
            model.SetDeviceName(typed);
        if (standard)
            model.SetStandardFrames(*standard);
        return ok;
    }
    bool ok = true;
    // -1 leaves the row as the model had it, an empty name leaves the name, and an empty optional
    // leaves the frame setting.
    int row = -1;
    std::string typed;
    std::optional<bool> standard;
    std::size_t rows = 0;
};

TEST_F(InterfaceMethodsTest, SerialConfigurationWritesTheChoiceAndRestartsInEveryCase)
{
    interfaces.script->adapters = {"COM1", "COM3", "COM7"};
    WriteSettings("[Restore]\nSerialPort=COM7\nSerialBaud=1200\n");
    ScriptedSerialDialog dialog;
    prompts.Dialogs().Set<SerialCfgDialog>(&dialog);
    // The class-wide rate is set to 1200 to match the remembered settings before the method
    // starts.
    CSerialIntf::SetConfig(1200, std::nullopt);
    StartIn(MethodDirect);
    FromCard(Intf().GetCardCommId(), StatusReply({}));
    EXPECT_EQ(CurrentAdapter(), "COM7");

    // Cancel: nothing written, the list kept, the method started again.
    dialog.ok = false;
    const int blocking = host.BlockingRuns();
    engine.Methods().OnConfigureInterface();
    EXPECT_EQ(dialog.seenPort, "COM7");
    EXPECT_EQ(dialog.seenCheckedPort, 0); // COM7 has no radio
    EXPECT_EQ(dialog.seenCheckedRate, -1); // 1200 has none either
    // Radios 1 to 4 are shown only for listed ports: COM1 and COM3 are listed, while COM2 and COM4
    // are not.
    EXPECT_THAT(dialog.shown, ElementsAre(true, false, true, false));
    EXPECT_EQ(SettingsText(), "[Restore]\nSerialPort=COM7\nSerialBaud=1200\n");
    EXPECT_EQ(engine.Cards().Units().size(), 1u);
    EXPECT_EQ(host.BlockingRuns(), blocking + 2); // stop, start
    EXPECT_EQ(engine.Method(), MethodDirect);

    // OK without a rate: 19200; COM7 is kept.
    dialog.ok = true;
    engine.Methods().OnConfigureInterface();
    EXPECT_EQ(CSerialIntf::GetConfig().baudRate, 19200);
    EXPECT_NE(SettingsText().find("SerialPort=COM7"), std::string::npos);
    EXPECT_NE(SettingsText().find("SerialBaud=19200"), std::string::npos);
    EXPECT_TRUE(engine.Cards().Empty());
    EXPECT_THAT(log.Messages("CKolvraDlg::OnConfigureInterface"), Contains("I Port = COM7, BaudRate = 19200"));

    // The chosen port is matched exactly after OK: "COM3" from radio 3 of "COM7".
    dialog.choosePort = 3;
    // Radio 3 picks COM3, and rate index 6 must give 115200.
    dialog.rateIndex = 6;
    engine.Methods().OnConfigureInterface();
    EXPECT_EQ(CurrentAdapter(), "COM3");
    EXPECT_EQ(CSerialIntf::GetConfig().baudRate, 115200);
}

TEST_F(InterfaceMethodsTest, NetworkConfigurationMatchesTheTypedNameCaseSensitively)
{
    interfaces.script->adapters = {"eth0", "eth1"};
    ScriptedNetDialog dialog;
    prompts.Dialogs().Set<NetCfgDialog>(&dialog);
    StartIn(MethodNetwork);
    // "ETH1" matches neither adapter exactly, so the first one is used, while the settings keep
    // the name as it was typed.
    dialog.typed = "ETH1";
    dialog.standard = false;
    engine.Methods().OnConfigureInterface();
    EXPECT_EQ(dialog.rows, 2u);
    EXPECT_EQ(CurrentAdapter(), "eth0"); // no exact match: the first
    EXPECT_NE(SettingsText().find("NetworkAdapter=ETH1"), std::string::npos);
    EXPECT_NE(SettingsText().find("UseStandardEthernet=0"), std::string::npos);
    EXPECT_FALSE(CNetworkIntf::UseStandardEthernet());
    EXPECT_THAT(log.Messages("CKolvraDlg::OnConfigureInterface"),
                ElementsAre("I Selected adapter = ETH1", "I Now transmitting packets using IEEE 802.x Ethernet frame format"));
    dialog.typed.clear();
    dialog.row = 1;
    dialog.standard = true;
    engine.Methods().OnConfigureInterface();
    EXPECT_EQ(CurrentAdapter(), "eth1");
    EXPECT_TRUE(CNetworkIntf::UseStandardEthernet());
    // PCMCIA has nothing to configure.
    engine.Methods().OnMethodClicked(MethodPcmcia);
    // Resetting the row count first shows that the dialog did not run for PCMCIA.
    dialog.rows = 0;
    engine.Methods().OnConfigureInterface();
    EXPECT_EQ(dialog.rows, 0u);
}

TEST_F(InterfaceMethodsTest, PckUnlockNeedsTheSerialInterfaceAndReportsAFailure)
{
    StartIn(MethodPck);
    engine.Methods().OnPckUnlock(); // the fake is no serial interface: the send fails
    ASSERT_EQ(prompts.Boxes().size(), 1u);
    EXPECT_EQ(prompts.Boxes()[0].text, "Unable to send unlock sequence to the serial port; see log");
    EXPECT_FALSE(engine.Busy());
}

} // namespace
} // namespace kolvra::test

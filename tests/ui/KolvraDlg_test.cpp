/*
 * Drives the main configuration window and its serial and network configuration dialogs through
 * their Qt widgets, with the card interfaces replaced by the fakes in FakeInterfaces. Before each
 * test the fixture writes a main settings file into a temporary directory, so every window is
 * built from known log, option and restore values. After each test it resets the version info and
 * the two interfaces' static configuration. Widgets are found by object name or by exact button
 * caption, so captions, including their leading spaces and line breaks, are part of what is
 * checked. Card discovery is simulated by queuing a status reply on the fake interface, posting
 * the window's WNMP message and running the event loop under a 30-second deadline.
 */
#include "app/Log.h"
#include "app/MessageBox.h"
#include "app/TerminationWatcher.h"
#include "app/VersionInfo.h"
#include "support/EventLoopDeadline.h"
#include "support/FakeIntf.h"
#include "support/MessageBoxRecorder.h"
#include "transport/NetworkIntf.h"
#include "transport/SerialIntf.h"
#include "ui/main/KolvraDlg.h"
#include "ui/main/NetCfgDlg.h"
#include "ui/main/ProgressDlg.h"
#include "ui/main/SerialCfgDlg.h"
#include "ui/main/engine/CardListActions.h"
#include "ui/main/engine/InterfaceMethods.h"
#include "protocol/StatusRecord.h"
#include "protocol/Wnmp.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>

namespace kolvra {
namespace {

using test::FakeInterfaces;
using test::FakeIntf;
using test::MessageBoxRecorder;
using ::testing::ElementsAre;

class KolvraDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ModuleVersionInfo.InternalName = "Kolvra";
        ModuleVersionInfo.ProductName = "Norvik OEM Card Configuration Utility";
        ModuleVersionInfo.ProductVersion = "1.00";
        // The log path and Level=2 make the window open a log inside the temporary directory.
        // UsePromiscuousMode=1, SerialBaud=38400 and UseStandardEthernet=0 are the values the
        // first test reads back from the interfaces' static configuration.
        std::ofstream(settings.FilePath(SettingsFileId::Main))
            << "[Log]\nFile=" << dir.filePath("kolvra.log").toStdString() << "\nLevel=2\n"
            << "[Options]\nUsePromiscuousMode=1\nAutoDiscover=0\n[Restore]\nSerialBaud=38400\nUseStandardEthernet=0\n";
    }

    void TearDown() override
    {
        // The version info and both interfaces' configuration are process-wide, so they are put
        // back here; otherwise one test's values would carry into the next.
        ModuleVersionInfo = {};
        CNetworkIntf::SetConfig(false, true);
        CSerialIntf::SetConfig(CSerialIntf::DefaultBaudRate, std::nullopt);
    }

    // Reads the main settings file back whole, to see what the window wrote when it was destroyed.
    std::string MainFile() const
    {
        std::ifstream in(settings.FilePath(SettingsFileId::Main));
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Finds a child by object name and returns null when none matches, so a caller that
    // dereferences the result relies on that name existing.
    template <class T = QPushButton>
    static T* Named(const CKolvraDlg& window, const char* name)
    {
        return window.findChild<T*>(name);
    }

    // Matches the caption exactly, so leading spaces and embedded line breaks must be given as the
    // window shows them; returns the first match, or null.
    static QPushButton* Button(const CKolvraDlg& window, const QString& text)
    {
        for (QPushButton* button : window.findChildren<QPushButton*>())
            if (button->text() == text)
                return button;
        return nullptr;
    }

    // Collects one column's text from every top-level row, in displayed order.
    static QStringList Column(const QTreeWidget* list, int column)
    {
        QStringList texts;
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            texts << list->topLevelItem(row)->text(column);
        return texts;
    }

    // A card's status reply arrives through the window's event loop.
    void Discover(CKolvraDlg& window, std::uint8_t last, std::uint8_t marker = 1)
    {
        StatusRecord status;
        const MacAddress mac{0x02, 0x5A, 0xC1, 0x00, 0x00, last};
        status.Set<Status::CardType>(1);
        status.Set<Status::CardMacAddr>(mac);
        status.Set<Status::CardIpAddr>({10, 0, 0, last});
        status.Set<Status::CardName>("CARD" + std::to_string(last));
        status.SetSoftwareVersion({1, 12});
        status.Set<Status::FirmwareVersionText>("F1.12");
        // A marker of zero is the case in which the list shows the MAC with a trailing asterisk.
        status.Set<Status::Marker>(marker);
        std::vector<std::uint8_t> message;
        // The status record travels as one WNMP_SENDSTATUS message carrying kStatusRecordSize
        // bytes.
        BuildWnmpMessage(WNMP_SENDSTATUS, 1, {status.Data(), kStatusRecordSize}, message);
        CCommId card;
        card.SetNetwork(mac, RoleCard);
        Engine& engine = window.GetEngine();
        auto* intf = static_cast<FakeIntf*>(engine.Intf());
        // The unit count is taken before the reply, so the wait below ends either when a new unit
        // appears or when this card is already known; a repeated discovery of a listed card
        // therefore does not wait out the deadline.
        const std::size_t before = engine.Cards().Units().size();
        // The reply is queued on the fake interface before the window is notified, so the posted
        // message finds it waiting.
        intf->Receive(card, FakeIntf::Host(), message);
        engine.Post(WM_KOLVRA_WNMP_MSG, 1, 0);
        // EXPECT rather than ASSERT: a reply that never lands fails the test but still lets the
        // caller's own checks run and report.
        EXPECT_TRUE(deadline.RunUntil(
            [&] { return engine.Cards().Units().size() > before || engine.Cards().Find(card) != nullptr; }));
    }

    // A failed assertion in a callback (one that answers a modal dialog) or a wait that never
    // ends closes the dialogs, so the test fails at once instead of hanging.
    test::EventLoopDeadline deadline{std::chrono::seconds(30)};
    QTemporaryDir dir;
    // Built from dir's path, so it must stay declared after dir, because members are initialised
    // in declaration order.
    CSettings settings{dir.path().toStdString()};
    FakeInterfaces interfaces;
};

TEST_F(KolvraDlgTest, BuildingReadsSettingsOpensTheLogNamesTheWindowAndStartsTheNetworkMethod)
{
    CKolvraDlg window(settings, nullptr, &interfaces);
    EXPECT_TRUE(LogIsOpen());
    EXPECT_EQ(window.windowTitle(), "Kolvra -- Norvik OEM Card Configuration Utility");
    EXPECT_FALSE(window.windowIcon().isNull());
    // 38400 is the SerialBaud entry written in SetUp.
    EXPECT_EQ(CSerialIntf::GetConfig().baudRate, 38400);
    // Both locals start at the opposite of the expected values, so a GetConfig that wrote nothing
    // would fail the checks below.
    bool promiscuous = false, standardEthernet = true;
    CNetworkIntf::GetConfig(promiscuous, standardEthernet);
    EXPECT_TRUE(promiscuous);
    EXPECT_FALSE(standardEthernet);
    QStringList radios;
    for (const QRadioButton* radio : window.findChildren<QRadioButton*>())
        radios << radio->text();
    EXPECT_EQ(radios, (QStringList{"Serial, cable to PCK", "Serial, direct to card", "Network", "PCMCIA"}));
    QStringList captions;
    for (const QPushButton* button : window.findChildren<QPushButton*>())
        captions << button->text();
    // Each caption is checked for presence only, not for its position among the buttons.
    for (const char* caption : {"Configure\nInterface", "  PCK Unlock", "Discover", "Remove Card", "Remove All", "Config",
                                "Stats", "Info", "Reset Card", "  Update Firmware", "SAR\nTest", " Features\n     List",
                                "   About/\nDisclaimer", "Exit", "  Clear Current Card's History",
                                "Clear All Card Histories"})
        EXPECT_TRUE(captions.contains(caption)) << caption;
    const QTreeWidget* list = Named<QTreeWidget>(window, "cardList");
    QStringList headers;
    for (int column = 0; column < list->columnCount(); ++column)
        headers << list->headerItem()->text(column);
    EXPECT_EQ(headers, (QStringList{"MAC Address", "IP Address", "Card Name", "Type", "Software", "Firmware"}));
    // With the network method started and an empty list, interface configuration and discovery are
    // available, while PCK Unlock and Remove All start disabled.
    EXPECT_TRUE(Named<QRadioButton>(window, "methodNetworkRadio")->isChecked());
    EXPECT_TRUE(Button(window, "Configure\nInterface")->isEnabled());
    EXPECT_FALSE(Button(window, "  PCK Unlock")->isEnabled());
    EXPECT_FALSE(Button(window, "Remove All")->isEnabled());
    EXPECT_TRUE(Button(window, "Discover")->isEnabled());
    QStringList menu;
    for (const QAction* action : window.actions())
        menu << (action->isSeparator() ? QString("-") : action->text());
    // Separators are recorded as "-"; the window's own action list holds one separator followed by
    // the About entry.
    EXPECT_EQ(menu, (QStringList{"-", "&About Kolvra..."}));
}

TEST_F(KolvraDlgTest, AFailedStartLeavesEveryRadioUncheckedWithItsBox)
{
    // A failing adapter list makes the network method fail to start inside the window's
    // constructor.
    interfaces.script->failAdapterList = true;
    MessageBoxRecorder boxes;
    CKolvraDlg window(settings, nullptr, &interfaces);
    // That failure is reported in exactly one warning box while the window is being built.
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, "Error");
    EXPECT_EQ(boxes.Shown()[0].icon, MessageIcon::Warning);
    for (QRadioButton* radio : window.findChildren<QRadioButton*>())
        EXPECT_FALSE(radio->isChecked()) << radio->text().toStdString();
    // The user recovers by clicking a radio button.
    interfaces.script->failAdapterList = false;
    // Once the failure is lifted, choosing PCMCIA checks its radio, switches the engine's method
    // and leaves Configure Interface disabled under that method.
    Named<QRadioButton>(window, "methodPcmciaRadio")->click();
    EXPECT_TRUE(Named<QRadioButton>(window, "methodPcmciaRadio")->isChecked());
    EXPECT_EQ(window.GetEngine().Method(), MethodPcmcia);
    EXPECT_FALSE(Button(window, "Configure\nInterface")->isEnabled());
}

TEST_F(KolvraDlgTest, DiscoveredCardsAreListedInMacOrderAndTheSelectedOnesHistoryShown)
{
    CKolvraDlg window(settings, nullptr, &interfaces);
    // Cards arrive out of address order (30, 10, 20), and the one ending in 10 has a zero marker,
    // so the list must both sort by MAC text and star that row.
    Discover(window, 0x30);
    Discover(window, 0x10, 0);
    Discover(window, 0x20);
    QTreeWidget* list = Named<QTreeWidget>(window, "cardList");
    EXPECT_EQ(Column(list, 0), (QStringList{"02:5A:C1:00:00:10*", "02:5A:C1:00:00:20", "02:5A:C1:00:00:30"}));
    // The IP column shows the last byte in decimal, so 0x10 appears as 16.
    EXPECT_EQ(Column(list, 1), (QStringList{"10.0.0.16", "10.0.0.32", "10.0.0.48"}));
    EXPECT_EQ(Column(list, 2), (QStringList{"CARD16", "CARD32", "CARD48"}));
    EXPECT_EQ(list->topLevelItem(0)->text(3), "1");
    EXPECT_EQ(list->topLevelItem(0)->text(4), "Version 1.12");
    EXPECT_EQ(list->topLevelItem(0)->text(5), "F1.12");
    EXPECT_EQ(list->topLevelItem(0)->textAlignment(1), Qt::AlignHCenter);

    // Selecting the second row, the card ending in 20, shows its history: a single line ending in
    // "Card discovered".
    list->setCurrentItem(list->topLevelItem(1));
    const QListWidget* history = Named<QListWidget>(window, "historyList");
    ASSERT_EQ(history->count(), 1);
    EXPECT_TRUE(history->item(0)->text().endsWith(" - Card discovered"));
    EXPECT_TRUE(Button(window, "Remove Card")->isEnabled());
    EXPECT_TRUE(Button(window, "  Clear Current Card's History")->isEnabled());

    // Remove Card takes out the selected row, the card ending in 20, and leaves its neighbours in
    // order.
    Button(window, "Remove Card")->click();
    EXPECT_EQ(Column(list, 0), (QStringList{"02:5A:C1:00:00:10*", "02:5A:C1:00:00:30"}));
    // Remove All empties both the list and the history and then disables itself again.
    Button(window, "Remove All")->click();
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_EQ(history->count(), 0);
    EXPECT_FALSE(Button(window, "Remove All")->isEnabled());
}

// The bell is often silent: a query the interface refuses is also said under the history.
TEST_F(KolvraDlgTest, ARefusedDiscoveryIsShownUnderTheHistoryWithoutABox)
{
    MessageBoxRecorder boxes;
    CKolvraDlg window(settings, nullptr, &interfaces);
    const QLabel* refusal = Named<QLabel>(window, "refusalLabel");
    ASSERT_NE(refusal, nullptr);
    // The refusal label stays hidden until something is refused.
    EXPECT_TRUE(refusal->isHidden());
    Engine& engine = window.GetEngine();
    CCommId card;
    card.SetNetwork({0x02, 0x5A, 0xC1, 0x00, 0x00, 0x01}, RoleCard);
    // The empty loop relies on SendCmd returning a negative value once the fake interface refuses,
    // and would never end without that; afterwards the discovery below is refused as well.
    while (engine.SendCmd(card, WNMP_REQSTATUS) >= 0) { // the interface's queue fills up
    }
    Button(window, "Discover")->click();
    EXPECT_FALSE(refusal->isHidden());
    // The refusal names the broadcast address the discovery query was meant for; it is reported
    // only in the label, and no message box appears.
    EXPECT_TRUE(refusal->text().endsWith(" - Discovery query to <FF:FF:FF:FF:FF:FF> not sent: the interface refused it"))
        << refusal->text().toStdString();
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(KolvraDlgTest, SerialDialogShowsOnlyPortsWithRadiosAndGivesTheDefaultRateWithoutAChoice)
{
    auto script = std::make_shared<test::FakeIntfScript>();
    script->adapters = {"COM2", "COM7"};
    FakeIntf intf(IntfSerDirect, script);
    AdapterNode* first = nullptr;
    intf.BuildAdapterList(first);
    // first->next is the second adapter of the list, COM7, which becomes the current one.
    intf.SetCurrentAdapter(first->next.get());
    // The model is given 1200 baud and COM2, but after OK the port reads COM7, the current
    // adapter.
    SerialCfgModel model(intf, settings, 1200, "COM2");
    model.Init();
    CSerialCfgDlg dialog(model);
    // Of the first four port radios, only those for listed ports are visible: radio 1 is hidden
    // and radio 2, for COM2, is shown.
    EXPECT_FALSE(dialog.PortRadio(1)->isVisibleTo(&dialog));
    EXPECT_TRUE(dialog.PortRadio(2)->isVisibleTo(&dialog));
    for (int n = 1; n <= 4; ++n)
        EXPECT_FALSE(dialog.PortRadio(n)->isChecked()); // COM7 has no radio
    for (int index = 0; index < 7; ++index)
        EXPECT_FALSE(dialog.RateRadio(index)->isChecked()); // 1200 has none either
    // Accepting with no rate radio checked leaves the model at 19200, checked below.
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(model.PortName(), "COM7");
    EXPECT_EQ(model.BaudRate(), 19200);
}

TEST_F(KolvraDlgTest, NetworkDialogDisablesTheFrameRadiosForTokenRingAndKeepsTheTypedName)
{
    auto script = std::make_shared<test::FakeIntfScript>();
    script->adapters = {"eth0", "tr0"};
    // tr0 is marked as token ring, which the type column shows as T.R.
    script->tokenRing = {"tr0"};
    FakeIntf intf(IntfNetwork, script);
    // "[None]" matches no adapter, and the edit then shows the first one, eth0; IEEE frames are
    // checked because standard frames start false.
    NetCfgModel model(intf, settings, false, "[None]");
    model.Init();
    CNetCfgDlg dialog(model);
    auto* list = dialog.findChild<QTreeWidget*>("deviceList");
    auto* edit = dialog.findChild<QLineEdit*>("deviceNameEdit");
    auto* standard = dialog.findChild<QRadioButton*>("standardFramesRadio");
    auto* ieee = dialog.findChild<QRadioButton*>("ieeeFramesRadio");
    EXPECT_EQ(Column(list, 2), (QStringList{"Eth.", "T.R."}));
    EXPECT_EQ(edit->text(), "eth0");
    EXPECT_TRUE(ieee->isChecked());
    // setCurrentItem does not emit itemClicked, so the click is emitted by hand to reach the
    // dialog's click handling.
    list->setCurrentItem(list->topLevelItem(1));
    emit list->itemClicked(list->topLevelItem(1), 1);
    EXPECT_EQ(edit->text(), "tr0");
    // For a token-ring device both frame radios are disabled and unchecked, while the model's
    // frame choice keeps its earlier value.
    EXPECT_FALSE(standard->isEnabled() || ieee->isEnabled() || standard->isChecked() || ieee->isChecked());
    EXPECT_FALSE(model.StandardFrames()); // kept as it was
    edit->setText("typed");
    // setText does not emit textEdited, so the signal is emitted to reach the model the way typing
    // would.
    emit edit->textEdited("typed");
    EXPECT_EQ(model.DeviceName(), "typed");
}

TEST_F(KolvraDlgTest, NetworkDialogShowsEveryNameAndDescriptionWhole)
{
    auto script = std::make_shared<test::FakeIntfScript>();
    script->adapters = {"eth0", "enx00e04c680a1b"}; // the longest names Linux gives
    FakeIntf intf(IntfNetwork, script);
    NetCfgModel model(intf, settings, false, "[None]");
    model.Init();
    CNetCfgDlg dialog(model);
    // Column widths are final only after the dialog is shown and its pending events are processed.
    dialog.show();
    QApplication::processEvents();
    auto* list = dialog.findChild<QTreeWidget*>("deviceList");
    const QFontMetrics metrics(list->font());
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        for (int column = 0; column < 2; ++column) {
            const QString text = list->topLevelItem(row)->text(column);
            // Each name and description must fit its column without being elided.
            EXPECT_GE(list->columnWidth(column), metrics.horizontalAdvance(text)) << text.toStdString();
        }
    }
    // The three columns together must also fit the viewport, so no horizontal scrolling is needed.
    EXPECT_LE(list->columnWidth(0) + list->columnWidth(1) + list->columnWidth(2), list->viewport()->width());
}

TEST_F(KolvraDlgTest, AboutButtonAndMenuEntryOpenTheAboutBox)
{
    CKolvraDlg window(settings, nullptr, &interfaces);
    window.show();
    QStringList titles;
    // Runs from a zero timer once the modal About box has started its own loop; it records the
    // box's title and accepts it, so the blocking click returns.
    auto closeAboutBox = [&titles] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        titles << modal->windowTitle();
        static_cast<QDialog*>(modal)->accept();
    };
    // The timer is armed before each opening because the click blocks until the box closes.
    QTimer::singleShot(0, closeAboutBox);
    Button(window, "   About/\nDisclaimer")->click();
    QTimer::singleShot(0, closeAboutBox);
    // The last window action is the About menu entry.
    window.actions().last()->trigger();
    EXPECT_EQ(titles, (QStringList{"About Kolvra", "About Kolvra"}));
}

TEST_F(KolvraDlgTest, ExitClosesAndDestructionStopsTheInterfaceWritesBackAndClosesTheLog)
{
    {
        CKolvraDlg window(settings, nullptr, &interfaces);
        // The standard-Ethernet flag changes after the window is built, so the file can hold 1
        // only if it is written when the window is destroyed; SetUp wrote 0.
        CNetworkIntf::SetConfig(std::nullopt, true); // as the network configuration dialog does
        // exec blocks, so Exit is clicked from a zero timer inside exec's loop.
        QTimer::singleShot(0, [&window] { window.findChild<QPushButton*>("exitButton")->click(); });
        EXPECT_EQ(window.exec(), QDialog::Rejected);
        // Exit only ends exec with Rejected; the log and the interface thread stay alive until the
        // window is destroyed at the closing brace.
        EXPECT_TRUE(LogIsOpen());
        EXPECT_EQ(FakeIntf::s_eThreadState.load(), ThreadRunning);
    }
    EXPECT_EQ(FakeIntf::s_eThreadState.load(), ThreadStopped);
    EXPECT_FALSE(LogIsOpen());
    EXPECT_NE(MainFile().find("UseStandardEthernet=1"), std::string::npos) << MainFile();
    EXPECT_EQ(MainFile().find("UseStandardEthernet=0"), std::string::npos);
    std::ifstream log(dir.filePath("kolvra.log").toStdString());
    std::ostringstream text;
    text << log.rdbuf();
    // Closing the log writes a final "Log closed at" line into the file.
    EXPECT_NE(text.str().find("Log closed at "), std::string::npos);
}

// SIGTERM or Ctrl+C ends the window as Exit does whatever is over it: a message box, a modal
// dialog, the progress window of an update that cannot be cancelled. (A dialog still open after
// five seconds is accepted, so a signal that is ignored fails the test instead of hanging it.)
TEST_F(KolvraDlgTest, ASignalEndsTheWindowAsExitWhateverIsUp)
{
    // Each case is a label for the trace and a function that opens something modal over the
    // window.
    struct Case {
        const char* name;
        std::function<void(CKolvraDlg&)> open;
    } const cases[] = {
        {"message box", [](CKolvraDlg& window) { ShowMessageBox({&window, "Something failed.", "Failed", MessageIcon::Error}); }},
        {"modal dialog", [](CKolvraDlg& window) { Button(window, "   About/\nDisclaimer")->click(); }},
        {"progress window", [](CKolvraDlg& window) {
             auto* progress = new CProgressDlg(&window);
             // The progress window deletes itself on close, so the case keeps no pointer to it.
             progress->setAttribute(Qt::WA_DeleteOnClose);
             progress->Create(&window);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every opener runs under both signals, giving six windows in all.
        for (const int signal : {SIGTERM, SIGINT}) {
            {
                // Declared before the window, so it is destroyed after it, because locals are
                // destroyed in reverse order.
                CTerminationWatcher watcher;
                CKolvraDlg window(settings, nullptr, &interfaces);
                // A five-second fallback accept keeps an ignored signal from hanging exec, and the
                // test still fails because the result would be Accepted.
                QTimer::singleShot(5000, &window, &QDialog::accept);
                // The signal is raised 20 ms after the opener starts, from a timer that fires
                // inside the modal loop the opener begins.
                QTimer::singleShot(0, &window, [&] {
                    QTimer::singleShot(20, [signal] { std::raise(signal); });
                    c.open(window);
                });
                EXPECT_EQ(window.exec(), QDialog::Rejected);
            }
            // Leaving the block destroys the window, which must stop the interface thread and
            // close the log on every round.
            EXPECT_EQ(FakeIntf::s_eThreadState.load(), ThreadStopped);
            EXPECT_FALSE(LogIsOpen());
        }
    }
    std::ifstream log(dir.filePath("kolvra.log").toStdString());
    std::ostringstream text;
    text << log.rdbuf();
    std::size_t closings = 0;
    // Counts occurrences by searching again from one character past the previous match.
    for (std::size_t at = text.str().find("Log closed at "); at != std::string::npos;
         at = text.str().find("Log closed at ", at + 1))
        ++closings;
    // One closing line per window: three cases times two signals, so six.
    EXPECT_EQ(closings, std::size(cases) * 2);
}

} // namespace
} // namespace kolvra

// The card operations through the main window, offscreen: its buttons, the real Statistics and
// Expansion Information views, and a scripted Card Configuration dialog, with a virtual card in
// the virtual PCMCIA slot.

#include "app/Options.h"
#include "app/VersionInfo.h"
#include "config/CardConfigEdit.h"
#include "sim/pcmcia/VirtualPcmciaDevice.h"
#include "support/EventLoopDeadline.h"
#include "support/ScriptedCardConfigEditor.h"
#include "transport/SerialIntf.h"
#include "ui/config/ExpInfoDlg.h"
#include "ui/config/StatsDlg.h"
#include "ui/main/KolvraDlg.h"
#include "ui/main/engine/ProgramInterfaces.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <fstream>

namespace kolvra {
namespace {

using namespace std::chrono_literals;

// The same name is used to register the virtual device and to set the interface settings, so the
// window's PCMCIA method reaches the virtual card.
constexpr const char* kSlot = "virtual:cardops-window";

// Reads the view of type View once it is open, then closes it.
template <class View>
void ReadWhenOpen(const std::function<void(View&)>& read)
{
    // The view opens modally from a button click, and click() only returns once the view closes.
    // Polling every 10 ms lets this timer reach the view from inside that nested loop.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, read] {
        if (auto* view = qobject_cast<View*>(QApplication::activeModalWidget())) {
            // Stopped first, so a later tick cannot read the same view a second time.
            poll->stop();
            poll->deleteLater();
            read(*view);
            // Accepted only after reading, so the view's widgets are still alive; accepting ends
            // the modal loop and lets click() return.
            view->accept();
        }
    });
    poll->start(10);
}

// The parameter is the card type byte; the suite is instantiated for FH and DS cards.
class CardOperationsWindowTest : public ::testing::TestWithParam<std::uint8_t> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ModuleVersionInfo.InternalName = "Kolvra";
        // Written before any window reads the settings, so discovery happens through the test's
        // own Discover clicks.
        std::ofstream(settings.FilePath(SettingsFileId::Main))
            << "[Options]\nAutoDiscover=0\n";
        VirtualCardSettings card = DefaultVirtualCardSettings(GetParam());
        card.name = "SLOTCARD";
        device->RunVirtualCard(card);
        // The short restart, associate and reset times keep the write, reset and rediscovery cycle
        // well inside the test's 30 s deadline.
        device->WithCard([](CVirtualCard& virtualCard) {
            virtualCard.Timing().restartQuiet = 150ms;
            virtualCard.Timing().associateDelay = 50ms;
        });
        device->SetInterfaceResetTime(20ms);
        // Registered only once the card is fully set up, so the window never finds a
        // half-configured device under kSlot.
        CVirtualPcmciaDevice::Register(kSlot, device);
        interfaces.pcmciaDevice = kSlot;
    }
    // ModuleVersionInfo, Options() and the serial configuration are process-wide, so each is reset
    // here for the tests that follow.
    void TearDown() override
    {
        CVirtualPcmciaDevice::Unregister(kSlot);
        ModuleVersionInfo = {};
        Options() = {};
        CSerialIntf::SetConfig(CSerialIntf::DefaultBaudRate, std::nullopt);
    }

    // Declared before settings, so the temporary folder exists before settings is built from its
    // path.
    QTemporaryDir dir;
    CSettings settings{dir.path().toStdString()};
    std::shared_ptr<CVirtualPcmciaDevice> device = std::make_shared<CVirtualPcmciaDevice>();
    InterfaceSettings interfaces;
};

TEST_P(CardOperationsWindowTest, ConfigAndTheViewsOfTheCardInTheSlot)
{
    ProgramInterfaces factory(interfaces);
    CKolvraDlg window(settings, nullptr, &factory);
    test::ScriptedCardConfigEditor editor{"WINDOWED"};
    test::EventLoopDeadline deadline(30s);
    window.Prompts().Dialogs().Set<CardConfigEditor>(&editor);
    window.show();
    Engine& engine = window.GetEngine();
    // Gives an empty name while no card is listed, so the waits can poll it safely before
    // discovery.
    const auto listedName = [&] {
        const auto& rows = engine.Cards().Rows();
        return rows.empty() ? std::string() : rows.front().columns[CardRow::Name];
    };
    window.findChild<QRadioButton*>("methodPcmciaRadio")->click();
    ASSERT_EQ(engine.Method(), MethodPcmcia);
    window.findChild<QPushButton*>("discoverButton")->click();
    ASSERT_TRUE(deadline.RunUntil([&] { return listedName() == "SLOTCARD"; }));

    auto* stats = window.findChild<QPushButton*>("statsButton");
    auto* info = window.findChild<QPushButton*>("infoButton");
    // An FH card offers Statistics only, and a DS card offers Expansion Information only.
    if (GetParam() == kCardTypeFh) {
        // Statistics: the view shows the card's own counters.
        ASSERT_TRUE(stats->isEnabled());
        QString seconds;
        // Armed before the click, because the click blocks inside the view's modal loop.
        ReadWhenOpen<CStatsDlg>([&](CStatsDlg& view) { seconds = view.findChild<QLineEdit*>("Seconds of Operation")->text(); });
        stats->click();
        ASSERT_TRUE(deadline.RunUntil([&] { return !seconds.isEmpty(); })) << "no statistics view";
        const CUnit& unit = engine.Cards().Units().front();
        // Formatted as 0x plus four uppercase hex digits: 60 seconds, for example, must show
        // "0x003C".
        EXPECT_EQ(seconds, QString::asprintf("0x%04X", unsigned(unit.m_Stats.Get<Stats::usSecondsOfOperation>())));
        EXPECT_FALSE(info->isEnabled());
    } else {
        // Expansion information: one row per block the card reported.
        ASSERT_TRUE(info->isEnabled());
        // -1 means the view was not read yet, so it stays distinct from a read count of 0.
        int rows = -1;
        ReadWhenOpen<CExpInfoDlg>([&](CExpInfoDlg& view) { rows = view.findChild<QTreeWidget*>()->topLevelItemCount(); });
        info->click();
        ASSERT_TRUE(deadline.RunUntil([&] { return rows >= 0; })) << "no expansion information view";
        EXPECT_GT(rows, 0);
        EXPECT_FALSE(stats->isEnabled());
    }

    // Config: the scripted dialog renames the card; it is written, verified, reset and found again.
    window.findChild<QPushButton*>("configButton")->click();
    // Waits for the editor to have seen exactly one configuration and for the card list to empty,
    // which happens while the card resets.
    ASSERT_TRUE(deadline.RunUntil([&] { return editor.seen.size() == 1 && engine.Cards().Empty(); }));
    window.findChild<QPushButton*>("discoverButton")->click(); // sooner than the 3 s re-query
    ASSERT_TRUE(deadline.RunUntil([&] { return listedName() == "WINDOWED"; }));
    // Checks the visible list as well as the engine's rows.
    EXPECT_EQ(window.findChild<QTreeWidget*>("cardList")->topLevelItem(0)->text(CardRow::Name), "WINDOWED");
}

// Names the instances FhCard and DsCard instead of numbering them.
INSTANTIATE_TEST_SUITE_P(CardTypes, CardOperationsWindowTest, ::testing::Values(kCardTypeFh, kCardTypeDs),
                         [](const auto& info) { return info.param == kCardTypeFh ? std::string("FhCard") : std::string("DsCard"); });

} // namespace
} // namespace kolvra

// The program accepts a screen of 800 x 600 pixels: a window must fit on one, with room for the
// window frame, at the size it opens with and at the smallest its layout allows.

#include "app/AboutDlg.h"
#include "app/Options.h"
#include "protocol/ExpansionInfo.h"
#include "protocol/StatsRecord.h"
#include "support/DialogInput.h"
#include "support/FakeIntf.h"
#include "ui/config/CardCfgDlg.h"
#include "ui/config/CautionDlg.h"
#include "ui/config/CfgSummaryDlg.h"
#include "ui/config/ExpInfoDlg.h"
#include "ui/config/ExtCardCfgDlg.h"
#include "ui/config/FeaturesDlg.h"
#include "ui/config/StatsDlg.h"
#include "ui/main/FwUpdLocalDlg.h"
#include "ui/main/FwUpdNetDlg.h"
#include "ui/main/KolvraDlg.h"
#include "ui/main/NetCfgDlg.h"
#include "ui/main/ProgressDlg.h"
#include "ui/main/SarTestDlg.h"
#include "ui/main/SerialCfgDlg.h"
#include "ui/main/engine/InterfaceFactory.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kolvra {
namespace {

using test::FakeIntf;

// The smallest screen, less what a window manager takes for the title bar and the frame.
constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 600;
// Room taken by the window frame and title bar: a window's width plus kFrameWidth, and its height
// plus kFrameHeight, must not exceed the screen.
constexpr int kFrameWidth = 10;
constexpr int kFrameHeight = 40;

// A card edit for the given type and firmware version, filled with that pair's factory defaults.
CardConfigEdit CardOf(std::uint8_t type, FirmwareVersion version)
{
    CardConfigEdit edit;
    edit.CardType = type;
    edit.Version = version;
    edit.Record = ConfigBlock::FactoryDefaults(type, version);
    return edit;
}

// Expansion information with three entries that share the same numbers and version and differ only
// in name.
std::vector<std::uint8_t> ThreeBlocks()
{
    std::vector<std::uint8_t> info;
    for (const char* name : {"Boot Loader", "Radio Firmware", "Network Stack"})
        AppendExpansionEntry(info, {name, 0xF000, 0x0400, "1.00"});
    return info;
}

class WindowSizes : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Options are process-wide, so they are saved here and restored in TearDown; the caution
        // window and auto-discovery are turned off meanwhile.
        m_SavedOptions = Options();
        Options().CautionWindow = false;
        Options().AutoDiscover = false;
        // The adapter lists are built before Init is called on the models made over these
        // interfaces.
        AdapterNode* first = nullptr;
        m_SerialIntf.BuildAdapterList(first);
        m_NetworkIntf.BuildAdapterList(first);
        m_SerialModel.Init();
        m_NetModel.Init();
    }
    void TearDown() override { Options() = m_SavedOptions; }

    // A named factory, so each window is created fresh inside the loop and destroyed before the
    // next one opens.
    struct Window {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> open;
    };

    std::vector<Window> Windows()
    {
        const CardConfigEdit ds = CardOf(kCardTypeDs, {99, 99});
        // Twelve dialogs, each created on demand; the lambdas that capture this use the fixture's
        // settings and models, which outlive the loop.
        return {
            {"summary", [ds] { return std::make_unique<CCfgSummaryDlg>(ds); }},
            {"statistics", [] { return std::make_unique<CStatsDlg>(StatsRecord{}); }},
            {"expansion information", [] { return std::make_unique<CExpInfoDlg>(ThreeBlocks()); }},
            {"features", [] { return std::make_unique<CFeaturesDlg>(); }},
            {"caution", [this] { return std::make_unique<CCautionDlg>(MethodNetwork, true, settings); }},
            {"about", [] { return std::make_unique<CAboutDlg>(); }},
            {"serial configuration", [this] { return std::make_unique<CSerialCfgDlg>(m_SerialModel); }},
            {"network configuration", [this] { return std::make_unique<CNetCfgDlg>(m_NetModel); }},
            {"firmware over TFTP", [this] { return std::make_unique<CFwUpdNetDlg>(settings, 1, CFwUpdNetDlg::TftpStartSender{}); }},
            {"local firmware", [this] { return std::make_unique<CFwUpdLocalDlg>(settings, true, true, 1); }},
            {"progress", [] { return std::make_unique<CProgressDlg>(); }},
            {"SAR test", [] { return std::make_unique<CSarTestDlg>(); }},
        };
    }

    QTemporaryDir dir;
    CSettings settings{dir.path().toStdString()};
    test::FakeInterfaces interfaces;

private:
    ProcessOptions m_SavedOptions;
    // Declared before m_SerialIntf, which is built from it, because member order sets
    // initialisation order.
    std::shared_ptr<test::FakeIntfScript> m_SerialPorts = SerialPorts();
    FakeIntf m_SerialIntf{IntfSerDirect, m_SerialPorts};
    FakeIntf m_NetworkIntf{IntfNetwork, std::make_shared<test::FakeIntfScript>()};
    // The serial model starts at 19200 baud on COM1, one of the four scripted ports.
    SerialCfgModel m_SerialModel{m_SerialIntf, settings, 19200, "COM1"};
    NetCfgModel m_NetModel{m_NetworkIntf, settings, true, "fake0"};

    static std::shared_ptr<test::FakeIntfScript> SerialPorts()
    {
        auto script = std::make_shared<test::FakeIntfScript>();
        script->adapters = {"COM1", "COM2", "COM3", "COM4"};
        return script;
    }
};

TEST_F(WindowSizes, TheDialogsFitAScreenOf800By600)
{
    for (const Window& window : Windows()) {
        SCOPED_TRACE(window.name);
        std::unique_ptr<QWidget> widget = window.open();
        // Shown and activated first, so the size read is the one the window opens with.
        test::ShowActive(*widget);
        const QSize opened = widget->size();
        // The smallest size is the larger of the layout's minimum hint and any explicit minimum,
        // in each dimension.
        const QSize smallest = widget->minimumSizeHint().expandedTo(widget->minimumSize());
        EXPECT_LE(opened.width() + kFrameWidth, kScreenWidth) << opened.width() << " x " << opened.height();
        EXPECT_LE(opened.height() + kFrameHeight, kScreenHeight) << opened.width() << " x " << opened.height();
        EXPECT_LE(smallest.width() + kFrameWidth, kScreenWidth) << smallest.width() << " x " << smallest.height();
        EXPECT_LE(smallest.height() + kFrameHeight, kScreenHeight) << smallest.width() << " x " << smallest.height();
    }
}

} // namespace
} // namespace kolvra

#include "app/Log.h"
#include "app/VersionInfo.h"
#include "transport/NetworkIntf.h"
#include "transport/SerialIntf.h"
#include "ui/main/KolvraDlg.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kolvra {
namespace {

class KolvraDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ModuleVersionInfo.InternalName = "Kolvra";
        ModuleVersionInfo.ProductName = "Norvik OEM Card Configuration Utility";
        ModuleVersionInfo.ProductVersion = "1.00";
        std::ofstream(settings.FilePath(SettingsFileId::Main))
            << "[Log]\nFile=" << dir.filePath("kolvra.log").toStdString() << "\nLevel=2\n"
            << "[Options]\nUsePromiscuousMode=1\n[Restore]\nSerialBaud=38400\nUseStandardEthernet=0\n";
    }

    void TearDown() override
    {
        ModuleVersionInfo = {};
        CNetworkIntf::SetConfig(false, true);
        CSerialIntf::SetConfig(CSerialIntf::DefaultBaudRate, std::nullopt);
    }

    std::string MainFile() const
    {
        std::ifstream in(settings.FilePath(SettingsFileId::Main));
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    QPushButton* Button(const CKolvraDlg& window, const QString& text)
    {
        for (QPushButton* button : window.findChildren<QPushButton*>())
            if (button->text() == text)
                return button;
        return nullptr;
    }

    QTemporaryDir dir;
    CSettings settings{dir.path().toStdString()};
};

TEST_F(KolvraDlgTest, BuildingReadsSettingsOpensTheLogAndNamesTheWindow)
{
    CKolvraDlg window(settings);
    EXPECT_TRUE(LogIsOpen());
    EXPECT_EQ(window.windowTitle(), "Kolvra -- Norvik OEM Card Configuration Utility");
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_EQ(CSerialIntf::GetConfig().baudRate, 38400);
    bool promiscuous = false, standardEthernet = true;
    CNetworkIntf::GetConfig(promiscuous, standardEthernet);
    EXPECT_TRUE(promiscuous);
    EXPECT_FALSE(standardEthernet);
    EXPECT_NE(Button(window, "   About/\nDisclaimer"), nullptr);
    EXPECT_NE(Button(window, "Exit"), nullptr);
    QStringList menu;
    for (const QAction* action : window.actions())
        menu << (action->isSeparator() ? QString("-") : action->text());
    EXPECT_EQ(menu, (QStringList{"-", "&About Kolvra..."}));
}

TEST_F(KolvraDlgTest, AboutButtonAndMenuEntryOpenTheAboutBox)
{
    CKolvraDlg window(settings);
    window.show();
    QStringList titles;
    auto closeAboutBox = [&titles] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        titles << modal->windowTitle();
        static_cast<QDialog*>(modal)->accept();
    };
    QTimer::singleShot(0, closeAboutBox);
    Button(window, "   About/\nDisclaimer")->click();
    QTimer::singleShot(0, closeAboutBox);
    window.actions().last()->trigger();
    EXPECT_EQ(titles, (QStringList{"About Kolvra", "About Kolvra"}));
}

TEST_F(KolvraDlgTest, ExitClosesAndDestructionWritesBackAndClosesTheLog)
{
    {
        CKolvraDlg window(settings);
        CNetworkIntf::SetConfig(std::nullopt, true); // as the network configuration dialog does
        QTimer::singleShot(0, [&window] { window.findChild<QPushButton*>("exitButton")->click(); });
        EXPECT_EQ(window.exec(), QDialog::Rejected);
        EXPECT_TRUE(LogIsOpen());
    }
    EXPECT_FALSE(LogIsOpen());
    EXPECT_NE(MainFile().find("[Restore]\nSerialBaud=38400\nUseStandardEthernet=1\n"), std::string::npos) << MainFile();
    EXPECT_EQ(MainFile().find("UseStandardEthernet=0"), std::string::npos);
    std::ifstream log(dir.filePath("kolvra.log").toStdString());
    std::ostringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("Log closed at "), std::string::npos);
}

} // namespace
} // namespace kolvra

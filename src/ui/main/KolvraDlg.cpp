#include "ui/main/KolvraDlg.h"

#include "app/AboutDlg.h"
#include "app/StartupSettings.h"
#include "app/VersionInfo.h"
#include "transport/NetworkIntf.h"
#include "transport/SerialIntf.h"
#include "ui_KolvraDlg.h"

#include <QAction>

namespace kolvra {

CKolvraDlg::CKolvraDlg(CSettings settings, QWidget* parent)
    : QDialog(parent), m_Settings(std::move(settings)), m_Ui(std::make_unique<Ui::KolvraDlg>())
{
    setWindowIcon(QIcon(QStringLiteral(":/kolvra/Kolvra.png")));
    InterfaceSettings interfaces = OpenLogAndReadSettings(m_Settings);
    CSerialIntf::SetConfig(interfaces.serialBaud, std::nullopt);
    CNetworkIntf::SetConfig(interfaces.usePromiscuousMode, interfaces.useStandardEthernet);
    OnInitDialog();
}

CKolvraDlg::~CKolvraDlg()
{
    // The network configuration dialog may have changed the frame format since start-up.
    SaveSettingsAndCloseLog(m_Settings, CNetworkIntf::UseStandardEthernet());
}

void CKolvraDlg::OnInitDialog()
{
    m_Ui->setupUi(this);
    // Qt gives no portable access to the window's system menu; the window's own context menu
    // carries its entries instead.
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    addAction(separator);
    auto* aboutAction = new QAction(QStringLiteral("&About Kolvra..."), this);
    aboutAction->setObjectName(QStringLiteral("aboutAction"));
    connect(aboutAction, &QAction::triggered, this, &CKolvraDlg::OnAbout);
    addAction(aboutAction);

    connect(m_Ui->aboutButton, &QPushButton::clicked, this, &CKolvraDlg::OnAbout);
    setWindowTitle(QString::fromStdString(ModuleVersionInfo.InternalName + " -- " + ModuleVersionInfo.ProductName));
}

void CKolvraDlg::OnAbout()
{
    CAboutDlg about(this);
    about.exec();
}

} // namespace kolvra

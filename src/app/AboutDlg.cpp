#include "app/AboutDlg.h"

#include "app/VersionInfo.h"
#include "ui_AboutDlg.h"

namespace kolvra {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent), m_Ui(std::make_unique<Ui::AboutDlg>())
{
    m_Ui->setupUi(this);
    const VersionInfo& version = ModuleVersionInfo;
    setWindowTitle(QStringLiteral("About ") + QString::fromStdString(version.InternalName));
    m_Ui->productLabel->setText(QString::fromStdString(version.ProductName + ", Version " + version.ProductVersion));
    m_Ui->copyrightLabel->setText(QString::fromStdString(version.LegalCopyright));
    m_Ui->iconLabel->setPixmap(QIcon(QStringLiteral(":/kolvra/Kolvra.png")).pixmap(32, 32));
}

// Defined here, where Ui::AboutDlg is complete, so the unique_ptr can delete it.
CAboutDlg::~CAboutDlg() = default;

} // namespace kolvra

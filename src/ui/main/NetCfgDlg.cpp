#include "ui/main/NetCfgDlg.h"

#include "ui_NetCfgDlg.h"

#include <QButtonGroup>
#include <QHeaderView>

namespace kolvra {

CNetCfgDlg::CNetCfgDlg(NetCfgModel& model, QWidget* parent)
    : QDialog(parent), m_Model(model), m_Ui(std::make_unique<Ui::NetCfgDlg>())
{
    m_Ui->setupUi(this);
    OnInitDialog();
}

CNetCfgDlg::~CNetCfgDlg() = default;

void CNetCfgDlg::OnInitDialog()
{
    QTreeWidget* list = m_Ui->deviceList;
    // Device names here are short ("eth0") and the descriptions long (the kind, the address and
    // the driver), so the names take the width they need and the descriptions the rest.
    QHeaderView* header = list->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    list->setColumnWidth(2, 40);
    for (const NetCfgModel::Row& row : m_Model.Rows())
        new QTreeWidgetItem(list, {QString::fromStdString(row.name), QString::fromStdString(row.description),
                                   QString::fromStdString(row.type)});
    ShowChoice();
    // Qt selects a row wherever on it the click lands.
    connect(list, &QTreeWidget::itemClicked, this, &CNetCfgDlg::OnClickList);
    connect(m_Ui->deviceNameEdit, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_Model.SetDeviceName(text.toStdString()); });
    connect(m_Ui->standardFramesRadio, &QRadioButton::clicked, this, [this] { m_Model.SetStandardFrames(true); });
    connect(m_Ui->ieeeFramesRadio, &QRadioButton::clicked, this, [this] { m_Model.SetStandardFrames(false); });
}

void CNetCfgDlg::OnClickList()
{
    const QModelIndex selected = m_Ui->deviceList->currentIndex();
    m_Model.ChooseRow(selected.isValid() ? selected.row() : -1);
    ShowChoice();
}

void CNetCfgDlg::ShowChoice()
{
    m_Ui->deviceNameEdit->setText(QString::fromStdString(m_Model.DeviceName()));
    const bool enabled = m_Model.FrameRadiosEnabled();
    m_Ui->standardFramesRadio->setEnabled(enabled);
    m_Ui->ieeeFramesRadio->setEnabled(enabled);
    // Unchecking both needs the exclusive behaviour off for a moment.
    m_Ui->standardFramesRadio->setAutoExclusive(false);
    m_Ui->ieeeFramesRadio->setAutoExclusive(false);
    m_Ui->standardFramesRadio->setChecked(enabled && m_Model.StandardFrames());
    m_Ui->ieeeFramesRadio->setChecked(enabled && !m_Model.StandardFrames());
    m_Ui->standardFramesRadio->setAutoExclusive(true);
    m_Ui->ieeeFramesRadio->setAutoExclusive(true);
}

bool QtNetCfgDialog::Run(NetCfgModel& model)
{
    CNetCfgDlg dialog(model, m_pOwner);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace kolvra

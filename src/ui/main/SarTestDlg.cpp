/*
 * Collects an access code, a frequency entry and a duration for the SAR test, and stores them as a
 * SarTestChoice only when the code passes SarAccessCodeAccepted.
 */
#include "ui/main/SarTestDlg.h"

#include "app/MessageBox.h"
#include "ui_SarTestDlg.h"

#include <QLineEdit>
#include <QPushButton>

namespace kolvra {

CSarTestDlg::CSarTestDlg(QWidget* parent) : QDialog(parent), m_Ui(std::make_unique<Ui::SarTestDlg>())
{
    m_Ui->setupUi(this);
    QPushButton* start = m_Ui->buttonBox->addButton(QStringLiteral("&Start"), QDialogButtonBox::AcceptRole);
    m_Ui->buttonBox->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
    start->setDefault(true);
    connect(m_Ui->buttonBox, &QDialogButtonBox::accepted, this, &CSarTestDlg::accept);
    connect(m_Ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    m_Ui->frequencyList->setCurrentIndex(0);
    m_Ui->durationList->setCurrentIndex(0);
    // Typing into the duration box sets the flag and picking an entry clears it, so accept knows
    // whether the box shows typed text.
    connect(m_Ui->durationList->lineEdit(), &QLineEdit::textEdited, this, [this] { m_DurationTyped = true; });
    connect(m_Ui->durationList, &QComboBox::activated, this, [this] { m_DurationTyped = false; });
}

CSarTestDlg::~CSarTestDlg() = default;

void CSarTestDlg::accept()
{
    if (!SarAccessCodeAccepted(m_Ui->passwordEdit->text().toStdString())) {
        ShowMessageBox({this, QStringLiteral("Invalid Password"), QStringLiteral("Error"), MessageIcon::Error});
        return;
    }
    m_Choice.FrequencyIndex = std::uint8_t(m_Ui->frequencyList->currentIndex());
    // The frequency is the entry's index and the duration is the index plus one, so the first
    // entry gives 1 and the fifth gives 5, while typed text gives 0.
    m_Choice.Duration = m_DurationTyped ? 0 : std::uint8_t(m_Ui->durationList->currentIndex() + 1);
    QDialog::accept();
}

} // namespace kolvra

/*
 * Keeps the bar's range and position mirrored in m_Range and m_Pos, so Range and Pos report what
 * the bar shows. Cancel starts hidden. EnableCancel stores the message and target that OnCancel
 * posts to, and OnCancel then hides the window and schedules its deletion.
 */
#include "ui/main/ProgressDlg.h"

#include "ui_ProgressDlg.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace kolvra {

CProgressDlg::CProgressDlg(QWidget* parent) : QDialog(parent), m_Ui(std::make_unique<Ui::ProgressDlg>())
{
    m_Ui->setupUi(this);
    setModal(false);
    // Closing does not delete the window; only OnCancel's deleteLater does.
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_Ui->progressBar->setRange(0, m_Range);
    m_Ui->progressBar->setValue(m_Pos);
    EnableCancel(false, 0, nullptr);
    connect(m_Ui->cancelButton, &QPushButton::clicked, this, &CProgressDlg::OnCancel);
}

CProgressDlg::~CProgressDlg() = default;

void CProgressDlg::Create(QWidget* over)
{
    adjustSize();
    if (over == nullptr)
        over = parentWidget();
    const QRect area = over ? over->window()->geometry() : QGuiApplication::primaryScreen()->availableGeometry();
    // adjustSize has already given rect its final size, so this puts the window's centre on the
    // area's centre.
    move(area.center() - rect().center());
    show();
}

void CProgressDlg::SetRange(int range)
{
    // A range of 0 or 1 is ignored; with a range of 50, a position of 80 drops to 50.
    if (range < 2)
        return;
    m_Range = range;
    m_Pos = std::min(m_Pos, m_Range);
    m_Ui->progressBar->setRange(0, m_Range);
    m_Ui->progressBar->setValue(m_Pos);
}

void CProgressDlg::SetPos(int position)
{
    m_Pos = std::clamp(position, 0, m_Range);
    m_Ui->progressBar->setValue(m_Pos);
}

void CProgressDlg::SetText(const QString& text)
{
    m_Ui->descriptionLabel->setText(text);
}

void CProgressDlg::EnableCancel(bool enable, std::uint32_t message, CMessageTarget* target)
{
    m_CancelEnabled = enable;
    m_CancelMessage = message;
    m_Target = target;
    m_Ui->cancelButton->setVisible(enable);
    m_Ui->cancelButton->setEnabled(enable);
}

void CProgressDlg::reject()
{
    // Escape and the window's close button mean Cancel, and only where Cancel is offered.
    if (m_CancelEnabled)
        OnCancel();
}

void CProgressDlg::OnCancel()
{
    // With a zero message or no target, the window closes without posting anything.
    if (m_Target && m_CancelMessage != 0)
        m_Target->Post(m_CancelMessage, 0, 0);
    hide();
    // deleteLater rather than delete, since this runs inside the window's own button signal.
    deleteLater();
}

} // namespace kolvra

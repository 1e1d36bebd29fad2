/*
 * Adapts the Card Configuration dialog to the CardConfigEditor interface: it fills unset file and
 * summary services with its own, and copies the dialog's result back only when the dialog is
 * accepted.
 */
#include "ui/config/CardCfgDlgEditor.h"

#include "ui/config/CardCfgDlg.h"

namespace kolvra {

CardCfgDlgEditor::CardCfgDlgEditor(QWidget* owner, CardCfgDlgSeams seams) : m_Owner(owner), m_Seams(std::move(seams))
{
    // Each of the three services left unset falls back to m_Files, while Caution and WarningBeeps
    // stay as given.
    if (m_Seams.Saver == nullptr)
        m_Seams.Saver = &m_Files;
    if (m_Seams.Restorer == nullptr)
        m_Seams.Restorer = &m_Files;
    if (m_Seams.Summary == nullptr)
        m_Seams.Summary = &m_Files;
}

bool CardCfgDlgEditor::Edit(CardConfigEdit& edit)
{
    CCardCfgDlg dialog(edit, m_Seams, m_Owner);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    edit = dialog.Edited();
    return true;
}

} // namespace kolvra

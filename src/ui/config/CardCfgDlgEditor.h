#pragma once

#include "config/CardConfigEdit.h"
#include "ui/config/CardCfgDlgFiles.h"
#include "ui/config/CardCfgDlgSeams.h"

class QWidget;

namespace kolvra {

// The Card Configuration dialog behind the engine's CardConfigEditor: runs CCardCfgDlg modally
// over owner on a copy of the edit and hands the edited copy back only when the user programs
// the card. Save to File, Restore from File and Summary are the program's own unless seams name
// others; the Caution window is shown only when seams name one (CautionWindowViewer).
class CardCfgDlgEditor : public CardConfigEditor {
public:
    explicit CardCfgDlgEditor(QWidget* owner = nullptr, CardCfgDlgSeams seams = {});
    CardCfgDlgEditor(const CardCfgDlgEditor&) = delete;
    CardCfgDlgEditor& operator=(const CardCfgDlgEditor&) = delete;

    bool Edit(CardConfigEdit& edit) override;

    // To set the Caution window (or other services) after construction.
    CardCfgDlgSeams& Seams() { return m_Seams; }

private:
    QWidget* m_Owner;
    CardCfgDlgFiles m_Files;
    CardCfgDlgSeams m_Seams;
};

} // namespace kolvra

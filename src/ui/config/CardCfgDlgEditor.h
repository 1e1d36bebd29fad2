#pragma once

#include "config/CardConfigEdit.h"
#include "ui/config/CardCfgDlgSeams.h"

class QWidget;

namespace kolvra {

// The Card Configuration dialog behind the engine's CardConfigEditor: runs CCardCfgDlg modally
// over owner on a copy of the edit and hands the edited copy back only when the user programs
// the card.
class CardCfgDlgEditor : public CardConfigEditor {
public:
    explicit CardCfgDlgEditor(QWidget* owner = nullptr, CardCfgDlgSeams seams = {});

    bool Edit(CardConfigEdit& edit) override;

    // The saved files, summary and Caution window as they become available.
    CardCfgDlgSeams& Seams() { return m_Seams; }

private:
    QWidget* m_Owner;
    CardCfgDlgSeams m_Seams;
};

} // namespace kolvra

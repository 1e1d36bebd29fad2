/*
 * Routes the dialog's Save, Restore and Summary buttons to the program's file actions and to a
 * modal summary dialog; Restore reports whether the record was replaced.
 */
#include "ui/config/CardCfgDlgFiles.h"

#include "ui/config/CfgSummaryDlg.h"
#include "ui/config/ConfigFileActions.h"

namespace kolvra {

void CardCfgDlgFiles::Save(QWidget* owner, const CardConfigEdit& edit)
{
    SaveConfigToFile(owner, edit);
}

bool CardCfgDlgFiles::Restore(QWidget* owner, CardConfigEdit& edit)
{
    return RestoreConfigFromFile(owner, edit);
}

void CardCfgDlgFiles::Show(QWidget* owner, const CardConfigEdit& edit)
{
    CCfgSummaryDlg summary(edit, owner);
    summary.exec();
}

} // namespace kolvra

/*
 * Puts one caution text in a Yes/No warning box with No preselected, and returns true only for
 * Yes.
 */
#include "ui/main/FirmwareCautions.h"

#include "app/MessageBox.h"

namespace kolvra {

bool ConfirmFirmwareUpdate(const char* caution, QWidget* owner)
{
    MessageBoxRequest request;
    request.owner = owner;
    request.text = QString::fromUtf8(caution);
    request.caption = QStringLiteral("Caution!");
    request.icon = MessageIcon::Warning;
    request.buttons = MessageButtons::YesNo;
    request.defaultButton = IdNo;
    return ShowMessageBox(request) == IdYes;
}

} // namespace kolvra

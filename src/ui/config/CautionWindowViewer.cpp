/*
 * Forwards the Card Configuration dialog's request to show the caution window, asking the stored
 * callback for the interface method only at that moment.
 */
#include "ui/config/CautionWindowViewer.h"

#include "ui/config/CautionDlg.h"

namespace kolvra {

CautionWindowViewer::CautionWindowViewer(std::function<int()> interfaceMethod, CSettings settings)
    : m_InterfaceMethod(std::move(interfaceMethod)), m_Settings(std::move(settings))
{
}

void CautionWindowViewer::Show(QWidget* owner, bool extendedConfig)
{
    ShowCautionWindowIfWanted(m_InterfaceMethod(), extendedConfig, m_Settings, owner);
}

} // namespace kolvra

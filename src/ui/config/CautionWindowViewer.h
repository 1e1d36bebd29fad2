#pragma once

#include "app/Settings.h"
#include "ui/config/CardCfgDlgSeams.h"

#include <functional>

namespace kolvra {

// The Caution window behind the Card Configuration dialog's CautionViewer: the window for the
// interface method in use at the moment the dialog opens, with the settings its "from now on"
// choice writes to.
class CautionWindowViewer : public CautionViewer {
public:
    CautionWindowViewer(std::function<int()> interfaceMethod, CSettings settings);

    void Show(QWidget* owner, bool extendedConfig) override;

private:
    std::function<int()> m_InterfaceMethod;
    CSettings m_Settings;
};

} // namespace kolvra

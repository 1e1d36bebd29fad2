#pragma once

#include "ui/config/CardCfgDlgSeams.h"

namespace kolvra {

// The program's saved configuration files and Configuration Summary behind the Card
// Configuration dialog's buttons.
class CardCfgDlgFiles final : public ConfigFileSaver, public ConfigFileRestorer, public ConfigSummaryViewer {
public:
    void Save(QWidget* owner, const CardConfigEdit& edit) override;
    bool Restore(QWidget* owner, CardConfigEdit& edit) override;
    void Show(QWidget* owner, const CardConfigEdit& edit) override;
};

} // namespace kolvra

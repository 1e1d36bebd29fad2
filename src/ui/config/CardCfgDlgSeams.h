#pragma once

// What the Card Configuration dialog reaches beyond its own controls: saved configuration files,
// the summary, the Caution window and the warning beep. One small interface each, so the dialog
// is built and tested without them and the real ones are plugged in where the program is put
// together (CardCfgDlgEditor).

#include <functional>

class QWidget;

namespace kolvra {

struct CardConfigEdit;

// "Save to File", called once the dialog's commit-and-validate step has passed: writes the
// record that edit's card type and suppress flag call for, and reports a failure itself.
class ConfigFileSaver {
public:
    virtual ~ConfigFileSaver() = default;
    virtual void Save(QWidget* owner, const CardConfigEdit& edit) = 0;
};

// "Restore from File": true when edit.Record was replaced from a file (the dialog then fills all
// its controls again); false when the user cancelled or the file was refused, edit.Record then
// unchanged and any message already shown.
class ConfigFileRestorer {
public:
    virtual ~ConfigFileRestorer() = default;
    virtual bool Restore(QWidget* owner, CardConfigEdit& edit) = 0;
};

// "Summary": the modal Configuration Summary on a copy of edit (block, identity, suppress flag),
// called once the commit-and-validate step has passed.
class ConfigSummaryViewer {
public:
    virtual ~ConfigSummaryViewer() = default;
    virtual void Show(QWidget* owner, const CardConfigEdit& edit) = 0;
};

// The modal Caution window, shown over the Card Configuration dialog as it opens while the
// CautionWindow option is on. The implementation knows the interface method; the dialog tells
// whether the card has extended configuration data.
class CautionViewer {
public:
    virtual ~CautionViewer() = default;
    virtual void Show(QWidget* owner, bool extendedConfig) = 0;
};

struct CardCfgDlgSeams {
    ConfigFileSaver* Saver = nullptr;       // none: "Save to File" is disabled
    ConfigFileRestorer* Restorer = nullptr; // none: "Restore from File" is disabled
    ConfigSummaryViewer* Summary = nullptr; // none: "Summary" is disabled
    CautionViewer* Caution = nullptr;       // none: no Caution window
    // The three warning beeps before the "Danger!" question; empty: the system bell.
    std::function<void()> WarningBeeps;
};

} // namespace kolvra

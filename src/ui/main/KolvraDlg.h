#pragma once

#include "app/Settings.h"
#include "ui/config/CardCfgDlgEditor.h"
#include "ui/config/CautionWindowViewer.h"
#include "ui/main/CardOperationViews.h"
#include "ui/main/FirmwarePrompts.h"
#include "ui/main/GuiPrompts.h"
#include "ui/main/NetCfgDlg.h"
#include "ui/main/SerialCfgDlg.h"
#include "ui/main/engine/Engine.h"
#include "ui/main/engine/QtEngineHost.h"

#include <QDialog>
#include <QTimer>

#include <memory>
#include <optional>

class QAction;
class QButtonGroup;
class QTreeWidgetItem;

namespace Ui {
class KolvraDlg;
}

namespace kolvra {

// The main window: a view of the engine. Building it reads the settings, opens the log, hands
// the interface settings to the serial and network interfaces and starts the network method;
// destroying it stops the interface, writes the frame format back and closes the log. Button
// clicks become engine calls; what the engine reports (rows, history lines, enabled buttons,
// busy cursor, checked method) is shown here.
class CKolvraDlg : public QDialog, private EngineObserver {
    Q_OBJECT
public:
    // settings: where Kolvra.ini is (the current directory unless a test says otherwise).
    // interfaces: how the interfaces are made; the program's (ProgramInterfaces) when none is given.
    explicit CKolvraDlg(CSettings settings = CSettings(), QWidget* parent = nullptr,
                        InterfaceFactory* interfaces = nullptr);
    ~CKolvraDlg() override;

    // The About/Disclaimer button and "&About Kolvra..." in the window menu.
    void OnAbout();

    Engine& GetEngine() { return *m_pEngine; }
    UserPrompts& Prompts() { return m_Prompts; }

private:
    void OnInitDialog();
    void SetUpCardList();
    void ConnectControls();
    std::optional<UnitKey> KeyOf(const QTreeWidgetItem* item) const;
    std::optional<UnitKey> SelectedKey() const;

    // EngineObserver
    void CardRowInserted(int row, const CardRow& texts) override;
    void CardRowRemoved(int row) override;
    void CardRowsCleared() override;
    void CardSelectionCleared() override;
    void HistoryShown(const std::vector<std::string>& lines) override;
    void HistoryLineAdded(const std::string& line) override;
    void ControlsChanged(const ControlStates& controls) override;
    void BusyChanged(bool busy) override;
    void MethodChanged(int method) override;
    void WindowEnabled(bool enabled) override;
    void CommandRefused(const std::string& text) override;

    CSettings m_Settings;
    std::unique_ptr<Ui::KolvraDlg> m_Ui;
    QButtonGroup* m_pMethodRadios = nullptr;
    bool m_bWaitCursorShown = false;
    QTimer m_RefusalShown; // how long a refused command stays said under the history

    QtEngineHost m_Host;
    GuiPrompts m_Prompts{this};
    QtSerialCfgDialog m_SerialCfgDialog{this};
    QtNetCfgDialog m_NetCfgDialog{this};
    CCardOperationViews m_CardOperationViews{this};
    CautionWindowViewer m_CautionViewer{[this] { return m_pEngine ? m_pEngine->Method() : 0; }, m_Settings};
    CardCfgDlgEditor m_CardConfigEditor{this};
    CFirmwarePrompts m_FirmwarePrompts{m_Settings, this, m_Host};
    std::unique_ptr<InterfaceFactory> m_pProgramInterfaces;
    std::unique_ptr<Engine> m_pEngine;
};

} // namespace kolvra

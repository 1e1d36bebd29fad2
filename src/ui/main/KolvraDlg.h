#pragma once

#include "app/Settings.h"
#include "app/StartupSettings.h"

#include <QDialog>

#include <memory>

class QAction;

namespace Ui {
class KolvraDlg;
}

namespace kolvra {

// The main window. Building it reads the settings and opens the log; destroying it writes the
// frame format back and closes the log.
class CKolvraDlg : public QDialog {
    Q_OBJECT
public:
    // settings: where Kolvra.ini is (the current directory unless a test says otherwise).
    explicit CKolvraDlg(CSettings settings = CSettings(), QWidget* parent = nullptr);
    ~CKolvraDlg() override;

    // As read from the settings. Promiscuous mode and the frame format go to the network
    // interface at once; the serial bit rate is held here until the serial interface takes it.
    const InterfaceSettings& GetInterfaceSettings() const { return m_InterfaceSettings; }

    // The About/Disclaimer button and "&About Kolvra..." in the window menu.
    void OnAbout();

private:
    void OnInitDialog();

    CSettings m_Settings;
    InterfaceSettings m_InterfaceSettings;
    std::unique_ptr<Ui::KolvraDlg> m_Ui;
};

} // namespace kolvra

#pragma once

#include "app/Settings.h"

#include <QDialog>

#include <memory>

class QAction;

namespace Ui {
class KolvraDlg;
}

namespace kolvra {

// The main window. Building it reads the settings, opens the log and hands the interface
// settings to the serial and network interfaces; destroying it writes the frame format back and
// closes the log.
class CKolvraDlg : public QDialog {
    Q_OBJECT
public:
    // settings: where Kolvra.ini is (the current directory unless a test says otherwise).
    explicit CKolvraDlg(CSettings settings = CSettings(), QWidget* parent = nullptr);
    ~CKolvraDlg() override;

    // The About/Disclaimer button and "&About Kolvra..." in the window menu.
    void OnAbout();

private:
    void OnInitDialog();

    CSettings m_Settings;
    std::unique_ptr<Ui::KolvraDlg> m_Ui;
};

} // namespace kolvra

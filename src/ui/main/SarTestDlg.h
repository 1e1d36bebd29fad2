#pragma once

#include "protocol/SarTest.h"

#include <QDialog>

#include <memory>

namespace Ui {
class SarTestDlg;
}

namespace kolvra {

// "SAR Test" (dialog 146): the access code, the test frequency (2400 to 2499 MHz) and the
// duration (1 to 99 minutes). "&Start" checks the access code; a wrong one shows "Invalid
// Password" and keeps the dialog open.
class CSarTestDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSarTestDlg(QWidget* parent = nullptr);
    ~CSarTestDlg() override;

    // What the user chose; valid after the dialog ended with Accepted.
    SarTestChoice Choice() const { return m_Choice; }

    void accept() override;

private:
    std::unique_ptr<Ui::SarTestDlg> m_Ui;
    SarTestChoice m_Choice;
    // Text typed into the duration box since an entry was last chosen: no entry is selected then.
    bool m_DurationTyped = false;
};

} // namespace kolvra

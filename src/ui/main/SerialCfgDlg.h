#pragma once

#include "ui/main/engine/SerialCfgModel.h"

#include <QDialog>

#include <memory>

class QRadioButton;

namespace Ui {
class SerialCfgDlg;
}

namespace kolvra {

// "Serial Port Configuration" (dialog 129): a view of a SerialCfgModel.
class CSerialCfgDlg : public QDialog {
    Q_OBJECT
public:
    CSerialCfgDlg(SerialCfgModel& model, QWidget* parent = nullptr);
    ~CSerialCfgDlg() override;

    QRadioButton* PortRadio(int n) const;
    QRadioButton* RateRadio(int index) const;

private:
    void OnInitDialog();
    void OnOK();

    SerialCfgModel& m_Model;
    std::unique_ptr<Ui::SerialCfgDlg> m_Ui;
};

// The seam the engine opens dialog 129 through, with real windows.
class QtSerialCfgDialog : public SerialCfgDialog {
public:
    explicit QtSerialCfgDialog(QWidget* owner) : m_pOwner(owner) {}
    bool Run(SerialCfgModel& model) override;

private:
    QWidget* m_pOwner;
};

} // namespace kolvra

#pragma once

#include "ui/main/engine/NetCfgModel.h"

#include <QDialog>

#include <memory>

class QTreeWidget;

namespace Ui {
class NetCfgDlg;
}

namespace kolvra {

// "Network Configuration" (dialog 133): a view of a NetCfgModel.
class CNetCfgDlg : public QDialog {
    Q_OBJECT
public:
    CNetCfgDlg(NetCfgModel& model, QWidget* parent = nullptr);
    ~CNetCfgDlg() override;

private:
    void OnInitDialog();
    void OnClickList();
    void ShowChoice();

    NetCfgModel& m_Model;
    std::unique_ptr<Ui::NetCfgDlg> m_Ui;
};

// The seam the engine opens dialog 133 through, with real windows.
class QtNetCfgDialog : public NetCfgDialog {
public:
    explicit QtNetCfgDialog(QWidget* owner) : m_pOwner(owner) {}
    bool Run(NetCfgModel& model) override;

private:
    QWidget* m_pOwner;
};

} // namespace kolvra

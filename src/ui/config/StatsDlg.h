#pragma once

#include "protocol/StatsRecord.h"

#include <QDialog>

#include <memory>

class QFormLayout;

namespace Ui {
class StatsDlg;
}

namespace kolvra {

// "Zephralink Card Statistics": a read-only view of one card's statistics. Every counter is shown
// as "0x%04X" in a box named by its label, the access point's address as six "%02X" boxes after
// "AP MAC". Its only button, "Exit", closes it.
class CStatsDlg : public QDialog {
    Q_OBJECT
public:
    explicit CStatsDlg(const StatsRecord& stats, QWidget* parent = nullptr);
    ~CStatsDlg() override;

private:
    QFormLayout* FormFor(const StatsCounter& counter) const;
    void AddApMacRow(const StatsRecord& stats);

    std::unique_ptr<Ui::StatsDlg> m_Ui;
};

} // namespace kolvra

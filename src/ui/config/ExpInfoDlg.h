#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>
#include <span>

namespace Ui {
class ExpInfoDlg;
}

namespace kolvra {

// "Card Expansion Information": the entries of the expansion information a card sent, one row
// each (block name, segment, length in bytes, version), up to the first entry that starts with a
// 0 byte and never past the data received. Button "OK".
class CExpInfoDlg : public QDialog {
    Q_OBJECT
public:
    CExpInfoDlg(std::span<const std::uint8_t> info, QWidget* parent = nullptr);
    ~CExpInfoDlg() override;

private:
    void SizeColumnsToSamples();

    std::unique_ptr<Ui::ExpInfoDlg> m_Ui;
};

} // namespace kolvra

#pragma once

#include "protocol/ConfigBlock.h"
#include "ui/config/ConfigDlgUtil.h"

#include <QDialog>

#include <array>
#include <memory>
#include <vector>

class QCheckBox;

namespace Ui {
class ExtCardCfgDlg;
}

namespace kolvra {

// "Extended Card Configuration": the extended fields of a card's record (ad hoc mode, access
// points, power down, WEP and the rest), edited in a copy of the block that OK settles and hands
// back. WEP key bytes are never shown; a key byte edit left showing "**" keeps the card's byte.
class CExtCardCfgDlg : public QDialog {
    Q_OBJECT
public:
    CExtCardCfgDlg(const ConfigBlock& block, std::uint8_t cardType, FirmwareVersion version,
                   QWidget* parent = nullptr);
    ~CExtCardCfgDlg() override;

    // The edited block, to be taken when the dialog ended Accepted.
    const ConfigBlock& Record() const { return m_Block; }

    // OK: the rate checks, then every control into the block.
    void accept() override;
    void done(int result) override;

private:
    enum MacSelector { kPreferred = 0, kMandatory = 1 };
    enum KeyLengthEntry { kNoKey = 0, kKey40 = 1, kKey128 = 2 };

    bool Has(int feature) const;
    bool Handling() const { return m_Initialised && !m_Ending; }

    void BuildTables();
    void FillMacs();
    void FillWep();
    void FillPowerDown();
    void FillMiscellaneous();
    void FillAdHoc();
    void Connect();
    void ConnectMacs();
    void ConnectWepKeys();

    void ApplyAdHocRule();
    void ApplyPowerDownRule();
    void ApplyKeyFieldRule();
    void SelectChannel();

    std::uint8_t StoredMacByte(const ByteEditRow& row) const;
    void OnMacLeft(const ByteEditRow& row);
    void OnWepEntered(QLineEdit* edit);
    void OnWepLeft(QLineEdit* edit);

    bool CheckRates();
    void StoreMacs();
    void StoreWep();
    void StoreNumbers();
    void StoreAdHoc();

    std::unique_ptr<Ui::ExtCardCfgDlg> m_Ui;
    ConfigBlock m_Block;
    std::uint8_t m_CardType;
    FirmwareVersion m_Version;
    std::vector<ByteEditRow> m_MacRows;
    std::vector<ByteEditRow> m_WepRows;
    std::array<QCheckBox*, 4> m_BasicRates{};
    std::array<QCheckBox*, 4> m_TxRates{};
    bool m_Initialised = false;
    bool m_Ending = false;
};

} // namespace kolvra

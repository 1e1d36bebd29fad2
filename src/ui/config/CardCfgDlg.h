#pragma once

#include "config/CardConfigEdit.h"
#include "ui/config/CardCfgDlgSeams.h"
#include "ui/config/ConfigDlgUtil.h"

#include <QDialog>

#include <array>
#include <memory>

namespace Ui {
class CardCfgDlg;
}

namespace kolvra {

// "Card Configuration": one card's basic configuration, with the ways on to the extended
// configuration, saved files and the summary. Works on its own copy of the edit; the controls
// write their fields as they change (the IP addresses, the manager MAC address and the power save
// numbers only in the commit step before Save, Summary and Program). What the card's firmware
// lacks is disabled, asked through FeatureSupported. A field whose value no control can show
// keeps it until the user changes that control.
class CCardCfgDlg : public QDialog {
    Q_OBJECT
public:
    CCardCfgDlg(const CardConfigEdit& edit, CardCfgDlgSeams seams, QWidget* parent = nullptr);
    ~CCardCfgDlg() override;

    // The edited configuration, to be taken when the dialog ended Accepted.
    const CardConfigEdit& Edited() const { return m_Edit; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool Has(int feature) const;
    ConfigBlock& Block() { return m_Edit.Record; }
    bool Handling() const { return m_Initialised && !m_Ending; }

    void LimitToFeatures();
    void DisableDhcpGroup();
    void SetupSpins();
    void Connect();
    void ConnectBlockEdits();
    void ConnectDhcp();
    void ConnectOptions();
    void ConnectButtons();
    void ConnectManagerMac();
    void Fill();
    void FillDhcp();
    void FillOptions();
    void FillConnection();
    void FillCommunications();
    void FillPowerSave();

    // Enabling rules.
    void ApplyPortRule();
    void ApplyRetryRule();
    void ApplyFormatRule();
    void ApplyPowerSaveRule();
    void ApplyAlgorithmRule();
    void ApplyDhcpRule();
    void ApplyEssIdRule();
    void ApplyPrefixRule();
    void ApplyExtendedRule();

    // Texts of the stored values, as the edits show them.
    QString StoredUnitName() const;
    QString StoredEssId() const;
    QString StoredEscape() const;
    QString StoredPrefix() const;

    // Handlers of the edits, on leaving.
    void OnUnitNameLeft();
    void OnEssIdLeft();
    void OnDhcpTimeoutLeft();
    void OnPortLeft();
    void OnRetryLeft();
    void OnEscapeLeft();
    void OnPrefixLeft();
    void OnManagerMacLeft(const ByteEditRow& row);

    void OnFormat(std::uint8_t format);
    void OnQuiet(bool checked);
    void OnExtended();
    void OnSave();
    void OnRestore();
    void OnSummary();
    void OnProgram();

    bool ConfirmEscapeCharacter();
    bool AddressesAreWhole();
    bool ExtendedRecordWritable();
    bool CommitAndValidate();

    std::unique_ptr<Ui::CardCfgDlg> m_Ui;
    CardConfigEdit m_Edit;
    CardCfgDlgSeams m_Seams;
    std::array<ByteEditRow, 6> m_ManagerMac;
    bool m_Initialised = false;
    bool m_Ending = false;
    bool m_Shown = false;
};

} // namespace kolvra

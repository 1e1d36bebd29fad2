#pragma once

#include "app/Settings.h"

#include <QDialog>
#include <memory>
#include <string>

namespace Ui {
class FwUpdLocalDlg;
}

namespace kolvra {

// "Firmware Update via Local Interface or Direct PCMCIA Access": chooses how new firmware gets
// into the card (block by block through the card's own interface, or written straight into its
// flash from the PCMCIA slot) and the file, confirms the caution, and remembers the file under
// the Restore key of that kind for the card type.
class CFwUpdLocalDlg : public QDialog {
    Q_OBJECT
public:
    // directAllowed: the PCMCIA method is in use; localAllowed: the card takes local updates.
    // cardType 0 selects the keys and extensions of the FH card, any other those of the DS card.
    CFwUpdLocalDlg(CSettings settings, bool directAllowed, bool localAllowed, int cardType,
                   QWidget* parent = nullptr);
    ~CFwUpdLocalDlg() override;

    // Runs the dialog; with neither kind allowed it ends at once as cancelled.
    int exec() override;

    bool DirectChosen() const { return m_Direct; }
    // The file of the chosen kind.
    std::string FilePath() const { return ChosenPath().toStdString(); }

    void OnBrowse();
    void OnStartTransfer();

private:
    struct Kind {
        QString path;
        QString extension; // ".bin"
        TextSetting key;
    };

    void Choose(bool direct);
    void OnFileEdited(const QString& text);
    Kind& Chosen() { return m_Direct ? m_DirectKind : m_LocalKind; }
    const QString& ChosenPath() const { return m_Direct ? m_DirectKind.path : m_LocalKind.path; }

    std::unique_ptr<Ui::FwUpdLocalDlg> m_Ui;
    CSettings m_Settings;
    bool m_DirectAllowed;
    bool m_LocalAllowed;
    bool m_Direct;
    Kind m_LocalKind;
    Kind m_DirectKind;
};

} // namespace kolvra

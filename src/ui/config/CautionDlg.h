#pragma once

#include "app/Settings.h"

#include <QDialog>

#include <memory>

namespace Ui {
class CautionDlg;
}

namespace kolvra {

// "Caution!": the dangers of editing a card over the chosen interface method, shown before the
// Card Configuration dialog lets the user edit, and the choice to stop showing it.
class CCautionDlg : public QDialog {
    Q_OBJECT
public:
    // The choices, in the order of the list.
    enum Choice : int { AlwaysShow = 0, NotThisSession = 1, NeverAgain = 2 };

    // interfaceMethod: the id of the method's radio button (1000 serial cable to PCK, 1001 network,
    // 1002 PCMCIA, 1003 serial direct). extendedCard: the card has extended configuration data.
    CCautionDlg(int interfaceMethod, bool extendedCard, CSettings settings, QWidget* parent = nullptr);
    ~CCautionDlg() override;

    // The text for a method and card, paragraphs separated by CR LF CR LF.
    static const char* CautionText(int interfaceMethod, bool extendedCard);

    // OK: "for the rest of this session" turns the caution window off until the program ends;
    // "from now on" also writes it off in the settings file.
    void accept() override;

private:
    std::unique_ptr<Ui::CautionDlg> m_Ui;
    CSettings m_Settings;
};

// What the Card Configuration dialog calls at the end of its initialisation: shows the caution
// window modally when the CautionWindow option is on, otherwise nothing.
void ShowCautionWindowIfWanted(int interfaceMethod, bool extendedCard, const CSettings& settings, QWidget* parent);

} // namespace kolvra

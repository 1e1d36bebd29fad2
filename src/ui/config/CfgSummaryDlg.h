#pragma once

#include "config/CardConfigEdit.h"
#include "config/ConfigSummary.h"

#include <QDialog>

#include <string>

class QPlainTextEdit;

namespace kolvra {

// "Configuration Summary": the report of a working copy in a read-only fixed-pitch text box, built
// once as the dialog opens, and "Save As ..." to write it to a text file; OK closes it.
class CCfgSummaryDlg : public QDialog {
    Q_OBJECT

public:
    // The header names the program from its version record and the local time now.
    explicit CCfgSummaryDlg(const CardConfigEdit& edit, QWidget* parent = nullptr);
    CCfgSummaryDlg(const CardConfigEdit& edit, const SummaryOrigin& origin, QWidget* parent = nullptr);

    // The report as shown and as saved: CR LF line ends.
    const std::string& ReportText() const { return m_Report; }

    // "Save As ...": asks for the file (default name from the card's MAC address), writes the
    // report's bytes to it and says how that went; a cancelled file dialog ends it quietly.
    void OnSaveAs();

private:
    std::string m_Report;
    MacAddress m_Mac;
    QPlainTextEdit* m_Text = nullptr;
};

} // namespace kolvra

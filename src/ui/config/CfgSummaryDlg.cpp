/*
 * Shows a working copy's configuration summary in a read-only text box and writes the same bytes
 * to a chosen text file. The constructor builds the report once from the working copy and its
 * origin, and keeps the card's MAC address for the default file name. OnSaveAs later writes the
 * stored report unchanged, so the file keeps the CR LF line ends while the box shows plain
 * newlines.
 */
#include "ui/config/CfgSummaryDlg.h"

#include "app/FileDialog.h"
#include "app/FileReplace.h"
#include "app/Log.h"
#include "app/MessageBox.h"
#include "ui/config/ConfigDlgUtil.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kolvra {

namespace {

// "Courier New" at 10 points where it is installed, else the system's fixed-pitch font.
QFont ReportFont()
{
    QFont font("Courier New", 10);
    // QFontInfo describes the font actually matched; when Courier New is missing the substitute
    // may be proportional, so the system fixed-pitch font is taken instead at the same size.
    if (!QFontInfo(font).fixedPitch()) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSize(10);
    }
    return font;
}

} // namespace

CCfgSummaryDlg::CCfgSummaryDlg(const CardConfigEdit& edit, QWidget* parent)
    : CCfgSummaryDlg(edit, SummaryOriginNow(), parent)
{
}

CCfgSummaryDlg::CCfgSummaryDlg(const CardConfigEdit& edit, const SummaryOrigin& origin, QWidget* parent)
    : QDialog(parent), m_Report(ConfigSummaryText(edit, origin)), m_Mac(edit.Mac)
{
    setWindowTitle("Configuration Summary");
    m_Text = new QPlainTextEdit(this);
    m_Text->setReadOnly(true);
    m_Text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_Text->setFont(ReportFont());
    // The record's texts are single bytes, as the configuration dialogs write them.
    m_Text->setPlainText(CardText(m_Report).replace("\r\n", "\n"));

    auto* saveAs = new QPushButton("Save As ...", this);
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    connect(saveAs, &QPushButton::clicked, this, &CCfgSummaryDlg::OnSaveAs);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveAs);
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_Text);
    layout->addLayout(buttons);

    // Room for the widest lines of the report and a good part of it in height.
    const QFontMetrics metrics(m_Text->font());
    // The width is that of 72 'M' characters and the height is 36 line spacings; e.g. an 'M'
    // advance of 10 pixels makes the dialog 720 pixels wide.
    resize(metrics.horizontalAdvance(QString(72, 'M')), metrics.lineSpacing() * 36);
}

void CCfgSummaryDlg::OnSaveAs()
{
    FileDialogOptions options;
    options.owner = this;
    options.kind = FileDialogKind::Save;
    options.title = "Select Summary File to be Written";
    options.initialPath = QDir::current().filePath(QString::fromStdString(SummaryFileName(m_Mac)));
    options.defaultSuffix = "txt";
    options.nameFilters = {"Text files (*.txt)", "All files (*.*)"};
    const QString path = ShowFileDialog(options);
    if (path.isEmpty())
        return;
    // encodeName gives the chosen name as the file system's local bytes, so the std::string path
    // that ReplaceFile takes names the same file.
    const std::string target = QFile::encodeName(path).toStdString();
    const FileWriteResult written = ReplaceFile(target, m_Report);
    // The result tests true on success; on failure its Reason goes only to the log, and the box
    // shows a fixed message.
    if (written) {
        ShowMessageBox({this, "Summary file created", "Operation Complete"});
        return;
    }
    KLOG(LogWarning, "CCfgSummaryDlg::OnSaveAs", "%s not written: %s", target.c_str(), written.Reason.c_str());
    ShowMessageBox({this, "Can't open destination file for writing", "File Error", MessageIcon::Error});
}

} // namespace kolvra

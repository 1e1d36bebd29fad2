/*
 * Lets the user pick standard local or direct PCMCIA transfer and a firmware file. Each kind keeps
 * its own path, read from the settings at construction. Choosing a kind puts that kind's path in
 * the edit box, and edits are written back into the chosen kind. Start Transfer asks the matching
 * caution, saves the path under the kind's key and accepts. The caller then reads DirectChosen and
 * FilePath.
 */
#include "ui/main/FwUpdLocalDlg.h"

#include "app/FileDialog.h"
#include "ui/main/FirmwareCautions.h"
#include "ui_FwUpdLocalDlg.h"

namespace kolvra {

namespace {

// Paths are cut to this many characters wherever they are read, typed or chosen.
constexpr int kPathMax = 255;

QString RadioLabel(const char* kind, const QString& extension)
{
    return QStringLiteral("Use %1 (usually a *%2 file)").arg(QLatin1String(kind), extension);
}

} // namespace

// Direct is the starting choice only when local updates are not allowed.
CFwUpdLocalDlg::CFwUpdLocalDlg(CSettings settings, bool directAllowed, bool localAllowed, int cardType,
                               QWidget* parent)
    : QDialog(parent), m_Ui(std::make_unique<Ui::FwUpdLocalDlg>()), m_Settings(std::move(settings)),
      m_DirectAllowed(directAllowed), m_LocalAllowed(localAllowed), m_Direct(!localAllowed)
{
    m_Ui->setupUi(this);
    // cardType 0 gives key index 0, with .cmp for local and .bin for direct; any other value gives
    // index 1, with .bin and .rom.
    const int keys = cardType == 0 ? 0 : 1;
    m_LocalKind = {{}, QString::fromLatin1(keys == 0 ? ".cmp" : ".bin"), setting::FwLclFile[keys]};
    m_DirectKind = {{}, QString::fromLatin1(keys == 0 ? ".bin" : ".rom"), setting::FwDctFile[keys]};
    for (Kind* kind : {&m_LocalKind, &m_DirectKind})
        kind->path = QString::fromStdString(m_Settings.Read(kind->key)).left(kPathMax);
    m_Ui->localRadio->setText(RadioLabel("standard local access", m_LocalKind.extension));
    m_Ui->directRadio->setText(RadioLabel("direct PCMCIA access", m_DirectKind.extension));
    m_Ui->localRadio->setEnabled(localAllowed);
    m_Ui->directRadio->setEnabled(directAllowed);
    connect(m_Ui->localRadio, &QRadioButton::clicked, this, [this] { Choose(false); });
    connect(m_Ui->directRadio, &QRadioButton::clicked, this, [this] { Choose(true); });
    connect(m_Ui->fileEdit, &QLineEdit::textChanged, this, &CFwUpdLocalDlg::OnFileEdited);
    connect(m_Ui->browseButton, &QPushButton::clicked, this, &CFwUpdLocalDlg::OnBrowse);
    connect(m_Ui->startTransferButton, &QPushButton::clicked, this, &CFwUpdLocalDlg::OnStartTransfer);
    Choose(m_Direct);
}

CFwUpdLocalDlg::~CFwUpdLocalDlg() = default;

int CFwUpdLocalDlg::exec()
{
    // With both radios disabled there is nothing to choose, so the dialog ends as Rejected without
    // showing.
    if (!m_DirectAllowed && !m_LocalAllowed) {
        setResult(Rejected);
        return Rejected;
    }
    return QDialog::exec();
}

void CFwUpdLocalDlg::Choose(bool direct)
{
    m_Direct = direct;
    (direct ? m_Ui->directRadio : m_Ui->localRadio)->setChecked(true);
    const QString path = ChosenPath(); // setText reports the change, which rewrites the path
    m_Ui->fileEdit->setText(path);
    // Called directly as well, so the button state follows the path even if setText reports no
    // change.
    OnFileEdited(path);
}

void CFwUpdLocalDlg::OnFileEdited(const QString& text)
{
    Chosen().path = text.left(kPathMax);
    // An empty path disables Start Transfer.
    m_Ui->startTransferButton->setEnabled(!text.isEmpty());
}

void CFwUpdLocalDlg::OnBrowse()
{
    const Kind& kind = Chosen();
    FileDialogOptions request;
    request.owner = this;
    request.kind = FileDialogKind::Open;
    request.title = QStringLiteral("Select Firmware File");
    request.initialPath = kind.path;
    request.defaultSuffix = kind.extension.mid(1);
    request.nameFilters = {m_Direct ? QStringLiteral("Direct firmware images (*.rom)")
                                    : QStringLiteral("Standard firmware files (*.bin)"),
                           QStringLiteral("All files (*.*)")};
    // The first filter is preselected only when the path's last four characters match the kind's
    // extension, ignoring case, for example "C:\fw\card.ROM" against ".rom"; otherwise "All
    // files".
    request.selectedFilter = kind.path.right(4).compare(kind.extension, Qt::CaseInsensitive) == 0 ? 0 : 1;
    const QString chosen = ShowFileDialog(request);
    // Cancelling the file dialog keeps the path; a chosen file goes through setText and so reaches
    // OnFileEdited.
    if (!chosen.isEmpty())
        m_Ui->fileEdit->setText(chosen.left(kPathMax));
}

void CFwUpdLocalDlg::OnStartTransfer()
{
    // Direct flashing gets its own caution. A local update gets the short PCMCIA text when direct
    // access is allowed, otherwise the watchdog text.
    const char* caution = m_Direct ? kCautionDirect : m_DirectAllowed ? kCautionPcmciaLocal : kCautionWatchdog;
    // Answering No keeps the dialog open with nothing saved.
    if (!ConfirmFirmwareUpdate(caution, this))
        return;
    Kind& kind = Chosen();
    kind.path = m_Ui->fileEdit->text().left(kPathMax);
    // The path is written to the settings only after the caution is confirmed.
    m_Settings.Write(kind.key, kind.path.toStdString());
    accept();
}

} // namespace kolvra

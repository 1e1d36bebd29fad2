/*
 * Serves the engine's firmware update seams. The TFTP and file dialogs each run modally and report
 * their outcome. The progress window is held between Open and Close, and Open always closes any
 * earlier one first, so at most one exists at a time.
 */
#include "ui/main/FirmwarePrompts.h"

#include "ui/main/FwUpdLocalDlg.h"
#include "ui/main/FwUpdNetDlg.h"
#include "ui/main/ProgressDlg.h"
#include "ui/main/engine/UserPrompts.h"

namespace kolvra {

CFirmwarePrompts::CFirmwarePrompts(CSettings settings, QWidget* owner, CMessageTarget& cancels)
    : m_Settings(std::move(settings)), m_pOwner(owner), m_Cancels(cancels)
{
}

CFirmwarePrompts::~CFirmwarePrompts()
{
    // Removes any progress window still open when the prompts go away.
    Close();
}

void CFirmwarePrompts::Register(DialogSeams& dialogs)
{
    dialogs.Set<TftpUpdateDialog>(this);
    dialogs.Set<FirmwareFileDialog>(this);
    dialogs.Set<FirmwareProgress>(this);
}

bool CFirmwarePrompts::Run(int keyIndex, const Sender& send)
{
    // The lambda holds send by reference, which stays valid because the dialog is destroyed before
    // Run returns.
    CFwUpdNetDlg dialog(m_Settings, keyIndex, [&send](const std::vector<std::uint8_t>& payload) { send(payload); },
                        m_pOwner);
    dialog.exec();
    // The result is whether a transfer started, not how the dialog closed.
    return dialog.Started();
}

std::optional<FirmwareFileChoice> CFirmwarePrompts::Run(bool directAllowed, bool localAllowed, int cardType)
{
    CFwUpdLocalDlg dialog(m_Settings, directAllowed, localAllowed, cardType, m_pOwner);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return FirmwareFileChoice{dialog.DirectChosen(), dialog.FilePath()};
}

void CFirmwarePrompts::Open(int range, std::string_view text, std::uint32_t cancelMessage)
{
    Close();
    // Not a child of the main window: that one is disabled while the progress window shows.
    m_pProgress = new CProgressDlg;
    m_pProgress->SetRange(range);
    m_pProgress->SetText(QString::fromUtf8(text.data(), qsizetype(text.size())));
    // A zero cancel message leaves Cancel disabled.
    m_pProgress->EnableCancel(cancelMessage != 0, cancelMessage, &m_Cancels);
    m_pProgress->Create(m_pOwner);
}

void CFirmwarePrompts::SetPos(int position)
{
    // Null when no window was opened or the window deleted itself on Cancel.
    if (m_pProgress)
        m_pProgress->SetPos(position);
}

void CFirmwarePrompts::Close()
{
    // Deleting a null pointer does nothing, and the QPointer nulls itself once the window is gone,
    // so repeated Close calls are harmless.
    delete m_pProgress.data();
}

} // namespace kolvra

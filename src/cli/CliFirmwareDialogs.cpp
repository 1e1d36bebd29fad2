/*
 * Answers the firmware update's dialogs from the request given on the command line, once Register
 * has put this object into the engine's dialog seams; Unregister clears them again. Flags set
 * along the way let the command ask afterwards whether the file was asked for, the kind refused or
 * the TFTP start sent. Progress becomes one line on the terminal that rewrites itself.
 */
#include "cli/CliFirmwareDialogs.h"

#include "app/Log.h"
#include "protocol/TftpStart.h"
#include "ui/main/engine/UserPrompts.h"

namespace kolvra {

CliFirmwareDialogs::CliFirmwareDialogs(Request request, std::ostream* terminal)
    : m_Request(std::move(request)), m_pTerminal(terminal)
{
}

void CliFirmwareDialogs::Register(DialogSeams& dialogs)
{
    dialogs.Set<TftpUpdateDialog>(this);
    dialogs.Set<FirmwareFileDialog>(this);
    dialogs.Set<FirmwareProgress>(this);
}

void CliFirmwareDialogs::Unregister(DialogSeams& dialogs)
{
    dialogs.Set<TftpUpdateDialog>(nullptr);
    dialogs.Set<FirmwareFileDialog>(nullptr);
    dialogs.Set<FirmwareProgress>(nullptr);
}

// Declines when a local or direct update was asked for. Otherwise it sends the start payload and
// sets the flag that TftpStarted reports.
bool CliFirmwareDialogs::Run(int, const Sender& send)
{
    if (m_Request.kind != FirmwareKind::Tftp)
        return false;
    // The log line the TFTP dialog writes when its transfer starts.
    KLOG(LogInfo, "CFwUpdNetDlg::OnStartTransfer", "Updating firmware using file %s on TFPT server %s",
         m_Request.path.c_str(), m_Request.serverText.c_str());
    send(TftpStartPayload(m_Request.server, m_Request.path));
    m_bTftpStarted = true;
    return true;
}

// A TFTP request, or a kind the engine does not allow for this card, gives no choice; KindRefused
// tells the command why nothing was chosen.
std::optional<FirmwareFileChoice> CliFirmwareDialogs::Run(bool directAllowed, bool localAllowed, int)
{
    m_bFileAsked = true;
    const bool direct = m_Request.kind == FirmwareKind::Direct;
    if (m_Request.kind == FirmwareKind::Tftp || !(direct ? directAllowed : localAllowed)) {
        m_bKindRefused = true;
        return std::nullopt;
    }
    return FirmwareFileChoice{direct, m_Request.path};
}

void CliFirmwareDialogs::Open(int range, std::string_view text, std::uint32_t cancelMessage)
{
    m_bOpened = m_bOpen = true;
    m_Text = text;
    m_nRange = range;
    m_nPosition = 0;
    // Minus one, so the first redraw prints even at 0%.
    m_nShownPercent = -1;
    m_uCancelMessage = cancelMessage;
    ShowProgress();
}

void CliFirmwareDialogs::SetPos(int position)
{
    m_nPosition = position;
    if (m_bOpen)
        ShowProgress();
}

void CliFirmwareDialogs::Close()
{
    m_bOpen = false;
    BreakProgressLine();
}

void CliFirmwareDialogs::BreakProgressLine()
{
    // The carriage return left the cursor on the progress line, so a newline is needed before any
    // message.
    if (m_bShown)
        *m_pTerminal << '\n' << std::flush;
    m_bShown = false;
    m_nShownPercent = -1;
}

void CliFirmwareDialogs::ShowProgress()
{
    // Without a range there is no percent to show, and this check also keeps the division from
    // dividing by zero.
    if (m_pTerminal == nullptr || m_nRange <= 0)
        return;
    // One write per whole percent: a terminal over a slow line keeps up.
    const int percent = int(std::int64_t(m_nPosition) * 100 / m_nRange);
    if (percent == m_nShownPercent)
        return;
    m_nShownPercent = percent;
    *m_pTerminal << '\r' << m_Text << ' ' << percent << "% (" << m_nPosition << " of " << m_nRange << " bytes)"
                 << std::flush;
    m_bShown = true;
}

} // namespace kolvra

#pragma once

#include "ui/main/engine/FirmwareFileDialog.h"
#include "ui/main/engine/FirmwareProgress.h"
#include "ui/main/engine/TftpUpdateDialog.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace kolvra {

class DialogSeams;

// How new firmware gets into the card, as the firmware command line names it.
enum class FirmwareKind { Tftp, Local, Direct };

// The firmware update's dialogs answered from the command line: the TFTP dialog sends the start
// command for the server and file given; the local/direct dialog chooses the kind and the file
// given, when the engine allows that kind for the card; the progress window becomes one line on
// standard error that rewrites itself, when standard error is a terminal.
class CliFirmwareDialogs : public TftpUpdateDialog, public FirmwareFileDialog, public FirmwareProgress {
public:
    struct Request {
        FirmwareKind kind = FirmwareKind::Local;
        std::string path;            // the image file (local, direct) or the server's file (TFTP)
        std::uint32_t server = 0;    // TFTP server, first octet in the top byte
        std::string serverText;      // the same, dotted
    };

    // terminal: where the progress line goes; null: progress is not shown.
    CliFirmwareDialogs(Request request, std::ostream* terminal);

    void Register(DialogSeams& dialogs);
    void Unregister(DialogSeams& dialogs);

    bool Run(int keyIndex, const Sender& send) override;
    std::optional<FirmwareFileChoice> Run(bool directAllowed, bool localAllowed, int cardType) override;
    void Open(int range, std::string_view text, std::uint32_t cancelMessage) override;
    void SetPos(int position) override;
    void Close() override;

    // The engine asked for the file and kind.
    bool FileAsked() const { return m_bFileAsked; }
    // The engine does not allow the requested kind for this card.
    bool KindRefused() const { return m_bKindRefused; }
    // The TFTP start command was handed to the engine (since the last ForgetTftpStart).
    bool TftpStarted() const { return m_bTftpStarted; }
    void ForgetTftpStart() { m_bTftpStarted = false; }

    // The progress window was opened and has closed again.
    bool ProgressEnded() const { return m_bOpened && !m_bOpen; }
    int Position() const { return m_nPosition; }
    int Range() const { return m_nRange; }
    // Ends the progress line, so that a message starts a line of its own; the next position
    // shown starts a new progress line.
    void BreakProgressLine();
    // What the progress window's Cancel would post; 0 when it has none.
    std::uint32_t CancelMessage() const { return m_uCancelMessage; }

private:
    void ShowProgress();

    const Request m_Request;
    std::ostream* m_pTerminal;
    bool m_bFileAsked = false;
    bool m_bKindRefused = false;
    bool m_bTftpStarted = false;
    bool m_bOpened = false;
    bool m_bOpen = false;
    bool m_bShown = false; // a progress line is on the terminal
    std::string m_Text;
    int m_nRange = 0;
    int m_nPosition = 0;
    int m_nShownPercent = -1;
    std::uint32_t m_uCancelMessage = 0;
};

} // namespace kolvra

#pragma once

#include "app/Settings.h"
#include "platform/MessageTarget.h"
#include "ui/main/engine/FirmwareFileDialog.h"
#include "ui/main/engine/FirmwareProgress.h"
#include "ui/main/engine/TftpUpdateDialog.h"

#include <QPointer>

class QWidget;

namespace kolvra {

class CProgressDlg;
class DialogSeams;

// The firmware update's windows for the engine: dialog 135 (CFwUpdNetDlg), dialog 136
// (CFwUpdLocalDlg) and the progress window (CProgressDlg), over the main window.
class CFirmwarePrompts : public TftpUpdateDialog, public FirmwareFileDialog, public FirmwareProgress {
public:
    // owner: the main window; cancels: where the progress window's Cancel posts its message
    // (the engine's host).
    CFirmwarePrompts(CSettings settings, QWidget* owner, CMessageTarget& cancels);
    ~CFirmwarePrompts() override;

    // Makes these the firmware seams of the engine's prompts.
    void Register(DialogSeams& dialogs);

    bool Run(int keyIndex, const Sender& send) override;
    std::optional<FirmwareFileChoice> Run(bool directAllowed, bool localAllowed, int cardType) override;

    void Open(int range, std::string_view text, std::uint32_t cancelMessage) override;
    void SetPos(int position) override;
    void Close() override;

private:
    CSettings m_Settings;
    QWidget* m_pOwner;
    CMessageTarget& m_Cancels;
    QPointer<CProgressDlg> m_pProgress; // a cancelled window deletes itself
};

} // namespace kolvra

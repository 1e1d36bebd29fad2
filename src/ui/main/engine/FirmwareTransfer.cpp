/*
 * Updates a card's firmware by one of three routes, chosen by the active method when Update
 * Firmware is pressed. On the network method, the TFTP dialog sends WNMP_TFTPSTART and the card
 * does the rest. On local methods, the image is read into m_Image and sent block by block:
 * FWUPDATE_REQUEST (lParam 0) starts, each FWUPDATE_RESPONSE posts FWUPDATE_REQUEST (lParam 1) for
 * the next block, and ID_TIMER_FWUPDATE guards every wait. Direct PCMCIA flashing stops the
 * interface and hands the file to m_Direct's worker, whose step reports arrive as FWUPDATE_DIRECT
 * until EndDirectUpdate restarts the method. The OperationState flags firmwarePending,
 * lastFirmwareBlockSent and awaitingFlashWrite are shared with the dispatcher.
 */
#include "ui/main/engine/FirmwareTransfer.h"

#include "app/Log.h"
#include "app/RegularFile.h"
#include "protocol/FeatureTable.h"
#include "protocol/Wnmp.h"
#include "transport/PcmciaIntf.h"
#include "transport/SerialIntf.h"
#include "ui/main/engine/Dispatcher.h"
#include "ui/main/engine/FirmwareFileDialog.h"
#include "ui/main/engine/FirmwareProgress.h"
#include "ui/main/engine/InterfaceMethods.h"
#include "ui/main/engine/TftpUpdateDialog.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

namespace kolvra {

namespace {

using namespace std::chrono_literals;

// Base times in ms handed to ReplyTimeout, which returns the base itself when there is no
// interface; the pauses below run through Host().Wait, so nothing is delivered to the engine while
// they last.
constexpr auto kStartBaseMs = 3000;
constexpr auto kBlockBaseMs = 1000;
constexpr auto kLastBlockBaseMs = 5000;
constexpr auto kRequeryAfterTransfer = 4500ms;
// How long a card that took the whole image may take to check and write it and answer again.
constexpr auto kFlashWriteWait = 60s;
constexpr auto kRequeryAfterDirect = 1250ms;
constexpr auto kCloseProgressPause = 750ms;
constexpr auto kResetPause = 500ms;
constexpr auto kRestartPause = 500ms;
constexpr auto kDirectEndPause = 1500ms;
constexpr const char* kUpdating = "Updating Firmware...";

// Both message parameters are cast to unsigned and logged as eight hex digits.
void LogHandler(int level, const char* op, std::uintptr_t wParam, std::intptr_t lParam)
{
    KLOG(level, op, "wParam = 0x%08X, lParam = 0x%08X", unsigned(wParam), unsigned(lParam));
}

// What the main window does with each report of the direct flash worker.
struct DirectReport {
    const char* history;
    const char* log; // a "%d" takes the report's value
    int level;
    const char* box;
};

// Maps a worker report number to its texts; any step outside 0..11 gives null, and
// OnFwUpdateDirect ignores such a report.
const DirectReport* DirectReportOf(int step)
{
    static const DirectReport reports[] = {
        /* 0 */ {"Direct firmware update started", "Direct update thread started", LogInfo, nullptr},
        /* 1 */ {"Update aborted; couldn't access the OEM card", "Unable to access OEM card", LogWarning, "Unable access the OEM card."},
        /* 2 */ {"Update aborted; unknown card type", "Unknown card type: %d", LogWarning, "Unable to flash OEM card; unknown card type."},
        /* 3 */ {"Update aborted; current MAC is invalid", "Invalid MAC address", LogWarning, "Unable to flash OEM card; current MAC is invalid."},
        /* 4 */ {"Update aborted; couldn't open or read firmware file", "Can't open or read firmware file; ret = %d", LogWarning, "Unable to open or read the firmware file."},
        /* 5 */ {"Update aborted; firmware file is wrong length", "Firmware file is wrong length (%d)", LogWarning, "Unable to use the firmware file; wrong length."},
        /* 6 */ {"Update aborted; checksum does not match", "Checksum error", LogWarning, "Unable to use the firmware file; checksum error."},
        /* 7 */ {"Update aborted; unknown flash type", "Unknown flash type; ret = %d", LogWarning, "Unable to use the firmware file; unknown flash type."},
        /* 8 */ {"Firmware flash in progress", "Firmware flash in progress", LogInfo, nullptr},
        /* 9 */ {nullptr, nullptr, LogInfo, nullptr},
        /* 10 */ {"Firmware flash completed", "Firmware flash completed", LogInfo, nullptr},
        /* 11 */ {"Flash update failed; corruption is probable", "Flash update failed; ret = %d", LogWarning, "Flash update failed; card memory is probably corrupted."},
    };
    return step >= 0 && step < int(std::size(reports)) ? &reports[step] : nullptr;
}

} // namespace

// m_Direct is built with WM_KOLVRA_FWUPDATE_DIRECT, the message registered here for
// OnFwUpdateDirect; a later registration of the same message or timer elsewhere would replace
// these handlers.
FirmwareTransfer::FirmwareTransfer(Engine& engine)
    : m_Engine(engine), m_Direct({}, WM_KOLVRA_FWUPDATE_DIRECT)
{
    engine.Handle(WM_KOLVRA_FWUPDATE_REQUEST, [this](auto w, auto l) { OnFwUpdateRequest(w, l); });
    engine.Handle(WM_KOLVRA_FWUPDATE_RESPONSE, [this](auto w, auto l) { OnFwUpdateResponse(w, l); });
    engine.Handle(WM_KOLVRA_FWUPDATE_FAIL, [this](auto w, auto l) { OnFwUpdateFail(w, l); });
    engine.Handle(WM_KOLVRA_FWUPDATE_CANCEL, [this](auto w, auto l) { OnFwUpdateCancel(w, l); });
    engine.Handle(WM_KOLVRA_FWUPDATE_DIRECT, [this](auto w, auto l) { OnFwUpdateDirect(w, l); });
    engine.HandleTimer(ID_TIMER_FWUPDATE, [this] { OnFwUpdateTimer(); });
}

// A direct update cannot be interrupted: m_Direct waits for its worker.
FirmwareTransfer::~FirmwareTransfer() = default;

// ---- Update Firmware ----------------------------------------------------------------------------

void FirmwareTransfer::OnUpdateFirmware()
{
    // Busy is cleared before the guards, so an ignored press still leaves the busy state off; a
    // second press during a local transfer or a direct update does nothing.
    m_Engine.SetBusy(false);
    if (m_Engine.Method() == MethodNone || Transferring() || DirectUpdateRunning())
        return;
    if (m_Engine.IsNetworkMethod())
        UpdateViaTftp();
    else
        UpdateLocallyOrDirectly();
}

void FirmwareTransfer::UpdateViaTftp()
{
    const char* op = "CKolvraDlg::OnUpdateFirmware";
    // Without a selected row there is no card to update.
    const std::optional<UnitKey> key = m_Engine.SelectedRow();
    if (!key)
        return;
    // The row key becomes a card address for the interface type in use.
    const CCommId card = CommIdOfKey(*key, m_Engine.IntfType());
    const CUnit* unit = m_Engine.Cards().Find(card);
    if (unit == nullptr) {
        KLOG(LogError, op, "Cannot locate unit %s", card.Text().c_str());
        return;
    }
    TftpUpdateDialog* dialog = m_Engine.Prompts().Dialogs().Get<TftpUpdateDialog>();
    if (dialog == nullptr)
        return;
    // The send result is not checked here; the card reports success or failure on its own, and
    // only the dialog's answer decides whether the log line is written.
    const bool started = dialog->Run(unit->m_nType, [this, card](std::span<const std::uint8_t> payload) {
        m_Engine.SendCmd(card, WNMP_TFTPSTART, payload); // the card reports how it went
    });
    if (started)
        KLOG(LogInfo, op, "Message sent to update firmware on unit %s", card.Text().c_str());
}

void FirmwareTransfer::UpdateLocallyOrDirectly()
{
    if (m_Engine.Cards().Empty())
        return;
    FirmwareFileDialog* dialog = m_Engine.Prompts().Dialogs().Get<FirmwareFileDialog>();
    if (dialog == nullptr)
        return;
    const int type = m_Engine.CurrentType();
    // Features are looked up by a byte-sized type, so the initial type -1, or any value above
    // 0xFF, makes the local transfer unavailable.
    const bool localAllowed = type >= 0 && type <= 0xFF &&
                              FeatureSupported(std::uint8_t(type), m_Engine.CurrentVersion(), FeatureLocalFirmwareUpdate);
    const std::optional<FirmwareFileChoice> choice = dialog->Run(
        m_Engine.Method() == MethodPcmcia, localAllowed, m_Engine.Cards().Units().front().m_nType);
    // The card list is checked again after the modal dialog, because front() below needs at least
    // one row.
    if (!choice || m_Engine.Cards().Empty())
        return;
    // On local methods the first row is the card every later step addresses through CurrentCard.
    m_Engine.Operations().currentUnitKey = m_Engine.Cards().Rows().front().key;
    // A direct choice on any method but PCMCIA starts nothing.
    if (choice->direct && m_Engine.Method() == MethodPcmcia) {
        StartDirectUpdate(choice->path);
    } else if (!choice->direct) {
        m_FirmwarePath = choice->path;
        m_Engine.Post(WM_KOLVRA_FWUPDATE_REQUEST, m_Engine.Operations().currentUnitKey, 0);
    }
}

void FirmwareTransfer::StartDirectUpdate(const std::string& path)
{
    // The worker opens the device the PCMCIA interface was using (kolvra-cli may name one that
    // the settings file does not), and the interface stops first: the service thread must not
    // use the driver meanwhile.
    const auto* pcmcia = dynamic_cast<const CPcmciaIntf*>(m_Engine.Intf());
    // Falls back to the PcmciaDevice setting when the active interface is not a CPcmciaIntf.
    m_Direct.SetDevicePath(pcmcia != nullptr ? pcmcia->DevicePath() : m_Engine.Settings().Read(setting::PcmciaDevice));
    m_Engine.Methods().StopInterface();
    // A result of 0 means the worker started; it now owns the device until EndDirectUpdate. Any
    // other result restarts the PCMCIA method after a short pause.
    const int result = m_Direct.FwDirectUpdate(path, &m_Engine.Host());
    if (result == 0)
        return;
    KLOG(LogError, "CKolvraDlg::OnUpdateFirmware", "FwDirectUpdate returned %d", result);
    ErrorBox("Unable to start direct update thread.");
    m_Engine.Host().Wait(kRestartPause);
    m_Engine.Methods().StartMethod(MethodPcmcia);
}

// ---- local transfer -----------------------------------------------------------------------------

void FirmwareTransfer::OnFwUpdateRequest(std::uintptr_t wParam, std::intptr_t lParam)
{
    LogHandler(LogInfo, "CKolvraDlg::OnFwUpdateRequest", wParam, lParam);
    // lParam 0 is the first request, posted by UpdateLocallyOrDirectly; 1 is each follow-up,
    // posted by OnFwUpdateResponse.
    if (lParam == 0)
        StartLocalTransfer(UnitKey(wParam));
    else
        SendNextBlock(UnitKey(wParam));
}

bool FirmwareTransfer::LoadImage()
{
    const char* op = "CKolvraDlg::OnFwUpdateRequest";
    try {
        // Reserves the largest image up front; an allocation failure leaves m_Image empty and
        // aborts with a box.
        m_Image.emplace(kMaxImage);
    } catch (const std::bad_alloc&) {
        m_Image.reset();
        KLOG(LogError, op, "Cannot allocate firmware file buffer");
        ErrorBox("Unable to allocate buffer for firmware file.");
        return false;
    }
    std::string whyNot;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenRegularFileStream(m_FirmwarePath, whyNot), &std::fclose);
    if (!file) {
        KLOG(LogError, op, "Cannot open %s: %s", m_FirmwarePath.c_str(), whyNot.c_str());
        ErrorBox("Unable to open specified firmware file.");
        m_Image.reset();
        return false;
    }
    // A longer file is cut: only its first kMaxImage bytes are sent.
    const std::size_t read = std::fread(m_Image->data(), 1, kMaxImage, file.get());
    // An empty file is refused as well as an unreadable one.
    if (read == 0) {
        KLOG(LogError, op, "Cannot read %s", m_FirmwarePath.c_str());
        ErrorBox("Unable to read specified firmware file.");
        m_Image.reset();
        return false;
    }
    // The buffer shrinks to what was read, so m_Image->size() is the image length used for the
    // progress range and the block arithmetic.
    m_Image->resize(read);
    return true;
}

void FirmwareTransfer::StartLocalTransfer(UnitKey key)
{
    const char* op = "CKolvraDlg::OnFwUpdateRequest";
    if (Transferring())
        return; // one transfer at a time; the running one keeps its image
    // Set before loading so that CurrentCard names the right card for the start command and for
    // any later failure.
    m_Engine.Operations().currentUnitKey = key;
    if (!LoadImage())
        return;
    m_NextBlock = 0;
    OperationState& ops = m_Engine.Operations();
    ops.firmwarePending = true;
    ops.lastFirmwareBlockSent = false;
    ops.awaitingFlashWrite = false;
    KLOG(LogDebug, op, "Initialization command:");
    const int result = m_Engine.SendCmd(CurrentCard(), WNMP_TFTPSTART);
    if (result < 0) {
        KLOG(LogError, op, "SendCmdMsg failed with retcode = %d", result);
        ErrorBox("Unable to send command to start firmware update");
        // Only the image and flags are cleared here; the window was not yet disabled, so nothing
        // needs releasing.
        ClearTransfer();
        return;
    }
    // The window is disabled only after the start command went out; the progress Cancel posts
    // WM_KOLVRA_FWUPDATE_CANCEL.
    m_Engine.Observer().WindowEnabled(false);
    m_Engine.SetBusy(true);
    if (FirmwareProgress* progress = m_Engine.Prompts().Dialogs().Get<FirmwareProgress>())
        progress->Open(int(m_Image->size()), kUpdating, WM_KOLVRA_FWUPDATE_CANCEL);
    // With no interface this is 3000 ms; otherwise the interface derives it from that base.
    m_Engine.SetTimer(ID_TIMER_FWUPDATE, std::chrono::milliseconds(m_Engine.ReplyTimeout(0, 0, kStartBaseMs)));
}

void FirmwareTransfer::SendNextBlock(UnitKey key)
{
    const char* op = "CKolvraDlg::OnFwUpdateRequest";
    if (!Transferring()) {
        KLOG(LogWarning, op, "No firmware transfer is running");
        return;
    }
    OperationState& ops = m_Engine.Operations();
    ops.currentUnitKey = key;
    const bool first = m_NextBlock == 0;
    // The first block is the first call with m_NextBlock at 0, so continuous mode is switched on
    // once per transfer.
    if (first)
        SetContinuousMode(true);
    // For an image of exactly two blocks, the third call finds remaining 0: it sends an empty
    // block flagged as the last.
    const std::size_t remaining = m_Image->size() - m_NextBlock;
    std::size_t size = kBlockSize;
    if (remaining >= kBlockSize) {
        KLOG(LogDebug, op, "Sending %d bytes of firmware data", int(size));
    } else {
        // A short block, even an empty one, tells the card that the image is complete.
        ops.lastFirmwareBlockSent = true;
        size = remaining;
        KLOG(LogDebug, op, "Sending %d bytes of firmware data [last]", int(size));
        SetContinuousMode(false);
    }
    ops.firmwarePending = true;
    if (first)
        m_Engine.SetSequence(0); // the blocks are numbered from 1
    // The block starts at offset m_NextBlock; the offset advances only after a successful send.
    const int result = m_Engine.SendCmd(CurrentCard(), WNMP_FWDATA, {m_Image->data() + m_NextBlock, size});
    if (result < 0) {
        // The window is released and the progress closed before the error box appears.
        ReleaseWindow();
        KLOG(LogError, op, "SendCmdMsg failed with retcode = %d", result);
        ErrorBox("Unable to send command with next data block");
        SetContinuousMode(false);
        ClearTransfer();
        return;
    }
    m_NextBlock += size;
    // The final block gets a base of 5000 ms instead of 1000 ms.
    const int base = ops.lastFirmwareBlockSent ? kLastBlockBaseMs : kBlockBaseMs;
    m_Engine.SetTimer(ID_TIMER_FWUPDATE, std::chrono::milliseconds(m_Engine.ReplyTimeout(int(size), 0, base)));
}

void FirmwareTransfer::OnFwUpdateResponse(std::uintptr_t wParam, std::intptr_t lParam)
{
    LogHandler(LogInfo, "CKolvraDlg::OnFwUpdateResponse", wParam, lParam);
    if (!Transferring())
        return; // a late or stray acknowledgement: nothing is sent from a freed image
    // The block's reply arrived, so its time-out is dropped; the progress bar shows the bytes sent
    // so far.
    m_Engine.KillTimer(ID_TIMER_FWUPDATE);
    FirmwareProgress* progress = m_Engine.Prompts().Dialogs().Get<FirmwareProgress>();
    if (progress != nullptr)
        progress->SetPos(int(m_NextBlock));
    if (!m_Engine.Operations().lastFirmwareBlockSent) {
        // Not the last block: the next one is requested through the message queue with lParam 1.
        m_Engine.Post(WM_KOLVRA_FWUPDATE_REQUEST, m_Engine.Operations().currentUnitKey, 1);
        return;
    }
    ClearTransfer();
    // Set after ClearTransfer, which clears it. The 60 s timer then finds firmwarePending false
    // and only clears this flag, so a late failure report within that time still reaches
    // FlashWriteFailed.
    m_Engine.Operations().awaitingFlashWrite = true;
    m_Engine.SetTimer(ID_TIMER_FWUPDATE, kFlashWriteWait);
    if (progress != nullptr) {
        m_Engine.Host().Wait(kCloseProgressPause); // the full bar stays in view for a moment
        progress->Close();
    }
    ReleaseWindow();
    // The card list is queried again after 4.5 s, while the card may still be writing its flash.
    m_Engine.SetTimer(ID_TIMER_REQUERY, kRequeryAfterTransfer);
}

void FirmwareTransfer::OnFwUpdateTimer()
{
    m_Engine.KillTimer(ID_TIMER_FWUPDATE);
    m_Engine.Operations().awaitingFlashWrite = false; // the card had its time to report a failure
    // Only a send still waiting for its reply counts as a failure; the flash-write wait ends
    // quietly.
    if (!m_Engine.Operations().firmwarePending)
        return;
    m_Engine.AddHistory(CurrentCard(), "Firmware update failed; timed out");
    m_Engine.Post(WM_KOLVRA_FWUPDATE_FAIL, m_Engine.Operations().currentUnitKey, 0);
}

void FirmwareTransfer::OnFwUpdateFail(std::uintptr_t wParam, std::intptr_t lParam)
{
    LogHandler(LogWarning, "CKolvraDlg::OnFwUpdateFail", wParam, lParam);
    // Outside a transfer, a non-zero lParam is a card's failure code after it took the whole
    // image.
    if (!Transferring()) {
        if (lParam != 0)
            FlashWriteFailed(int(lParam));
        return; // otherwise a card's failure message while nothing is being sent
    }
    ClearTransfer();
    // Continuous mode is switched off, the window released and the error box shown, in that order.
    SetContinuousMode(false);
    ReleaseWindow();
    ErrorBox("Unable to update the unit's firmware");
}

void FirmwareTransfer::OnFwUpdateCancel(std::uintptr_t wParam, std::intptr_t lParam)
{
    LogHandler(LogInfo, "CKolvraDlg::OnFwUpdateCancel", wParam, lParam);
    if (!Transferring())
        return; // the transfer ended before the Cancel arrived
    m_Engine.KillTimer(ID_TIMER_FWUPDATE);
    ClearTransfer();
    SetContinuousMode(false);
    ReleaseWindow();
    const CCommId card = CurrentCard();
    m_Engine.AddHistory(card, "Firmware update canceled by user");
    // A pause of 500 ms comes before the reset goes to the card.
    m_Engine.Host().Wait(kResetPause);
    // The card may hold half an image: a reset makes it start again with its old firmware.
    m_Engine.SendWnmpReset(card);
    m_Engine.SetTimer(ID_TIMER_REQUERY, kRequeryAfterTransfer);
}

CCommId FirmwareTransfer::CurrentCard() const
{
    return CommIdOfKey(m_Engine.Operations().currentUnitKey, m_Engine.IntfType());
}

void FirmwareTransfer::ClearTransfer()
{
    m_Image.reset();
    m_NextBlock = 0;
    m_Engine.Operations().firmwarePending = false;
    m_Engine.Operations().lastFirmwareBlockSent = false;
    m_Engine.Operations().awaitingFlashWrite = false;
}

void FirmwareTransfer::ReleaseWindow()
{
    if (FirmwareProgress* progress = m_Engine.Prompts().Dialogs().Get<FirmwareProgress>())
        progress->Close();
    m_Engine.Observer().WindowEnabled(true);
    m_Engine.SetBusy(false);
}

void FirmwareTransfer::SetContinuousMode(bool on)
{
    // Continuous mode exists only on the direct serial method; on any other method, or with no
    // CSerialIntf, this does nothing.
    if (m_Engine.Method() != MethodDirect)
        return;
    if (auto* serial = dynamic_cast<CSerialIntf*>(m_Engine.Intf()))
        serial->SetContinuousMode(on);
}

void FirmwareTransfer::ErrorBox(const std::string& text)
{
    m_Engine.Prompts().MessageBox({text, "Error", MessageIcon::Error, MessageButtons::Ok, 0});
}

void FirmwareTransfer::FlashWriteFailed(int code)
{
    const char* reported = RunTimeMessageText(code);
    // An unknown code still gives a reason, e.g. "run-time message 42".
    const std::string reason = reported != nullptr ? reported : "run-time message " + std::to_string(code);
    KLOG(LogWarning, "CKolvraDlg::OnFwUpdateFail", "The card took the whole image, then reported: %s", reason.c_str());
    ErrorBox("Unable to update the unit's firmware: after taking the whole image the card reported \"" + reason + "\".");
}

// ---- direct update ------------------------------------------------------------------------------

void FirmwareTransfer::OnFwUpdateDirect(std::uintptr_t wParam, std::intptr_t lParam)
{
    const int step = int(wParam);
    const DirectReport* report = DirectReportOf(step);
    if (report == nullptr)
        return;
    FirmwareProgress* progress = m_Engine.Prompts().Dialogs().Get<FirmwareProgress>();
    // Progress reports only move the bar: they add no history line and no log line.
    if (step == DirectProgress) {
        if (progress != nullptr)
            progress->SetPos(int(lParam));
        return;
    }
    const char* op = "CKolvraDlg::OnFwUpdateDirect";
    m_Engine.AddHistory(CurrentCard(), report->history);
    // The report's value fills the "%d" of the log text; texts without one ignore it.
    KLOG(report->level, op, report->log, int(lParam));
    // Started disables the window and programming opens an uncancellable bar; both leave the
    // worker running. Completion and flash failure close the bar, and those, like every other
    // report, then fall through to the box, if any, and to ending the update.
    switch (step) {
    case DirectStarted:
        m_Engine.Observer().WindowEnabled(false);
        m_Engine.SetBusy(true);
        return;
    case DirectProgramming:
        if (progress != nullptr)
            progress->Open(int(lParam), kUpdating, 0); // the flash must not be left half written
        return;
    case DirectCompleted:
    case DirectFlashFailed:
        if (progress != nullptr)
            progress->Close();
        break;
    default: break;
    }
    if (report->box != nullptr)
        ErrorBox(report->box);
    EndDirectUpdate();
}

void FirmwareTransfer::EndDirectUpdate()
{
    // The engine blocks here until the worker has finished; the window stays disabled until then.
    m_Direct.Wait(); // its last report is in: the worker is ending
    m_Engine.Observer().WindowEnabled(true);
    m_Engine.Host().Wait(kDirectEndPause);
    const CCommId card = CurrentCard();
    // The card's row is removed so that the requery lists it afresh after its restart.
    if (m_Engine.Cards().Find(card) != nullptr)
        m_Engine.RemoveUnit(card);
    // Restarts the PCMCIA method that StartDirectUpdate stopped, then clears busy and schedules
    // the requery for 1250 ms later.
    m_Engine.Methods().StartMethod(MethodPcmcia);
    m_Engine.SetBusy(false);
    m_Engine.SetTimer(ID_TIMER_REQUERY, kRequeryAfterDirect);
}

} // namespace kolvra

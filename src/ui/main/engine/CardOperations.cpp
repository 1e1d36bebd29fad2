/*
 * Runs the request, retry and response cycle for reading a card's configuration, statistics or
 * expansion information, for writing its configuration, and for the SAR test. Buttons post a
 * request with lParam 0; OnReadRequest or OnSetCfgRequestN resets or counts retries through
 * TakeTry, sets the shared current key and a pending flag, sends one command and arms a timer.
 * OnTimer reposts the request with lParam 1 while the flag is still set. The dispatcher clears the
 * flag and posts the response, and the response handlers show viewers or the editor. A confirmed
 * write resets the card and removes it from the list.
 */
#include "ui/main/engine/CardOperations.h"

#include "app/Log.h"
#include "config/CardConfigEdit.h"
#include "protocol/Wnmp.h"
#include "ui/main/engine/CardOperationDialogs.h"

namespace kolvra {

namespace {

// Base time of a configuration write's reply time-out, passed with the record length to
// ReplyTimeout.
constexpr int kWriteBaseMs = 6000;
constexpr std::chrono::milliseconds kSarNoticeTime{2500};

void LogParameters(int level, const char* operation, std::uintptr_t wParam, std::intptr_t lParam)
{
    // Both values are cut to 32 bits before formatting, so wider parameters show only their low
    // bits.
    KLOG(level, operation, "wParam = 0x%08X, lParam = 0x%08X", unsigned(wParam), unsigned(lParam));
}

} // namespace

// One row per read: the request number, which also numbers its time-out timer, the fail message,
// the pending flag in OperationState, and the base time-out in milliseconds.
const CardOperations::Read CardOperations::kReads[3] = {
    {GetCfg, "CKolvraDlg::OnGetCfgRequest", WM_KOLVRA_GETCFG_REQUEST, WM_KOLVRA_GETCFG_FAIL,
     &OperationState::configReadPending, 2000},
    {GetStats, "CKolvraDlg::OnGetStatsRequest", WM_KOLVRA_GETSTATS_REQUEST, WM_KOLVRA_GETSTATS_FAIL,
     &OperationState::statsPending, 1500},
    {GetExpInfo, "CKolvraDlg::OnGetExpInfoRequest", WM_KOLVRA_GETEXPINFO_REQUEST, WM_KOLVRA_GETEXPINFO_FAIL,
     &OperationState::expInfoPending, 1750},
};

CardOperations::CardOperations(Engine& engine) : m_Engine(engine)
{
    for (const Read& read : kReads) {
        // read refers to an entry of the static kReads table, so the captured reference stays
        // valid for every later call.
        engine.Handle(read.request, [this, &read](std::uintptr_t w, std::intptr_t l) { OnReadRequest(read, w, l); });
        engine.HandleTimer(read.request, [this, &read] { OnTimer(read.request, read.pending); });
    }
    engine.Handle(WM_KOLVRA_SETCFG_REQUEST0, [this](std::uintptr_t w, std::intptr_t l) {
        LogParameters(LogInfo, "CKolvraDlg::OnSetCfgRequest0", w, l);
        // Both write stages use wParam only for logging; the card comes from the current key that
        // the preceding configuration read set.
        OnSetCfgRequestN(Stage::Basic, l);
    });
    engine.Handle(WM_KOLVRA_SETCFG_REQUEST1, [this](std::uintptr_t w, std::intptr_t l) {
        LogParameters(LogInfo, "CKolvraDlg::OnSetCfgRequest1", w, l);
        OnSetCfgRequestN(Stage::Extended, l);
    });
    for (std::uint32_t timer : {ID_TIMER_SETCFG0, ID_TIMER_SETCFG1})
        engine.HandleTimer(timer, [this, timer] { OnTimer(timer, &OperationState::configWritePending); });

    engine.Handle(WM_KOLVRA_GETCFG_RESPONSE, [this](std::uintptr_t, std::intptr_t) { OnGetCfgResponse(); });
    engine.Handle(WM_KOLVRA_GETSTATS_RESPONSE, [this](std::uintptr_t, std::intptr_t) { OnGetStatsResponse(); });
    engine.Handle(WM_KOLVRA_GETEXPINFO_RESPONSE, [this](std::uintptr_t, std::intptr_t) { OnGetExpInfoResponse(); });
    engine.Handle(WM_KOLVRA_SETCFG_RESPONSE0, [this](std::uintptr_t, std::intptr_t) { OnSetCfgResponse(Stage::Basic); });
    engine.Handle(WM_KOLVRA_SETCFG_RESPONSE1, [this](std::uintptr_t, std::intptr_t) { OnSetCfgResponse(Stage::Extended); });

    const struct {
        std::uint32_t message;
        const char* operation;
        const char* text;
    } fails[] = {
        {WM_KOLVRA_GETCFG_FAIL, "CKolvraDlg::OnGetCfgFail", "Unable to retrieve the unit's configuration"},
        {WM_KOLVRA_GETSTATS_FAIL, "CKolvraDlg::OnGetStatsFail", "Unable to retrieve the unit's statistics"},
        {WM_KOLVRA_GETEXPINFO_FAIL, "CKolvraDlg::OnGetExpInfoFail", "Unable to retrieve the unit's expansion info"},
        {WM_KOLVRA_SETCFG_FAIL, "CKolvraDlg::OnSetCfgFail", "Unable to update the unit's configuration"},
    };
    for (const auto& fail : fails)
        engine.Handle(fail.message, [this, operation = fail.operation, text = fail.text](std::uintptr_t w,
                                                                                         std::intptr_t l) {
            OnFail(operation, text, w, l);
        });
}

// ---- entry points -------------------------------------------------------------------------------

void CardOperations::PostFirstTry(std::uint32_t message)
{
    m_Engine.SetBusy(false);
    const auto& rows = m_Engine.Cards().Rows();
    // Network: the selected row. Single card: the first row, or nothing when the list is empty, in
    // which case no request is posted.
    const std::optional<UnitKey> key = m_Engine.IsNetworkMethod() ? m_Engine.SelectedRow()
                                       : rows.empty()             ? std::nullopt
                                                                  : std::optional(rows.front().key);
    if (key)
        m_Engine.Post(message, *key, 0);
}

void CardOperations::OnGetStatistics()
{
    PostFirstTry(WM_KOLVRA_GETSTATS_REQUEST);
}

void CardOperations::OnGetExpInfo()
{
    PostFirstTry(WM_KOLVRA_GETEXPINFO_REQUEST);
}

// ---- requests -----------------------------------------------------------------------------------

CUnit* CardOperations::LocateUnit(const char* operation, UnitKey key)
{
    // The key is turned back into an address with the interface type and then matched by full
    // address.
    const CCommId id = CommIdOfKey(key, m_Engine.IntfType());
    CUnit* unit = m_Engine.Cards().Find(id);
    if (unit == nullptr)
        KLOG(LogError, operation, "Cannot locate unit %s", id.Text().c_str());
    return unit;
}

bool CardOperations::TakeTry(Op op, std::intptr_t lParam, bool OperationState::*pending, std::uint32_t failMessage)
{
    // lParam 0 is a first try: the operation's retry count restarts at 0 and the busy cursor goes
    // up.
    if (lParam == 0) {
        m_Retries[op] = 0;
        m_Engine.SetBusy(true);
        return true;
    }
    // Example: with retryLimit 3, the retries that raise the count to 1, 2 and 3 go out; the
    // fourth time-out raises it to 4, and the operation ends with its fail message.
    if (++m_Retries[op] <= m_Engine.Operations().retryLimit)
        return true;
    m_Engine.Operations().*pending = false;
    m_Engine.Post(failMessage, 0, 0);
    return false;
}

void CardOperations::OnReadRequest(const Read& read, std::uintptr_t wParam, std::intptr_t lParam)
{
    LogParameters(LogInfo, read.operation, wParam, lParam);
    OperationState& state = m_Engine.Operations();
    const UnitKey key = UnitKey(wParam);
    CUnit* unit = LocateUnit(read.operation, key);
    if (unit == nullptr) {
        // The card left the list while its request waited: nothing will answer, so the
        // operation ends here rather than leaving the wait cursor up.
        state.*read.pending = false;
        m_Engine.SetBusy(false);
        return;
    }
    // Only a first try drops the card's previous result, so a stale configuration, statistics or
    // info is never taken for the new reply; a retry leaves it alone.
    if (lParam == 0) {
        switch (read.op) {
        case GetCfg: unit->m_bConfigValid = false; break;
        case GetStats: unit->m_bStatsValid = false; break;
        default: unit->m_ExpansionInfo.clear(); break;
        }
    }
    if (!TakeTry(read.op, lParam, read.pending, read.fail))
        return;
    // The current key and pending flag are set after TakeTry, so a spent retry budget leaves the
    // flag cleared.
    state.currentUnitKey = key;
    state.*read.pending = true;

    const CCommId id = unit->m_CommId;
    int sent = 0;
    int expected = 0;
    switch (read.op) {
    case GetCfg:
        // A DS card is read with the extended command and a larger expected reply.
        if (unit->m_nType == kCardTypeDs) {
            sent = m_Engine.SendExtCmd(id, EXT_WNMP_REQCFG);
            expected = 1024;
        } else {
            sent = m_Engine.SendCmd(id, WNMP_GETCFG);
            expected = int(kCardConfigSize);
        }
        break;
    case GetStats:
        sent = m_Engine.SendCmd(id, WNMP_REQSTATS);
        expected = int(kStatsRecordSize);
        break;
    default:
        sent = m_Engine.SendExtCmd(id, EXT_WNMP_REQSTATUS);
        expected = 500;
        break;
    }
    // The timeout is computed from the expected reply size and the read's base time from kReads.
    const int timeout = m_Engine.ReplyTimeout(0, expected, read.baseMs);
    // A refused send only beeps; the timer is still armed, so the time-out retries the command.
    if (sent < 0)
        m_Engine.Prompts().Beep();
    m_Engine.SetTimer(read.request, std::chrono::milliseconds(timeout));
}

void CardOperations::OnSetCfgRequestN(Stage stage, std::intptr_t lParam)
{
    const char* operation = "CKolvraDlg::OnSetCfgRequestN";
    OperationState& state = m_Engine.Operations();
    // currentUnitKey comes from the configuration read that opened the editor; no key travels with
    // this message.
    CUnit* unit = LocateUnit(operation, state.currentUnitKey);
    if (unit == nullptr) {
        state.configWritePending = false;
        m_Engine.SetBusy(false);
        return;
    }
    if (!TakeTry(SetCfg, lParam, &OperationState::configWritePending, WM_KOLVRA_SETCFG_FAIL))
        return;

    const ConfigRecordKind kind = stage == Stage::Basic ? ConfigRecordKind::Basic : ConfigRecordKind::Extended;
    std::vector<std::uint8_t> payload;
    if (unit->m_Config.RecordWithChecksum(kind, payload) < 0) {
        // A record length the block cannot hold whole is never sent: the card would be
        // programmed with bytes that are not part of its record.
        KLOG(LogError, operation, "Configuration record length %u cannot be written",
             unsigned(unit->m_Config.Get<ExtConfig::StructLength>()));
        state.configWritePending = false;
        m_Engine.Post(WM_KOLVRA_SETCFG_FAIL, 0, 0);
        return;
    }
    state.configWritePending = true;
    // Example: a payload of 129 bytes gives length 128, which is logged, sent and used for the
    // timeout.
    const int length = int(payload.size()) - 1; // without the checksum byte
    KLOG(LogDebug, operation, "Unit configuration data:");
    KLOG_HEX(LogDebug, operation, payload.data(), std::size_t(length), true);

    const int sent = stage == Stage::Basic ? m_Engine.SendCmd(unit->m_CommId, WNMP_SETCFG, payload)
                                           : m_Engine.SendExtCmd(unit->m_CommId, EXT_WNMP_SETCFG, payload);
    // The record length is passed as both the outgoing and the expected size, since the card
    // echoes the record in its acknowledgement.
    const int timeout = m_Engine.ReplyTimeout(length, length, kWriteBaseMs);
    if (sent < 0)
        m_Engine.Prompts().Beep();
    m_Engine.SetTimer(stage == Stage::Basic ? ID_TIMER_SETCFG0 : ID_TIMER_SETCFG1, std::chrono::milliseconds(timeout));
}

void CardOperations::OnTimer(std::uint32_t timerId, bool OperationState::*pending)
{
    // Killed first so that each arming yields at most one retry.
    m_Engine.KillTimer(timerId);
    const OperationState& state = m_Engine.Operations();
    // Posts message timerId with the current key and lParam 1, so the handler registered under
    // that number counts it as a retry. When the reply already cleared the flag, nothing is
    // posted.
    if (state.*pending)
        m_Engine.Post(timerId, state.currentUnitKey, 1);
}

// ---- responses ----------------------------------------------------------------------------------

void CardOperations::BeginResponse(const char* operation, std::uint32_t timerId)
{
    m_Engine.KillTimer(timerId);
    m_Engine.SetBusy(false);
    LogParameters(LogInfo, operation, 0, 0);
}

void CardOperations::OnGetCfgResponse()
{
    const char* operation = "CKolvraDlg::OnGetCfgResponse";
    BeginResponse(operation, ID_TIMER_GETCFG);
    // The key is kept so the card can be found again after the modal editor closes.
    const UnitKey key = m_Engine.Operations().currentUnitKey;
    const CUnit* unit = LocateUnit(operation, key);
    if (unit == nullptr)
        return;
    // The editor works on a copy; the card's record changes only if the editor is accepted and the
    // card is still listed.
    CardConfigEdit edit;
    edit.Record = unit->m_Config;
    edit.CardType = std::uint8_t(unit->m_nType);
    edit.Version = unit->m_Version;
    edit.Mac = unit->m_Status.Get<Status::CardMacAddr>();

    CardConfigEditor* editor = m_Engine.Prompts().Dialogs().Get<CardConfigEditor>();
    if (editor == nullptr || !editor->Edit(edit))
        return;
    // The list kept running while the dialog was open: the card may have left it meanwhile.
    CUnit* edited = LocateUnit(operation, key);
    if (edited == nullptr)
        return;
    edited->m_Config = edit.Record;
    // Only a DS card gets the extended write, and only when the editor did not set
    // SuppressExtended.
    const bool extended = edited->m_nType == kCardTypeDs && !edit.SuppressExtended;
    // lParam 0 makes this the write's first try in TakeTry.
    m_Engine.Post(extended ? WM_KOLVRA_SETCFG_REQUEST1 : WM_KOLVRA_SETCFG_REQUEST0, 0, 0);
    m_Engine.ClearCardSelection();
    m_Engine.UpdateControls();
}

void CardOperations::OnGetStatsResponse()
{
    const char* operation = "CKolvraDlg::OnGetStatsResponse";
    BeginResponse(operation, ID_TIMER_GETSTATS);
    const CUnit* unit = LocateUnit(operation, m_Engine.Operations().currentUnitKey);
    if (unit == nullptr)
        return;
    // A copy is shown, so the viewer's data stays fixed even if the card changes or leaves the
    // list while the dialog is open.
    const StatsRecord stats = unit->m_Stats;
    if (StatsViewer* viewer = m_Engine.Prompts().Dialogs().Get<StatsViewer>())
        viewer->ShowStats(stats);
}

void CardOperations::OnGetExpInfoResponse()
{
    const char* operation = "CKolvraDlg::OnGetExpInfoResponse";
    BeginResponse(operation, ID_TIMER_GETEXPINFO);
    const CUnit* unit = LocateUnit(operation, m_Engine.Operations().currentUnitKey);
    if (unit == nullptr)
        return;
    // Copied for the same reason as the statistics: the viewer is modal while the list keeps
    // changing.
    const std::vector<std::uint8_t> info = unit->m_ExpansionInfo;
    KLOG_HEX(LogDebug, operation, info.data(), info.size(), true);
    if (ExpansionInfoViewer* viewer = m_Engine.Prompts().Dialogs().Get<ExpansionInfoViewer>())
        viewer->ShowExpansionInfo(info);
}

void CardOperations::OnSetCfgResponse(Stage stage)
{
    const bool basic = stage == Stage::Basic;
    BeginResponse(basic ? "CKolvraDlg::OnSetCfgResponse0" : "CKolvraDlg::OnSetCfgResponse1",
                  basic ? ID_TIMER_SETCFG0 : ID_TIMER_SETCFG1);
    const CCommId id = CommIdOfKey(m_Engine.Operations().currentUnitKey, m_Engine.IntfType());
    // A verified write ends with a reset and the card's removal, and the re-query that the reset
    // arms lists it again with its new parameters.
    m_Engine.SendWnmpReset(id);
    m_Engine.RemoveUnit(id);
}

void CardOperations::OnFail(const char* operation, const char* text, std::uintptr_t wParam, std::intptr_t lParam)
{
    m_Engine.SetBusy(false);
    LogParameters(LogWarning, operation, wParam, lParam);
    m_Engine.Prompts().MessageBox({text, "Error", MessageIcon::Error, MessageButtons::Ok});
}

// ---- SAR test -----------------------------------------------------------------------------------

void CardOperations::OnSarTest()
{
    m_Engine.SetBusy(false);
    SarTestPrompt* prompt = m_Engine.Prompts().Dialogs().Get<SarTestPrompt>();
    if (prompt == nullptr)
        return;
    std::optional<SarTestChoice> choice;
    std::optional<UnitKey> key;
    if (m_Engine.IsNetworkMethod()) {
        // The network method needs a selected row before asking, and it takes the row again
        // afterwards because the selection may change while the dialog is open.
        if (!m_Engine.SelectedRow())
            return;
        choice = prompt->AskSarTest();
        key = m_Engine.SelectedRow(); // the row still selected when the dialog ends
    } else {
        if (m_Engine.Cards().Empty())
            return;
        // The single-card method takes the selected unit before the dialog, once the list is known
        // to be non-empty.
        key = m_Engine.SelectedUnit();
        choice = prompt->AskSarTest();
    }
    if (!choice || !key)
        return;
    const CCommId id = CommIdOfKey(*key, m_Engine.IntfType());
    const auto payload = SarTestPayload(*choice);
    if (m_Engine.SendCmd(id, WNMP_SARTEST, payload) < 0) {
        m_Engine.Prompts().MessageBox(
            {"Unable to send Start SAR Test command", "Error", MessageIcon::Error, MessageButtons::Ok});
        return;
    }
    // The card is busy with its test in the network method; discovery finds it again later.
    if (m_Engine.IsNetworkMethod())
        m_Engine.RemoveUnit(id);
    // The notice stays up for kSarNoticeTime and goes when the pointer is destroyed at the end of
    // this function.
    std::unique_ptr<SarTestPrompt::Notice> notice = prompt->ShowNotice("SAR Test initiated ...");
    m_Engine.Host().Wait(kSarNoticeTime);
}

} // namespace kolvra

/*
 * Takes WNMP messages from the interface, filters them, and routes each one by command code.
 * Replies to pending operations go into the matching CUnit, clear the flag and timer, and post a
 * response. Status replies list new cards, renew changed ones, and drop devices that would share
 * an address or key. Run-time "#nnnn" messages make history lines, trigger re-queries, and settle
 * firmware updates. The file also sends the window's discovery queries and resets. m_QueriesSent
 * and m_QueryAnswered count query rounds so that two devices answering one query can be told
 * apart.
 */
#include "ui/main/engine/Dispatcher.h"

#include "app/Log.h"
#include "app/Options.h"
#include "app/TextUtil.h"
#include "protocol/ConfigChecksum.h"
#include "protocol/Wnmp.h"
#include "ui/main/engine/Engine.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace kolvra {

namespace {

constexpr const char* kProcess = "CKolvraDlg::ProcessWnmpMsg";
// Delay of the re-query that the run-time codes 1 to 3 arm.
constexpr std::chrono::milliseconds kRunTimeRequery{900};
// Delay of the re-query after a reset, which gives the card time to restart before discovery asks
// again.
constexpr std::chrono::milliseconds kResetRequery{3000};
// The extended record's StructLength lies at byte 128 of the record; a reply must reach past it.
constexpr std::size_t kExtendedLengthEnd = ExtConfig::StructLength.offset + ExtConfig::StructLength.width;

// An address one card can have: not all zero, and not a group address (multicast or broadcast,
// bit 0 of the first byte set).
bool IsIndividualAddress(const MacAddress& mac)
{
    // Example: 01:00:5E:00:00:01 has bit 0 set and is a group address; 00:00:00:00:00:00 is
    // excluded as all zero.
    return (mac[0] & 1) == 0 && mac != MacAddress{};
}

struct RunTimeText {
    int code;
    const char* text;
};

constexpr std::array<RunTimeText, 26> kRunTimeTexts{{
    {1, "#0001 Unit has initialized"},
    {2, "#0002 Unit is associated with an Access Point"},
    {3, "#0003 Unit is not associated with any Access Point"},
    {4, "#0004 ARP request timed out"},
    {5, "#0005 TFTP transfer failed; checksum error"},
    {6, "#0006 TFTP transfer completed; flash being updated"},
    {7, "#0007 TFTP transfer failed; timed out"},
    {8, "#0008 TFTP transfer request received"},
    {10, "#0010 TCP connection established"},
    {11, "#0011 TCP or Telnet connection request failed"},
    {12, "#0012 TCP or Telnet connection; close forced by remote"},
    {13, "#0013 TCP connection closed; out of range or write failure"},
    {14, "#0014 TCP connection closed by remote"},
    {15, "#0015 Telnet connection established"},
    {16, "#0016 Telnet connection closed; out of range or write failure"},
    {17, "#0017 Telnet connection closed by remote"},
    {18, "#0018 TFTP transfer failed; unable to open connection"},
    {19, "#0019 TFTP transfer failed; bad file name or address"},
    {21, "#0021 TFTP transfer successful; memory flashed"},
    {22, "#0022 Socket locked"},
    {23, "#0023 Socket unlocked"},
    {24, "#0024 TFTP transfer failed; no local IP addr"},
    {25, "#0025 TFTP transfer failed; wrong file size"},
    {26, "#0026 TFTP transfer failed; flash error"},
    {27, "#0027 TFTP transfer failed; message out of sequence"},
    {28, "#0028 TFTP transfer failed; flash erase error"},
}};

// The code of a five-character run-time message "#nnnn": the leading decimal digits of the four
// characters after the "#", as the Windows program reads them ("#12ab" is 12, "#ab12" is 0).
int RunTimeCode(std::string_view text)
{
    // The "#" is skipped and the remaining characters are parsed by DecimalNumberParse.
    return DecimalNumberParse(text.substr(1));
}

bool IsFirmwareFailureCode(int code)
{
    // Codes 5, 19 and 25 to 28 are the failures that end a firmware update, matching the TFTP
    // failure texts in kRunTimeTexts.
    return code == 5 || code == 19 || (code >= 25 && code <= 28);
}

std::string_view AsText(std::span<const std::uint8_t> bytes)
{
    // A view over the same bytes with no copy and no terminating zero, so it is valid only as long
    // as they are.
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace

const char* RunTimeMessageText(int code)
{
    // Linear search of the 26 entries; codes without an entry, such as 9 or 20, give null.
    auto known = std::find_if(kRunTimeTexts.begin(), kRunTimeTexts.end(),
                              [code](const RunTimeText& entry) { return entry.code == code; });
    return known != kRunTimeTexts.end() ? known->text : nullptr;
}

Dispatcher::Dispatcher(Engine& engine) : m_Engine(engine)
{
    engine.Handle(WM_KOLVRA_WNMP_MSG, [this](std::uintptr_t, std::intptr_t) { OnWnmpMsg(); });
    engine.Handle(WM_KOLVRA_INTF_ERROR, [this](std::uintptr_t code, std::intptr_t data) { OnIntfError(code, data); });
    engine.HandleTimer(ID_TIMER_REQUERY, [this] {
        // The requery timer is killed before querying so that it queries once per arming; the
        // autodiscover timer below is left armed.
        m_Engine.KillTimer(ID_TIMER_REQUERY);
        SendWnmpQuery();
    });
    engine.HandleTimer(ID_TIMER_AUTODISCOVER, [this] { SendWnmpQuery(); });
}

// ---- intake -----------------------------------------------------------------------------------

void Dispatcher::OnWnmpMsg()
{
    const char* op = "CKolvraDlg::OnWnmpMsg";
    CBaseIntf* intf = m_Engine.Intf();
    if (intf == nullptr)
        return;
    // taken counts the messages handled in this turn, starting at 1.
    for (int taken = 1;; ++taken) {
        std::unique_ptr<CCmdMsg> message;
        const int rc = intf->GetCmdMsg(message);
        // rc -1 means nothing is waiting and returns quietly; other negative values are logged as
        // failures.
        if (rc == -1)
            return;
        if (rc < 0) {
            KLOG(LogWarning, op, "GetCmdMsg() failed, rc = %d", rc);
            return;
        }
        if (message) {
            const CCommId& source = message->Source();
            const CCommId& destination = message->Destination();
            // A message counts as Norvik traffic when either end carries the maker flag, or when
            // it goes to broadcast.
            const bool norvik = source.MakerFlag() == 1 || destination.MakerFlag() == 1 || destination.IsBroadcast();
            if (Options().FilterNorvikOnly && !norvik)
                KLOG(LogDebug, op, "Rejected WNMP message from non-Norvik device %s", source.Text().c_str());
            else
                ProcessWnmpMsg(source, destination, message->Bytes());
        }
        // rc 0 means this message was the last one waiting.
        if (rc == 0)
            return;
        if (taken == MaxMessagesPerTurn) {
            // The rest comes on the next turn of the event loop, as if newly announced.
            m_Engine.Post(WM_KOLVRA_WNMP_MSG, std::uintptr_t(rc), 0);
            return;
        }
    }
}

void Dispatcher::OnIntfError(std::uintptr_t code, std::intptr_t data)
{
    // snprintf cuts any longer text to fit the 96 bytes.
    char text[96];
    const unsigned value = unsigned(data);
    if (code == 1)
        std::snprintf(text, sizeof text, "Network receive interface failed unexpectedly, error data = %08X", value);
    else if (code == 2)
        std::snprintf(text, sizeof text, "Network message thread corrupted, error data = %08X", value);
    else
        std::snprintf(text, sizeof text, "Unrecognized error code = %d, error data = %08X", int(code), value);
    m_Engine.Prompts().MessageBox({text, "Error", MessageIcon::Error});
}

// ---- dispatch ---------------------------------------------------------------------------------

void Dispatcher::ProcessWnmpMsg(const CCommId& source, const CCommId& destination, std::span<const std::uint8_t> message)
{
    if (!HasWnmpHeader(message))
        return;
    const std::uint16_t code = WnmpCommand(message);
    // Requests loop back from this host as well; those are kept so the commands it sent can be
    // logged and put in history.
    const bool ownTraffic = source == CBaseIntf::GetHostCommId();
    if (IsWnmpRequestCode(code) && !ownTraffic)
        return; // another host's request
    if (code == WNMP_EXT) {
        OnExtended(source, destination, message);
        return;
    }
    const std::string traffic = WnmpTrafficText(message);
    // An empty traffic text marks a command code with no meaning here, and such messages are
    // dropped.
    if (traffic.empty())
        return;
    const std::string to = destination.Text();
    const std::string from = source.Text();
    const Bytes payload = WnmpPayload(message);
    if (code == WNMP_INFO) {
        KLOG(LogInfo, kProcess, "%s [%hu characters] from %s", traffic.c_str(), std::uint16_t(payload.size()), from.c_str());
        OnRunTimeMessage(source, AsText(payload));
        return;
    }
    if (IsWnmpRequestCode(code))
        KLOG(LogInfo, kProcess, "%s to %s", traffic.c_str(), to.c_str());
    else
        KLOG(code == WNMP_SENDSTATUS ? LogDebug : LogInfo, kProcess, "%s from %s", traffic.c_str(), from.c_str());

    switch (code) {
    case WNMP_SENDCFG: OnConfigReply(source, payload, false); break;
    case WNMP_SETCFG: m_Engine.AddHistory(destination, "Card update sent"); break;
    case WNMP_SETCFGACK: OnConfigAck(source, payload, false); break;
    case WNMP_SENDSTATS: OnStatsReply(source, payload); break;
    case WNMP_SENDSTATUS: OnStatusReply(source, payload); break;
    case WNMP_RESET: m_Engine.AddHistory(destination, "Card reset via command"); break;
    case WNMP_TFTPSTART:
        m_Engine.AddHistory(destination, destination.Type() == IntfNetwork ? "TFTP transfer command sent"
                                                                            : "Command sent to start firmware update");
        break;
    case WNMP_DEBUG: KLOG_HEX(LogDebug, kProcess, message.data(), message.size(), true); break;
    case WNMP_FWDATA:
        // Only the last firmware block gets a history line; earlier blocks go unrecorded.
        if (m_Engine.Operations().lastFirmwareBlockSent)
            m_Engine.AddHistory(destination, "Last firmware data packet sent");
        break;
    case WNMP_FWACK: OnFirmwareAck(source); break;
    case WNMP_SARTEST: m_Engine.AddHistory(destination, "SAR Test initiated"); break;
    default: break;
    }
}

void Dispatcher::OnExtended(const CCommId& source, const CCommId& destination, Bytes message)
{
    if (!IsWnmpExtMessage(message))
        return;
    const std::uint16_t sub = WnmpSubCommand(message);
    if (IsWnmpRequestCode(sub) && source != CBaseIntf::GetHostCommId())
        return;
    const std::string traffic = WnmpTrafficText(message);
    if (traffic.empty())
        return; // a sub-code without a meaning here
    const Bytes data = WnmpExtData(message);
    if (IsWnmpRequestCode(sub))
        KLOG(LogInfo, kProcess, "%s to %s", traffic.c_str(), destination.Text().c_str());
    else
        KLOG(LogInfo, kProcess, sub == EXT_WNMP_SENDCFG ? "%s from %s " : "%s from %s", traffic.c_str(),
             source.Text().c_str());

    switch (sub) {
    case EXT_WNMP_SENDCFG: OnConfigReply(source, data, true); break;
    case EXT_WNMP_SETCFG: m_Engine.AddHistory(destination, "Card update sent"); break;
    case EXT_WNMP_SETCFGACK: OnConfigAck(source, data, true); break;
    case EXT_WNMP_SENDSTATS:
        // The header's length less the sub-command, never more than what came.
        OnExpansionReply(source, data, std::min<std::size_t>(data.size(), std::max(WnmpPayloadLength(message), std::uint16_t(2)) - 2u));
        break;
    default: break;
    }
}

// The unit key is only the last four bytes of the address, so a device that shares them matches
// too; each reply handler then finds no listed card of that address and leaves the operation
// waiting for the card under its time-out, rather than ending it with nothing to show.
bool Dispatcher::Matches(const CCommId& source, bool pending) const
{
    return pending && UnitKeyOf(source) == m_Engine.Operations().currentUnitKey;
}

void Dispatcher::NotExpected()
{
    KLOG(LogInfo, kProcess, "... the preceeding response was not expected");
}

void Dispatcher::OnConfigReply(const CCommId& source, Bytes payload, bool extended)
{
    OperationState& ops = m_Engine.Operations();
    if (!Matches(source, ops.configReadPending)) {
        NotExpected();
        return;
    }
    // A reply too short to hold a record is not taken; the time-out retries the read.
    const std::size_t needed = extended ? kExtendedLengthEnd : kCardConfigSize;
    // The timer and pending flag are left as they are, so the read is retried when the time-out
    // fires.
    if (payload.size() < needed) {
        KLOG(LogWarning, kProcess, "  (The above reply holds %zu bytes, too few for a configuration; ignored)",
             payload.size());
        return;
    }
    CUnit* unit = m_Engine.Cards().Find(source);
    if (unit == nullptr) {
        KLOG(LogInfo, kProcess, extended
                                    ? "  (The above shouldn't be possible; we didn't issue an EXT WNMP_GETCFG request!"
                                    : "  (The above shouldn't be possible; we didn't issue a WNMP_GETCFG request!");
        return;
    }
    m_Engine.KillTimer(ID_TIMER_GETCFG);
    ops.configReadPending = false;
    unit->m_bConfigValid = true;
    if (extended) {
        // StructLength bytes from the start, cut to what came and to the block.
        const std::size_t stated = ReadField(payload.data(), ExtConfig::StructLength);
        // Example: a stated length of 300 with 260 bytes received keeps 260 bytes, further limited
        // to kConfigBlockSize.
        const std::size_t length = std::min({stated, payload.size(), kConfigBlockSize});
        // The block is zeroed first, so bytes past the new length are not left over from an
        // earlier record.
        unit->m_Config = ConfigBlock{};
        std::copy_n(payload.begin(), length, unit->m_Config.Data());
    } else {
        unit->m_Config.StoreBasicRecord(payload.data(), payload.size());
    }
    m_Engine.Post(WM_KOLVRA_GETCFG_RESPONSE, 0, 0);
}

void Dispatcher::OnConfigAck(const CCommId& source, Bytes record, bool extended)
{
    OperationState& ops = m_Engine.Operations();
    if (!Matches(source, ops.configWritePending)) {
        NotExpected();
        return;
    }
    const CUnit* unit = m_Engine.Cards().Find(source);
    if (unit == nullptr) {
        KLOG(LogInfo, kProcess, extended
                                    ? "  (The above shouldn't be possible; we didn't issue an EXT WNMP_SETCFG request!"
                                    : "  (The above shouldn't be possible; we didn't issue a WNMP_SETCFG request!");
        return;
    }
    m_Engine.KillTimer(extended ? ID_TIMER_SETCFG1 : ID_TIMER_SETCFG0);
    ops.configWritePending = false;
    // Only the first kCardConfigSize bytes of the stored record are compared with the card's echo,
    // for the extended stage as well.
    const Bytes stored(unit->m_Config.Data(), kCardConfigSize);
    if (SameBasicConfig(stored, record)) {
        m_Engine.AddHistory(source, "Card update verified");
        m_Engine.Post(extended ? WM_KOLVRA_SETCFG_RESPONSE1 : WM_KOLVRA_SETCFG_RESPONSE0, 0, 0);
    } else {
        m_Engine.AddHistory(source, "Card update failed to verify");
        // A mismatch reposts the same stage with lParam 1, so the rewrite counts against the retry
        // budget in TakeTry.
        m_Engine.Post(extended ? WM_KOLVRA_SETCFG_REQUEST1 : WM_KOLVRA_SETCFG_REQUEST0, ops.currentUnitKey, 1);
    }
}

void Dispatcher::OnStatsReply(const CCommId& source, Bytes payload)
{
    OperationState& ops = m_Engine.Operations();
    if (!Matches(source, ops.statsPending)) {
        NotExpected();
        return;
    }
    if (payload.size() < kStatsRecordSize) {
        KLOG(LogWarning, kProcess, "  (The above reply holds %zu bytes, too few for statistics; ignored)", payload.size());
        return;
    }
    CUnit* unit = m_Engine.Cards().Find(source);
    if (unit == nullptr) {
        KLOG(LogInfo, kProcess, "The impossible just happened");
        return;
    }
    m_Engine.KillTimer(ID_TIMER_GETSTATS);
    // Unlike the configuration reply, the statistics reply is taken only after the size check, so
    // a short reply leaves the read waiting.
    ops.statsPending = false;
    unit->m_bStatsValid = true;
    unit->m_Stats.Store(payload.data(), payload.size());
    m_Engine.Post(WM_KOLVRA_GETSTATS_RESPONSE, 0, 0);
}

void Dispatcher::OnExpansionReply(const CCommId& source, Bytes data, std::size_t length)
{
    OperationState& ops = m_Engine.Operations();
    if (!Matches(source, ops.expInfoPending)) {
        NotExpected();
        return;
    }
    CUnit* unit = m_Engine.Cards().Find(source);
    if (unit == nullptr) {
        KLOG(LogInfo, kProcess, "The impossible just happened");
        return;
    }
    m_Engine.KillTimer(ID_TIMER_GETEXPINFO);
    ops.expInfoPending = false;
    // No minimum size applies here; a length of 0 stores empty expansion information, and it is
    // still shown.
    unit->m_ExpansionInfo.assign(data.begin(), data.begin() + std::ptrdiff_t(length));
    m_Engine.Post(WM_KOLVRA_GETEXPINFO_RESPONSE, 0, 0);
}

void Dispatcher::OnFirmwareAck(const CCommId& source)
{
    OperationState& ops = m_Engine.Operations();
    // Only the pending flag is checked; the source's key is passed on with the response rather
    // than matched against the current key.
    if (!ops.firmwarePending) {
        NotExpected();
        return;
    }
    m_Engine.KillTimer(ID_TIMER_FWUPDATE);
    ops.firmwarePending = false;
    m_Engine.Post(WM_KOLVRA_FWUPDATE_RESPONSE, UnitKeyOf(source), 0);
}

// ---- discovery --------------------------------------------------------------------------------

void Dispatcher::OnStatusReply(const CCommId& source, Bytes payload)
{
    // A short reply is dropped before anything else, so in the single-card method the discovery
    // wait continues.
    if (payload.size() < kStatusRecordSize) {
        KLOG(LogWarning, kProcess, "  (The above reply holds %zu bytes, too few for a status record; ignored)",
             payload.size());
        return;
    }
    const bool singleCard = !m_Engine.IsNetworkMethod();
    HeardAfterFlashWrite(source);
    // In the single-card method any full-sized status reply ends the discovery wait, even one that
    // is rejected below.
    if (singleCard) {
        m_Engine.KillTimer(ID_TIMER_DISCOVER);
        m_Engine.SetDiscoveryPending(false);
        m_Engine.SetBusy(false);
    }
    StatusRecord status;
    status.Store(payload.data(), payload.size());
    const MacAddress claimed = status.Get<Status::CardMacAddr>();
    if (!IsIndividualAddress(claimed)) {
        KLOG(LogWarning, kProcess,
             "  (The above reply gives the card address %s, which no single card can have; not listed)",
             MacAddressText(claimed).c_str());
        return;
    }
    if (IsSecondDevice(source, status))
        return;

    const CUnit* known = m_Engine.Cards().Find(source);
    if (known == nullptr) {
        ListNewCard(source, status, singleCard);
        return;
    }
    // A repeat reply with the same parameters changes nothing.
    if (SameStatusParameters(known->m_Status, status))
        return;
    KLOG(LogDebug, kProcess, "Current unit's data:");
    KLOG_HEX(LogDebug, kProcess, known->m_Status.Data(), kStatusRecordSize, true);
    KLOG(LogDebug, kProcess, "Query data:");
    KLOG_HEX(LogDebug, kProcess, status.Data(), kStatusRecordSize, false);
    m_Engine.AddHistoryToStore(source, "Card re-discovered with new parameters");
    // The renewed copy keeps the old unit's fields, such as its discovery time, and replaces only
    // the status, version and type.
    CUnit renewed = *known;
    renewed.m_Status = status;
    status.ReadVersion(renewed.m_Version);
    renewed.m_nType = status.Get<Status::CardType>();
    // The card is removed and added again, rather than edited in place, so its row texts are
    // rebuilt and the row is re-sorted by MAC text.
    m_Engine.RemoveUnit(known->m_CommId);
    m_Engine.AddUnit(renewed);
    if (singleCard)
        m_Engine.ShowHistory();
}

// Two devices that answer with one card address would share a row (and every command given to
// it): the one listed first keeps it, the other is named in the log and not listed.
bool Dispatcher::IsSecondDevice(const CCommId& source, const StatusRecord& status)
{
    const MacAddress claimed = status.Get<Status::CardMacAddr>();
    const CUnit* known = m_Engine.Cards().Find(source);
    if (known != nullptr) {
        // answered holds the last query round this card answered; a second answer in the same
        // round with different status comes from another device.
        unsigned& answered = m_QueryAnswered[known->Key()];
        const bool second =
            m_QueriesSent > 0 && answered == m_QueriesSent && !SameStatusParameters(known->m_Status, status);
        answered = m_QueriesSent;
        if (!second)
            return false;
        KLOG(LogWarning, kProcess, "  (Two devices answer as %s with different status; only the first is listed)",
             MacAddressText(claimed).c_str());
    } else {
        // For a source not in the list, checks whether any listed card's status claims the same
        // card address.
        const auto sameAddress = [&](const CardRow& row) {
            const CUnit* unit = m_Engine.Cards().FindByKey(row.key);
            return unit != nullptr && unit->m_Status.Get<Status::CardMacAddr>() == claimed;
        };
        if (std::ranges::none_of(m_Engine.Cards().Rows(), sameAddress))
            return false;
        KLOG(LogWarning, kProcess, "  (%s answers as %s, the address of a listed card; not listed)",
             source.Text().c_str(), MacAddressText(claimed).c_str());
    }
    // The claimed address is recorded whichever branch found the clash.
    m_SharedAddresses.insert(claimed);
    return true;
}

void Dispatcher::ListNewCard(const CCommId& source, const StatusRecord& status, bool singleCard)
{
    // The list knows a card by the last four bytes of its address: a device whose address ends
    // like a listed card's could not be told apart from it (rows, selection, the commands of the
    // buttons), so it is not listed.
    if (m_Engine.Cards().FindByKey(UnitKeyOf(source)) != nullptr) {
        KLOG(LogWarning, kProcess, "  (%s ends like the address of a listed card; not listed)", source.Text().c_str());
        return;
    }
    CUnit unit;
    unit.m_CommId = source;
    unit.m_DiscoveredAt = unit.m_LastSeen = m_Engine.Host().Now();
    unit.m_bStatusValid = true;
    unit.m_Status = status;
    status.ReadVersion(unit.m_Version);
    unit.m_nType = status.Get<Status::CardType>();
    m_Engine.AddUnit(unit);
    // Marks the current round as answered, so a differing reply from this address in the same
    // round is caught by IsSecondDevice.
    m_QueryAnswered[unit.Key()] = m_QueriesSent;
    m_Engine.AddHistoryToStore(source, "Card discovered");
    if (singleCard)
        m_Engine.ShowHistory();
}

// ---- run-time messages ------------------------------------------------------------------------

void Dispatcher::OnRunTimeMessage(const CCommId& source, std::string_view text)
{
    int code = -1;
    std::string history(text);
    // Only exactly five characters beginning with "#" are read as a code; any other text goes into
    // history as it came, with code -1.
    if (text.size() == 5 && text[0] == '#') {
        code = RunTimeCode(text);
        const char* known = RunTimeMessageText(code);
        // Example: "#0009" has no entry and goes into history as "#0009 [Unknown run-time message
        // code]".
        history = known != nullptr ? std::string(known) : std::string(text) + " [Unknown run-time message code]";
    }
    m_Engine.AddHistory(source, history);
    RunTimeAction(source, code);
}

void Dispatcher::RunTimeAction(const CCommId& source, int code)
{
    // Codes 1 to 3 report initialization or the access-point state; a re-query follows after 900
    // ms so the list picks up changed status.
    if (code >= 1 && code <= 3) {
        HeardAfterFlashWrite(source);
        m_Engine.SetTimer(ID_TIMER_REQUERY, kRunTimeRequery);
        return;
    }
    if (m_Engine.IsNetworkMethod())
        return; // the firmware codes only make history lines there
    OperationState& ops = m_Engine.Operations();
    // After its last block the card checks and writes the image; a failure it reports then is
    // the update's outcome, though no block waits for an answer any more.
    if (ops.awaitingFlashWrite && IsFirmwareFailureCode(code) && UnitKeyOf(source) == ops.currentUnitKey) {
        ops.awaitingFlashWrite = false;
        m_Engine.KillTimer(ID_TIMER_FWUPDATE);
        // Here the code itself goes out as lParam; the failure branch further down posts 0
        // instead.
        m_Engine.Post(WM_KOLVRA_FWUPDATE_FAIL, ops.currentUnitKey, code);
        return;
    }
    // The firmware codes answer the start command or block that waits for its answer, as a
    // WNMP_FWACK does. Without one (no local update, or its answer already taken) they stay
    // history lines: a second answer to one block must not send two blocks.
    if (!ops.firmwarePending || (code != 6 && !IsFirmwareFailureCode(code)))
        return;
    m_Engine.KillTimer(ID_TIMER_FWUPDATE);
    // Code 6 means the card took the image and is writing flash, which answers the pending step as
    // a WNMP_FWACK does.
    if (code == 6) {
        ops.firmwarePending = false;
        m_Engine.Post(WM_KOLVRA_FWUPDATE_RESPONSE, UnitKeyOf(source), 0);
    } else {
        // A failure code kills the timer and posts the failure, but firmwarePending is left as it
        // was.
        m_Engine.Post(WM_KOLVRA_FWUPDATE_FAIL, ops.currentUnitKey, 0);
    }
}

// A card that answers again after taking a whole image has written its flash (or has given up
// without a word): a failure code it sends later belongs to no update.
void Dispatcher::HeardAfterFlashWrite(const CCommId& source)
{
    OperationState& ops = m_Engine.Operations();
    if (!ops.awaitingFlashWrite || UnitKeyOf(source) != ops.currentUnitKey)
        return;
    ops.awaitingFlashWrite = false;
    m_Engine.KillTimer(ID_TIMER_FWUPDATE);
}

// ---- the window's own commands ----------------------------------------------------------------

void Dispatcher::SendWnmpQuery()
{
    const char* op = "CKolvraDlg::SendWnmpQuery";
    CCommId destination;
    // The round count rises before the send, so a refused query still starts a new round for
    // IsSecondDevice.
    ++m_QueriesSent;
    if (m_Engine.IsNetworkMethod()) {
        destination.SetBroadcast();
        KLOG(LogDebug, op, "Broadcast sent");
    } else {
        // The single-card method queries only the selected unit's address.
        destination = CommIdOfKey(m_Engine.SelectedUnit(), m_Engine.IntfType());
        KLOG(LogDebug, op, "Query sent");
    }
    const int result = m_Engine.SendCmd(destination, WNMP_REQSTATUS);
    if (result < 0)
        Refused(op, "Discovery query to " + destination.Text() + " not sent", result);
}

void Dispatcher::SendWnmpReset(const CCommId& card)
{
    const char* op = "CKolvraDlg::SendWnmpReset";
    KLOG(LogInfo, op, "Resetting %s", card.Text().c_str());
    const int result = m_Engine.SendCmd(card, WNMP_RESET);
    if (result < 0)
        Refused(op, "Reset of " + card.Text() + " not sent", result);
    // The re-query is armed even when the reset was refused.
    m_Engine.SetTimer(ID_TIMER_REQUERY, kResetRequery);
}

void Dispatcher::Refused(const char* op, const std::string& what, int result)
{
    KLOG(LogWarning, op, "%s: the interface refused it (rc = %d)", what.c_str(), result);
    m_Engine.Prompts().Beep();
    // Besides the log line and the beep, the observer receives the same text for display.
    m_Engine.Observer().CommandRefused(what + ": the interface refused it");
}

} // namespace kolvra

#pragma once

#include "transport/CommId.h"
#include "ui/main/engine/Unit.h"

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace kolvra {

class Engine;

// The history text of a known run-time message code ("#0026 TFTP transfer failed; flash error");
// null for a code the cards do not send.
const char* RunTimeMessageText(int code);

// Intake and dispatch of everything the active interface queues: the cards' replies and
// run-time messages and the echo of what the program sent. Logs the traffic, completes the
// pending card operation that a reply answers (kills its timer, stores the reply in the card's
// CUnit, posts the response message), lists cards from their status replies, and turns run-time
// messages into history lines. Also the two commands of the window itself: the discovery query
// and the reset. Handles WM_KOLVRA_WNMP_MSG, WM_KOLVRA_INTF_ERROR, ID_TIMER_REQUERY and
// ID_TIMER_AUTODISCOVER.
class Dispatcher {
public:
    // A burst of messages (a thousand cards answering one broadcast) is taken this many at a
    // time, so the window paints and takes input between the slices.
    static constexpr int MaxMessagesPerTurn = 100;

    explicit Dispatcher(Engine& engine);

    // Drains the inbound queue (handler of WM_KOLVRA_WNMP_MSG), at most MaxMessagesPerTurn
    // messages; with more waiting it posts WM_KOLVRA_WNMP_MSG again for the rest.
    void OnWnmpMsg();
    void OnIntfError(std::uintptr_t code, std::intptr_t data);
    void ProcessWnmpMsg(const CCommId& source, const CCommId& destination, std::span<const std::uint8_t> message);
    void OnRunTimeMessage(const CCommId& source, std::string_view text);
    // A broadcast status request (network) or one to the selected unit; beeps when refused.
    void SendWnmpQuery();
    // WNMP_RESET to the card; re-discovery 3000 ms later.
    void SendWnmpReset(const CCommId& card);
    // The card addresses that two devices answered with: each listed once, the other device not.
    const std::set<MacAddress>& SharedAddresses() const { return m_SharedAddresses; }

private:
    using Bytes = std::span<const std::uint8_t>;

    bool Matches(const CCommId& source, bool pending) const;
    void NotExpected();
    void OnConfigReply(const CCommId& source, Bytes payload, bool extended);
    void OnConfigAck(const CCommId& source, Bytes record, bool extended);
    void OnStatsReply(const CCommId& source, Bytes payload);
    void OnExpansionReply(const CCommId& source, Bytes data, std::size_t length);
    void OnFirmwareAck(const CCommId& source);
    void OnExtended(const CCommId& source, const CCommId& destination, Bytes message);
    void OnStatusReply(const CCommId& source, Bytes payload);
    bool IsSecondDevice(const CCommId& source, const StatusRecord& status);
    void ListNewCard(const CCommId& source, const StatusRecord& status, bool singleCard);
    void RunTimeAction(const CCommId& source, int code);
    void HeardAfterFlashWrite(const CCommId& source);
    // A command the interface did not take: a warning line, the beep, and the window told.
    void Refused(const char* op, const std::string& what, int result);

    Engine& m_Engine;
    // Discovery queries sent, and the query each listed card (by key) answered last: a second,
    // different answer to one query comes from a second device with the same address.
    unsigned m_QueriesSent = 0;
    std::map<UnitKey, unsigned> m_QueryAnswered;
    std::set<MacAddress> m_SharedAddresses;
};

} // namespace kolvra

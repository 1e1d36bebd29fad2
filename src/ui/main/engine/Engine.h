#pragma once

// The main window's engine: everything the main window does, without a window. It owns the
// active interface, the card list, the card histories, the operation state and the sequence
// counter, and it routes posted messages and timers to their handlers. It reaches the world only
// through its host (posted messages, timers, clock, pauses), its user prompts (message boxes,
// file dialogs, modal dialogs) and its observer (what a window shows). QtCore only: no widget
// code may be included anywhere in this folder, so kolvra-cli and the tests drive the same
// engine without a window.
//
// How a handler plugs in. A part of the engine (card operations, firmware update, ...) is a class
// in its own file that takes the Engine in its constructor and registers what it handles:
//
//     CardOperations::CardOperations(Engine& engine) : m_Engine(engine)
//     {
//         engine.Handle(WM_KOLVRA_GETCFG_REQUEST, [this](std::uintptr_t w, std::intptr_t l) { OnGetCfgRequest(w, l); });
//         engine.HandleTimer(ID_TIMER_GETCFG, [this] { OnGetCfgTimer(); });
//     }
//
// and one line in EngineParts.cpp makes every engine own one. Replies for the operations arrive
// in the dispatcher (Dispatcher.cpp), which checks Operations() (pending flag and current unit
// key), kills the operation's timer, stores the record in the card's CUnit and posts the
// response message; the part's response handler takes it from there. Modal dialogs are opened
// through Prompts().Dialogs().Get<Seam>() (see UserPrompts.h).

#include "app/Settings.h"
#include "ui/main/engine/CardList.h"
#include "ui/main/engine/EngineHost.h"
#include "ui/main/engine/EngineObserver.h"
#include "ui/main/engine/Histories.h"
#include "ui/main/engine/InterfaceFactory.h"
#include "ui/main/engine/OperationState.h"
#include "ui/main/engine/UserPrompts.h"
#include "ui/main/engine/WindowMessages.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kolvra {

class CardListActions;
class Dispatcher;
class EnginePart;
class InterfaceMethods;

class Engine : public HostSink {
public:
    using MessageHandler = std::function<void(std::uintptr_t wParam, std::intptr_t lParam)>;
    using TimerHandler = std::function<void()>;

    // The host, the prompts and the factory must outlive the engine.
    Engine(EngineHost& host, UserPrompts& prompts, InterfaceFactory& interfaces, CSettings settings);
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // ---- plugging in ------------------------------------------------------------------------
    // One handler per message number and per timer number; a later registration replaces.
    void Handle(std::uint32_t message, MessageHandler handler);
    void HandleTimer(std::uint32_t timerId, TimerHandler handler);
    // Takes a part of the engine into its keeping (EngineParts.cpp adds the standard ones).
    void AddPart(std::unique_ptr<EnginePart> part);
    void SetObserver(EngineObserver* observer);
    // The part of type T that AddPart took, or null.
    template <class T>
    T* Part() const;

    // ---- life -------------------------------------------------------------------------------
    // What the window does when it opens: the network method, then the buttons brought up to date.
    void Start();
    // What the window does when it closes: the interface is stopped and deleted, the
    // histories freed.
    void Shutdown();

    // ---- the window's own parts -------------------------------------------------------------
    InterfaceMethods& Methods() { return *m_pMethods; }
    CardListActions& ListActions() { return *m_pListActions; }
    Dispatcher& Dispatch() { return *m_pDispatcher; }
    // The discovery query (broadcast, or to the selected unit) and the reset of one card.
    void SendWnmpQuery();
    void SendWnmpReset(const CCommId& card);
    // A single-card discovery waits for its reply.
    bool DiscoveryPending() const { return m_bDiscoveryPending; }
    void SetDiscoveryPending(bool pending) { m_bDiscoveryPending = pending; }

    // ---- the world around -------------------------------------------------------------------
    void Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
    void SetTimer(std::uint32_t timerId, std::chrono::milliseconds interval);
    void KillTimer(std::uint32_t timerId);
    EngineHost& Host() { return m_Host; }
    UserPrompts& Prompts() { return m_Prompts; }
    const CSettings& Settings() const { return m_Settings; }
    EngineObserver& Observer() { return *m_pObserver; }

    // ---- the active interface ---------------------------------------------------------------
    CBaseIntf* Intf() { return m_pIntf.get(); }
    // InterfaceMethod: the checked method, 0 after a failed start.
    int Method() const { return m_nMethod; }
    std::int32_t IntfType() const { return IntfTypeOf(m_nMethod); }
    bool IsNetworkMethod() const { return m_nMethod == MethodNetwork; }
    // The shared sequence counter, incremented before each command the window sends.
    std::uint16_t NextSequence() { return ++m_usSequence; }
    void SetSequence(std::uint16_t value) { m_usSequence = value; }
    // Sends a command (extended: WNMP_EXT with sub-command) with the next sequence number
    // through the active interface: the interface's result, -1 when there is none.
    int SendCmd(const CCommId& destination, std::uint16_t command, std::span<const std::uint8_t> payload = {});
    int SendExtCmd(const CCommId& destination, std::uint16_t subCommand, std::span<const std::uint8_t> data = {});
    // The active interface's reply time-out in ms; baseMs when there is no interface.
    int ReplyTimeout(int sendBytes, int replyBytes, int baseMs) const;

    // ---- cards, histories, operation state ----------------------------------------------------
    CardList& Cards() { return m_Cards; }
    const Histories& History() const { return m_Histories; }
    OperationState& Operations() { return m_Operations; }
    // The card the buttons act on: the selected row's (network) or the interface's card.
    UnitKey SelectedUnit() const { return m_SelectedUnit; }
    // The key of the selected row; none when no row is selected.
    std::optional<UnitKey> SelectedRow() const { return m_SelectedRow; }
    FirmwareVersion CurrentVersion() const { return m_CurrentVersion; }
    int CurrentType() const { return m_nCurrentType; }
    void SetCurrentCard(FirmwareVersion version, int type);

    // Appends a copy of unit and shows its row.
    void AddUnit(const CUnit& unit);
    // Removes the card with id's address from the list (logs "Removing ...").
    void RemoveUnit(const CCommId& id);
    // Appends "hh:mm:ss - text" (text cut to 255 characters) to the history of id's card, and to
    // the history list box when that card's history is shown.
    void AddHistory(const CCommId& id, std::string_view text);
    // The same line to the history store only; the list box is left as it is.
    void AddHistoryToStore(const CCommId& id, std::string_view text);
    // Shows the history of the selected unit in the history list box.
    void ShowHistory();
    // The history list box as it stands.
    const std::vector<std::string>& ShownHistory() const { return m_ShownHistory; }
    void SetBusy(bool busy);
    bool Busy() const { return m_bBusy; }
    // Applies the enabling rules of the buttons and reports them.
    void UpdateControls();
    const ControlStates& Controls() const { return m_Controls; }
    // The card list loses its selection; current version and type become 0.
    void ClearCardSelection();

    // ---- HostSink ---------------------------------------------------------------------------
    void Deliver(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void TimerFired(std::uint32_t timerId) override;

private:
    // The parts of this folder that run the methods, the dispatch and the list buttons.
    friend class InterfaceMethods;
    friend class Dispatcher;
    friend class CardListActions;

    std::unique_ptr<CBaseIntf>& IntfSlot() { return m_pIntf; }
    void SetMethod(int method) { m_nMethod = method; }
    void SetSelectedUnit(UnitKey key) { m_SelectedUnit = key; }
    void SetSelectedRow(std::optional<UnitKey> key) { m_SelectedRow = key; }
    void ClearShownHistory();
    Histories& MutableHistory() { return m_Histories; }
    InterfaceFactory& Interfaces() { return m_Interfaces; }
    void ShowLines(const std::deque<std::string>& lines);
    std::string HistoryLine(std::string_view text) const;

    EngineHost& m_Host;
    UserPrompts& m_Prompts;
    InterfaceFactory& m_Interfaces;
    const CSettings m_Settings;
    EngineObserver m_NoObserver;
    EngineObserver* m_pObserver = &m_NoObserver;

    std::map<std::uint32_t, MessageHandler> m_MessageHandlers;
    std::map<std::uint32_t, TimerHandler> m_TimerHandlers;

    std::unique_ptr<CBaseIntf> m_pIntf;
    int m_nMethod = MethodNone;
    std::uint16_t m_usSequence = 0;

    CardList m_Cards;
    Histories m_Histories;
    OperationState m_Operations;
    UnitKey m_SelectedUnit = 0;
    std::optional<UnitKey> m_SelectedRow;
    FirmwareVersion m_CurrentVersion;
    int m_nCurrentType = -1;
    bool m_bBusy = false;
    ControlStates m_Controls;
    std::vector<std::string> m_ShownHistory;
    // Whose history the list box shows, and in which method.
    std::optional<UnitKey> m_ShownUnit;
    int m_nShownMethod = MethodNone;

    bool m_bDiscoveryPending = false;

    // Last: the parts register handlers and hold references into the members above.
    std::unique_ptr<Dispatcher> m_pDispatcher;
    std::unique_ptr<InterfaceMethods> m_pMethods;
    std::unique_ptr<CardListActions> m_pListActions;
    std::vector<std::unique_ptr<EnginePart>> m_Parts;
};

// A part of the engine kept alive by it (see the header comment of Engine).
class EnginePart {
public:
    virtual ~EnginePart() = default;
};

template <class T>
T* Engine::Part() const
{
    for (const std::unique_ptr<EnginePart>& part : m_Parts)
        if (T* found = dynamic_cast<T*>(part.get()))
            return found;
    return nullptr;
}

} // namespace kolvra

/*
 * Connects the window host to the card-management logic: window messages and timers reach handlers
 * that the dispatcher, interface methods and engine parts register in two maps, and commands go
 * out through the active interface with a fresh sequence number. It also keeps the card list, the
 * per-card history store with the lines currently shown, the selected card, and the enabled state
 * of each control, and reports every change to the observer. The constructor builds the dispatcher
 * and helpers, then registers the parts, and only then hooks itself into the host.
 */
#include "ui/main/engine/Engine.h"

#include "app/Log.h"
#include "protocol/FeatureTable.h"
#include "ui/main/engine/CardListActions.h"
#include "ui/main/engine/Dispatcher.h"
#include "ui/main/engine/InterfaceMethods.h"

#include <cstdio>

namespace kolvra {

namespace {

// History text is cut to this many characters before the time stamp is put in front of it.
constexpr std::size_t MaxHistoryText = 255;
// Shown in place of an empty history; AddHistory treats a one-line view as possibly being this
// placeholder.
constexpr const char* NoMessages = "<no messages>";

} // namespace

void AddEngineParts(Engine& engine); // EngineParts.cpp

// Any method without an interface of its own maps to IntfNone.
std::int32_t IntfTypeOf(int method)
{
    switch (method) {
    case MethodPck: return IntfSerPck;
    case MethodDirect: return IntfSerDirect;
    case MethodNetwork: return IntfNetwork;
    case MethodPcmcia: return IntfPcmcia;
    default: return IntfNone;
    }
}

bool IsSerialMethod(int method)
{
    return method == MethodPck || method == MethodDirect;
}

// The parts fill the handler maps before SetSink, so handlers exist by the time the host can
// deliver to this engine.
Engine::Engine(EngineHost& host, UserPrompts& prompts, InterfaceFactory& interfaces, CSettings settings)
    : m_Host(host), m_Prompts(prompts), m_Interfaces(interfaces), m_Settings(std::move(settings)),
      m_pDispatcher(std::make_unique<Dispatcher>(*this)), m_pMethods(std::make_unique<InterfaceMethods>(*this)),
      m_pListActions(std::make_unique<CardListActions>(*this))
{
    AddEngineParts(*this);
    m_Host.SetSink(this);
}

// Unhooked from the host first, so no message is delivered while Shutdown stops the interface.
Engine::~Engine()
{
    m_Host.SetSink(nullptr);
    Shutdown();
}

void Engine::Start()
{
    // The program always starts on the network method.
    m_nMethod = MethodNetwork;
    m_pMethods->StartMethod(MethodNetwork);
    UpdateControls();
}

void Engine::Shutdown()
{
    // The interface is stopped before it is released; histories are cleared even when no interface
    // was open.
    if (m_pIntf) {
        m_pMethods->StopInterface();
        m_pIntf.reset();
    }
    m_Histories.ClearAll();
}

void Engine::SendWnmpQuery()
{
    m_pDispatcher->SendWnmpQuery();
}

void Engine::SendWnmpReset(const CCommId& card)
{
    m_pDispatcher->SendWnmpReset(card);
}

// ---- plugging in ------------------------------------------------------------------------------

void Engine::Handle(std::uint32_t message, MessageHandler handler)
{
    // A second registration for the same message replaces the first.
    m_MessageHandlers[message] = std::move(handler);
}

void Engine::HandleTimer(std::uint32_t timerId, TimerHandler handler)
{
    m_TimerHandlers[timerId] = std::move(handler);
}

void Engine::AddPart(std::unique_ptr<EnginePart> part)
{
    m_Parts.push_back(std::move(part));
}

void Engine::SetObserver(EngineObserver* observer)
{
    // A null observer is replaced by the do-nothing one, so m_pObserver can always be called
    // without a check.
    m_pObserver = observer != nullptr ? observer : &m_NoObserver;
}

void Engine::Deliver(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    // Messages that nothing registered for are ignored.
    auto found = m_MessageHandlers.find(message);
    if (found != m_MessageHandlers.end())
        found->second(wParam, lParam);
}

void Engine::TimerFired(std::uint32_t timerId)
{
    auto found = m_TimerHandlers.find(timerId);
    if (found != m_TimerHandlers.end())
        found->second();
    else
        m_Host.KillTimer(timerId); // nobody wants it: a window would keep sending it
}

// ---- the world around -------------------------------------------------------------------------

void Engine::Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    m_Host.Post(message, wParam, lParam);
}

void Engine::SetTimer(std::uint32_t timerId, std::chrono::milliseconds interval)
{
    m_Host.SetTimer(timerId, interval);
}

void Engine::KillTimer(std::uint32_t timerId)
{
    m_Host.KillTimer(timerId);
}

// ---- the active interface ---------------------------------------------------------------------

int Engine::SendCmd(const CCommId& destination, std::uint16_t command, std::span<const std::uint8_t> payload)
{
    // The sequence number is used up even when there is no interface; the caller then gets -1.
    const std::uint16_t sequence = NextSequence();
    return m_pIntf ? m_pIntf->SendCmdMsg(destination, command, sequence, payload) : -1;
}

int Engine::SendExtCmd(const CCommId& destination, std::uint16_t subCommand, std::span<const std::uint8_t> data)
{
    const std::uint16_t sequence = NextSequence();
    return m_pIntf ? m_pIntf->SendExtCmdMsg(destination, subCommand, sequence, data) : -1;
}

int Engine::ReplyTimeout(int sendBytes, int replyBytes, int baseMs) const
{
    // With no interface the base timeout is returned unchanged.
    return m_pIntf ? m_pIntf->GetReplyTimeout(sendBytes, replyBytes, baseMs) : baseMs;
}

// ---- cards and histories ----------------------------------------------------------------------

void Engine::SetCurrentCard(FirmwareVersion version, int type)
{
    m_CurrentVersion = version;
    m_nCurrentType = type;
}

void Engine::AddUnit(const CUnit& unit)
{
    // The row index returned by Add is used to hand the observer the row's data.
    const int row = m_Cards.Add(unit);
    m_pObserver->CardRowInserted(row, m_Cards.Rows()[std::size_t(row)]);
    if (unit.m_bStatusValid)
        UpdateControls();
}

void Engine::RemoveUnit(const CCommId& id)
{
    // The key is read before the unit is removed, because it is still needed afterwards to clear
    // the selection.
    const char* op = "CKolvraDlg::RemoveUnit";
    KLOG(LogInfo, op, "Removing %s", id.Text().c_str());
    const CUnit* unit = m_Cards.Find(id);
    if (unit == nullptr) {
        KLOG(LogError, op, "Impossible failure #3!");
        return;
    }
    const UnitKey key = unit->Key();
    int row = -1;
    m_Cards.Remove(id, row);
    if (row < 0)
        KLOG(LogError, op, "Impossible failure #1!");
    else
        m_pObserver->CardRowRemoved(row);
    // The selected unit is cleared only in network mode; the selected row is cleared in any mode.
    if (IsNetworkMethod() && m_SelectedUnit == key)
        m_SelectedUnit = 0;
    if (m_SelectedRow == key)
        m_SelectedRow.reset();
}

std::string Engine::HistoryLine(std::string_view text) const
{
    const LocalTime now = m_Host.Now();
    char stamp[16];
    // The stamp "hh:mm:ss - " takes 11 characters plus the terminator, so it fits in 16; 9:05:03
    // gives "09:05:03 - ".
    std::snprintf(stamp, sizeof stamp, "%02hu:%02hu:%02hu - ", now.hour, now.minute, now.second);
    return stamp + std::string(text.substr(0, MaxHistoryText));
}

void Engine::AddHistoryToStore(const CCommId& id, std::string_view text)
{
    m_Histories.Append(UnitKeyOf(id), HistoryLine(text));
}

void Engine::AddHistory(const CCommId& id, std::string_view text)
{
    const UnitKey key = UnitKeyOf(id);
    const std::string line = HistoryLine(text);
    m_Histories.Append(key, line);
    // The line is always stored, but it is shown only for the selected unit or, outside network
    // mode, for the single connected card.
    if (key != m_SelectedUnit && IsNetworkMethod())
        return;
    // A single shown line may be the placeholder, so the view is rebuilt from the store instead of
    // being appended to.
    if (m_ShownHistory.size() == 1) {
        ShowLines(m_Histories.Lines(key));
        return;
    }
    m_ShownHistory.push_back(line);
    // The view keeps the same cap as the store and drops the oldest line first.
    if (m_ShownHistory.size() > Histories::MaxLines)
        m_ShownHistory.erase(m_ShownHistory.begin());
    m_pObserver->HistoryLineAdded(line);
}

void Engine::ShowLines(const std::deque<std::string>& lines)
{
    m_ShownHistory.assign(lines.begin(), lines.end());
    if (m_ShownHistory.empty())
        m_ShownHistory.push_back(NoMessages);
    m_pObserver->HistoryShown(m_ShownHistory);
}

void Engine::ClearShownHistory()
{
    m_ShownHistory.clear();
    m_ShownUnit.reset();
    m_pObserver->HistoryShown(m_ShownHistory);
}

void Engine::ShowHistory()
{
    // In network mode the selected row decides the unit to show; with the same unit and method
    // already on screen nothing is redrawn.
    if (IsNetworkMethod()) {
        if (!m_SelectedRow) {
            ClearShownHistory();
            return;
        }
        m_SelectedUnit = *m_SelectedRow;
        if (m_ShownUnit == m_SelectedUnit && m_nShownMethod == m_nMethod)
            return;
    }
    m_ShownUnit = m_SelectedUnit;
    m_nShownMethod = m_nMethod;
    ShowLines(m_Histories.Lines(m_SelectedUnit));
    UpdateControls();
}

void Engine::SetBusy(bool busy)
{
    m_bBusy = busy;
    m_pObserver->BusyChanged(busy);
}

void Engine::ClearCardSelection()
{
    m_SelectedRow.reset();
    m_CurrentVersion = {};
    m_nCurrentType = 0;
    m_pObserver->CardSelectionCleared();
}

void Engine::UpdateControls()
{
    const bool network = IsNetworkMethod();
    // Outside network mode the first listed card counts as the current card.
    if (!network && !m_Cards.Empty()) {
        const CUnit* first = m_Cards.FindByKey(m_Cards.Rows().front().key);
        if (first != nullptr)
            SetCurrentCard(first->m_Version, first->m_nType);
    }
    const bool versionKnown = m_CurrentVersion.Known();
    // A type outside 0..255 cannot index the feature table, so every feature then counts as
    // unsupported; for example, type 256 disables config, stats, info and the SAR test.
    const auto allowed = [&](int feature) {
        return m_nCurrentType >= 0 && m_nCurrentType <= 0xFF &&
               FeatureSupported(std::uint8_t(m_nCurrentType), m_CurrentVersion, feature);
    };
    const bool cardChosen = network ? m_SelectedRow.has_value() : !m_Cards.Empty();
    const std::optional<UnitKey> chosenKey =
        network ? m_SelectedRow : (m_Cards.Empty() ? std::nullopt : std::optional(m_Cards.Rows().front().key));

    ControlStates c;
    c.configureInterface = m_nMethod != MethodPcmcia;
    c.pckUnlock = m_nMethod == MethodPck;
    c.removeCard = cardChosen;
    c.removeAll = !m_Cards.Empty();
    c.config = versionKnown && allowed(FeatureSupportedByKolvra);
    c.stats = versionKnown && allowed(FeatureStatistics);
    c.info = versionKnown && allowed(FeatureExpansionInfo);
    c.resetCard = !network || m_SelectedRow.has_value();
    // In network and PCMCIA modes a known version is enough for a firmware update; serial methods
    // also need the local-update feature.
    c.updateFirmware = (network || m_nMethod == MethodPcmcia) ? versionKnown : allowed(FeatureLocalFirmwareUpdate);
    c.sarTest = versionKnown && allowed(FeatureSarTest);
    c.clearHistory = chosenKey && !m_Histories.Lines(*chosenKey).empty();
    // Outside network mode this stays enabled even with no cards listed.
    c.clearAllHistory = !network || !m_Cards.Empty();
    m_Controls = c;
    m_pObserver->ControlsChanged(c);
}

} // namespace kolvra

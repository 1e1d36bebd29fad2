/*
 * Carries out the card-list buttons and list clicks through Engine. Each handler reads the
 * selection, then sends a command or changes the card list or history, and most end by refreshing
 * the controls. The network method works from the selected row's key and broadcasts discovery. The
 * single-card method works from the selected unit, treats the first row as its card, and waits for
 * a discovery reply under a time-out timer; the constructor registers that timer's handler, which
 * shows the failure box. A reset holds the busy cursor while the host waits for the card to
 * restart.
 */
#include "ui/main/engine/CardListActions.h"

#include "app/Log.h"
#include "ui/main/engine/Engine.h"

namespace kolvra {

namespace {

using namespace std::chrono_literals;

// Single-card discovery waits for a status reply of this size on top of the base time.
constexpr int kStatusReplyBytes = 88;
// ReplyTimeout(0, kStatusReplyBytes, kDiscoverBaseMs) gives the single-card discovery wait; Engine
// decides what it adds to this 1500 ms base.
constexpr int kDiscoverBaseMs = 1500;
// How long a card is given to restart after a reset before the window goes on.
constexpr std::chrono::milliseconds kNetworkResetPause = 250ms;
constexpr std::chrono::milliseconds kSingleCardResetPause = 750ms;

} // namespace

CardListActions::CardListActions(Engine& engine) : m_Engine(engine)
{
    // Registered once here; OnDiscoverCards only arms the timer.
    engine.HandleTimer(ID_TIMER_DISCOVER, [this] { OnDiscoverTimer(); });
}

void CardListActions::OnDiscoverCards()
{
    // Network replies may come from any number of cards at any time, so there is no wait and no
    // time-out. The single-card method expects one reply, so it sets the pending flag and arms the
    // time-out before the query goes out.
    if (m_Engine.IsNetworkMethod()) {
        m_Engine.SetBusy(false);
        m_Engine.SendWnmpQuery();
    } else {
        m_Engine.SetBusy(true);
        m_Engine.SetDiscoveryPending(true);
        m_Engine.SetTimer(ID_TIMER_DISCOVER,
                          std::chrono::milliseconds(m_Engine.ReplyTimeout(0, kStatusReplyBytes, kDiscoverBaseMs)));
        m_Engine.SendWnmpQuery();
    }
    m_Engine.UpdateControls();
}

void CardListActions::OnDiscoverTimer()
{
    // The timer is killed on every path, including when a status reply has already ended the wait.
    m_Engine.KillTimer(ID_TIMER_DISCOVER);
    if (!m_Engine.DiscoveryPending())
        return;
    // OnDiscoverFail. The flag goes too, so a late reply is a plain discovery.
    m_Engine.SetDiscoveryPending(false);
    m_Engine.SetBusy(false);
    KLOG(LogWarning, "CKolvraDlg::OnDiscoverFail", "Discovery timed out");
    m_Engine.Prompts().MessageBox({"Unable to discover Norvik OEM Module", "Error", MessageIcon::Error});
}

void CardListActions::OnEditCard()
{
    m_Engine.SetBusy(false);
    // lParam 0 in the posted request marks the first try, so the configuration read starts a fresh
    // retry count.
    std::optional<UnitKey> key = m_Engine.IsNetworkMethod() ? m_Engine.SelectedRow() : m_Engine.SelectedUnit();
    if (key)
        m_Engine.Post(WM_KOLVRA_GETCFG_REQUEST, *key, 0);
}

void CardListActions::OnResetCard()
{
    m_Engine.SetBusy(false);
    const bool network = m_Engine.IsNetworkMethod();
    const std::optional<UnitKey> key = network ? m_Engine.SelectedRow() : m_Engine.SelectedUnit();
    if (key) {
        const CCommId card = CommIdOfKey(*key, m_Engine.IntfType());
        m_Engine.SetBusy(true);
        m_Engine.SendWnmpReset(card);
        // In the network method the card leaves the list at once, and the re-query that
        // SendWnmpReset arms lists it again when it answers.
        if (network)
            m_Engine.RemoveUnit(card);
        // The wait is 250 ms for the network method and 750 ms for a single card, with the busy
        // cursor up throughout.
        m_Engine.Host().Wait(network ? kNetworkResetPause : kSingleCardResetPause);
        m_Engine.SetBusy(false);
    }
    m_Engine.UpdateControls();
}

void CardListActions::OnRemoveCard()
{
    if (!m_Engine.IsNetworkMethod()) {
        // With the single-card method, Remove Card does the same as Remove All.
        OnRemoveAllCards();
        return;
    }
    if (const std::optional<UnitKey> key = m_Engine.SelectedRow()) {
        const CCommId card = CommIdOfKey(*key, m_Engine.IntfType());
        m_Engine.RemoveUnit(card);
        m_Engine.AddHistoryToStore(card, "Card removed");
    }
    m_Engine.UpdateControls();
}

void CardListActions::OnRemoveAllCards()
{
    m_Engine.SetBusy(false);
    m_Engine.Cards().Clear();
    m_Engine.Observer().CardRowsCleared();
    // Keeps the current type but drops the current card's version.
    m_Engine.SetCurrentCard({}, m_Engine.CurrentType());
    if (m_Engine.IsNetworkMethod()) {
        m_Engine.SetSelectedUnit(0);
        m_Engine.SetSelectedRow(std::nullopt);
    }
    m_Engine.ClearShownHistory();
    m_Engine.UpdateControls();
}

void CardListActions::OnClearHistory()
{
    std::optional<UnitKey> key = m_Engine.SelectedRow();
    if (!m_Engine.IsNetworkMethod())
        key = m_Engine.Cards().Empty() ? std::nullopt : std::optional(m_Engine.Cards().Rows().front().key);
    if (!key)
        return;
    m_Engine.MutableHistory().Clear(*key);
    m_Engine.ClearShownHistory();
    m_Engine.UpdateControls();
}

void CardListActions::OnClearAllHistory()
{
    m_Engine.MutableHistory().ClearAll();
    m_Engine.ClearShownHistory();
    m_Engine.UpdateControls();
}

void CardListActions::OnSelectionChanged(std::optional<UnitKey> key)
{
    m_Engine.SetSelectedRow(key);
    // Only the network method forgets the selected unit and current card when the selection goes
    // away; the history is shown again in every case.
    if (m_Engine.IsNetworkMethod() && !key) {
        m_Engine.SetSelectedUnit(0);
        m_Engine.SetCurrentCard({}, m_Engine.CurrentType());
        m_Engine.UpdateControls();
    }
    m_Engine.ShowHistory();
}

void CardListActions::OnClickCardList(std::optional<UnitKey> key)
{
    // Cleared first, so a click on no row, or on a key that is no longer listed, leaves no current
    // card (type -1).
    m_Engine.SetCurrentCard({}, -1);
    if (key)
        if (const CUnit* unit = m_Engine.Cards().FindByKey(*key))
            m_Engine.SetCurrentCard(unit->m_Version, unit->m_nType);
    m_Engine.UpdateControls();
}

void CardListActions::OnDoubleClickCardList(std::optional<UnitKey> key)
{
    OnClickCardList(key);
    // Config opens only when the click left the config control enabled.
    if (m_Engine.Controls().config)
        OnEditCard();
}

} // namespace kolvra

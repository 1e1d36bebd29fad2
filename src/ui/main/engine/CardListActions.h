#pragma once

#include "ui/main/engine/Unit.h"

#include <optional>

namespace kolvra {

class Engine;

// The buttons and clicks around the card list: Discover, Config, Reset Card, Remove Card,
// Remove All, the two Clear buttons, and the selection of rows.
class CardListActions {
public:
    explicit CardListActions(Engine& engine);

    void OnDiscoverCards();
    void OnEditCard();
    void OnResetCard();
    void OnRemoveCard();
    void OnRemoveAllCards();
    void OnClearHistory();
    void OnClearAllHistory();
    // The list's selection changed to the row of key, or to none.
    void OnSelectionChanged(std::optional<UnitKey> key);
    // A click (or double click) on the list leaves the row of key selected, or none.
    void OnClickCardList(std::optional<UnitKey> key);
    void OnDoubleClickCardList(std::optional<UnitKey> key);

private:
    void OnDiscoverTimer();

    Engine& m_Engine;
};

} // namespace kolvra

#pragma once

#include "ui/main/engine/Unit.h"

#include <cstddef>
#include <deque>
#include <map>
#include <string>

namespace kolvra {

// The history lines of every card, by unit key. Histories outlive their card's removal and its
// re-discovery; only clearing empties them. Each card keeps its newest MaxLines lines, so a card
// that chatters without end cannot grow the store without end.
class Histories {
public:
    static constexpr std::size_t MaxLines = 1000;

    void Append(UnitKey key, std::string line);
    // The lines of key, oldest first; empty when it has none.
    const std::deque<std::string>& Lines(UnitKey key) const;
    void Clear(UnitKey key);
    // Empties the lines of every card.
    void ClearAll();

private:
    std::map<UnitKey, std::deque<std::string>> m_Lines;
};

} // namespace kolvra

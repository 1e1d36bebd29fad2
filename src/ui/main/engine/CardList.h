#pragma once

#include "ui/main/engine/Unit.h"

#include <array>
#include <string>
#include <vector>

namespace kolvra {

// One row of the card list as the window shows it.
struct CardRow {
    enum Column { Mac, Ip, Name, Type, Software, Firmware, ColumnCount };
    std::array<std::string, ColumnCount> columns;
    UnitKey key = 0;
};

// The discovered cards (m_UnitList, in order of discovery) and the rows that show them, kept in
// ascending order of their first column's text. A new row goes to its place by a binary search,
// so adding a card never sorts the whole list again.
class CardList {
public:
    // The texts of a unit's row: the MAC address with "*" when status byte 64 is 0, then IPv4
    // address, card name, type, software and firmware texts (each at most 15 characters).
    static CardRow RowOf(const CUnit& unit);

    // The entry whose address equals id's six bytes, or null.
    CUnit* Find(const CCommId& id);
    const CUnit* Find(const CCommId& id) const;
    CUnit* FindByKey(UnitKey key);

    // Appends a copy of unit and inserts its row; returns the row's index.
    int Add(const CUnit& unit);
    // Removes the entry with id's address; false when there is none. row is the index of the
    // row that was removed, -1 when the entry had no row.
    bool Remove(const CCommId& id, int& row);
    void Clear();

    const std::vector<CUnit>& Units() const { return m_Units; }
    const std::vector<CardRow>& Rows() const { return m_Rows; }
    // Index of the row of key, -1 when none.
    int RowOf(UnitKey key) const;
    bool Empty() const { return m_Units.empty(); }

private:
    std::vector<CUnit> m_Units;
    std::vector<CardRow> m_Rows;
};

} // namespace kolvra

/*
 * Keeps the discovered cards and the rows that show them in two vectors that are joined only by
 * the unit key: m_Units in order of addition, and m_Rows sorted by MAC text. Add appends a unit
 * and builds its row with RowOf. Remove finds the unit by address and drops its row and then the
 * unit, and Clear empties both vectors. Lookups go by address (Find) or by key (FindByKey), and
 * RowOf(key) gives a key's current row index.
 */
#include "ui/main/engine/CardList.h"

#include <algorithm>

namespace kolvra {

namespace {

std::string Cut15(const std::string& text)
{
    // Texts of 15 characters or fewer come back whole; a longer text keeps only its first 15.
    return text.substr(0, 15);
}

} // namespace

CardRow CardList::RowOf(const CUnit& unit)
{
    CardRow row;
    row.key = unit.Key();
    const StatusRecord& status = unit.m_Status;
    row.columns[CardRow::Mac] = MacAddressText(status.Get<Status::CardMacAddr>());
    if (status.Get<Status::Marker>() == 0)
        row.columns[CardRow::Mac] += '*';
    // Without a valid status only the MAC column is filled, and the other five columns stay empty.
    if (!unit.m_bStatusValid)
        return row;
    row.columns[CardRow::Ip] = Ipv4AddressText(status.Get<Status::CardIpAddr>());
    row.columns[CardRow::Name] = Cut15(status.Get<Status::CardName>());
    row.columns[CardRow::Type] = std::to_string(status.Get<Status::CardType>());
    row.columns[CardRow::Software] = Cut15(status.Get<Status::SoftwareVersionText>());
    row.columns[CardRow::Firmware] = Cut15(status.Get<Status::FirmwareVersionText>());
    return row;
}

CUnit* CardList::Find(const CCommId& id)
{
    auto found = std::find_if(m_Units.begin(), m_Units.end(),
                              [&](const CUnit& unit) { return unit.m_CommId.Address() == id.Address(); });
    return found == m_Units.end() ? nullptr : &*found;
}

const CUnit* CardList::Find(const CCommId& id) const
{
    // Reuses the search of the non-const overload, which changes nothing.
    return const_cast<CardList*>(this)->Find(id);
}

CUnit* CardList::FindByKey(UnitKey key)
{
    auto found = std::find_if(m_Units.begin(), m_Units.end(), [&](const CUnit& unit) { return unit.Key() == key; });
    return found == m_Units.end() ? nullptr : &*found;
}

int CardList::Add(const CUnit& unit)
{
    m_Units.push_back(unit);
    CardRow row = RowOf(unit);
    // After the rows with the same text, as a sorted list control places a new item.
    auto place = std::upper_bound(m_Rows.begin(), m_Rows.end(), row, [](const CardRow& a, const CardRow& b) {
        return a.columns[CardRow::Mac] < b.columns[CardRow::Mac];
    });
    const auto index = place - m_Rows.begin();
    m_Rows.insert(place, std::move(row));
    return int(index);
}

bool CardList::Remove(const CCommId& id, int& row)
{
    row = -1;
    auto found = std::find_if(m_Units.begin(), m_Units.end(),
                              [&](const CUnit& unit) { return unit.m_CommId.Address() == id.Address(); });
    if (found == m_Units.end())
        return false;
    // The row is found by key before the unit is erased; when it returns -1 the rows are left as
    // they are.
    row = RowOf(found->Key());
    if (row >= 0)
        m_Rows.erase(m_Rows.begin() + row);
    m_Units.erase(found);
    return true;
}

void CardList::Clear()
{
    m_Units.clear();
    m_Rows.clear();
}

int CardList::RowOf(UnitKey key) const
{
    auto found = std::find_if(m_Rows.begin(), m_Rows.end(), [&](const CardRow& row) { return row.key == key; });
    return found == m_Rows.end() ? -1 : int(found - m_Rows.begin());
}

} // namespace kolvra

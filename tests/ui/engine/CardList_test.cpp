/*
 * Tests the card list's row texts, its ordering by MAC text and its removal, and the per-card
 * history buffer, with no window involved. Units are built directly with valid status fields, so
 * only the list's and history's own logic runs.
 */
#include "ui/main/engine/CardList.h"
#include "ui/main/engine/Histories.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kolvra {
namespace {

using ::testing::ElementsAre;

// The IP's last octet is the address's last byte, and the firmware text is longer than 15
// characters, so the row shows it cut.
CUnit Unit(MacAddress mac, std::uint8_t marker = 1, std::string name = "CARD")
{
    CUnit unit;
    unit.m_CommId.SetNetwork(mac, RoleCard);
    unit.m_bStatusValid = true;
    unit.m_Status.Set<Status::CardType>(1);
    unit.m_Status.Set<Status::CardMacAddr>(mac);
    unit.m_Status.Set<Status::CardIpAddr>({192, 168, 0, mac[5]});
    unit.m_Status.Set<Status::FirmwareVersionText>("F1.12 build 2026 long");
    unit.m_Status.Set<Status::SoftwareVersionText>("Version 1.12");
    unit.m_Status.Set<Status::CardName>(name);
    unit.m_Status.Set<Status::Marker>(marker);
    return unit;
}

std::vector<std::string> MacColumn(const CardList& list)
{
    std::vector<std::string> macs;
    for (const CardRow& row : list.Rows())
        macs.push_back(row.columns[CardRow::Mac]);
    return macs;
}

TEST(CardList, RowsShowTheStatusTextsAndMarkTheMacWhenTheMarkerByteIsZero)
{
    const CardRow row = CardList::RowOf(Unit({0x02, 0x5A, 0xC1, 0x00, 0x00, 0x0B}, 0, "ABCDEFGHIJKLMNOP"));
    // The name and firmware texts are cut to 15 characters, the zero marker adds the asterisk, and
    // address byte 0x0B shows as 11 in the IP.
    EXPECT_THAT(row.columns, ElementsAre("02:5A:C1:00:00:0B*", "192.168.0.11", "ABCDEFGHIJKLMNO", "1",
                                         "Version 1.12", "F1.12 build 202"));
    // The key holds address bytes 2 to 5 (C1, 00, 00, 0B), with byte 2 as its lowest byte.
    EXPECT_EQ(row.key, 0x0B0000C1u);
}

TEST(CardList, RowsStayInMacTextOrderWhateverTheOrderOfDiscoveryAndRemovalNamesTheRow)
{
    CardList list;
    // Add returns the row the unit lands on in the sorted list: 0x10 goes before 0x30 at row 0,
    // 0x20 falls between them at row 1, and 00:11:22:33:44:55 goes ahead of all.
    EXPECT_EQ(list.Add(Unit({0x02, 0x5A, 0xC1, 0, 0, 0x30})), 0);
    EXPECT_EQ(list.Add(Unit({0x02, 0x5A, 0xC1, 0, 0, 0x10})), 0);
    EXPECT_EQ(list.Add(Unit({0x02, 0x5A, 0xC1, 0, 0, 0x20}, 0)), 1);
    EXPECT_EQ(list.Add(Unit({0x00, 0x11, 0x22, 0x33, 0x44, 0x55})), 0);
    EXPECT_THAT(MacColumn(list), ElementsAre("00:11:22:33:44:55", "02:5A:C1:00:00:10", "02:5A:C1:00:00:20*",
                                             "02:5A:C1:00:00:30"));
    // m_UnitList keeps the order of discovery.
    EXPECT_EQ(list.Units()[0].m_CommId.Address()[5], 0x30);

    CCommId second;
    second.SetNetwork({0x02, 0x5A, 0xC1, 0, 0, 0x10}, RoleCard);
    int row = -1;
    // Remove reports the row the unit had, 1, and a second call finds nothing and returns false.
    EXPECT_TRUE(list.Remove(second, row));
    EXPECT_EQ(row, 1);
    EXPECT_FALSE(list.Remove(second, row));
    EXPECT_EQ(list.Find(second), nullptr);
    // Three of the four units remain.
    EXPECT_EQ(list.Units().size(), 3u);
    // Found by the six address bytes, whatever the type and role.
    CCommId sameAddress;
    sameAddress.Set({0x02, 0x5A, 0xC1, 0, 0, 0x30}, IntfPcmcia, RoleHost, 0);
    EXPECT_NE(list.Find(sameAddress), nullptr);
}

TEST(Histories, KeepTheNewestLinesOfEachCardUpToTheBound)
{
    Histories histories;
    for (std::size_t i = 0; i < Histories::MaxLines + 5; ++i)
        histories.Append(1, "line " + std::to_string(i));
    histories.Append(2, "other");
    ASSERT_EQ(histories.Lines(1).size(), Histories::MaxLines);
    EXPECT_EQ(histories.Lines(1).front(), "line 5");
    // Clearing one card leaves the other card's lines untouched.
    histories.Clear(1);
    EXPECT_TRUE(histories.Lines(1).empty());
    EXPECT_THAT(histories.Lines(2), ElementsAre("other"));
    histories.ClearAll();
    EXPECT_TRUE(histories.Lines(2).empty());
}

} // namespace
} // namespace kolvra

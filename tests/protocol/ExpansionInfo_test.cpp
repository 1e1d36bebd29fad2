/*
 * Tests ParseExpansionInfo, which reads a run of 48-byte expansion entries into ExpansionEntry
 * values. The data it reads is built with AppendExpansionEntry. The file also checks the hex texts
 * an entry shows for its segment and length. A list ends at an entry whose first byte is zero or
 * at the end of the data, and a partial last entry is dropped.
 */
#include "protocol/ExpansionInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kolvra {
namespace {

const ExpansionEntry kBoot{"BOOT", 0xF000, 0x0800, "1.02"};
// The 24-character name fills its field and the 21-character version is one longer than its
// 20-byte field, so neither is stored with a NUL.
const ExpansionEntry kRadio{"RADIO-DSP-PATCH-ABCDEFGH", 0x1234, 0x00FF, "2003-07-14 build 0042"};

std::vector<std::uint8_t> EntriesOf(const std::vector<ExpansionEntry>& entries)
{
    std::vector<std::uint8_t> data;
    for (const auto& entry : entries)
        AppendExpansionEntry(data, entry);
    return data;
}

TEST(ExpansionInfo, EntriesUpToTheEndOfTheData)
{
    const auto data = EntriesOf({kBoot, kRadio});
    // Two entries of 48 bytes each.
    ASSERT_EQ(data.size(), 96u);
    const auto entries = ParseExpansionInfo(data.data(), data.size());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], kBoot);
    // Full-width texts carry no NUL: the name is all 24 characters, the version cut to 20.
    EXPECT_EQ(entries[1].BlockName, "RADIO-DSP-PATCH-ABCDEFGH");
    EXPECT_EQ(entries[1].Version, "2003-07-14 build 004");
}

TEST(ExpansionInfo, ShownSegmentAndLengthInBytes)
{
    EXPECT_EQ(kBoot.SegmentText(), "F000");
    // LengthText shows the length times 16 as five hex digits: 0x0800 gives "08000" and 0xFFFF
    // gives "FFFF0". SegmentText keeps four digits with leading zeros, so 0x000A gives "000A".
    EXPECT_EQ(kBoot.LengthText(), "08000");
    EXPECT_EQ((ExpansionEntry{"X", 0x000A, 0xFFFF, ""}).LengthText(), "FFFF0");
    EXPECT_EQ((ExpansionEntry{"X", 0x000A, 0, ""}).SegmentText(), "000A");
}

struct ListCase {
    const char* name;
    std::vector<std::uint8_t> data;
    std::size_t entries;
};

void PrintTo(const ListCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExpansionList : public ::testing::TestWithParam<ListCase> {};

TEST_P(ExpansionList, EndsAtAZeroNameOrTheEndOfTheData)
{
    const auto& data = GetParam().data;
    EXPECT_EQ(ParseExpansionInfo(data.data(), data.size()).size(), GetParam().entries);
}

std::vector<std::uint8_t> Joined(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ExpansionList,
    ::testing::Values(ListCase{"FirstEntryStartsWithZero", Joined(std::vector<std::uint8_t>(48, 0), EntriesOf({kBoot})), 0},
                      ListCase{"NoData", {}, 0},
                      ListCase{"ZeroEntryEndsTheList", Joined(EntriesOf({kBoot}), Joined(std::vector<std::uint8_t>(48, 0), EntriesOf({kRadio}))), 1},
                      ListCase{"LastEntryCutShort", Joined(EntriesOf({kBoot}), std::vector<std::uint8_t>(47, 'A')), 1},
                      ListCase{"OnlyAPartialEntry", std::vector<std::uint8_t>(30, 'A'), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExpansionInfo, NullDataIsAnEmptyList)
{
    // Null data gives an empty list even when the size claims two entries.
    EXPECT_TRUE(ParseExpansionInfo(nullptr, 96).empty());
}

} // namespace
} // namespace kolvra

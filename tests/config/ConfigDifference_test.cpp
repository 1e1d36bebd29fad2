/*
 * Checks ConfigDifferences, which compares two configuration records, each read as a given record
 * kind, and lists one entry for each differing named field or unnamed byte, with both values as
 * text. The parameterized cases change a copy of one extended record in a single way each and
 * expect exactly the listed entries; a last test reads the same record as basic and as extended.
 */
#include "config/ConfigDifference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace kolvra {

// Defined in namespace kolvra, where gtest finds it by argument-dependent lookup, so failure
// messages show the field and both values.
void PrintTo(const ConfigDifference& d, std::ostream* out)
{
    *out << d.Field << " | " << d.First << " | " << d.Second;
}

namespace {

ConfigBlock Extended()
{
    // DS factory defaults for firmware 1.12, whose StructLength is 541, as the LongerRecord case
    // shows.
    ConfigBlock block = ConfigBlock::FactoryDefaults(kCardTypeDs, {1, 12});
    block.Set<CardConfig::UnitName>("KIOSK1");
    block.SetWepKey(0, {ExtConfig::kWepKeyLength40, {0x11, 0x22, 0x33, 0x44, 0x55}});
    return block;
}

struct DiffCase {
    const char* name;
    std::function<void(ConfigBlock&)> change; // applied to the second record
    std::vector<ConfigDifference> expected;
};

void PrintTo(const DiffCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConfigDifferenceOf : public ::testing::TestWithParam<DiffCase> {};

TEST_P(ConfigDifferenceOf, ExtendedRecordsNamesEachChangedField)
{
    const ConfigBlock first = Extended();
    ConfigBlock second = first;
    GetParam().change(second);
    EXPECT_EQ(ConfigDifferences(first, ConfigRecordKind::Extended, second, ConfigRecordKind::Extended),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ConfigDifferenceOf,
    ::testing::Values(
        DiffCase{"Nothing", [](ConfigBlock&) {}, {}},
        DiffCase{"TextAndAddress",
                 [](ConfigBlock& b) {
                     // The tab in the name must come out escaped as \x09 inside the quotes.
                     b.Set<CardConfig::UnitName>("KIOSK\t2");
                     b.Set<CardConfig::LocalIpAddr>({10, 0, 0, 7});
                 },
                 {{"LocalIpAddr", "192.168.1.100", "10.0.0.7"}, {"UnitName", "\"KIOSK1\"", "\"KIOSK\\x092\""}}},
        DiffCase{"BytesAfterTheTextsNul", [](ConfigBlock& b) { b.Data()[CardConfig::UnitName.offset + 10] = 'Z'; },
                 {{"UnitName", "\"KIOSK1\"", "\"KIOSK1\" (other bytes)"}}},
        DiffCase{"WepKeyBytesNeverShown",
                 [](ConfigBlock& b) { b.SetWepKey(0, {ExtConfig::kWepKeyLength40, {0x99, 0x22, 0x33, 0x44, 0x55}}); },
                 {{"WepKey1", "40-bit key", "40-bit key (other bytes)"}}},
        DiffCase{"WepKeyKinds",
                 [](ConfigBlock& b) {
                     b.SetWepKey(0, {});
                     b.SetWepKey(3, {ExtConfig::kWepKeyLength128, {1}});
                 },
                 {{"WepKey1", "40-bit key", "none"}, {"WepKey4", "none", "128-bit key"}}},
        DiffCase{"ByteNoFieldNames", [](ConfigBlock& b) { b.Data()[34] = 0x7F; },
                 {{"byte 34", "0x00", "0x7F"}}},
        DiffCase{"LongerRecord",
                 [](ConfigBlock& b) {
                     // With StructLength 543 the second record has bytes 541 and 542, which the
                     // first lacks; they are shown as absent there.
                     b.Set<ExtConfig::StructLength>(543);
                     b.Data()[541] = 0xAB;
                 },
                 {{"StructLength", "541", "543"}, {"byte 541", "(absent)", "0xAB"}, {"byte 542", "(absent)", "0x00"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigDifference, BasicAgainstExtendedShowsTheExtendedFieldsAbsent)
{
    const ConfigBlock extended = Extended();
    const auto differences =
        ConfigDifferences(extended, ConfigRecordKind::Basic, extended, ConfigRecordKind::Extended);
    ASSERT_FALSE(differences.empty());
    EXPECT_EQ(differences.front(), (ConfigDifference{"StructLength", "(absent)", "541"}));
    for (const ConfigDifference& d : differences)
        EXPECT_EQ(d.First, "(absent)") << d.Field;
    EXPECT_NE(std::find(differences.begin(), differences.end(), ConfigDifference{"WepKey1", "(absent)", "40-bit key"}),
              differences.end());
}

} // namespace
} // namespace kolvra

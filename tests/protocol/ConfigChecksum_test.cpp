/*
 * Checks two record helpers. ConfigChecksum is a byte sum kept modulo 256 over a pointer and a
 * length. SameBasicConfig decides whether the 128-byte basic part of a written ConfigBlock matches
 * the copy a card sends back. Each comparison case copies one written record, changes it through a
 * lambda and compares in both argument orders, so the answer must not depend on which side is
 * written and which acknowledged. The cases separate bytes that must match from bytes that are
 * ignored: the manager MAC, reserved space, name bytes after the terminating NUL and the whole
 * extended part.
 */
#include "protocol/ConfigChecksum.h"

#include "protocol/ConfigBlock.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kolvra {
namespace {

// One checksum input: the bytes, the expected sum, and a name that gtest uses as the test name.
struct ChecksumCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint8_t expected;
};

// Lets gtest print a failing case by its name instead of dumping a byte vector of up to 541
// entries.
void PrintTo(const ChecksumCase& c, std::ostream* os)
{
    *os << c.name;
}

class Checksum : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(Checksum, IsTheByteSumModulo256)
{
    const auto& bytes = GetParam().bytes;
    EXPECT_EQ(ConfigChecksum(bytes.data(), bytes.size()), GetParam().expected);
}

// Worked sums: 541 ones give 541 - 512 = 29 = 0x1D; 128 bytes of 0xFF give 32640 = 127 * 256 +
// 128, so 0x80; 0x80 + 0x80 = 0x100 wraps to 0; no bytes give 0.
INSTANTIATE_TEST_SUITE_P(Records, Checksum,
                         ::testing::Values(ChecksumCase{"ExtendedOfOnes", std::vector<std::uint8_t>(541, 1), 0x1D},
                                           ChecksumCase{"BasicOfFF", std::vector<std::uint8_t>(128, 0xFF), 0x80},
                                           ChecksumCase{"Small", {1, 2, 3}, 6},
                                           ChecksumCase{"WrapsToZero", {0x80, 0x80}, 0},
                                           ChecksumCase{"Empty", {}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Checksum, NullBytesGiveZero)
{
    // A null pointer must give 0 even with a nonzero length.
    EXPECT_EQ(ConfigChecksum(nullptr, 541), 0);
}

// A written record against the one a card acknowledges, changed in one way.
struct CompareCase {
    const char* name;
    std::function<void(ConfigBlock&)> change;
    bool same;
};

void PrintTo(const CompareCase& c, std::ostream* os)
{
    *os << c.name;
}

class SameBasic : public ::testing::TestWithParam<CompareCase> {};

// Both names are shorter than their fields, so a NUL follows each: UnitName "KIOSK7" starts at
// offset 14 with its NUL at 20, and EssId "SHOPFLOOR" starts at 95 with its NUL at 104.
ConfigBlock WrittenRecord()
{
    ConfigBlock block = ConfigBlock::FactoryDefaults(kCardTypeDs, {1, 12});
    block.Set<CardConfig::UnitName>("KIOSK7");
    block.Set<CardConfig::EssId>("SHOPFLOOR");
    return block;
}

TEST_P(SameBasic, ComparesTheBasicRecordAsACardReturnsIt)
{
    const ConfigBlock written = WrittenRecord();
    ConfigBlock acknowledged = written;
    GetParam().change(acknowledged);
    // Spans of exactly 128 bytes, the basic part, so changes beyond offset 127 never reach the
    // comparison.
    EXPECT_EQ(SameBasicConfig({written.Data(), 128}, {acknowledged.Data(), 128}), GetParam().same);
    EXPECT_EQ(SameBasicConfig({acknowledged.Data(), 128}, {written.Data(), 128}), GetParam().same);
}

void SetByte(ConfigBlock& block, std::size_t offset, std::uint8_t value)
{
    block.Data()[offset] = value;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SameBasic,
    ::testing::Values(
        CompareCase{"Nothing", [](ConfigBlock&) {}, true},
        CompareCase{"ManagerMacAddr", [](ConfigBlock& b) { b.Set<CardConfig::ManagerMacAddr>({1, 2, 3, 4, 5, 6}); }, true},
        CompareCase{"ReservedAfterManagerMac", [](ConfigBlock& b) { SetByte(b, 60, 0x99); }, true},
        CompareCase{"UnitNameAfterItsNul", [](ConfigBlock& b) { SetByte(b, 14 + 8, 'X'); }, true},
        CompareCase{"EssIdAfterItsNul", [](ConfigBlock& b) { SetByte(b, 95 + 20, 'X'); }, true},
        CompareCase{"ExtendedPart", [](ConfigBlock& b) { b.Set<ExtConfig::TxPower>(0); }, true},
        CompareCase{"UnitName", [](ConfigBlock& b) { b.Set<CardConfig::UnitName>("KIOSK8"); }, false},
        CompareCase{"UnitNameLonger", [](ConfigBlock& b) { b.Set<CardConfig::UnitName>("KIOSK77"); }, false},
        CompareCase{"EssId", [](ConfigBlock& b) { b.Set<CardConfig::EssId>("SHOPFLOOS"); }, false},
        CompareCase{"FirstReservedByte", [](ConfigBlock& b) { SetByte(b, 0, 1); }, false},
        CompareCase{"GatewayLastByte", [](ConfigBlock& b) { SetByte(b, 13, 9); }, false},
        CompareCase{"PowerMode", [](ConfigBlock& b) { b.Set<CardConfig::PowerMode>(1); }, false},
        CompareCase{"CountryCode", [](ConfigBlock& b) { b.Set<CardConfig::CountryCode>(0x30); }, false},
        CompareCase{"TcpUdpPort", [](ConfigBlock& b) { b.Set<CardConfig::TcpUdpPort>(8001); }, false},
        CompareCase{"DataFormat", [](ConfigBlock& b) { b.Set<CardConfig::DataFormat>(0); }, false},
        CompareCase{"SerialBaud", [](ConfigBlock& b) { b.Set<CardConfig::SerialBaud>(7); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SameBasic, FullSixteenCharacterNamesCompareWithoutRunningOn)
{
    ConfigBlock a = WrittenRecord();
    ConfigBlock b = a;
    const std::string name = "KIOSK-0123456789";
    // "KIOSK-0123456789" fills all 16 bytes from 14 to 29 with no NUL, so the comparison must end
    // at the field's edge and still cover byte 29.
    std::copy(name.begin(), name.end(), a.Data() + 14);
    std::copy(name.begin(), name.end(), b.Data() + 14);
    EXPECT_TRUE(SameBasicConfig({a.Data(), 128}, {b.Data(), 128}));
    // Changes the sixteenth character, the last byte of the field.
    b.Data()[29] = '8';
    EXPECT_FALSE(SameBasicConfig({a.Data(), 128}, {b.Data(), 128}));
}

TEST(SameBasic, ShortAcknowledgementNeverVerifies)
{
    const ConfigBlock written = WrittenRecord();
    // An acknowledgement shorter than 128 bytes, or an empty written span, never matches even
    // though the bytes present are identical; longer spans match because only the first 128 bytes
    // count.
    EXPECT_FALSE(SameBasicConfig({written.Data(), 128}, {written.Data(), 127}));
    EXPECT_FALSE(SameBasicConfig({}, {written.Data(), 128}));
    EXPECT_TRUE(SameBasicConfig({written.Data(), 541}, {written.Data(), 129}));
}

} // namespace
} // namespace kolvra

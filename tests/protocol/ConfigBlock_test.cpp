/*
 * Tests ConfigBlock, a byte buffer holding a basic record of 128 bytes, which the longer extended
 * record begins with. Field descriptors in CardConfig and ExtConfig give each field's offset and
 * width. Set, Get, SetBits and Bits read and write values there, low byte first, without touching
 * neighbouring bytes. StoreBasicRecord and StoreExtendedRecord accept only whole received records.
 * RecordWithChecksum builds a record for sending with a checksum byte appended, and
 * FactoryDefaults builds a starting block for a card type.
 */
#include "protocol/ConfigBlock.h"

#include "protocol/ConfigChecksum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace kolvra {
namespace {

// Every byte of the extended record through byte 540 belongs to exactly one named field or one
// reserved range: catches a mistyped offset or width as an overlap or a gap.
TEST(ConfigBlockLayout, FieldsAndReservedBytesTileTheFixedRecord)
{
    struct Span {
        std::size_t offset, width;
    };
    using namespace CardConfig;
    using namespace ExtConfig;
    // The seven reserved ranges come first, then every named field; single-byte fields are given
    // width 1 directly.
    const std::vector<Span> spans = {
        {0, 2}, {34, 4}, {39, 1}, {51, 10}, {91, 1}, {209, 1}, {211, 68}, // reserved
        {LocalIpAddr.offset, LocalIpAddr.width}, {SubnetMask.offset, SubnetMask.width},
        {GatewayIpAddr.offset, GatewayIpAddr.width}, {UnitName.offset, UnitName.width},
        {PowerMode.offset, 1}, {PspAlgorithm.offset, 1}, {PspBeaconMin.offset, 1},
        {PspBeaconMax.offset, 1}, {ConnInitiative.offset, 1}, {RemoteIpAddr.offset, RemoteIpAddr.width},
        {CountryCode.offset, 1}, {ManagerMacAddr.offset, ManagerMacAddr.width},
        {TcpUdpPort.offset, TcpUdpPort.width}, {VendorId.offset, 1}, {ModelId.offset, 1},
        {DeviceSpecificInfo.offset, DeviceSpecificInfo.width}, {Wakeup.offset, 1}, {ConnFlags.offset, 1},
        {CmdEscape.offset, 1}, {QuietFlag.offset, 1}, {RetryTimeout.offset, RetryTimeout.width},
        {Diversity.offset, 1}, {IoMode.offset, 1}, {DhcpFlags.offset, 1}, {DhcpTimeout.offset, 1},
        {MsgPrefix.offset, 1}, {Protocol.offset, 1}, {DataFormat.offset, 1}, {EssId.offset, EssId.width},
        {SerialBaud.offset, 1}, {StructLength.offset, StructLength.width},
        {StructVersion.offset, StructVersion.width}, {TxPower.offset, 1}, {RfPreamble.offset, 1},
        {BasicRates.offset, 1}, {TxRates.offset, 1}, {OverrideChannel.offset, 1}, {Serial2Baud.offset, 1},
        {PreferredApMac.offset, PreferredApMac.width}, {MandatoryApMac.offset, MandatoryApMac.width},
        {WepKeys.offset, WepKeys.width}, {WepKeyIndex.offset, 1}, {AuthAlgorithm.offset, 1},
        {WepFlags.offset, 1}, {EnableApplication.offset, 1}, {RestartDelay188.offset, 1},
        {AdHocEnable.offset, 1}, {ApplicationData.offset, ApplicationData.width},
        {PowerDownEnable.offset, 1}, {PowerOffTimeout.offset, 1}, {MinPowerOnTime.offset, 1},
        {PowerOffIdleTimeout.offset, 1},
    };
    // There is one counter per byte of the fixed record. at() throws if a span runs past the end,
    // and any final count other than 1 marks a gap or an overlap.
    std::vector<int> owners(kExtConfigFixedSize, 0);
    for (const Span& span : spans)
        for (std::size_t i = span.offset; i < span.offset + span.width; ++i)
            ++owners.at(i);
    for (std::size_t i = 0; i < owners.size(); ++i)
        EXPECT_EQ(owners[i], 1) << "byte " << i;
    // Nothing in the card configuration part may come after the serial baud byte.
    EXPECT_EQ(SerialBaud.offset + 1, kCardConfigSize);
}

TEST(ConfigBlockFields, ValuesLandInStorageOrder)
{
    ConfigBlock block;
    block.Set<CardConfig::LocalIpAddr>({192, 168, 7, 9});
    block.Set<CardConfig::TcpUdpPort>(8000); // 0x1F40
    block.Set<ExtConfig::MandatoryApMac>({0x02, 0x5A, 0xC1, 1, 2, 3});
    block.Set<ExtConfig::StructLength>(541); // 0x021D

    const std::uint8_t* bytes = block.Data();
    // The address bytes are stored in the order given, at offsets 2 to 5.
    EXPECT_EQ(std::vector<int>(bytes + 2, bytes + 6), (std::vector<int>{192, 168, 7, 9}));
    // Numbers are stored low byte first: 0x40 goes to byte 61, then 0x1F to byte 62.
    EXPECT_EQ(bytes[61], 0x40);
    EXPECT_EQ(bytes[62], 0x1F);
    EXPECT_EQ(std::vector<int>(bytes + 144, bytes + 150), (std::vector<int>{0x02, 0x5A, 0xC1, 1, 2, 3}));
    // StructLength 541 is likewise stored low byte first, at offsets 128 and 129.
    EXPECT_EQ(bytes[128], 0x1D);
    EXPECT_EQ(bytes[129], 0x02);
    EXPECT_EQ(Ipv4AddressText(block.Get<CardConfig::LocalIpAddr>()), "192.168.7.9");
}

TEST(ConfigBlockFields, UnitNameOfSixteenCharactersFromACardIsReadWhole)
{
    ConfigBlock block;
    const std::string sixteen = "KIOSK-0123456789";
    // The copy fills all sixteen bytes with no terminating NUL, the way a card can send a name.
    std::copy(sixteen.begin(), sixteen.end(), block.Data() + CardConfig::UnitName.offset);
    block.Set<CardConfig::PowerMode>(1); // the byte right after the name
    // Get must stop at the field's width. Reading on to a NUL would take in the PowerMode byte as
    // well.
    EXPECT_EQ(block.Get<CardConfig::UnitName>(), sixteen);
}

TEST(ConfigBlockFields, ShorterUnitNameKeepsTheBytesAfterItsNul)
{
    ConfigBlock block;
    block.Set<CardConfig::UnitName>("OLDNAME-LONGER");
    // "NEW" and one NUL occupy offsets 14 to 17. Bytes 18 to 27 still hold "OLDNAME-LONGER" from
    // its fifth character on.
    block.Set<CardConfig::UnitName>("NEW");
    EXPECT_EQ(block.Get<CardConfig::UnitName>(), "NEW");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.Data()) + 18, 10), "AME-LONGER");
}

TEST(ConfigBlockFields, EssIdIsPaddedWithNulBytes)
{
    ConfigBlock block;
    // The first ID fills all 32 bytes. Setting "SHOP" must zero the 28 bytes after it, unlike the
    // unit name, which keeps them.
    block.Set<CardConfig::EssId>("A-VERY-LONG-ESS-ID-OF-32-CHARS!!");
    block.Set<CardConfig::EssId>("SHOP");
    EXPECT_EQ(block.Get<CardConfig::EssId>(), "SHOP");
    const std::uint8_t* rest = block.Data() + CardConfig::EssId.offset + 4;
    EXPECT_TRUE(std::all_of(rest, rest + 28, [](std::uint8_t b) { return b == 0; }));
}

TEST(ConfigBlockFields, ReservedBytesSurviveSettingEveryNeighbour)
{
    ConfigBlock block;
    // Each byte holds its index modulo 256, so most overwrites by a setter change a value and show
    // up.
    std::iota(block.Data(), block.Data() + kConfigBlockSize, std::uint8_t(0));
    const ConfigBlock before = block;
    block.Set<CardConfig::LocalIpAddr>({0, 0, 0, 0});
    block.Set<CardConfig::PspBeaconMax>(0);
    block.Set<CardConfig::ConnInitiative>(0);
    block.Set<CardConfig::ManagerMacAddr>({});
    block.Set<CardConfig::DhcpTimeout>(0);
    block.Set<ExtConfig::WepFlags>(0);
    block.Set<ExtConfig::EnableApplication>(0);
    block.Set<ExtConfig::RestartDelay188>(0);
    // Each of these bytes sits at an edge of a reserved range; for example, 278 is the last of the
    // 68 reserved bytes from 211.
    for (std::size_t reserved : {0, 1, 34, 37, 39, 51, 60, 91, 209, 211, 278})
        EXPECT_EQ(block.Data()[reserved], before.Data()[reserved]) << "byte " << reserved;
}

TEST(ConfigBlockWep, IndexAboveThreeNamesTheFirstSlot)
{
    ConfigBlock block;
    for (int stored : {0, 3, 4, 7, 255}) {
        block.Set<ExtConfig::WepKeyIndex>(std::uint8_t(stored));
        // Only 0 to 3 name a slot. 4, 7 and 255 all fall back to slot 0.
        EXPECT_EQ(block.WepKeyIndexInUse(), stored <= 3 ? stored : 0) << "stored " << stored;
    }
}

TEST(ConfigBlockWep, SlotsAreFourteenBytesApartAndStayInsideWepKeys)
{
    ConfigBlock block;
    WepKey key;
    key.Length = ExtConfig::kWepKeyLength40;
    // The key bytes count up from 0x10, so the thirteenth is 0x1C.
    std::iota(key.Bytes.begin(), key.Bytes.end(), std::uint8_t(0x10));
    block.SetWepKey(2, key);

    EXPECT_EQ(block.GetWepKey(2), key);
    // Slot 2 starts at 150 + 2 × 14 = 178. Its first byte holds the length, 5 for kWepKeyLength40,
    // and thirteen key bytes follow, up to byte 191.
    EXPECT_EQ(block.Data()[150 + 28], 5);
    EXPECT_EQ(block.Data()[150 + 28 + 13], 0x1C);
    // Both neighbouring slots stay empty, so the write kept within its 14 bytes.
    EXPECT_EQ(block.GetWepKey(1), WepKey{});
    EXPECT_EQ(block.GetWepKey(3), WepKey{});

    const ConfigBlock before = block;
    // Indices 4 and -1 lie outside the four slots, so both writes are ignored, and reading slot 7
    // yields an empty key.
    block.SetWepKey(4, key);
    block.SetWepKey(-1, key);
    EXPECT_EQ(block, before);
    EXPECT_EQ(block.GetWepKey(7), WepKey{});
}

TEST(ConfigBlockBits, FlagsAndIndicesShareTheirByte)
{
    using namespace CardConfig;
    ConfigBlock block;
    // 0xA for the index plus 0x80 for the option-61 flag reads back as 0x8A.
    block.SetBits<ConnFlags>(ConnFlagBits::GroupNameIndex, 0xA);
    block.SetBits<ConnFlags>(ConnFlagBits::NoUnitNameInOption61, 1);
    EXPECT_EQ(block.Get<ConnFlags>(), 0x8A);
    // The index is recovered as 0xA, and the group name ends in the index as one hex digit, from 0
    // to F.
    EXPECT_EQ(DhcpGroupName(block.Bits<ConnFlags>(ConnFlagBits::GroupNameIndex)), "ZEPHRALINK OEMA");
    EXPECT_EQ(DhcpGroupName(0), "ZEPHRALINK OEM0");
    EXPECT_EQ(DhcpGroupName(15), "ZEPHRALINK OEMF");
}

// How a stated StructLength is taken: only 541 to 1040 bytes can be carried whole.
struct LengthCase {
    // The StructLength written into the block.
    unsigned structLength;
    // The extended length expected back, or kRecordBadLength.
    int expected;
};

// Names each parameter by its length in gtest output instead of a byte dump.
void PrintTo(const LengthCase& c, std::ostream* os)
{
    *os << "StructLength " << c.structLength;
}

class ExtendedRecordLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ExtendedRecordLength, OnlyLengthsTheBlockCanCarryWhole)
{
    ConfigBlock block;
    block.Set<ExtConfig::StructLength>(std::uint16_t(GetParam().structLength));
    // The extended length is the stated StructLength when it lies from 541 to 1040, and
    // kRecordBadLength otherwise. The basic length stays 128 regardless.
    EXPECT_EQ(block.RecordLength(ConfigRecordKind::Extended), GetParam().expected);
    EXPECT_EQ(CarriableExtendedLength(GetParam().structLength), GetParam().expected > 0);
    EXPECT_EQ(block.RecordLength(ConfigRecordKind::Basic), 128);

    // The vector starts non-empty so the test can see a bad length clear it rather than leave old
    // bytes.
    std::vector<std::uint8_t> written{1, 2, 3};
    const int size = block.RecordWithChecksum(ConfigRecordKind::Extended, written);
    if (GetParam().expected < 0) {
        EXPECT_EQ(size, kRecordBadLength);
        EXPECT_TRUE(written.empty());
    } else {
        // A good record is its stated length plus one checksum byte; for example, 600 gives 601.
        EXPECT_EQ(size, GetParam().expected + 1);
        EXPECT_EQ(written.size(), std::size_t(size));
    }
}

// 541 and 1040 are the inclusive bounds. 540 and 1041 lie just outside them, and 0, 128 and 65535
// further away.
INSTANTIATE_TEST_SUITE_P(StructLengths, ExtendedRecordLength,
                         ::testing::Values(LengthCase{541, 541}, LengthCase{600, 600}, LengthCase{1040, 1040},
                                           LengthCase{540, kRecordBadLength}, LengthCase{128, kRecordBadLength},
                                           LengthCase{0, kRecordBadLength}, LengthCase{1041, kRecordBadLength},
                                           LengthCase{65535, kRecordBadLength}));

struct StoreCase {
    const char* name;
    std::size_t received;  // bytes that arrived
    unsigned structLength; // what they say
    // The value StoreExtendedRecord must return: the stored length or an error code.
    int expected;
};

void PrintTo(const StoreCase& c, std::ostream* os)
{
    *os << c.name;
}

class StoreExtended : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoreExtended, StoresWholeRecordsOrNothing)
{
    const StoreCase& c = GetParam();
    // The 0x77 filler makes stored data distinguishable from the block's own bytes.
    std::vector<std::uint8_t> received(c.received, 0x77);
    // StructLength occupies offsets 128 and 129, so only 130 or more bytes can carry it. Shorter
    // input keeps the filler there.
    if (c.received >= 130)
        WriteField(received.data(), ExtConfig::StructLength, std::uint16_t(c.structLength));

    ConfigBlock block = ConfigBlock::FactoryDefaults(kCardTypeDs, {1, 12});
    std::fill(block.Data() + 541, block.Data() + kConfigBlockSize, 0x55); // stale bytes past the record
    const ConfigBlock before = block;

    // On an error the block must stay unchanged. On success exactly the stated length is copied
    // and everything after it is zeroed, wiping the stale 0x55 bytes.
    EXPECT_EQ(block.StoreExtendedRecord(received.data(), received.size()), c.expected);
    if (c.expected < 0) {
        EXPECT_EQ(block, before);
        return;
    }
    EXPECT_TRUE(std::equal(block.Data(), block.Data() + c.expected, received.begin()));
    EXPECT_TRUE(std::all_of(block.Data() + c.expected, block.Data() + kConfigBlockSize,
                            [](std::uint8_t b) { return b == 0; }));
}

// MoreBytesThanStated stores only 600 of its 1040 bytes. FewerBytesThanStated is truncated because
// 650 bytes cannot hold 700. A length that is bad in itself fails even when plenty of bytes
// arrived.
INSTANTIATE_TEST_SUITE_P(
    Records, StoreExtended,
    ::testing::Values(StoreCase{"Exact541", 541, 541, 541},
                      StoreCase{"MoreBytesThanStated", 1040, 600, 600},
                      StoreCase{"Whole1040", 1040, 1040, 1040},
                      StoreCase{"TooLongForTheBlock", 1100, 1041, kRecordBadLength},
                      StoreCase{"FixedFieldsMissing", 600, 540, kRecordBadLength},
                      StoreCase{"ZeroLength", 600, 0, kRecordBadLength},
                      StoreCase{"FewerBytesThanStated", 650, 700, kRecordTruncated},
                      StoreCase{"NoRoomForStructLength", 129, 0, kRecordTruncated},
                      StoreCase{"Nothing", 0, 0, kRecordTruncated}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoreBasic, ReplacesOnlyTheFirst128Bytes)
{
    ConfigBlock block = ConfigBlock::FactoryDefaults(kCardTypeDs, {1, 12});
    const ConfigBlock before = block;
    std::vector<std::uint8_t> received(128, 0x42);

    // 127 bytes cannot make a basic record, and a null pointer counts as no data. Both report
    // kRecordTruncated, and the first is shown to leave the block unchanged.
    EXPECT_EQ(block.StoreBasicRecord(received.data(), 127), kRecordTruncated);
    EXPECT_EQ(block, before);
    EXPECT_EQ(block.StoreBasicRecord(nullptr, 128), kRecordTruncated);

    EXPECT_EQ(block.StoreBasicRecord(received.data(), received.size()), 128);
    EXPECT_TRUE(std::all_of(block.Data(), block.Data() + 128, [](std::uint8_t b) { return b == 0x42; }));
    // Bytes from 128 on, including the extended fields, keep their factory values.
    EXPECT_TRUE(std::equal(block.Data() + 128, block.Data() + kConfigBlockSize, before.Data() + 128));
}

TEST(RecordWithChecksum, BasicRecordIs129BytesEndingInItsSum)
{
    ConfigBlock block;
    std::fill(block.Data(), block.Data() + kConfigBlockSize, 0x01);
    std::vector<std::uint8_t> written;
    EXPECT_EQ(block.RecordWithChecksum(ConfigRecordKind::Basic, written), 129);
    ASSERT_EQ(written.size(), 129u);
    // With every byte 1, the first 128 bytes sum to 128 and ConfigChecksum agrees, so only the
    // basic part is summed although the whole block is 1s.
    EXPECT_EQ(written.back(), 128);
    EXPECT_EQ(written.back(), ConfigChecksum(block.Data(), 128));
}

TEST(FactoryDefaults, ExtendedRecordOnlyWhereTheCardHasOne)
{
    const ConfigBlock fh = ConfigBlock::FactoryDefaults(kCardTypeFh, {4, 86});
    const ConfigBlock ds = ConfigBlock::FactoryDefaults(kCardTypeDs, {1, 12});

    // The kCardTypeFh block has no extended record: StructLength is 0 and every byte past the
    // basic record is zero.
    EXPECT_EQ(fh.Get<ExtConfig::StructLength>(), 0);
    EXPECT_TRUE(std::all_of(fh.Data() + 128, fh.Data() + kConfigBlockSize, [](std::uint8_t b) { return b == 0; }));
    // The kCardTypeDs block states a 541-byte extended record of version 1, yet its first 128
    // bytes equal those of the other type.
    EXPECT_EQ(ds.RecordLength(ConfigRecordKind::Extended), 541);
    EXPECT_EQ(ds.Get<ExtConfig::StructVersion>(), 1);
    EXPECT_TRUE(SameBasicConfig({fh.Data(), 128}, {ds.Data(), 128}));

    // Values the editors accept as they are, so a virtual card can be programmed unchanged.
    using namespace CardConfig;
    // Each default lies within the range the editors accept; for example, the PSP beacon minimum
    // does not exceed the maximum.
    EXPECT_EQ(fh.Get<CmdEscape>(), 0x05);
    EXPECT_GE(fh.Get<RetryTimeout>(), 100);
    EXPECT_NE(fh.Get<TcpUdpPort>(), 0);
    EXPECT_TRUE(fh.Get<PspAlgorithm>() >= 1 && fh.Get<PspAlgorithm>() <= 10);
    EXPECT_LE(fh.Get<PspBeaconMin>(), fh.Get<PspBeaconMax>());
    EXPECT_TRUE(fh.Get<SerialBaud>() >= 1 && fh.Get<SerialBaud>() <= 7);
    EXPECT_TRUE(ds.Get<ExtConfig::RestartDelay188>() >= 36 && ds.Get<ExtConfig::RestartDelay188>() <= 127);
    EXPECT_TRUE(ds.Get<ExtConfig::AuthAlgorithm>() == 1 || ds.Get<ExtConfig::AuthAlgorithm>() == 2);
    EXPECT_NE(ds.Get<ExtConfig::BasicRates>(), 0);
    EXPECT_NE(ds.Get<ExtConfig::TxRates>(), 0);
    for (auto seconds : {ds.Get<ExtConfig::PowerOffTimeout>(), ds.Get<ExtConfig::MinPowerOnTime>(),
                         ds.Get<ExtConfig::PowerOffIdleTimeout>()})
        EXPECT_GE(seconds, 1);
}

} // namespace
} // namespace kolvra

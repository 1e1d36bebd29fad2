/*
 * Checks the card status record. A card type byte sits at 1, the MAC address at 2 to 7 and the
 * IPv4 address at 8 to 11, followed by texts at 12, 28 and 44 and a marker byte at 64. A major and
 * minor version are parsed from the software text at 28 and can be written back into it.
 * SameStatusParameters compares two stored records, and the table of byte changes shows which
 * bytes it counts.
 */
#include "protocol/StatusRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace kolvra {
namespace {

// A status record as a card of type 1 with firmware 1.12 sends it.
std::vector<std::uint8_t> CardStatus()
{
    // The texts are copied without terminators; the zero-filled vector supplies the NUL after each
    // one.
    std::vector<std::uint8_t> bytes(kStatusRecordSize, 0);
    bytes[1] = 1;
    const std::uint8_t mac[] = {0x02, 0x5A, 0xC1, 0x12, 0x34, 0x56};
    std::memcpy(&bytes[2], mac, 6);
    const std::uint8_t ip[] = {10, 0, 0, 42};
    std::memcpy(&bytes[8], ip, 4);
    std::memcpy(&bytes[12], "DS 1.12 B3", 10);
    std::memcpy(&bytes[28], "Version 1.12", 12);
    std::memcpy(&bytes[44], "Till 4", 6);
    bytes[64] = 1;
    return bytes;
}

TEST(StatusRecord, FieldsOfACardsStatus)
{
    const auto bytes = CardStatus();
    StatusRecord status;
    // Store reports the bytes it took, 71 for a full status record.
    ASSERT_EQ(status.Store(bytes.data(), bytes.size()), 71);
    EXPECT_EQ(status.Get<Status::CardType>(), 1);
    EXPECT_EQ(MacAddressText(status.Get<Status::CardMacAddr>()), "02:5A:C1:12:34:56");
    EXPECT_EQ(Ipv4AddressText(status.Get<Status::CardIpAddr>()), "10.0.0.42");
    EXPECT_EQ(status.Get<Status::FirmwareVersionText>(), "DS 1.12 B3");
    EXPECT_EQ(status.Get<Status::SoftwareVersionText>(), "Version 1.12");
    EXPECT_EQ(status.Get<Status::CardName>(), "Till 4");
    EXPECT_EQ(status.Get<Status::Marker>(), 1);

    FirmwareVersion version;
    // ReadVersion returns how many numbers it took. Here it reads "1.12" from the software text,
    // starting eight characters into "Version 1.12".
    EXPECT_EQ(status.ReadVersion(version), 2);
    EXPECT_EQ(version, (FirmwareVersion{1, 12}));
}

TEST(StatusRecord, ShortStatusIsRefusedAndChangesNothing)
{
    const auto bytes = CardStatus();
    StatusRecord status;
    // Copy of the default record, used to show that a refused Store changes nothing.
    const StatusRecord before = status;
    EXPECT_EQ(status.Store(bytes.data(), 70), kRecordTruncated);
    EXPECT_EQ(status, before);
    // A null source is refused even when the stated length is enough.
    EXPECT_EQ(status.Store(nullptr, 71), kRecordTruncated);
}

// numbersTaken is ReadVersion's expected return; numbers it does not take keep their 9.99 starting
// values.
struct VersionCase {
    const char* name;
    std::string softwareText; // up to 16 characters
    std::string cardName;
    int numbersTaken;
    FirmwareVersion expected; // starting from 9.99
};

void PrintTo(const VersionCase& c, std::ostream* os)
{
    *os << c.name;
}

class VersionText : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionText, ReadsTwoNumbersEightCharactersIn)
{
    const VersionCase& c = GetParam();
    StatusRecord status;
    // Texts go straight into the record bytes at the software text offset 28 and the card name
    // offset 44; everything else stays zero.
    std::memcpy(status.Data() + 28, c.softwareText.data(), c.softwareText.size());
    std::memcpy(status.Data() + 44, c.cardName.data(), c.cardName.size());
    FirmwareVersion version{9, 99};
    EXPECT_EQ(status.ReadVersion(version), c.numbersTaken);
    EXPECT_EQ(version, c.expected);
}

// "ABCDEFGH 5.01" has a blank at index 8 that is skipped. "Version 5" takes only the major, so the
// minor stays 99. "V4.86" is shorter than eight characters, so nothing is taken. For "Version
// 300.1" the major stays 9 while the minor 1 is taken, and 1 is returned. "Version:2.000000" fills
// all 16 bytes and gives 2.0.
INSTANTIATE_TEST_SUITE_P(
    Texts, VersionText,
    ::testing::Values(VersionCase{"TwoDigitMinor", "Version 4.86", "", 2, {4, 86}},
                      VersionCase{"OneDigitMinor", "Version 1.9", "", 2, {1, 9}},
                      VersionCase{"LeadingBlank", "ABCDEFGH 5.01", "", 2, {5, 1}},
                      VersionCase{"NoMinor", "Version 5", "", 1, {5, 99}},
                      VersionCase{"NotANumber", "Version x.12", "", 0, {9, 99}},
                      VersionCase{"TextTooShort", "V4.86", "", 0, {9, 99}},
                      VersionCase{"MajorTooLarge", "Version 300.1", "", 1, {9, 1}},
                      // A full text has no NUL; the card name after it is not read as digits.
                      VersionCase{"FullFieldStopsAtItsEnd", "Version:2.000000", "77", 2, {2, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatusRecord, SoftwareVersionIsWrittenSoThatItReadsBack)
{
    StatusRecord status;
    // The minor is written as two digits, so {4, 5} becomes "Version 4.05", and the version reads
    // back from character 8.
    status.SetSoftwareVersion({4, 5});
    EXPECT_EQ(status.Get<Status::SoftwareVersionText>(), "Version 4.05");
    FirmwareVersion version;
    EXPECT_EQ(status.ReadVersion(version), 2);
    EXPECT_EQ(version, (FirmwareVersion{4, 5}));
}

// change edits the raw bytes before they are stored a second time; same is the expected result of
// SameStatusParameters.
struct ChangeCase {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> change;
    bool same;
};

void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class StatusChange : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(StatusChange, OnlyAddressMarkerAndTextsCount)
{
    // The original bytes are stored first, then the changed copy goes into a second record.
    auto bytes = CardStatus();
    StatusRecord stored;
    stored.Store(bytes.data(), bytes.size());
    GetParam().change(bytes);
    StatusRecord fresh;
    fresh.Store(bytes.data(), bytes.size());
    EXPECT_EQ(SameStatusParameters(stored, fresh), GetParam().same);
}

// Byte 0, bytes 60 and 70, and byte 54 (past the NUL ending "Till 4" at 50) do not affect the
// comparison. The IP octet at 11, the marker at 64, the first firmware text byte, the last digit
// of "Version 1.12" at 39 and the '4' of the card name at 49 each do.
INSTANTIATE_TEST_SUITE_P(
    Changes, StatusChange,
    ::testing::Values(ChangeCase{"Nothing", [](auto&) {}, true},
                      ChangeCase{"FirstByte", [](auto& b) { b[0] = 9; }, true},
                      ChangeCase{"UninterpretedTail", [](auto& b) { b[60] = 9; b[70] = 9; }, true},
                      ChangeCase{"NameAfterItsNul", [](auto& b) { b[44 + 10] = 'Z'; }, true},
                      ChangeCase{"IpAddress", [](auto& b) { b[11] = 43; }, false},
                      ChangeCase{"Marker", [](auto& b) { b[64] = 0; }, false},
                      ChangeCase{"FirmwareText", [](auto& b) { b[12] = 'X'; }, false},
                      ChangeCase{"SoftwareText", [](auto& b) { b[28 + 11] = '3'; }, false},
                      ChangeCase{"CardName", [](auto& b) { b[44 + 5] = '5'; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FirmwareVersion, ShownWithTwoDigitMinorAndComparedAsANumber)
{
    // Text pads the minor to two digits. Number is major times 100 plus minor, so 4.86 gives 486.
    // In these checks only 0.0 is unknown.
    EXPECT_EQ((FirmwareVersion{4, 5}).Text(), "4.05");
    EXPECT_EQ((FirmwareVersion{1, 12}).Text(), "1.12");
    EXPECT_EQ((FirmwareVersion{4, 86}).Number(), 486);
    EXPECT_FALSE((FirmwareVersion{0, 0}).Known());
    EXPECT_TRUE((FirmwareVersion{0, 1}).Known());
}

} // namespace
} // namespace kolvra

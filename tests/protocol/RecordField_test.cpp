/*
 * Checks the record field helpers. Text fields are written inside their bounds with either a
 * single terminator or NUL padding, and read back up to the first NUL or the field end.
 * Sixteen-bit words are stored least significant byte first. Addresses are formatted and parsed as
 * text. Masked bits of a byte field in a fixed record can be read and replaced without touching
 * the others.
 */
#include "protocol/RecordField.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace kolvra {
namespace {

// One write case: the fill mode and text handed to WriteField, and the six-byte record expected
// afterwards.
struct TextCase {
    const char* name;
    TextFill fill;
    std::string written;
    std::array<std::uint8_t, 6> expected; // field of 4 bytes at offset 1, framed by guards
};

// Lets gtest print the case name in failure output instead of the raw bytes.
void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

class TextFieldWrite : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextFieldWrite, WritesInsideTheFieldOnly)
{
    const TextCase& c = GetParam();
    // The 0xEE guards at both ends catch any write outside the four-byte field, and the letters
    // 'w' to 'z' show which field bytes a write leaves alone.
    std::array<std::uint8_t, 6> record{0xEE, 'w', 'x', 'y', 'z', 0xEE};
    WriteField(record.data(), TextField{1, 4, c.fill}, c.written);
    EXPECT_EQ(record, c.expected);
}

// With Terminate, "ab" writes a, b and one NUL and keeps 'z'. PadWithNul also clears the last
// byte. A four-character text fills the field with no NUL, longer text is cut at four, and empty
// text writes only a NUL at offset 1.
INSTANTIATE_TEST_SUITE_P(
    Fills, TextFieldWrite,
    ::testing::Values(
        TextCase{"TerminateKeepsBytesAfterNul", TextFill::Terminate, "ab", {0xEE, 'a', 'b', 0, 'z', 0xEE}},
        TextCase{"PadClearsToFieldEnd", TextFill::PadWithNul, "ab", {0xEE, 'a', 'b', 0, 0, 0xEE}},
        TextCase{"FullFieldHasNoNul", TextFill::Terminate, "abcd", {0xEE, 'a', 'b', 'c', 'd', 0xEE}},
        TextCase{"LongerTextIsCut", TextFill::PadWithNul, "abcdefgh", {0xEE, 'a', 'b', 'c', 'd', 0xEE}},
        TextCase{"EmptyText", TextFill::Terminate, "", {0xEE, 0, 'x', 'y', 'z', 0xEE}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextFieldRead, EndsAtFirstNulOrFieldEnd)
{
    const std::uint8_t withNul[] = {'a', 'b', 0, 'c', 'Z'};
    const std::uint8_t full[] = {'a', 'b', 'c', 'd', 'Z'};
    // With a NUL, reading stops at it. Without one, it stops after four bytes, so the 'Z' just
    // past the field never shows up.
    EXPECT_EQ(ReadField(withNul, TextField{0, 4, TextFill::Terminate}), "ab");
    EXPECT_EQ(ReadField(full, TextField{0, 4, TextFill::Terminate}), "abcd");
}

TEST(NumberFields, Word16IsLeastSignificantByteFirst)
{
    std::uint8_t record[3] = {0, 0, 0};
    // 0x1234 at offset 1 lands as 0x34 in byte 1 and 0x12 in byte 2.
    WriteField(record, Word16Field{1}, 0x1234);
    EXPECT_EQ(record[1], 0x34);
    EXPECT_EQ(record[2], 0x12);
    EXPECT_EQ(ReadField(record, Word16Field{1}), 0x1234);
}

TEST(AddressText, Ipv4IsShownFirstByteFirstAndParsedBack)
{
    const Ipv4Address address{192, 168, 1, 254};
    EXPECT_EQ(Ipv4AddressText(address), "192.168.1.254");
    EXPECT_EQ(Ipv4AddressParse("192.168.1.254"), address);
    // Octets missing from the text come back as zero.
    EXPECT_EQ(Ipv4AddressParse("10.1"), (Ipv4Address{10, 1, 0, 0}));
    EXPECT_EQ(MacAddressText({0x02, 0x5A, 0xC1, 0x0A, 0xBC, 0xFF}), "02:5A:C1:0A:BC:FF");
}

TEST(FixedRecordBits, ReadAndReplaceOnlyTheMaskedBits)
{
    struct Record : FixedRecord<2> {};
    constexpr ByteField flags{1};
    Record record;
    record.Set<flags>(0xA5); // 1010 0101
    // Bits masks the byte and shifts the result down to the mask's lowest bit: 0xA5 & 0x0F is 0x5,
    // and the set top bit under mask 0x80 reads as 1.
    EXPECT_EQ(record.Bits<flags>(0x0F), 0x5u);
    EXPECT_EQ(record.Bits<flags>(0x80), 1u);
    EXPECT_EQ(record.Bits<flags>(0x40), 0u);

    // SetBits shifts the value up to the mask and replaces only those bits: the low nibble 0xA
    // turns 0xA5 into 0xAA, and bit 6 turns 0xAA into 0xEA.
    record.SetBits<flags>(0x0F, 0xA);
    EXPECT_EQ(record.Get<flags>(), 0xAA);
    record.SetBits<flags>(0x40, 1);
    EXPECT_EQ(record.Get<flags>(), 0xEA);
    // 0xFF under mask 0x30 sets only bits 4 and 5, so 0xEA becomes 0xFA.
    record.SetBits<flags>(0x30, 0xFF); // value wider than the mask stays inside it
    EXPECT_EQ(record.Get<flags>(), 0xFA);
}

} // namespace
} // namespace kolvra

/*
 * Tests for the text helpers that format and parse MAC addresses, IPv4 addresses, hex numbers and
 * hex byte strings, and that mirror the bits of bytes. Ipv4Text and Ipv4Parse use opposite byte
 * orders, and the round trip below pins that down. HexTextToBytes and BytesToHexText are checked
 * against each other.
 */
#include "app/TextUtil.h"

#include <gtest/gtest.h>

#include <vector>

namespace kolvra {
namespace {

TEST(TextUtilTest, MacAndIpv4Texts)
{
    const std::uint8_t mac[6] = {0x02, 0x5A, 0xC1, 0x0B, 0xFF, 0x00};
    EXPECT_EQ(MacText(mac), "02:5A:C1:0B:FF:00");
    // Ipv4Text prints the lowest byte first: 0x0100A8C0 gives C0=192, A8=168, 00=0, 01=1.
    EXPECT_EQ(Ipv4Text(0x0100A8C0), "192.168.0.1");
    EXPECT_EQ(Ipv4Text(0xFFFFFFFF), "255.255.255.255");
    EXPECT_EQ(Ipv4Text(0), "0.0.0.0");
}

TEST(TextUtilTest, Ipv4ParsePutsTheFirstNumberHighest)
{
    struct Case {
        const char* text;
        std::uint32_t value;
    };
    // Missing parts read as zero ("10.1" fills only the top two bytes), a fifth number is ignored,
    // and a stray character after a number does not stop the rest.
    for (const Case& c : {Case{"192.168.0.1", 0xC0A80001}, Case{"255.255.255.255", 0xFFFFFFFF}, Case{"10.1", 0x0A010000},
                          Case{"", 0}, Case{"1.2.3.4.5", 0x01020304}, Case{"1x.2.3.4", 0x01020304}})
        EXPECT_EQ(Ipv4Parse(c.text), c.value) << c.text;
    // The text helper writes the lowest byte first, so the two use opposite byte orders.
    EXPECT_EQ(Ipv4Text(Ipv4Parse("10.20.30.40")), "40.30.20.10");
}

TEST(TextUtilTest, HexNumberParseStopsAtTheFirstOtherCharacter)
{
    struct Case {
        const char* text;
        std::uint32_t value;
    };
    // Parsing stops at the first character that is not a hex digit: "ff:00" gives 0xFF, and "0x10"
    // stops at 'x' after reading 0. A leading space or non-digit gives 0.
    for (const Case& c : {Case{"1A2b", 0x1A2B}, Case{"ff:00", 0xFF}, Case{"DEADBEEF", 0xDEADBEEF}, Case{"", 0},
                          Case{"g1", 0}, Case{" 1", 0}, Case{"0x10", 0}})
        EXPECT_EQ(HexNumberParse(c.text), c.value) << c.text;
}

TEST(TextUtilTest, ReverseBitsMirrorsEveryByte)
{
    std::vector<std::uint8_t> bytes = {0x01, 0x02, 0xF0, 0xA5, 0x00, 0x80, 0x3C, 0x12};
    ReverseBits(bytes.data(), bytes.size());
    // Each byte is mirrored in place: 0x12 (00010010) becomes 0x48 (01001000). Bit patterns that
    // are their own mirror, such as 0xA5 and 0x3C, stay the same.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x80, 0x40, 0x0F, 0xA5, 0x00, 0x01, 0x3C, 0x48}));
    // A single-byte overload is applied twice to each of the 256 values and must give back the
    // original.
    for (int byte = 0; byte < 256; ++byte)
        EXPECT_EQ(ReverseBits(ReverseBits(std::uint8_t(byte))), byte);
}

TEST(TextUtilTest, HexTextToBytesTakesOnlyCardDigits)
{
    struct Case {
        const char* text;
        bool ok;
        std::vector<std::uint8_t> bytes;
    };
    // Only the digits 0-9 and upper-case A-F are accepted. The rejected characters sit just
    // outside those ranges in ASCII: '/' comes before '0', ':' after '9', and '@' before 'A'.
    // Lower-case 'a' and a space are rejected too.
    const Case cases[] = {
        {"0A1B", true, {0x0A, 0x1B}}, {"FF00", true, {0xFF, 0x00}}, {"9AF0", true, {0x9A, 0xF0}},
        {"0a1B", false, {}},          {"G000", false, {}},          {"0:00", false, {}},
        {"0@00", false, {}},          {"/000", false, {}},          {"00 0", false, {}},
    };
    for (const Case& c : cases) {
        // The output buffer is two bytes, so four characters of text are read. Its contents are
        // compared only when the call succeeds.
        std::vector<std::uint8_t> out(2);
        ASSERT_EQ(HexTextToBytes(c.text, 2, out.data()), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out, c.bytes) << c.text;
        }
    }
}

TEST(TextUtilTest, BytesToHexTextRoundTrips)
{
    const std::uint8_t bytes[] = {0x00, 0xAB, 0x5F, 0x10};
    EXPECT_EQ(BytesToHexText(bytes, sizeof bytes), "00AB5F10");
    char text[3] = {'x', 'x', 'x'};
    // The buffer form writes two characters per byte and nothing else, so the third 'x' must
    // survive.
    BytesToHexText(bytes + 1, 1, text);
    EXPECT_EQ(std::string(text, 3), "ABx") << "no terminator written";
    std::uint8_t back[4];
    ASSERT_TRUE(HexTextToBytes(BytesToHexText(bytes, 4).c_str(), 4, back));
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 4), std::vector<std::uint8_t>(bytes, bytes + 4));
}

} // namespace
} // namespace kolvra

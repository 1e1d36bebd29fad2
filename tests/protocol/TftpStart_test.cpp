/*
 * Checks the TFTP start payload: the four address bytes with the most significant first, the file
 * name bytes exactly as given, then a NUL.
 */
#include "protocol/TftpStart.h"

#include <gtest/gtest.h>

#include <string>

using namespace kolvra;

namespace {

TEST(TftpStartPayload, AddressFirstOctetFirstThenTheNameAndItsTerminator)
{
    using Bytes = std::vector<std::uint8_t>;
    EXPECT_EQ(TftpStartPayload(0x0A010203, "fw.bin"),
              (Bytes{0x0A, 0x01, 0x02, 0x03, 0x66, 0x77, 0x2E, 0x62, 0x69, 0x6E, 0x00}));
    // No path conversion: separators and case go as typed.
    EXPECT_EQ(TftpStartPayload(0xC0A80001, "A\\b/c"), (Bytes{192, 168, 0, 1, 'A', '\\', 'b', '/', 'c', 0}));
    // A 400-character name is cut to kTftpFileNameMax, and the NUL is still the last byte.
    Bytes longName = TftpStartPayload(0x01020304, std::string(400, 'x'));
    EXPECT_EQ(longName.size(), 4 + kTftpFileNameMax + 1);
    EXPECT_EQ(longName.back(), 0);
}

} // namespace

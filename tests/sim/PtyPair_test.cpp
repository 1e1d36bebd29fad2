#include "support/PtyPair.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kolvra::test {
namespace {

// Every byte value must cross the line untouched in both directions: the serial framing relies
// on 0x05, 0x0D and 0x0A, and raw mode must neither translate nor swallow them.
TEST(PtyPair, CarriesEveryByteValueUnchangedBothWays)
{
    PtyPair pty;
    ASSERT_TRUE(pty.isOpen()) << pty.error();
    std::vector<std::uint8_t> all(256);
    for (int value = 0; value < 256; ++value)
        all[value] = static_cast<std::uint8_t>(value);

    ASSERT_TRUE(PtyPair::writeAll(pty.masterFd(), all));
    EXPECT_EQ(PtyPair::readExactly(pty.slaveFd(), all.size(), 5000), all);
    ASSERT_TRUE(PtyPair::writeAll(pty.slaveFd(), all));
    EXPECT_EQ(PtyPair::readExactly(pty.masterFd(), all.size(), 5000), all);
}

TEST(PtyPair, ReadUntilLeavesTheRestOnTheLine)
{
    PtyPair pty;
    ASSERT_TRUE(pty.isOpen()) << pty.error();
    ASSERT_TRUE(PtyPair::writeAll(pty.masterFd(), std::string("\x05" "AB\r" "#0001\r\n")));

    std::vector<std::uint8_t> first = PtyPair::readUntil(pty.slaveFd(), '\r', 5000);
    EXPECT_EQ(std::string(first.begin(), first.end()), "\x05" "AB\r");
    std::vector<std::uint8_t> rest = PtyPair::readExactly(pty.slaveFd(), 7, 5000);
    EXPECT_EQ(std::string(rest.begin(), rest.end()), "#0001\r\n");
    EXPECT_TRUE(PtyPair::readSome(pty.slaveFd(), 50).empty());
}

// Code under test opens the device by its path, as it would open a real serial port.
TEST(PtyPair, SlavePathOpensAgainAfterCloseSlave)
{
    PtyPair pty;
    ASSERT_TRUE(pty.isOpen()) << pty.error();
    pty.closeSlave();
    int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(PtyPair::writeAll(fd, std::string("ping")));
    std::vector<std::uint8_t> got = PtyPair::readExactly(pty.masterFd(), 4, 5000);
    EXPECT_EQ(std::string(got.begin(), got.end()), "ping");
    ::close(fd);
}

} // namespace
} // namespace kolvra::test

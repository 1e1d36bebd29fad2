/*
 * Checks the card simulator's command-line parser: ParseCardSimOptions fills a CardSimOptions or
 * returns false with a non-empty error, CardSimUsage names each option, and NthCardSettings
 * derives the settings of further cards on a network from the first card's.
 */
#include "sim/CardSimOptions.h"

#include <gtest/gtest.h>

namespace kolvra {
namespace {

using Args = std::vector<std::string>;
using Medium = CardSimOptions::Medium;

// Parses a command line that must be accepted; a refusal is reported with its error text, but the
// test still goes on with whatever the options hold.
CardSimOptions Parsed(const Args& args)
{
    CardSimOptions options;
    std::string error;
    EXPECT_TRUE(ParseCardSimOptions(args, options, error)) << error;
    return options;
}

TEST(CardSimOptions, MediaAndCardOptionsAreRead)
{
    CardSimOptions pty = Parsed({"--pty"});
    EXPECT_EQ(pty.medium, Medium::Pty);
    // Without --type or --mac a card is type 1 with MAC 02:5A:C1:00:00:01.
    EXPECT_EQ(pty.card.type, 1);
    EXPECT_EQ(pty.card.mac, (std::array<std::uint8_t, 6>{0x02, 0x5A, 0xC1, 0, 0, 1}));

    CardSimOptions serial = Parsed({"--serial", "/dev/ttyUSB0", "--log", "cards.log", "--capture", "cards.pcapng"});
    EXPECT_EQ(serial.medium, Medium::Serial);
    EXPECT_EQ(serial.device, "/dev/ttyUSB0");
    EXPECT_EQ(serial.logFile, "cards.log");
    EXPECT_EQ(serial.captureFile, "cards.pcapng");

    // Firmware 5.01 reads as major 5 and minor 1, --mac takes lower- and upper-case hex, and
    // options may come in any order.
    CardSimOptions net = Parsed({"--firmware", "5.01", "--net", "eth1", "--count", "3", "--type", "0",
                                 "--mac", "02:5a:c1:10:20:3F", "--ip", "192.168.0.250", "--name", "KIOSK"});
    EXPECT_EQ(net.medium, Medium::Network);
    EXPECT_EQ(net.device, "eth1");
    EXPECT_EQ(net.count, 3);
    EXPECT_EQ(net.card.type, 0);
    EXPECT_EQ(net.card.firmwareMajor, 5);
    EXPECT_EQ(net.card.firmwareMinor, 1);
    EXPECT_EQ(net.card.mac, (std::array<std::uint8_t, 6>{0x02, 0x5A, 0xC1, 0x10, 0x20, 0x3F}));
    EXPECT_EQ(net.card.ip, (std::array<std::uint8_t, 4>{192, 168, 0, 250}));
    EXPECT_EQ(net.card.name, "KIOSK");
}

// The type decides the firmware a card gets unless one is given, wherever --type stands.
TEST(CardSimOptions, DefaultFirmwareFollowsTheType)
{
    // Type 0 defaults to firmware 4.44 and type 1 to 1.12, whether --type stands before or after
    // the medium.
    CardSimOptions fh = Parsed({"--type", "0", "--pty"});
    EXPECT_EQ(fh.card.firmwareMajor, 4);
    EXPECT_EQ(fh.card.firmwareMinor, 44);
    CardSimOptions ds = Parsed({"--pty", "--type", "1"});
    EXPECT_EQ(ds.card.firmwareMajor, 1);
    EXPECT_EQ(ds.card.firmwareMinor, 12);
}

TEST(CardSimOptions, HelpNeedsNothingElse)
{
    EXPECT_TRUE(Parsed({"--help"}).help);
    // With -h no medium is needed, and --count is not checked against one.
    EXPECT_TRUE(Parsed({"-h", "--count", "2"}).help);
    for (const char* option : {"--pty", "--serial", "--net", "--count", "--type", "--firmware", "--mac",
                               "--ip", "--name", "--log", "--capture", "--help"})
        EXPECT_NE(CardSimUsage().find(option), std::string::npos) << option;
}

TEST(CardSimOptions, BadCommandLinesAreRefusedWithAReason)
{
    // Each line is refused: no medium, two media, a count with a pty or of 0, 1001 or text, a
    // missing or empty value, type 2, firmware 4.4, 4, 256.01 or -1.10, a MAC with five bytes, a
    // non-hex digit or dashes, an address with three parts, a part over 255 or a leading space, a
    // 16-character name, and an unknown option.
    const std::vector<Args> cases = {
        {},
        {"--type", "1"},
        {"--pty", "--serial", "/dev/ttyS0"},
        {"--pty", "--count", "2"},
        {"--net", "eth0", "--count", "0"},
        {"--net", "eth0", "--count", "1001"},
        {"--net", "eth0", "--count", "two"},
        {"--net"},
        {"--serial", ""},
        {"--pty", "--type", "2"},
        {"--pty", "--firmware", "4.4"},
        {"--pty", "--firmware", "4"},
        {"--pty", "--firmware", "256.01"},
        {"--pty", "--firmware", "-1.10"},
        {"--pty", "--mac", "02:5A:C1:00:00"},
        {"--pty", "--mac", "02:5A:C1:00:00:0G"},
        {"--pty", "--mac", "02-5A-C1-00-00-01"},
        {"--pty", "--ip", "10.0.0"},
        {"--pty", "--ip", "10.0.0.256"},
        {"--pty", "--ip", " 10.0.0.1"},
        {"--pty", "--name", ""},
        {"--pty", "--name", "SIXTEEN-CHARS-XX"},
        {"--pty", "--log", ""},
        {"--pty", "--capture", ""},
        {"--pty", "--bogus"},
    };
    for (const Args& args : cases) {
        std::string joined;
        for (const auto& arg : args)
            joined += "[" + arg + "]";
        CardSimOptions options;
        std::string error;
        EXPECT_FALSE(ParseCardSimOptions(args, options, error)) << joined;
        EXPECT_FALSE(error.empty()) << joined;
    }
}

TEST(CardSimOptions, CardsOnANetworkCountUpWithCarry)
{
    VirtualCardSettings first;
    first.mac = {0x02, 0x5A, 0xC1, 0x00, 0x00, 0xFF};
    first.ip = {10, 0, 0, 255};
    VirtualCardSettings second = NthCardSettings(first, 1);
    EXPECT_EQ(second.mac, (std::array<std::uint8_t, 6>{0x02, 0x5A, 0xC1, 0x00, 0x01, 0x00}));
    EXPECT_EQ(second.ip, (std::array<std::uint8_t, 4>{10, 0, 1, 0}));
    // From the default first MAC ending 01, index 2 gives ...03; index 0 returns the first card's
    // MAC unchanged.
    VirtualCardSettings third = NthCardSettings(VirtualCardSettings{}, 2);
    EXPECT_EQ(third.mac, (std::array<std::uint8_t, 6>{0x02, 0x5A, 0xC1, 0x00, 0x00, 0x03}));
    EXPECT_EQ(NthCardSettings(first, 0).mac, first.mac);
}

} // namespace
} // namespace kolvra

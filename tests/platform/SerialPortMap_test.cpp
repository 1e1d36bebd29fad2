/*
 * Tests how SerialPortMap turns COM names into device paths. Only COM1 to COM4, in any letter
 * case, are port names. Each defaults to the /dev/ttyS device one below its number, and an empty
 * override keeps that default.
 */
#include "platform/SerialPortMap.h"

#include <gtest/gtest.h>

namespace kolvra {
namespace {

TEST(SerialPortMap, OnlyComOneToFourAreNamesInAnyCase)
{
    const struct {
        const char* name;
        int number;
    } cases[] = {
        {"COM1", 1}, {"COM2", 2}, {"COM3", 3}, {"COM4", 4}, {"COM0", 0}, {"COM5", 0},
        {"COM10", 0}, {"COM", 0}, {"com1", 1}, {"Com4", 4}, {"cOm5", 0}, {"COM1 ", 0}, {" COM1", 0}, {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SerialPortMap::PortNumber(c.name), c.number) << '"' << c.name << '"';
}

TEST(SerialPortMap, DefaultsToTheFirstFourUartsAndTakesOtherDevices)
{
    SerialPortMap map;
    // The default device is the port number minus one: COM1 gives ttyS0 and COM4 gives ttyS3.
    EXPECT_EQ(map.DeviceFor("COM1"), "/dev/ttyS0");
    EXPECT_EQ(map.DeviceFor("COM4"), "/dev/ttyS3");
    EXPECT_EQ(map.DeviceFor("COM5"), "");

    map.SetDevice(1, "/dev/ttyUSB0");
    map.SetDevice(2, "");      // keeps the default
    // Port 5 is outside the map, so the call is ignored and COM5 still has no device.
    map.SetDevice(5, "/dev/x"); // no such port
    EXPECT_EQ(map.DeviceFor("COM1"), "/dev/ttyUSB0");
    EXPECT_EQ(map.DeviceFor("COM2"), "/dev/ttyS1");
    EXPECT_EQ(map.DeviceFor("COM5"), "");
}

TEST(SerialPortMap, TakesTheDevicesItIsHanded)
{
    // The four entries are for COM1 to COM4 in order.
    const SerialPortMap map({"/dev/ttyUSB0", "", "/dev/pts/7", ""});
    EXPECT_EQ(map.DeviceFor("COM1"), "/dev/ttyUSB0");
    EXPECT_EQ(map.DeviceFor("com1"), "/dev/ttyUSB0") << "names in any case, as the settings file";
    EXPECT_EQ(map.DeviceFor("COM2"), "/dev/ttyS1") << "an empty entry keeps the default";
    EXPECT_EQ(map.DeviceFor("COM3"), "/dev/pts/7");
    EXPECT_EQ(map.DeviceFor("COM4"), "/dev/ttyS3");
}

} // namespace
} // namespace kolvra

#include "platform/SerialPortMap.h"

#include "app/Settings.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

namespace kolvra {
namespace {

TEST(SerialPortMap, OnlyComOneToFourAreNames)
{
    const struct {
        const char* name;
        int number;
    } cases[] = {
        {"COM1", 1}, {"COM2", 2}, {"COM3", 3}, {"COM4", 4}, {"COM0", 0}, {"COM5", 0},
        {"COM10", 0}, {"COM", 0}, {"com1", 0}, {"COM1 ", 0}, {" COM1", 0}, {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SerialPortMap::PortNumber(c.name), c.number) << '"' << c.name << '"';
}

TEST(SerialPortMap, DefaultsToTheFirstFourUartsAndTakesOtherDevices)
{
    SerialPortMap map;
    EXPECT_EQ(map.DeviceFor("COM1"), "/dev/ttyS0");
    EXPECT_EQ(map.DeviceFor("COM4"), "/dev/ttyS3");
    EXPECT_EQ(map.DeviceFor("COM5"), "");

    map.SetDevice(1, "/dev/ttyUSB0");
    map.SetDevice(2, "");      // keeps the default
    map.SetDevice(5, "/dev/x"); // no such port
    EXPECT_EQ(map.DeviceFor("COM1"), "/dev/ttyUSB0");
    EXPECT_EQ(map.DeviceFor("COM2"), "/dev/ttyS1");
    EXPECT_EQ(map.DeviceFor("COM5"), "");
}

TEST(SerialPortMap, ReadsTheDevicesFromThePortsSection)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const std::string folder = directory.path().toStdString();
    std::ofstream(folder + "/Kolvra.ini") << "[Log]\nFile=<none>\n"
                                             "[ports]\n"
                                             "com1 = /dev/ttyUSB0\n"
                                             "COM2=\n"
                                             "COM3=/dev/pts/7\n"
                                             "COM5=/dev/ttyUSB9\n";
    const SerialPortMap map = SerialPortMap::FromSettings(CSettings(folder));
    EXPECT_EQ(map.DeviceFor("COM1"), "/dev/ttyUSB0");
    EXPECT_EQ(map.DeviceFor("COM2"), "/dev/ttyS1") << "an empty entry keeps the default";
    EXPECT_EQ(map.DeviceFor("COM3"), "/dev/pts/7");
    EXPECT_EQ(map.DeviceFor("COM4"), "/dev/ttyS3");
    EXPECT_EQ(map.DeviceFor("COM5"), "");
}

} // namespace
} // namespace kolvra

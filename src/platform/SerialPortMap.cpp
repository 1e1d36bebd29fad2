/*
 * Keeps one device path per port in a four-entry array, where port n sits at index n - 1. The
 * default constructor fills /dev/ttyS0 to /dev/ttyS3, and the other constructor lays the non-empty
 * given entries over them through SetDevice.
 */
#include "platform/SerialPortMap.h"

#include <cctype>

namespace kolvra {

SerialPortMap::SerialPortMap()
{
    for (int port = kFirstPort; port <= kLastPort; ++port)
        m_Devices[port - 1] = "/dev/ttyS" + std::to_string(port - 1);
}

SerialPortMap::SerialPortMap(const Devices& devices) : SerialPortMap()
{
    // Delegating to the default constructor first means an empty entry, which SetDevice skips,
    // leaves that port on its /dev/ttyS default.
    for (int port = kFirstPort; port <= kLastPort; ++port)
        SetDevice(port, devices[port - 1]);
}

int SerialPortMap::PortNumber(const std::string& portName)
{
    auto upper = [](char c) { return char(std::toupper(static_cast<unsigned char>(c))); };
    if (portName.size() != 4 || upper(portName[0]) != 'C' || upper(portName[1]) != 'O' ||
        upper(portName[2]) != 'M')
        return 0;
    // Only one character follows "COM", and any non-digit lands outside 1 to 4: 'x' gives 120 - 48
    // = 72, so the name maps to 0.
    const int number = portName[3] - '0';
    return number >= kFirstPort && number <= kLastPort ? number : 0;
}

std::string SerialPortMap::PortName(int portNumber)
{
    return "COM" + std::to_string(portNumber);
}

std::string SerialPortMap::DeviceFor(const std::string& portName) const
{
    const int number = PortNumber(portName);
    // 0 is the only failure value, so number - 1 always lies between 0 and 3 here.
    return number == 0 ? std::string() : m_Devices[number - 1];
}

void SerialPortMap::SetDevice(int portNumber, const std::string& device)
{
    if (portNumber >= kFirstPort && portNumber <= kLastPort && !device.empty())
        m_Devices[portNumber - 1] = device;
}

} // namespace kolvra

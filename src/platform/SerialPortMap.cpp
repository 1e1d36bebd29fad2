#include "platform/SerialPortMap.h"

#include "app/Settings.h"

namespace kolvra {

SerialPortMap::SerialPortMap()
{
    for (int port = kFirstPort; port <= kLastPort; ++port)
        m_devices[port - 1] = "/dev/ttyS" + std::to_string(port - 1);
}

SerialPortMap SerialPortMap::FromSettings(const CSettings& settings)
{
    SerialPortMap map;
    for (int port = kFirstPort; port <= kLastPort; ++port)
        map.SetDevice(port, settings.SerialPortDevice(PortName(port)));
    return map;
}

int SerialPortMap::PortNumber(const std::string& portName)
{
    if (portName.size() != 4 || portName.compare(0, 3, "COM") != 0)
        return 0;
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
    return number == 0 ? std::string() : m_devices[number - 1];
}

void SerialPortMap::SetDevice(int portNumber, const std::string& device)
{
    if (portNumber >= kFirstPort && portNumber <= kLastPort && !device.empty())
        m_devices[portNumber - 1] = device;
}

} // namespace kolvra

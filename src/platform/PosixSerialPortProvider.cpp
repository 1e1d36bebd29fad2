#include "platform/PosixSerialPortProvider.h"

#include "platform/PosixSerialPort.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace kolvra {

PosixSerialPortProvider::PosixSerialPortProvider(SerialPortMap map) : m_map(std::move(map)) {}

bool PosixSerialPortProvider::Probe(const std::string& portName)
{
    const std::string device = m_map.DeviceFor(portName);
    if (device.empty())
        return false;
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    termios settings{};
    const bool answers = ::tcgetattr(fd, &settings) == 0;
    ::close(fd);
    return answers;
}

std::shared_ptr<SerialPort> PosixSerialPortProvider::Create(const std::string& portName)
{
    const std::string device = m_map.DeviceFor(portName);
    if (device.empty())
        return nullptr;
    return std::make_shared<PosixSerialPort>(device);
}

} // namespace kolvra

#pragma once

#include <array>
#include <string>

namespace kolvra {

class CSettings;

// Which operating-system device each of the program's serial ports "COM1" to "COM4" stands for.
// Without other instructions COM1 to COM4 are /dev/ttyS0 to /dev/ttyS3; the settings file can
// name others in section [Ports] (COM1=/dev/ttyUSB0).
class SerialPortMap {
public:
    static constexpr int kFirstPort = 1;
    static constexpr int kLastPort = 4;

    SerialPortMap();
    static SerialPortMap FromSettings(const CSettings& settings);

    // 1 to 4 for exactly "COM1" to "COM4", 0 for any other name (COM0, COM5, COM10, com1, ...).
    static int PortNumber(const std::string& portName);
    // "COM%d"
    static std::string PortName(int portNumber);

    // The device of a port name; empty for a name that is not one of the four.
    std::string DeviceFor(const std::string& portName) const;
    // An empty device keeps the previous one; so does a port number outside 1 to 4.
    void SetDevice(int portNumber, const std::string& device);

private:
    std::array<std::string, kLastPort> m_devices;
};

} // namespace kolvra

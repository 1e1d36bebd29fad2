#pragma once

#include <array>
#include <string>

namespace kolvra {

// Which operating-system device each of the program's serial ports "COM1" to "COM4" stands for.
// Without other instructions COM1 to COM4 are /dev/ttyS0 to /dev/ttyS3; the program's start-up
// hands in the devices that [Ports] of the settings file names (COM1=/dev/ttyUSB0).
class SerialPortMap {
public:
    static constexpr int kFirstPort = 1;
    static constexpr int kLastPort = 4;
    using Devices = std::array<std::string, kLastPort>;

    SerialPortMap();
    // The devices of COM1 to COM4 in order; an empty one keeps the port's default.
    explicit SerialPortMap(const Devices& devices);

    // 1 to 4 for "COM1" to "COM4" in any case, as the settings file names them; 0 for any other
    // name (COM0, COM5, COM10, " COM1", ...).
    static int PortNumber(const std::string& portName);
    // "COM%d"
    static std::string PortName(int portNumber);

    // The device of a port name; empty for a name that is not one of the four.
    std::string DeviceFor(const std::string& portName) const;
    // An empty device keeps the previous one; so does a port number outside 1 to 4.
    void SetDevice(int portNumber, const std::string& device);

private:
    Devices m_Devices;
};

} // namespace kolvra

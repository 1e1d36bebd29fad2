#pragma once

#include "platform/SerialPortMap.h"
#include "platform/SerialPortProvider.h"

namespace kolvra {

// COM1 to COM4 as the terminal devices of a SerialPortMap.
class PosixSerialPortProvider : public SerialPortProvider {
public:
    explicit PosixSerialPortProvider(SerialPortMap map = SerialPortMap());

    // Tells from the device node (and sysfs) whether the port's terminal is there, without
    // opening it, so that no modem line of the port changes.
    bool Probe(const std::string& portName) override;
    std::shared_ptr<SerialPort> Create(const std::string& portName) override;

private:
    SerialPortMap m_Map;
};

} // namespace kolvra

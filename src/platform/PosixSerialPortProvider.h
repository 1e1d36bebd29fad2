#pragma once

#include "platform/SerialPortMap.h"
#include "platform/SerialPortProvider.h"

namespace kolvra {

// COM1 to COM4 as the terminal devices of a SerialPortMap.
class PosixSerialPortProvider : public SerialPortProvider {
public:
    explicit PosixSerialPortProvider(SerialPortMap map = SerialPortMap());

    // Opens the device just long enough to read its terminal settings.
    bool Probe(const std::string& portName) override;
    std::shared_ptr<SerialPort> Create(const std::string& portName) override;

private:
    SerialPortMap m_map;
};

} // namespace kolvra

#pragma once

#include "platform/SerialPort.h"

#include <memory>
#include <string>

namespace kolvra {

// Where the program's serial ports come from. Ports are named "COM1" to "COM4"; the provider
// decides which device each name stands for.
class SerialPortProvider {
public:
    virtual ~SerialPortProvider() = default;

    // True when the port exists and reports its configuration; nothing is changed.
    virtual bool Probe(const std::string& portName) = 0;
    // A closed port object for portName; null for a name the provider does not know.
    virtual std::shared_ptr<SerialPort> Create(const std::string& portName) = 0;
};

} // namespace kolvra

#pragma once

#include "FakeSerialPort.h"
#include "platform/SerialPortProvider.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kolvra::test {

// Hands out fake ports by name: the ports a test adds are present and answer a probe, all
// others are absent. Every Create of a name returns the same fake, so the test can script it.
class FakeSerialPortProvider : public SerialPortProvider {
public:
    std::shared_ptr<FakeSerialPort> AddPort(const std::string& portName);
    std::shared_ptr<FakeSerialPort> Port(const std::string& portName) const;
    // Names whose Probe was asked, in order.
    std::vector<std::string> Probed() const;

    bool Probe(const std::string& portName) override;
    std::shared_ptr<SerialPort> Create(const std::string& portName) override;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<FakeSerialPort>> m_ports;
    std::vector<std::string> m_probed;
};

} // namespace kolvra::test

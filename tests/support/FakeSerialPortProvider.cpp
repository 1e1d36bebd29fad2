/*
 * Keeps one shared fake per port name behind a mutex; AddPort makes a name present, Probe logs
 * every name asked and reports presence, and Create hands out the same fake the test holds.
 */
#include "FakeSerialPortProvider.h"

namespace kolvra::test {

std::shared_ptr<FakeSerialPort> FakeSerialPortProvider::AddPort(const std::string& portName)
{
    std::lock_guard lock(m_mutex);
    // operator[] inserts an empty slot, so adding a name twice keeps the first fake and its
    // script.
    auto& port = m_ports[portName];
    if (!port)
        port = std::make_shared<FakeSerialPort>();
    return port;
}

std::shared_ptr<FakeSerialPort> FakeSerialPortProvider::Port(const std::string& portName) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_ports.find(portName);
    return found == m_ports.end() ? nullptr : found->second;
}

std::vector<std::string> FakeSerialPortProvider::Probed() const
{
    std::lock_guard lock(m_mutex);
    return m_probed;
}

bool FakeSerialPortProvider::Probe(const std::string& portName)
{
    std::lock_guard lock(m_mutex);
    m_probed.push_back(portName);
    return m_ports.count(portName) != 0;
}

std::shared_ptr<SerialPort> FakeSerialPortProvider::Create(const std::string& portName)
{
    // A name never added gives a null port.
    return Port(portName);
}

} // namespace kolvra::test

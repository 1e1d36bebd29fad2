#include "platform/PosixSerialPortProvider.h"

#include "platform/PosixSerialPort.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace kolvra {

namespace {

// Unix98 pseudo-terminal slaves (/dev/pts/N) live on devpts and have no entry under sysfs.
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kLastPtySlaveMajor = 143;

// Whether device is a terminal that is really there, told from its node and sysfs without
// opening it: opening a serial port raises DTR and RTS, and closing it drops them again, which
// resets some of the devices attached to a card.
bool TerminalPresent(const std::string& device)
{
    struct stat node {};
    if (::stat(device.c_str(), &node) != 0 || !S_ISCHR(node.st_mode) ||
        ::access(device.c_str(), R_OK | W_OK) != 0)
        return false;
    const unsigned major = ::major(node.st_rdev);
    if (major >= kFirstPtySlaveMajor && major <= kLastPtySlaveMajor)
        return true;
    const std::string entry = "/sys/dev/char/" + std::to_string(major) + ":" + std::to_string(::minor(node.st_rdev));
    std::error_code error;
    if (std::filesystem::read_symlink(entry + "/subsystem", error).filename() != "tty" || error)
        return false;
    // A serial port slot without a UART behind it reports type 0 (unknown).
    std::ifstream type(entry + "/type");
    int portType = -1;
    return !(type >> portType) || portType != 0;
}

} // namespace

PosixSerialPortProvider::PosixSerialPortProvider(SerialPortMap map) : m_Map(std::move(map)) {}

bool PosixSerialPortProvider::Probe(const std::string& portName)
{
    const std::string device = m_Map.DeviceFor(portName);
    return !device.empty() && TerminalPresent(device);
}

std::shared_ptr<SerialPort> PosixSerialPortProvider::Create(const std::string& portName)
{
    const std::string device = m_Map.DeviceFor(portName);
    if (device.empty())
        return nullptr;
    return std::make_shared<PosixSerialPort>(device);
}

} // namespace kolvra

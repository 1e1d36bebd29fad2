#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

namespace kolvra {

// One open handle to a device that is driven by control requests (the PCMCIA card driver).
// Destroying the handle closes it.
class CDeviceIo {
public:
    virtual ~CDeviceIo() = default;

    // Sends one request with its input bytes and receives up to outSize bytes into out.
    // returned is the number of bytes the driver put into out. False when the driver refused
    // the request; returned is then 0 and error says why (the system's reason for a device
    // node), so the failure lines above can tell a refused request from a vanished device.
    virtual bool Control(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                         std::uint32_t outSize, std::uint32_t& returned, std::error_code& error) = 0;
};

// The node a kernel driver for the PCMCIA card provides (see README.md).
inline constexpr const char* kPcmciaDeviceNode = "/dev/duviva0";
// Paths that begin with this name reach the virtual PCMCIA slot, which the program's start-up
// serves in-process (RegisterDeviceIo).
inline constexpr const char* kVirtualDevicePrefix = "virtual";

// The path that a configured device path stands for: an empty setting means the kernel
// driver's node when it exists, otherwise the virtual slot, so a machine without the driver
// still reaches a (virtual) card.
std::string ResolveDevicePath(const std::string& configured);

// Opens the device at path; null with error set when it cannot be opened.
using DeviceIoOpener =
    std::function<std::unique_ptr<CDeviceIo>(const std::string& path, std::error_code& error)>;

// Paths that begin with prefix are opened by opener instead of as a device node; registering a
// prefix again replaces its opener. The program's start-up registers what it serves in-process.
void RegisterDeviceIo(const std::string& prefix, DeviceIoOpener opener);
void UnregisterDeviceIo(const std::string& prefix);

// Opens the device at path (resolved as above) through the opener registered for the longest
// prefix of it, otherwise as a device node. Null with error set (the system's reason, such as
// permission denied or device busy) when it cannot be opened.
std::unique_ptr<CDeviceIo> OpenDeviceIo(const std::string& path, std::error_code& error);

} // namespace kolvra

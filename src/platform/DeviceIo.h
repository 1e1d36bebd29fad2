#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kolvra {

// One open handle to a device that is driven by control requests (the PCMCIA card driver).
// Destroying the handle closes it.
class CDeviceIo {
public:
    virtual ~CDeviceIo() = default;

    // Sends one request with its input bytes and receives up to outSize bytes into out.
    // returned is the number of bytes the driver put into out. False when the driver refused
    // the request; returned is then 0.
    virtual bool Control(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                         std::uint32_t outSize, std::uint32_t& returned) = 0;
};

// The node a kernel driver for the PCMCIA card provides (see README.md).
inline constexpr const char* kPcmciaDeviceNode = "/dev/duviva0";
// Paths that begin with this name reach a virtual PCMCIA device inside this process.
inline constexpr const char* kVirtualDevicePrefix = "virtual";

// The path that a configured device path stands for: an empty setting means the kernel
// driver's node when it exists, otherwise the built-in virtual device, so a machine without
// the driver still reaches a (virtual) card.
std::string ResolveDevicePath(const std::string& configured);

// Opens the device at path (resolved as above): a virtual device for "virtual..." paths,
// otherwise a device node. Null when it cannot be opened.
std::unique_ptr<CDeviceIo> OpenDeviceIo(const std::string& path);

} // namespace kolvra

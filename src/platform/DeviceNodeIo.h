#pragma once

#include "platform/DeviceIo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

namespace kolvra {

// The request block that a kernel driver's node receives for each control request: one
// ioctl, kDeviceNodeRequest, with a pointer to this block. The driver reads inSize bytes at
// in, writes at most outSize bytes at out and stores their count in returned.
struct DeviceNodeRequest {
    std::uint32_t code;
    std::uint32_t inSize;
    std::uint64_t in;
    std::uint32_t outSize;
    std::uint32_t returned;
    std::uint64_t out;
};

// _IOWR('K', 1, struct DeviceNodeRequest)
extern const unsigned long kDeviceNodeRequest;

// A device node opened for reading and writing; each control request is one ioctl.
class CDeviceNodeIo : public CDeviceIo {
public:
    // Null with the system's reason in error when the node cannot be opened.
    static std::unique_ptr<CDeviceIo> Open(const std::string& path, std::error_code& error);
    ~CDeviceNodeIo() override;

    bool Control(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                 std::uint32_t outSize, std::uint32_t& returned, std::error_code& error) override;

private:
    explicit CDeviceNodeIo(int descriptor) : m_Descriptor(descriptor) {}
    int m_Descriptor;
};

} // namespace kolvra

/*
 * Opens a device node for reading and writing and carries each control request as one ioctl on a
 * DeviceNodeRequest block. A failed open or request reports errno as the error.
 */
#include "platform/DeviceNodeIo.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kolvra {

const unsigned long kDeviceNodeRequest = _IOWR('K', 1, DeviceNodeRequest);

std::unique_ptr<CDeviceIo> CDeviceNodeIo::Open(const std::string& path, std::error_code& error)
{
    // O_CLOEXEC keeps the descriptor out of any child process the program starts.
    int descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0) {
        error = std::error_code(errno, std::generic_category());
        return nullptr;
    }
    error.clear();
    return std::unique_ptr<CDeviceIo>(new CDeviceNodeIo(descriptor));
}

CDeviceNodeIo::~CDeviceNodeIo()
{
    ::close(m_Descriptor);
}

bool CDeviceNodeIo::Control(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                            std::uint32_t outSize, std::uint32_t& returned, std::error_code& error)
{
    // The caller's buffer pointers are widened into the block's 64-bit fields; the driver writes
    // its count into returned, which starts at 0.
    DeviceNodeRequest request{code, inSize, reinterpret_cast<std::uintptr_t>(in), outSize, 0,
                              reinterpret_cast<std::uintptr_t>(out)};
    int result;
    // A signal that interrupts the ioctl repeats it, rather than reporting a refused request.
    do
        result = ::ioctl(m_Descriptor, kDeviceNodeRequest, &request);
    while (result < 0 && errno == EINTR);
    // returned is cleared before either failure check, so every false result leaves it at 0.
    returned = 0;
    if (result < 0) {
        error = std::error_code(errno, std::generic_category());
        return false;
    }
    // A driver that claims more bytes than the buffer holds is not believed.
    if (request.returned > outSize) {
        error = std::make_error_code(std::errc::protocol_error);
        return false;
    }
    error.clear();
    returned = request.returned;
    return true;
}

} // namespace kolvra

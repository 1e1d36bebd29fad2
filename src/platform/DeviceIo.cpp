#include "platform/DeviceIo.h"

#include "platform/DeviceNodeIo.h"
#include "platform/VirtualPcmciaDevice.h"

#include <sys/stat.h>

namespace kolvra {

std::string ResolveDevicePath(const std::string& configured)
{
    if (!configured.empty())
        return configured;
    struct stat node {};
    if (::stat(kPcmciaDeviceNode, &node) == 0)
        return kPcmciaDeviceNode;
    return kVirtualDevicePrefix;
}

std::unique_ptr<CDeviceIo> OpenDeviceIo(const std::string& path)
{
    std::string resolved = ResolveDevicePath(path);
    if (resolved.rfind(kVirtualDevicePrefix, 0) == 0)
        return CVirtualPcmciaDevice::Attach(resolved)->Open();
    return CDeviceNodeIo::Open(resolved);
}

} // namespace kolvra

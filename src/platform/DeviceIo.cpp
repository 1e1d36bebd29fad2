/*
 * Keeps a process-wide, mutex-guarded map from path prefix to opener. RegisterDeviceIo and
 * UnregisterDeviceIo edit that map. OpenDeviceIo resolves the configured path, uses the opener of
 * the longest matching prefix, and otherwise opens the path as a device node.
 */
#include "platform/DeviceIo.h"

#include "platform/DeviceNodeIo.h"

#include <map>
#include <mutex>
#include <sys/stat.h>

namespace kolvra {

namespace {

struct OpenerRegistry {
    std::mutex mutex;
    std::map<std::string, DeviceIoOpener> openers; // by prefix
};

OpenerRegistry& Openers()
{
    // A function-local static is built on its first call, so an opener can be registered before
    // anything else here runs.
    static OpenerRegistry registry;
    return registry;
}

// The opener of the longest registered prefix of path; empty when none matches.
DeviceIoOpener OpenerFor(const std::string& path)
{
    OpenerRegistry& registry = Openers();
    std::lock_guard lock(registry.mutex);
    const DeviceIoOpener* best = nullptr;
    std::size_t bestLength = 0;
    for (const auto& [prefix, opener] : registry.openers) {
        // rfind(prefix, 0) == 0 tests that path starts with prefix. With "virtual" and "virtual2"
        // both registered, "virtual2/a" gets the second, because its prefix is longer.
        if (path.rfind(prefix, 0) == 0 && (best == nullptr || prefix.size() > bestLength)) {
            best = &opener;
            bestLength = prefix.size();
        }
    }
    return best ? *best : DeviceIoOpener{};
}

} // namespace

std::string ResolveDevicePath(const std::string& configured)
{
    if (!configured.empty())
        return configured;
    struct stat node {};
    // Only the node's existence is tested here; permission or busy errors surface later, when
    // OpenDeviceIo opens it.
    if (::stat(kPcmciaDeviceNode, &node) == 0)
        return kPcmciaDeviceNode;
    return kVirtualDevicePrefix;
}

void RegisterDeviceIo(const std::string& prefix, DeviceIoOpener opener)
{
    OpenerRegistry& registry = Openers();
    std::lock_guard lock(registry.mutex);
    registry.openers[prefix] = std::move(opener);
}

void UnregisterDeviceIo(const std::string& prefix)
{
    OpenerRegistry& registry = Openers();
    std::lock_guard lock(registry.mutex);
    registry.openers.erase(prefix);
}

std::unique_ptr<CDeviceIo> OpenDeviceIo(const std::string& path, std::error_code& error)
{
    error.clear();
    std::string resolved = ResolveDevicePath(path);
    if (DeviceIoOpener opener = OpenerFor(resolved)) {
        std::unique_ptr<CDeviceIo> device = opener(resolved, error);
        // An opener that returns null without setting error is given no_such_device, so a failed
        // open always carries a reason.
        if (!device && !error)
            error = std::make_error_code(std::errc::no_such_device);
        return device;
    }
    return CDeviceNodeIo::Open(resolved, error);
}

} // namespace kolvra

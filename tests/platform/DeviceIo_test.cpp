/*
 * Tests the device opener registry, the resolution of an empty device path, and the node-backed
 * device. Named registers openers that stamp the device they return with a name. OpenedBy opens a
 * path through OpenDeviceIo and reports which opener served it: that name, "another device", or
 * "nothing". The registry test adds its own prefixes, checks the opener and error code each path
 * gets, and then unregisters every prefix it added.
 */
#include "platform/DeviceIo.h"

#include "platform/DeviceNodeIo.h"
#include "platform/PcmciaCardMap.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace kolvra {
namespace {

// A device that only tells which opener made it.
class CNamedDevice : public CDeviceIo {
public:
    explicit CNamedDevice(std::string name) : name(std::move(name)) {}
    bool Control(std::uint32_t, const void*, std::uint32_t, void*, std::uint32_t,
                 std::uint32_t& returned, std::error_code& error) override
    {
        returned = 0;
        error.clear();
        return true;
    }
    const std::string name;
};

DeviceIoOpener Named(const std::string& name)
{
    // The opener ignores the path and error it is given and returns a new CNamedDevice on each
    // call, so the cases tell the openers apart only by name.
    return [name](const std::string&, std::error_code&) { return std::make_unique<CNamedDevice>(name); };
}

std::string OpenedBy(const std::string& path, std::error_code& error)
{
    auto device = OpenDeviceIo(path, error);
    auto* named = dynamic_cast<CNamedDevice*>(device.get());
    return named ? named->name : device ? "another device" : "nothing";
}

TEST(DeviceIoRegistry, ThePathPicksTheOpenerOfItsLongestRegisteredPrefix)
{
    RegisterDeviceIo("test-slot", Named("short"));
    // Both "test-slot" and "test-slot:b" are prefixes of "test-slot:b1", and the longer one must
    // win there, while "test-slot:a" matches only the shorter.
    RegisterDeviceIo("test-slot:b", Named("long"));
    RegisterDeviceIo("test-refuses", [](const std::string&, std::error_code& error) {
        error = std::make_error_code(std::errc::permission_denied);
        return std::unique_ptr<CDeviceIo>();
    });
    // This opener returns no device and sets no error, yet the case table expects no_such_device
    // for it, so OpenDeviceIo must supply a reason of its own.
    RegisterDeviceIo("test-silent", [](const std::string&, std::error_code&) { return std::unique_ptr<CDeviceIo>(); });
    struct Case {
        const char* path;
        const char* openedBy;
        std::errc error;
    } cases[] = {
        {"test-slot:a", "short", std::errc()},
        {"test-slot:b1", "long", std::errc()},
        {"test-refuses", "nothing", std::errc::permission_denied},
        {"test-silent", "nothing", std::errc::no_such_device},
        {"/nonexistent/duviva0", "nothing", std::errc::no_such_file_or_directory},
    };
    for (const auto& c : cases) {
        // Each case starts from interrupted, which no case expects, so a passing case proves that
        // OpenDeviceIo set or cleared the error itself.
        std::error_code error = std::make_error_code(std::errc::interrupted);
        EXPECT_EQ(OpenedBy(c.path, error), c.openedBy) << c.path;
        EXPECT_TRUE(error == c.error) << c.path << ": " << error.message();
    }
    UnregisterDeviceIo("test-slot:b");
    std::error_code error;
    EXPECT_EQ(OpenedBy("test-slot:b1", error), "short") << "unregistered, the shorter prefix serves";
    for (const char* prefix : {"test-slot", "test-refuses", "test-silent"})
        UnregisterDeviceIo(prefix);
}

TEST(DeviceIoRegistry, AnEmptyPathMeansTheDriverNodeOrTheVirtualSlot)
{
    EXPECT_EQ(ResolveDevicePath("/dev/other"), "/dev/other");
    struct stat node {};
    bool driverPresent = ::stat(kPcmciaDeviceNode, &node) == 0;
    // An empty path becomes the driver node when stat finds it, and the virtual prefix otherwise;
    // a non-empty path comes back unchanged.
    EXPECT_EQ(ResolveDevicePath(""), driverPresent ? kPcmciaDeviceNode : kVirtualDevicePrefix);
}

TEST(DeviceNodeIo, ANodeWithoutTheDriverRefusesRequests)
{
    // /dev/null opens like a driver's node but knows no requests: the failure must come back
    // as a refused request with nothing returned and the system's reason.
    std::error_code error;
    auto handle = CDeviceNodeIo::Open("/dev/null", error);
    if (!handle)
        GTEST_SKIP() << "/dev/null cannot be opened for reading and writing: " << error.message();
    // The sentinels show the effect of the refused request: type must stay 0x77, since nothing may
    // be written to the output, and returned must drop from 5 to 0.
    std::uint8_t mode = 0, type = 0x77;
    std::uint32_t returned = 5;
    EXPECT_FALSE(handle->Control(pcmcia::kRequestCardQuery, &mode, 1, &type, 1, returned, error));
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(type, 0x77);
    EXPECT_EQ(error, std::errc::inappropriate_io_control_operation) << error.message();
}

} // namespace
} // namespace kolvra

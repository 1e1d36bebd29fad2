/*
 * Checks the system packet driver against the live machine. The adapters it lists are compared
 * with the network interfaces and with libpcap's own device list, so pseudo-devices can never pass
 * as adapters. Opening a nonexistent adapter must fail with an error that names it. Opening a real
 * adapter after dropping root must fail with a permission-denied error that says how to get
 * access. The last test needs root and at least one Ethernet adapter that is up, and it skips
 * otherwise.
 */
#include "platform/NetInterfaces.h"
#include "platform/PacketDriver.h"
#include "support/ChildReport.h"

#include <gtest/gtest.h>

#include <pcap/pcap.h>

#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace kolvra {
namespace {

// Returns libpcap's capture device names, or an empty list when enumeration fails, in which case
// the pseudo-device check below has nothing to compare. The names are copied into strings before
// the list is freed.
std::vector<std::string> CaptureDeviceNames()
{
    std::vector<std::string> names;
    char errorText[PCAP_ERRBUF_SIZE];
    pcap_if_t* devices = nullptr;
    if (pcap_findalldevs(&devices, errorText) != 0)
        return names;
    for (const pcap_if_t* device = devices; device != nullptr; device = device->next)
        names.emplace_back(device->name);
    pcap_freealldevs(devices);
    return names;
}

TEST(PcapPacketDriver, ListsOnlyUpEthernetOrTokenRingInterfacesWithDescriptions)
{
    std::vector<PacketAdapterInfo> adapters;
    ASSERT_TRUE(SystemPacketDriver()->GetAdapterList(adapters));
    for (const PacketAdapterInfo& adapter : adapters) {
        NetInterface interface;
        ASSERT_TRUE(FindNetInterface(adapter.name, interface)) << adapter.name;
        EXPECT_TRUE(interface.up) << adapter.name;
        EXPECT_TRUE(CarriesEthernet(interface) || CarriesTokenRing(interface)) << adapter.name;
        EXPECT_FALSE(adapter.description.empty()) << adapter.name;
    }
    // Whatever pseudo-devices this machine's libpcap offers, none of them is an adapter.
    const char* const pseudoPrefixes[] = {"any", "lo", "nflog", "nfqueue", "dbus-", "bluetooth",
                                          "usbmon"};
    for (const std::string& device : CaptureDeviceNames()) {
        for (const char* prefix : pseudoPrefixes) {
            // rfind with a start position of 0 can only match at the front, so this keeps just the
            // devices whose names begin with the prefix, such as "lo" or "usbmon1".
            if (device.rfind(prefix, 0) != 0)
                continue;
            for (const PacketAdapterInfo& adapter : adapters)
                EXPECT_NE(adapter.name, device);
        }
    }
}

TEST(PcapPacketDriver, OpeningAnUnknownAdapterFailsAndNamesIt)
{
    auto driver = SystemPacketDriver();
    // The options argument is empty. The failure must then be reported through LastError, whose
    // text carries the adapter name and whose code is nonzero.
    EXPECT_EQ(driver->OpenAdapter("kvnoSuchNic0", {}), nullptr);
    EXPECT_NE(driver->LastError().text.find("kvnoSuchNic0"), std::string::npos)
        << driver->LastError().text;
    EXPECT_NE(driver->LastError().code, 0);
}

// What OpenAdapter says about the first adapter, as a user without capture privileges.
std::string OpenAsUnprivilegedUser(const std::string& adapter)
{
    return test::ReportOfChild([&] {
        // The group is changed first because once the user id is no longer root the process may
        // not change its group. Either failure comes back as a report instead of a result.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            return std::string("could not drop privileges");
        auto driver = SystemPacketDriver();
        const bool opened = driver->OpenAdapter(adapter, {}) != nullptr;
        const PacketError error = driver->LastError();
        // The three outcomes are told apart by prefix, so the test can insist on "denied: " rather
        // than a generic failure.
        return opened ? std::string("opened") : (error.permissionDenied ? "denied: " : "failed: ") + error.text;
    });
}

TEST(PcapPacketDriver, OpeningWithoutPrivilegesSaysSoPlainly)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a child as an unprivileged user";
    std::vector<PacketAdapterInfo> adapters;
    ASSERT_TRUE(SystemPacketDriver()->GetAdapterList(adapters));
    if (adapters.empty())
        GTEST_SKIP() << "this machine has no Ethernet adapter that is up";
    // Only the first listed adapter is tried. The test process itself stays root, and privileges
    // are dropped only inside the child that OpenAsUnprivilegedUser runs.
    const std::string report = OpenAsUnprivilegedUser(adapters.front().name);
    EXPECT_EQ(report.rfind("denied: ", 0), 0u) << report;
    EXPECT_NE(report.find("cap_net_raw"), std::string::npos) << report;
    EXPECT_NE(report.find("root"), std::string::npos) << report;
}

} // namespace
} // namespace kolvra

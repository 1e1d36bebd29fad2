/*
 * Builds the link-layer list from getifaddrs, keeping only AF_PACKET entries, each of which gives
 * one interface's hardware type, address and up flag. One datagram socket is opened per listing,
 * used only for the ethtool driver-name query, and closed before returning.
 */
#include "platform/NetInterfaces.h"

#include <cstring>

#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kolvra {

namespace {

// The kernel driver's name answers "which card is this?" better than the interface name alone.
std::string DriverName(int socketFd, const std::string& interfaceName)
{
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    ifreq request{};
    // The ifreq is zeroed and at most IFNAMSIZ - 1 bytes are copied, so the name stays terminated;
    // a longer name is cut.
    std::strncpy(request.ifr_name, interfaceName.c_str(), IFNAMSIZ - 1);
    request.ifr_data = reinterpret_cast<char*>(&info);
    // A socket that could not be made, or an interface whose driver does not answer, yields an
    // empty name.
    if (socketFd < 0 || ioctl(socketFd, SIOCETHTOOL, &request) != 0)
        return {};
    // strnlen stops at the field's end in case the driver filled it without a terminator.
    return std::string(info.driver, strnlen(info.driver, sizeof info.driver));
}

NetInterface FromLinkEntry(const ifaddrs& entry, int socketFd)
{
    // The cast holds only because ListNetInterfaces passes AF_PACKET entries alone.
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry.ifa_addr);
    NetInterface result;
    result.name = entry.ifa_name;
    result.hardwareType = link->sll_hatype;
    // A link whose address length differs from MacAddress's size keeps the all-zero address.
    if (link->sll_halen == result.address.size())
        std::memcpy(result.address.data(), link->sll_addr, result.address.size());
    result.up = (entry.ifa_flags & IFF_UP) != 0;
    result.driverName = DriverName(socketFd, result.name);
    return result;
}

} // namespace

std::vector<NetInterface> ListNetInterfaces()
{
    std::vector<NetInterface> result;
    ifaddrs* entries = nullptr;
    if (getifaddrs(&entries) != 0)
        return result;
    // A failed socket does not stop the listing; only the driver names come out empty.
    const int socketFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    for (const ifaddrs* entry = entries; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_PACKET)
            result.push_back(FromLinkEntry(*entry, socketFd));
    }
    if (socketFd >= 0)
        close(socketFd);
    freeifaddrs(entries);
    return result;
}

bool FindNetInterface(const std::string& name, NetInterface& found)
{
    // Each call lists every interface anew and moves out the first with a matching name.
    for (NetInterface& interface : ListNetInterfaces()) {
        if (interface.name == name) {
            found = std::move(interface);
            return true;
        }
    }
    return false;
}

bool CarriesEthernet(const NetInterface& interface)
{
    return interface.hardwareType == ARPHRD_ETHER;
}

bool CarriesTokenRing(const NetInterface& interface)
{
    return interface.hardwareType == ARPHRD_IEEE802 || interface.hardwareType == ARPHRD_IEEE802_TR;
}

} // namespace kolvra

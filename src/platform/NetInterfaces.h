#pragma once

#include "platform/PacketDriver.h"

#include <string>
#include <vector>

namespace kolvra {

// One entry of the operating system's list of network interfaces (link-layer view).
struct NetInterface {
    std::string name;
    int hardwareType = 0;   // ARPHRD_* value
    MacAddress address{};
    bool up = false;
    std::string driverName; // kernel driver, empty when the system does not say
};

// Every interface the operating system lists with a link-layer address; empty when the list
// cannot be read.
std::vector<NetInterface> ListNetInterfaces();

// The interface of that name; false when the operating system does not list it.
bool FindNetInterface(const std::string& name, NetInterface& found);

// Interfaces that can carry Ethernet or Token Ring frames; loopback, tunnels, CAN and the like
// cannot.
bool CarriesEthernet(const NetInterface& interface);
bool CarriesTokenRing(const NetInterface& interface);

} // namespace kolvra

#include "platform/PcapPacketDriver.h"

#include "app/TextUtil.h"
#include "platform/NetInterfaces.h"
#include "platform/PcapPacketAdapter.h"

#include <pcap/pcap.h>

#include <optional>

namespace kolvra {

namespace {

// Large enough for the longest frame this system exchanges (2048-byte message, LLC/SNAP header
// and a routing field) with room to spare; the kernel sizes its buffer blocks after it.
constexpr int kSnapshotLength = 4096;
constexpr int kBlockHoldMs = 2;

const char* const kPrivilegeAdvice =
    "capturing raw frames needs root or the capabilities cap_net_raw and cap_net_admin on the "
    "executable (setcap cap_net_raw,cap_net_admin=eip <executable>)";

bool IsAdapter(const pcap_if_t& device, const NetInterface& interface)
{
    return (device.flags & PCAP_IF_UP) && interface.up &&
           (CarriesEthernet(interface) || CarriesTokenRing(interface));
}

// Linux leaves ordinary interfaces undescribed; the kind, the address and the driver tell a
// technician which socket on the machine is meant.
std::string ReadableDescription(const NetInterface& interface)
{
    std::string text = CarriesTokenRing(interface) ? "Token Ring adapter " : "Ethernet adapter ";
    text += MacText(interface.address.data());
    if (!interface.driverName.empty())
        text += " (" + interface.driverName + ")";
    return text;
}

const NetInterface* FindByName(const std::vector<NetInterface>& interfaces, const char* name)
{
    for (const NetInterface& interface : interfaces) {
        if (interface.name == name)
            return &interface;
    }
    return nullptr;
}

std::optional<MacAddress> StationAddress(const std::string& name)
{
    NetInterface interface;
    if (!FindNetInterface(name, interface))
        return std::nullopt;
    return interface.address;
}

bool ApplyOptions(pcap_t* handle, const PacketOpenOptions& options)
{
    // The read time-out itself is kept by the adapter's own wait. libpcap's time-out is only how
    // long the kernel holds a partly filled block of frames back, so it is kept short: frames
    // reach the reader within a few milliseconds, while the blocks still pack frames by their
    // real size and the driver buffer holds a burst of thousands of short ones (one frame per
    // buffer slot, as in libpcap's immediate mode, would hold only a few hundred).
    return pcap_set_snaplen(handle, kSnapshotLength) == 0 &&
           pcap_set_promisc(handle, options.promiscuous ? 1 : 0) == 0 &&
           pcap_set_buffer_size(handle, int(options.bufferBytes)) == 0 &&
           pcap_set_timeout(handle, kBlockHoldMs) == 0;
}

// Keeps only frames for this station, its broadcasts and multicasts. A physical Ethernet adapter
// out of promiscuous mode filters like this itself, but virtual ones (veth, tap, bridge ports)
// pass every frame up.
bool KeepAddressedFramesOnly(pcap_t* handle, const MacAddress& station)
{
    if (pcap_datalink(handle) != DLT_EN10MB)
        return true;
    const std::string expression = "ether dst " + MacText(station.data()) + " or ether multicast";
    bpf_program filter{};
    if (pcap_compile(handle, &filter, expression.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0)
        return false;
    const bool set = pcap_setfilter(handle, &filter) == 0;
    pcap_freecode(&filter);
    return set;
}

// After activation: only inbound frames (a station must not hear its own sends), reads that
// never block (Receive waits itself) and, out of promiscuous mode, only frames for this station.
bool PrepareActivated(pcap_t* handle, const PacketOpenOptions& options,
                      const std::optional<MacAddress>& station)
{
    char errorText[PCAP_ERRBUF_SIZE] = "";
    return pcap_setdirection(handle, PCAP_D_IN) == 0 &&
           pcap_setnonblock(handle, 1, errorText) == 0 &&
           (options.promiscuous || !station || KeepAddressedFramesOnly(handle, *station));
}

} // namespace

std::shared_ptr<PacketDriver> SystemPacketDriver()
{
    return std::make_shared<PcapPacketDriver>();
}

bool PcapPacketDriver::GetAdapterList(std::vector<PacketAdapterInfo>& adapters)
{
    adapters.clear();
    char errorText[PCAP_ERRBUF_SIZE] = "";
    pcap_if_t* devices = nullptr;
    if (pcap_findalldevs(&devices, errorText) != 0)
        return Fail(PCAP_ERROR, errorText);
    const std::vector<NetInterface> interfaces = ListNetInterfaces();
    for (const pcap_if_t* device = devices; device != nullptr; device = device->next) {
        const NetInterface* interface = FindByName(interfaces, device->name);
        if (interface == nullptr || !IsAdapter(*device, *interface))
            continue;
        const bool described = device->description != nullptr && device->description[0] != '\0';
        adapters.push_back({device->name, described ? std::string(device->description)
                                                    : ReadableDescription(*interface)});
    }
    pcap_freealldevs(devices);
    return true;
}

std::unique_ptr<PacketAdapter> PcapPacketDriver::OpenAdapter(const std::string& name,
                                                             const PacketOpenOptions& options)
{
    char errorText[PCAP_ERRBUF_SIZE] = "";
    pcap_t* handle = pcap_create(name.c_str(), errorText);
    if (handle == nullptr) {
        Fail(PCAP_ERROR, name + ": " + errorText);
        return nullptr;
    }
    // The address is read now: the interface list depends on the network namespace of the
    // calling thread, and a capture handle may later be used from a thread in another one.
    const std::optional<MacAddress> station = StationAddress(name);
    const int status = ApplyOptions(handle, options) ? pcap_activate(handle) : PCAP_ERROR;
    // Positive values are warnings (the adapter is usable); negative ones are failures.
    if (status < 0 || !PrepareActivated(handle, options, station)) {
        const bool denied = status == PCAP_ERROR_PERM_DENIED || status == PCAP_ERROR_PROMISC_PERM_DENIED;
        std::string text = name + ": " + pcap_geterr(handle);
        if (denied)
            text += "; " + std::string(kPrivilegeAdvice);
        Fail(status < 0 ? status : PCAP_ERROR, std::move(text), denied);
        pcap_close(handle);
        return nullptr;
    }
    return std::make_unique<PcapPacketAdapter>(handle, name, station, options.readTimeoutMs);
}

PacketError PcapPacketDriver::LastError() const
{
    return m_Error;
}

bool PcapPacketDriver::Fail(int code, std::string text, bool permissionDenied)
{
    m_Error = {code, std::move(text), permissionDenied};
    return false;
}

} // namespace kolvra

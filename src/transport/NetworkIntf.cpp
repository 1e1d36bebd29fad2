/*
 * Finds the usable network adapters and opens one for the service thread. BuildAdapterList asks
 * the packet driver for every adapter and drops dial-up, WAN and unknown ones. It then opens each
 * remaining adapter briefly to record whether it is Token Ring, and any failure there empties the
 * list. OpenSession later opens the chosen adapter with the class-wide promiscuous setting, sets
 * up its receive and send buffers, puts its permanent address into the host Comm ID and hands the
 * open adapter to a new network session. The two class-wide settings are atomics, so SetConfig may
 * run while a service thread reads them.
 */
#include "transport/NetworkIntf.h"

#include "app/Log.h"
#include "transport/NetworkSession.h"

#include <string_view>
#include <vector>

namespace kolvra {

namespace {

constexpr const char* SetConfigOp = "CNetworkIntf::SetConfig";
constexpr const char* BuildOp = "CNetworkIntf::BuildAdapterList";
constexpr const char* StartOp = "CNetworkIntf::StartServiceThread";

// Listing and start failures are reported as these negative codes; 0 means success.
constexpr int ListFailed = -2;
constexpr int NoStationAddress = -3;
constexpr int NoBuffer = -4;
constexpr int OpenFailed = -5;

const char* EnabledText(bool on)
{
    return on ? "Enabled" : "Disabled";
}

const char* MediumText(bool tokenRing)
{
    return tokenRing ? "Token Ring" : "Ethernet";
}

bool ContainsAny(std::string_view text, std::initializer_list<std::string_view> parts)
{
    for (std::string_view part : parts) {
        if (text.find(part) != std::string_view::npos)
            return true;
    }
    return false;
}

// Dial-up and WAN links carry no frames to cards, and drivers that do not know their own adapter
// are of no use either. The tests are case-sensitive on purpose: "wAN" is kept.
bool IsExcludedAdapter(const AdapterNode& adapter)
{
    // The description test also catches "nknow" in the two case forms listed, while the name is
    // tested only for WAN and PPP.
    return ContainsAny(adapter.description, {"Wan", "WAN", "wan", "nknow", "NKNOW", "PPP"}) ||
           ContainsAny(adapter.name, {"Wan", "WAN", "wan", "PPP"});
}

// The driver's own words follow each failure line: they tell a technician plainly, for one,
// when raw capture lacks privileges.
void LogDriverError(const char* operation, const PacketError& error)
{
    if (!error.text.empty())
        KLOG(LogError, operation, "%s", error.text.c_str());
}

void LogOpenFailure(const char* operation, const PacketError& error)
{
    KLOG(LogError, operation, "Unable to open the driver, error code = 0x%08x", unsigned(error.code));
    LogDriverError(operation, error);
}

} // namespace

CNetworkIntf::CNetworkIntf(std::shared_ptr<PacketDriver> driver)
    : CBaseIntf(s_eThreadState, "CNetworkIntf", InboundCapacity), m_Driver(std::move(driver))
{
}

CNetworkIntf::~CNetworkIntf() = default;

void CNetworkIntf::SetConfig(std::optional<bool> usePromiscuousMode,
                             std::optional<bool> useStandardEthernet)
{
    if (usePromiscuousMode)
        s_bUsePromiscuousMode = *usePromiscuousMode;
    if (useStandardEthernet)
        s_bUseStandardEthernet = *useStandardEthernet;
    // Both settings are logged, including one that a nullopt left unchanged.
    KLOG(LogInfo, SetConfigOp, "UsePromiscuousMode  = %s", EnabledText(s_bUsePromiscuousMode));
    KLOG(LogInfo, SetConfigOp, "UseStandardEthernet = %s", EnabledText(s_bUseStandardEthernet));
}

void CNetworkIntf::GetConfig(bool& usePromiscuousMode, bool& useStandardEthernet)
{
    usePromiscuousMode = s_bUsePromiscuousMode;
    useStandardEthernet = s_bUseStandardEthernet;
}

int CNetworkIntf::GetReplyTimeout(int /*sendBytes*/, int /*replyBytes*/, int baseMs) const
{
    // The message sizes play no part: a base of 1000 ms gives 1500 ms.
    return baseMs + DefaultReadTimeoutMs;
}

int CNetworkIntf::BuildAdapterList(AdapterNode*& first)
{
    // The list is cleared first, so a failed call never leaves adapters from an earlier list
    // behind.
    ClearAdapterList();
    first = nullptr;
    std::vector<PacketAdapterInfo> adapters;
    if (!m_Driver->GetAdapterList(adapters)) {
        KLOG(LogError, BuildOp, "PacketGetAdapterNamess() failed");
        LogDriverError(BuildOp, m_Driver->LastError());
        return ListFailed;
    }
    if (adapters.empty()) {
        KLOG(LogError, BuildOp, "PacketGetAdapterNamess() returned an empty string");
        return ListFailed;
    }
    for (PacketAdapterInfo& adapter : adapters)
        AppendAdapter(std::move(adapter.name), std::move(adapter.description));
    // Exclusion runs before identification, so excluded adapters are never opened.
    RemoveExcludedAdapters();
    if (int rc = IdentifyAdapters(); rc != 0) {
        // One adapter that cannot be identified empties the whole list, so a caller sees either a
        // complete list or none.
        ClearAdapterList();
        return rc;
    }
    first = GetAdapterList();
    return 0;
}

void CNetworkIntf::RemoveExcludedAdapters()
{
    for (AdapterNode* adapter = GetAdapterList(); adapter != nullptr;) {
        // The next node is read before RemoveAdapter runs, so the walk still has a place to
        // continue from.
        AdapterNode* next = adapter->next.get();
        if (IsExcludedAdapter(*adapter)) {
            KLOG(LogInfo, BuildOp, "Removing excluded NIC: %s = \"%s\"", adapter->name.c_str(),
                 adapter->description.c_str());
            RemoveAdapter(adapter);
        }
        adapter = next;
    }
}

// Opens each adapter once to learn whether it is Token Ring.
int CNetworkIntf::IdentifyAdapters()
{
    for (AdapterNode* adapter = GetAdapterList(); adapter != nullptr; adapter = adapter->next.get()) {
        // Each adapter is opened with default options only to read its link type, and the adapter
        // object is released at the end of each pass of the loop.
        std::unique_ptr<PacketAdapter> opened = m_Driver->OpenAdapter(adapter->name, {});
        if (!opened) {
            LogOpenFailure(BuildOp, m_Driver->LastError());
            return ListFailed;
        }
        PacketLinkType type = PacketLinkType::Ethernet;
        if (!opened->GetLinkType(type)) {
            KLOG(LogError, BuildOp, "Unable to identify network adapter type");
            LogDriverError(BuildOp, opened->LastError());
            return ListFailed;
        }
        // Any link type other than Token Ring counts as Ethernet.
        adapter->tokenRing = type == PacketLinkType::TokenRing ? 1 : 0;
        KLOG(LogInfo, BuildOp, "Found NIC: %s = \"%s\" (%s)", adapter->name.c_str(),
             adapter->description.c_str(), MediumText(adapter->tokenRing));
    }
    return 0;
}

int CNetworkIntf::OpenSession(const AdapterNode& adapter, int readTimeoutMs,
                              std::shared_ptr<CServiceSession>& session)
{
    KLOG(LogInfo, StartOp, "Initializing network interface on %s device %s (%s)",
         MediumText(adapter.tokenRing), adapter.name.c_str(), adapter.description.c_str());
    std::unique_ptr<PacketAdapter> opened = m_Driver->OpenAdapter(
        adapter.name, {s_bUsePromiscuousMode.load(), DriverBufferSize, readTimeoutMs});
    // Each early return from here on releases the opened adapter object, so a failed start hands
    // nothing to a session.
    if (!opened) {
        LogOpenFailure(StartOp, m_Driver->LastError());
        return OpenFailed;
    }
    if (!opened->AllocateReceiveBuffer(ReceiveBufferSize)) {
        KLOG(LogError, StartOp, "Error, failed to allocate the inbound LPPACKET structure.");
        LogDriverError(StartOp, opened->LastError());
        return NoBuffer;
    }
    if (!opened->AllocateSendBuffer(SendBufferSize)) {
        KLOG(LogError, StartOp, "Error, failed to allocate the outbound LPPACKET structure.");
        LogDriverError(StartOp, opened->LastError());
        return NoBuffer;
    }
    MacAddress address{};
    if (!opened->GetPermanentAddress(address)) {
        KLOG(LogError, StartOp, "PacketRequest() failed");
        LogDriverError(StartOp, opened->LastError());
        return NoStationAddress;
    }
    CCommId host;
    // The host Comm ID is set only after every step has succeeded, so a failed start leaves the
    // previous host Comm ID in place.
    host.SetNetwork(address, RoleHost);
    SetHostCommId(host);
    KLOG(LogInfo, StartOp, "MAC address of selected adapter = %s", host.Text().c_str());
    // The session takes over the open adapter, and its medium follows the tokenRing flag that
    // BuildAdapterList recorded.
    session = std::make_shared<CNetworkSession>(
        std::move(opened), adapter.tokenRing ? AdapterMedium::TokenRing : AdapterMedium::Ethernet);
    return 0;
}

} // namespace kolvra

#pragma once

#include "platform/PacketDriver.h"
#include "transport/BaseIntf.h"

#include <atomic>
#include <memory>
#include <optional>

namespace kolvra {

// Reaches cards over the local network: raw link-layer frames of type 0x88B5 on one Ethernet or
// Token Ring adapter, through the packet driver. Many cards answer one broadcast, so every frame
// of the right type is queued, whatever its source and destination; the window sorts them out.
class CNetworkIntf : public CBaseIntf {
public:
    static inline ClassThreadState s_eThreadState{ThreadStopped};

    static constexpr int InboundCapacity = 1024;
    static constexpr int DefaultReadTimeoutMs = 500;
    static constexpr std::size_t DriverBufferSize = 0x100000;
    static constexpr std::size_t ReceiveBufferSize = 524288;
    static constexpr std::size_t SendBufferSize = 2048;

    explicit CNetworkIntf(std::shared_ptr<PacketDriver> driver = SystemPacketDriver());
    ~CNetworkIntf() override;

    // Class-wide settings: what is given is stored (nullopt leaves a setting as it is), then
    // both are logged. Promiscuous reception applies from the next start; the framing applies
    // to the next frame sent.
    static void SetConfig(std::optional<bool> usePromiscuousMode,
                          std::optional<bool> useStandardEthernet);
    static void GetConfig(bool& usePromiscuousMode, bool& useStandardEthernet);
    static bool UseStandardEthernet() { return s_bUseStandardEthernet.load(); }

    // 0 with first set (null when every adapter was excluded); -2 when the driver lists no
    // adapter or one of them cannot be opened or identified.
    int BuildAdapterList(AdapterNode*& first) override;
    int GetReplyTimeout(int sendBytes, int replyBytes, int baseMs) const override;

protected:
    int DefaultReadTimeout() const override { return DefaultReadTimeoutMs; }
    // -5 the adapter cannot be opened, -4 no receive or send buffer, -3 no station address.
    int OpenSession(const AdapterNode& adapter, int readTimeoutMs,
                    std::shared_ptr<CServiceSession>& session) override;

private:
    void RemoveExcludedAdapters();
    int IdentifyAdapters();

    static inline std::atomic<bool> s_bUsePromiscuousMode{false};
    static inline std::atomic<bool> s_bUseStandardEthernet{true};

    std::shared_ptr<PacketDriver> m_Driver;
};

} // namespace kolvra

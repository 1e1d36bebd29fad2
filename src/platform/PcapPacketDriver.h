#pragma once

#include "platform/PacketDriver.h"

namespace kolvra {

// The packet driver on libpcap. Adapters are the capture devices that the operating system also
// lists as Ethernet or Token Ring interfaces and that are up.
class PcapPacketDriver final : public PacketDriver {
public:
    bool GetAdapterList(std::vector<PacketAdapterInfo>& adapters) override;
    std::unique_ptr<PacketAdapter> OpenAdapter(const std::string& name,
                                               const PacketOpenOptions& options) override;
    PacketError LastError() const override;

private:
    bool Fail(int code, std::string text, bool permissionDenied = false);

    PacketError m_Error;
};

} // namespace kolvra

#pragma once

#include "platform/PacketDriver.h"

#include <pcap/pcap.h>

#include <optional>

namespace kolvra {

// An adapter opened through libpcap.
class PcapPacketAdapter final : public PacketAdapter {
public:
    // Takes an activated, non-blocking capture handle of the named interface and the interface's
    // station address as listed when it was opened (none for capture devices the system does not
    // list).
    PcapPacketAdapter(pcap_t* handle, std::string name, std::optional<MacAddress> address,
                      int readTimeoutMs);
    ~PcapPacketAdapter() override;
    PcapPacketAdapter(const PcapPacketAdapter&) = delete;
    PcapPacketAdapter& operator=(const PcapPacketAdapter&) = delete;

    bool GetLinkType(PacketLinkType& type) override;
    bool AllocateReceiveBuffer(std::size_t bytes) override;
    bool AllocateSendBuffer(std::size_t bytes) override;
    bool GetPermanentAddress(MacAddress& address) override;
    bool Receive(const PacketBatch*& batch) override;
    bool ReceiveOrWake(const PacketBatch*& batch, const CWakeEvent& wake) override;
    bool Send(const std::uint8_t* frame, std::size_t length) override;
    PacketError LastError() const override;

private:
    static void Collect(unsigned char* self, const pcap_pkthdr* header, const unsigned char* bytes);
    bool Fail(int code, std::string text);
    bool ReceiveUnlessWoken(const PacketBatch*& batch, const CWakeEvent* wake);
    bool WaitForFrames(const CWakeEvent* wake, bool& ready);
    bool DrainReadyFrames();

    pcap_t* m_Handle;
    std::string m_Name;
    std::optional<MacAddress> m_Address;
    int m_ReadTimeoutMs;
    PacketBatch m_Batch;
    std::size_t m_ReceiveCapacity = 524288;
    std::size_t m_SendCapacity = SIZE_MAX;
    PacketError m_Error;
};

} // namespace kolvra

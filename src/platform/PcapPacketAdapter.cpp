#include "platform/PcapPacketAdapter.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <poll.h>

namespace kolvra {

namespace {

// Frames are taken from libpcap in chunks of this many, so that a steady stream cannot keep one
// Receive call from returning and a batch stays near its capacity.
constexpr int kDispatchChunk = 64;

} // namespace

PcapPacketAdapter::PcapPacketAdapter(pcap_t* handle, std::string name,
                                     std::optional<MacAddress> address, int readTimeoutMs)
    : m_Handle(handle), m_Name(std::move(name)), m_Address(address), m_ReadTimeoutMs(readTimeoutMs)
{
}

PcapPacketAdapter::~PcapPacketAdapter()
{
    pcap_close(m_Handle);
}

bool PcapPacketAdapter::GetLinkType(PacketLinkType& type)
{
    const int linkType = pcap_datalink(m_Handle);
    if (linkType < 0)
        return Fail(linkType, pcap_geterr(m_Handle));
    type = linkType == DLT_IEEE802 ? PacketLinkType::TokenRing : PacketLinkType::Ethernet;
    return true;
}

bool PcapPacketAdapter::AllocateReceiveBuffer(std::size_t bytes)
{
    try {
        m_Batch.bytes.reserve(bytes);
        m_Batch.records.reserve(bytes / 64);
    } catch (const std::bad_alloc&) {
        return Fail(ENOMEM, "no memory for a receive buffer of " + std::to_string(bytes) + " bytes");
    }
    m_ReceiveCapacity = bytes;
    return true;
}

bool PcapPacketAdapter::AllocateSendBuffer(std::size_t bytes)
{
    m_SendCapacity = bytes;
    return true;
}

bool PcapPacketAdapter::GetPermanentAddress(MacAddress& address)
{
    if (!m_Address)
        return Fail(ENODEV, "not in the system's list of network interfaces");
    address = *m_Address;
    return true;
}

void PcapPacketAdapter::Collect(unsigned char* self, const pcap_pkthdr* header,
                                const unsigned char* bytes)
{
    PacketBatch& batch = reinterpret_cast<PcapPacketAdapter*>(self)->m_Batch;
    batch.records.push_back({batch.bytes.size(), header->caplen, header->len});
    batch.bytes.insert(batch.bytes.end(), bytes, bytes + header->caplen);
}

bool PcapPacketAdapter::Receive(const PacketBatch*& batch)
{
    return ReceiveUnlessWoken(batch, nullptr);
}

bool PcapPacketAdapter::ReceiveOrWake(const PacketBatch*& batch, const CWakeEvent& wake)
{
    return ReceiveUnlessWoken(batch, &wake);
}

bool PcapPacketAdapter::ReceiveUnlessWoken(const PacketBatch*& batch, const CWakeEvent* wake)
{
    m_Batch.Clear();
    batch = &m_Batch;
    bool ready = false;
    return WaitForFrames(wake, ready) && (!ready || DrainReadyFrames());
}

// libpcap's own blocking read on Linux does not return when its time-out passes quietly, so the
// handle stays non-blocking and the wait happens here, beside the wake-up when there is one.
bool PcapPacketAdapter::WaitForFrames(const CWakeEvent* wake, bool& ready)
{
    pollfd descriptors[2] = {{pcap_get_selectable_fd(m_Handle), POLLIN, 0},
                             {wake ? wake->Descriptor() : -1, POLLIN, 0}};
    const int result = poll(descriptors, 2, m_ReadTimeoutMs);
    if (result < 0 && errno != EINTR)
        return Fail(errno, std::string("waiting for frames failed: ") + std::strerror(errno));
    // An error condition on the socket also wakes the wait; the read that follows reports it.
    ready = result > 0 && descriptors[0].revents != 0;
    return true;
}

// Takes every frame that is ready, in chunks, up to the batch's capacity; the rest stays in the
// driver's buffer for the next call.
bool PcapPacketAdapter::DrainReadyFrames()
{
    int taken = kDispatchChunk;
    while (taken == kDispatchChunk && m_Batch.bytes.size() < m_ReceiveCapacity)
        taken = pcap_dispatch(m_Handle, kDispatchChunk, &PcapPacketAdapter::Collect,
                              reinterpret_cast<unsigned char*>(this));
    return taken >= 0 || Fail(taken, pcap_geterr(m_Handle));
}

bool PcapPacketAdapter::Send(const std::uint8_t* frame, std::size_t length)
{
    if (length > m_SendCapacity)
        return Fail(EMSGSIZE, "a frame of " + std::to_string(length) + " bytes exceeds the " +
                                  std::to_string(m_SendCapacity) + "-byte send buffer");
    if (pcap_sendpacket(m_Handle, frame, int(length)) != 0)
        return Fail(PCAP_ERROR, pcap_geterr(m_Handle));
    return true;
}

PacketError PcapPacketAdapter::LastError() const
{
    return m_Error;
}

bool PcapPacketAdapter::Fail(int code, std::string text)
{
    m_Error = {code, m_Name + ": " + std::move(text), false};
    return false;
}

} // namespace kolvra

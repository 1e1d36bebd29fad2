#include "platform/PcapPacketAdapter.h"

#include "platform/NetInterfaces.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace kolvra {

namespace {

// Frames are taken from libpcap in chunks of this many, so that a steady stream cannot keep one
// Receive call from returning and the batch stays near its capacity.
constexpr int kDispatchChunk = 64;

} // namespace

PcapPacketAdapter::PcapPacketAdapter(pcap_t* handle, std::string name)
    : m_handle(handle), m_name(std::move(name))
{
}

PcapPacketAdapter::~PcapPacketAdapter()
{
    pcap_close(m_handle);
}

bool PcapPacketAdapter::GetLinkType(PacketLinkType& type)
{
    const int linkType = pcap_datalink(m_handle);
    if (linkType < 0)
        return Fail(linkType, pcap_geterr(m_handle));
    type = linkType == DLT_IEEE802 ? PacketLinkType::TokenRing : PacketLinkType::Ethernet;
    return true;
}

bool PcapPacketAdapter::AllocateReceiveBuffer(std::size_t bytes)
{
    try {
        m_batch.bytes.reserve(bytes);
        m_batch.records.reserve(bytes / 64);
    } catch (const std::bad_alloc&) {
        return Fail(ENOMEM, "no memory for a receive buffer of " + std::to_string(bytes) + " bytes");
    }
    m_receiveCapacity = bytes;
    return true;
}

bool PcapPacketAdapter::AllocateSendBuffer(std::size_t bytes)
{
    m_sendCapacity = bytes;
    return true;
}

bool PcapPacketAdapter::GetPermanentAddress(PacketAddress& address)
{
    NetInterface interface;
    if (!FindNetInterface(m_name, interface))
        return Fail(ENODEV, m_name + " is not in the system's list of network interfaces");
    address = interface.address;
    return true;
}

void PcapPacketAdapter::Collect(unsigned char* self, const pcap_pkthdr* header,
                                const unsigned char* bytes)
{
    PacketBatch& batch = reinterpret_cast<PcapPacketAdapter*>(self)->m_batch;
    batch.records.push_back({batch.bytes.size(), header->caplen, header->len});
    batch.bytes.insert(batch.bytes.end(), bytes, bytes + header->caplen);
}

bool PcapPacketAdapter::Receive(const PacketBatch*& batch)
{
    m_batch.Clear();
    batch = &m_batch;
    // Blocking: waits up to the read time-out for the first frame, then takes what is ready.
    const int taken = pcap_dispatch(m_handle, kDispatchChunk, &PcapPacketAdapter::Collect,
                                    reinterpret_cast<unsigned char*>(this));
    if (taken < 0)
        return Fail(taken, pcap_geterr(m_handle));
    return taken < kDispatchChunk || DrainReadyFrames();
}

// A full chunk means more frames may be waiting: take them without waiting again, up to the
// batch's capacity.
bool PcapPacketAdapter::DrainReadyFrames()
{
    char errorText[PCAP_ERRBUF_SIZE] = "";
    if (pcap_setnonblock(m_handle, 1, errorText) != 0)
        return Fail(PCAP_ERROR, errorText);
    int taken = kDispatchChunk;
    while (taken == kDispatchChunk && m_batch.bytes.size() < m_receiveCapacity)
        taken = pcap_dispatch(m_handle, kDispatchChunk, &PcapPacketAdapter::Collect,
                              reinterpret_cast<unsigned char*>(this));
    const std::string dispatchError = taken < 0 ? pcap_geterr(m_handle) : "";
    if (pcap_setnonblock(m_handle, 0, errorText) != 0)
        return Fail(PCAP_ERROR, errorText);
    return taken >= 0 || Fail(taken, dispatchError);
}

bool PcapPacketAdapter::Send(const std::uint8_t* frame, std::size_t length)
{
    if (length > m_sendCapacity)
        return Fail(EMSGSIZE, "a frame of " + std::to_string(length) + " bytes exceeds the " +
                                  std::to_string(m_sendCapacity) + "-byte send buffer");
    if (pcap_sendpacket(m_handle, frame, int(length)) != 0)
        return Fail(PCAP_ERROR, pcap_geterr(m_handle));
    return true;
}

PacketError PcapPacketAdapter::LastError() const
{
    return m_error;
}

bool PcapPacketAdapter::Fail(int code, std::string text)
{
    m_error = {code, m_name + ": " + std::move(text), false};
    return false;
}

} // namespace kolvra

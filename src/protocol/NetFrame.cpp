/*
 * Builds outgoing WNMP frames and parses incoming ones. BuildNetFrame checks the size first, then
 * writes the header bytes of the chosen layout through FrameWriter and appends the message.
 * ParseNetFrame picks Ethernet or Token Ring parsing by adapter medium; each fills the addresses,
 * then TakeMessage checks the protocol type and points the message span at the rest of the frame.
 * WithoutFramePadding afterwards trims that message to the length its WNMP header states.
 */
#include "protocol/NetFrame.h"

#include "app/Log.h"
#include "app/TextUtil.h"

#include <algorithm>

namespace kolvra {

namespace {

constexpr std::uint8_t SnapHeader[6] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00};
constexpr std::size_t EthernetHeaderSize = 14;
// In both LLC/SNAP layouts 14 bytes precede the SNAP header (Ethernet addresses and length, or
// Token Ring control bytes and addresses), then come 6 SNAP bytes and 2 type bytes.
constexpr std::size_t SnapFrameHeaderSize = 22;
constexpr std::uint8_t TokenRingAccessControl = 0x10;
constexpr std::uint8_t TokenRingFrameControl = 0x40;
// Bit 7 of the first source byte announces a routing field after the source address.
constexpr std::uint8_t RoutingFieldPresent = 0x80;

// Appends bytes at a cursor; the caller has checked the room.
class FrameWriter {
public:
    explicit FrameWriter(std::uint8_t* at) : m_At(at) {}
    void Put(std::uint8_t byte) { *m_At++ = byte; }
    void Put(std::span<const std::uint8_t> bytes) { m_At = std::copy(bytes.begin(), bytes.end(), m_At); }
    // Eight bytes: the six SNAP bytes, then the two type bytes.
    void PutSnapAndType()
    {
        Put(SnapHeader);
        Put(WnmpEtherType);
    }

private:
    std::uint8_t* m_At;
};

bool StartsWith(std::span<const std::uint8_t> bytes, std::size_t offset, std::span<const std::uint8_t> expected)
{
    return bytes.size() >= offset + expected.size() &&
           std::equal(expected.begin(), expected.end(), bytes.begin() + offset);
}

MacAddress AddressAt(std::span<const std::uint8_t> frame, std::size_t offset)
{
    MacAddress address;
    std::copy_n(frame.begin() + offset, address.size(), address.begin());
    return address;
}

// Type at typeOffset, message right after it.
FrameParse TakeMessage(std::span<const std::uint8_t> frame, std::size_t typeOffset, ReceivedFrame& out)
{
    // Catches frames that end inside the type: in the SNAP case the type sits at 20, while
    // StartsWith has only proven 20 bytes.
    if (frame.size() < typeOffset + sizeof WnmpEtherType)
        return FrameParse::Truncated;
    if (!StartsWith(frame, typeOffset, WnmpEtherType))
        return FrameParse::OtherType;
    out.message = frame.subspan(typeOffset + sizeof WnmpEtherType);
    return FrameParse::Wnmp;
}

FrameParse ParseEthernet(std::span<const std::uint8_t> frame, ReceivedFrame& out)
{
    if (frame.size() < EthernetHeaderSize)
        return FrameParse::Truncated;
    out.destination = AddressAt(frame, 0);
    out.source = AddressAt(frame, 6);
    // A length where Ethernet II has its type does not matter: only the SNAP bytes decide.
    bool snap = StartsWith(frame, EthernetHeaderSize, SnapHeader);
    // Without SNAP the type sits at 12, right after the two addresses; with SNAP it sits at 20.
    return TakeMessage(frame, snap ? SnapFrameHeaderSize - 2 : EthernetHeaderSize - 2, out);
}

FrameParse ParseTokenRing(std::span<const std::uint8_t> frame, ReceivedFrame& out)
{
    if (frame.size() < SnapFrameHeaderSize)
        return FrameParse::Truncated;
    out.destination = AddressAt(frame, 2);
    out.source = AddressAt(frame, 8);
    std::size_t routingLength = 0;
    if (out.source[0] & RoutingFieldPresent) {
        // Cleared before the reversal so the returned source holds only the address.
        out.source[0] &= std::uint8_t(~RoutingFieldPresent);
        // The field starts at 14, right after the source; a length of 8 moves the type from 20 to
        // 28, so the frame needs at least 30 bytes.
        routingLength = frame[14] & RoutingLengthMask;
        if (frame.size() < SnapFrameHeaderSize + routingLength)
            return FrameParse::Truncated;
        out.hasRoutingField = true;
        out.routingField = frame.subspan(14, routingLength);
        out.broadcastIndicator = std::uint8_t(frame[14] >> 5);
    }
    ReverseBits(out.source.data(), out.source.size());
    // The LLC/SNAP bytes before the type are taken on trust.
    return TakeMessage(frame, SnapFrameHeaderSize - 2 + routingLength, out);
}

} // namespace

std::size_t NetFrameHeaderSize(FrameLayout layout)
{
    return layout == FrameLayout::EthernetII ? EthernetHeaderSize : SnapFrameHeaderSize;
}

int BuildNetFrame(FrameLayout layout, const MacAddress& destination, const MacAddress& source,
                  WnmpBytes message, std::span<std::uint8_t> out)
{
    // Checked before anything is written, so out stays untouched on refusal; a 2040-byte message
    // on Ethernet II needs 2054 bytes and is refused.
    std::size_t frameSize = NetFrameHeaderSize(layout) + message.size();
    if (frameSize > std::min(MaxNetFrameSize, out.size()))
        return NetFrameTooBig;
    FrameWriter writer(out.data());
    switch (layout) {
    case FrameLayout::EthernetII:
        writer.Put(destination);
        writer.Put(source);
        writer.Put(WnmpEtherType);
        break;
    case FrameLayout::Ieee8023Snap: {
        // A 30-byte message gives 38, sent high byte first as 0x00 0x26.
        std::size_t length = message.size() + 8; // SNAP header and type count, the addresses not
        writer.Put(destination);
        writer.Put(source);
        writer.Put(std::uint8_t(length >> 8));
        writer.Put(std::uint8_t(length & 0xFF));
        writer.PutSnapAndType();
        break;
    }
    case FrameLayout::TokenRing:
        writer.Put(TokenRingAccessControl);
        writer.Put(TokenRingFrameControl);
        for (std::uint8_t byte : destination)
            writer.Put(ReverseBits(byte));
        writer.Put(source);
        writer.PutSnapAndType();
        break;
    }
    writer.Put(message);
    return int(frameSize);
}

FrameParse ParseNetFrame(AdapterMedium medium, std::span<const std::uint8_t> frame, ReceivedFrame& out)
{
    // Reset first so addresses or a routing field from an earlier frame cannot carry over into a
    // refused or shorter one.
    out = ReceivedFrame{};
    return medium == AdapterMedium::TokenRing ? ParseTokenRing(frame, out) : ParseEthernet(frame, out);
}

WnmpBytes WithoutFramePadding(WnmpBytes message)
{
    if (!HasWnmpHeader(message))
        return message;
    // The min keeps the span inside the received bytes when the header states more than arrived.
    return message.first(std::min(message.size(), WnmpHeaderSize + WnmpPayloadLength(message)));
}

void LogRoutingField(const ReceivedFrame& frame, const char* function)
{
    if (!frame.hasRoutingField)
        return;
    KLOG(LogInfo, function, "RIF present - BI = 0x%02x, Length = 0x%02x", frame.broadcastIndicator,
         unsigned(frame.routingField.size()));
    KLOG_HEX(LogInfo, function, frame.routingField.data(), frame.routingField.size(), false);
}

} // namespace kolvra

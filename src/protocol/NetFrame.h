#pragma once

// WNMP on the network: link-layer frames of protocol type 0x88B5 in three layouts (Ethernet II,
// IEEE 802.3 with LLC/SNAP, Token Ring with LLC/SNAP), built for sending and parsed on receipt.
// Plain bytes in, plain bytes out: the network interface turns the addresses into Comm IDs.

#include "protocol/MacAddress.h"
#include "protocol/Wnmp.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace kolvra {

enum class FrameLayout { EthernetII, Ieee8023Snap, TokenRing };
enum class AdapterMedium { Ethernet, TokenRing };

// The low five bits of a Token Ring routing field's first byte give the field's length.
inline constexpr std::uint8_t RoutingLengthMask = 0x1F;

// The transmit buffer: no frame the host builds is longer.
inline constexpr std::size_t MaxNetFrameSize = 2048;
inline constexpr std::uint8_t WnmpEtherType[2] = {0x88, 0xB5};
// Result of BuildNetFrame for a message that does not fit.
inline constexpr int NetFrameTooBig = -1;

// Header bytes before the message: 14 (Ethernet II) or 22 (LLC/SNAP layouts, no routing field).
std::size_t NetFrameHeaderSize(FrameLayout layout);

// Writes the frame carrying message into out and returns its length. A frame longer than
// MaxNetFrameSize or than out is refused with NetFrameTooBig, never cut short; out is then
// untouched. On Token Ring the destination goes out bit-reversed byte by byte and the source as
// given; no routing field is sent.
int BuildNetFrame(FrameLayout layout, const MacAddress& destination, const MacAddress& source,
                  WnmpBytes message, std::span<std::uint8_t> out);

enum class FrameParse {
    Wnmp,      // type 0x88B5: the fields of ReceivedFrame are set
    OtherType, // some other protocol: ignored
    Truncated, // shorter than its own headers: ignored
};

struct ReceivedFrame {
    MacAddress destination{};
    MacAddress source{};       // on Token Ring without the routing bit and bit-reversed back
    WnmpBytes message;         // everything after the headers (Ethernet padding included)
    bool hasRoutingField = false;          // Token Ring only
    std::span<const std::uint8_t> routingField; // its bytes, as long as its length field says
    std::uint8_t broadcastIndicator = 0;   // top three bits of the field's first byte
};

// Parses a captured frame of an Ethernet or Token Ring adapter. Reads nothing beyond the frame;
// the spans in out point into frame.
FrameParse ParseNetFrame(AdapterMedium medium, std::span<const std::uint8_t> frame, ReceivedFrame& out);

// The message of a received frame without what follows it: Ethernet pads short frames to 60
// bytes, and the padding is not part of the message. A message too short for its own header, or
// shorter than its header says, comes back as it is (its checks refuse it later).
WnmpBytes WithoutFramePadding(WnmpBytes message);

// When the frame has a routing field: "RIF present - BI = 0x%02x, Length = 0x%02x" and a dump
// of the field, at information level under function. Whether to log it (raw packet logging) is
// the caller's choice.
void LogRoutingField(const ReceivedFrame& frame, const char* function);

} // namespace kolvra

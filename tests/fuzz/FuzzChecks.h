#pragma once

// The properties the fuzz targets hold the protocol code to, shared by the libFuzzer entry points
// and the unit test that replays kept inputs. Each check returns "" or the first broken promise.

#include "app/Options.h"
#include "protocol/NetFrame.h"
#include "protocol/TextFraming.h"
#include "protocol/TextReceiver.h"
#include "protocol/Wnmp.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kolvra::fuzz {

inline bool Within(std::span<const std::uint8_t> inner, std::span<const std::uint8_t> outer)
{
    return inner.empty() ||
           (inner.data() >= outer.data() && inner.data() + inner.size() <= outer.data() + outer.size());
}

// Every reader on a message from the wire, checked against the message's bounds.
inline std::string CheckReaders(WnmpBytes message)
{
    if (!Within(WnmpPayload(message), message) || !Within(WnmpExtData(message), message))
        return "reader span outside the message";
    if (IsValidWnmpMessage(message) && WnmpPayload(message).size() != WnmpPayloadLength(message))
        return "valid message with a short payload";
    WnmpTrafficText(message);
    return {};
}

// A handed-on text message is either a valid command or the 12-byte run-time WNMP_INFO; a
// command framed again is received again unchanged.
inline std::string CheckReceivedMessage(WnmpBytes message)
{
    if (std::string fault = CheckReaders(message); !fault.empty())
        return fault;
    bool runTime = message.size() == 12 && WnmpCommand(message) == WNMP_INFO && WnmpPayloadLength(message) == 5 &&
                   message[6] == TextRunTimeStart;
    if (runTime)
        return {};
    if (!IsValidWnmpMessage(message) || !IsAcceptedWnmpCommand(WnmpCommand(message)))
        return "handed on a command that is not valid";
    std::vector<std::uint8_t> frame = EncodeTextFrame(message);
    CTextReceiver again("FuzzAgain");
    std::vector<std::uint8_t> copy;
    again.Receive(frame, [&](WnmpBytes m) { copy.assign(m.begin(), m.end()); });
    if (!std::equal(copy.begin(), copy.end(), message.begin(), message.end()))
        return "re-framed command not received back unchanged";
    return {};
}

// The input is a byte stream as a serial line or the PCMCIA ring would deliver it; a 0xFF byte
// followed by 0xFE stands for a read time-out (both are also fed as data).
inline std::string CheckTextReceiver(const std::uint8_t* data, std::size_t size)
{
    CTextReceiver receiver("Fuzz");
    std::string fault;
    for (std::size_t i = 0; i < size && fault.empty(); ++i) {
        if (i > 0 && data[i - 1] == 0xFF && data[i] == 0xFE)
            receiver.Reset();
        WnmpBytes message = receiver.Receive(data[i]);
        if (!message.empty())
            fault = CheckReceivedMessage(message);
        if (receiver.PartialMessage().size() >= CTextReceiver::BufferSize)
            fault = "receive buffer full without an end character";
    }
    receiver.DumpPartialMessage();
    return fault;
}

// The first byte picks the adapter (bit 0: Token Ring); the rest is one captured frame, copied
// into a buffer of exactly its size.
inline std::string CheckNetFrame(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return {};
    AdapterMedium medium = (data[0] & 1) ? AdapterMedium::TokenRing : AdapterMedium::Ethernet;
    auto frameBytes = std::make_unique<std::uint8_t[]>(size - 1);
    std::copy_n(data + 1, size - 1, frameBytes.get());
    std::span<const std::uint8_t> frame(frameBytes.get(), size - 1);

    ReceivedFrame parsed;
    if (ParseNetFrame(medium, frame, parsed) != FrameParse::Wnmp)
        return {};
    if (!Within(parsed.message, frame) || !Within(parsed.routingField, frame))
        return "parsed span outside the frame";
    if (parsed.routingField.size() > 31 || (!parsed.hasRoutingField && !parsed.routingField.empty()))
        return "routing field inconsistent";
    LogRoutingField(parsed, "Fuzz");
    if (std::string fault = CheckReaders(parsed.message); !fault.empty())
        return fault;

    // Sending the message back out: within the transmit buffer, or refused whole.
    std::vector<std::uint8_t> out(MaxNetFrameSize + 64);
    for (FrameLayout layout : {FrameLayout::EthernetII, FrameLayout::Ieee8023Snap, FrameLayout::TokenRing}) {
        int length = BuildNetFrame(layout, parsed.source, parsed.destination, parsed.message, out);
        bool fits = NetFrameHeaderSize(layout) + parsed.message.size() <= MaxNetFrameSize;
        if (fits != (length > 0) || (fits && std::size_t(length) > MaxNetFrameSize))
            return "frame built beyond the transmit buffer or refused although it fits";
        // In Ethernet II a message that begins like an LLC/SNAP header (0xAA) is read as 802.3;
        // WNMP messages begin with 0x00, so only those need to come back.
        bool unambiguous = layout == FrameLayout::Ieee8023Snap || parsed.message.empty() || parsed.message[0] != 0xAA;
        if (fits && layout != FrameLayout::TokenRing && unambiguous) {
            ReceivedFrame back;
            if (ParseNetFrame(AdapterMedium::Ethernet, {out.data(), std::size_t(length)}, back) != FrameParse::Wnmp ||
                !std::equal(back.message.begin(), back.message.end(), parsed.message.begin(), parsed.message.end()))
                return "built Ethernet frame does not parse back";
        }
    }
    return {};
}

} // namespace kolvra::fuzz

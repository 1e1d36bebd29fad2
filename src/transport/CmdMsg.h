#pragma once

#include "transport/CommId.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace kolvra {

// UTC calendar time of a message's creation; day of week 0 is Sunday.
struct CmdMsgTime {
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t dayOfWeek = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t millisecond = 0;
};

// One whole WNMP message (header included) between the window and a service thread, with the
// Comm IDs of its two ends and, for frames that came over Token Ring, the routing field.
class CCmdMsg {
public:
    static constexpr std::size_t RoutingFieldSize = 30;

    // Takes ownership of the payload; valid unless a non-empty message came without its bytes.
    CCmdMsg(const CCommId& source, const CCommId& destination,
            std::unique_ptr<std::uint8_t[]> payload, std::uint32_t length);

    // Clears the field; a non-empty field is stored with as many bytes as its first byte's low
    // five bits announce, at most RoutingFieldSize and never more than the caller handed over.
    void SetRoutingField(std::span<const std::uint8_t> field);
    // Copies the payload into destination when one is given; the payload length either way.
    std::uint32_t CopyPayload(std::uint8_t* destination) const;

    bool IsValid() const { return m_Valid; }
    const CCommId& Source() const { return m_Source; }
    const CCommId& Destination() const { return m_Destination; }
    const CmdMsgTime& TimeStamp() const { return m_TimeStamp; }
    bool HasRoutingField() const { return m_RoutingFieldPresent; }
    const std::array<std::uint8_t, RoutingFieldSize>& RoutingField() const { return m_RoutingField; }
    std::span<const std::uint8_t> Bytes() const { return {m_Payload.get(), m_PayloadLength}; }
    std::uint32_t PayloadLength() const { return m_PayloadLength; }

private:
    CmdMsgTime m_TimeStamp;
    CCommId m_Source;
    CCommId m_Destination;
    bool m_RoutingFieldPresent = false;
    std::array<std::uint8_t, RoutingFieldSize> m_RoutingField{};
    std::unique_ptr<std::uint8_t[]> m_Payload;
    std::uint32_t m_PayloadLength = 0;
    bool m_Valid = false;
};

} // namespace kolvra
